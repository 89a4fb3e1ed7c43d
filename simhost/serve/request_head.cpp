/*
 * Takes the head of an HTTP/1.x request apart in steps and can write it out again. findHeadEnd
 * looks for the closing blank line as bytes arrive, parseHead turns the complete head into a
 * RequestHead, and bodyFraming decides from its fields how the body is delimited. libraryHead then
 * rebuilds the head with a plain Content-Length in place of the original framing. parseHead relies
 * on findHeadEnd having measured the head first. Problems come back as a Refusal holding an HTTP
 * status and a reason, where status 0 means none.
 */
#include "simhost/serve/request_head.h"

#include <algorithm>
#include <cctype>

#include "simhost/serve/http_limits.h"

namespace simhost::cli {

namespace {

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 is where
// char is signed.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs only, so a stray CR stays visible to later checks. The result is a view
// into the caller's text.
std::string_view trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The comma-separated elements of a field's value, each trimmed; empty
// elements are dropped, as a list's grammar allows them.
std::vector<std::string_view> listOf(std::string_view value)
{
    // The elements are views into value, so the string behind it has to outlive them.
    std::vector<std::string_view> elements;
    size_t start = 0;
    // The test is <= so that an empty value, or the end after a last comma, gets one more pass,
    // whose empty element is dropped. "a, ,b" gives "a" and "b".
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos)
            comma = value.size();
        std::string_view element = trimmed(value.substr(start, comma - start));
        if (!element.empty())
            elements.push_back(element);
        start = comma + 1;
    }
    return elements;
}

// A token of the request line or a field name: visible characters but the
// separators.
bool isToken(std::string_view text)
{
    // Bytes above 126 fail as well, so a token is pure ASCII.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
    });
}

Refusal badRequest(std::string why)
{
    return {400, std::move(why)};
}

Refusal parseRequestLine(std::string_view line, RequestHead& parsed)
{
    size_t first = line.find(' ');
    // Exactly two spaces are accepted. In "GET /a HTTP/1.1" they stand at 3 and 6, so the target
    // is the 2 characters from 4. A doubled space makes a third one and is refused.
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return badRequest("the request line must be METHOD TARGET HTTP/1.1");
    parsed.method = line.substr(0, first);
    parsed.target = line.substr(first + 1, second - first - 1);
    parsed.version = line.substr(second + 1);
    if (!isToken(parsed.method))
        return badRequest("the request's method is not a word");
    // Only a target that starts with a slash passes, so "*" is refused. Without the unsigned cast,
    // bytes above 127 would be negative where char is signed and count as control characters.
    if (parsed.target.empty() || parsed.target[0] != '/' ||
        std::any_of(parsed.target.begin(), parsed.target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 32 || c == 127; }))
        return badRequest("the request's target must be a path on this server");
    if (parsed.version != "HTTP/1.1" && parsed.version != "HTTP/1.0")
        return badRequest("only HTTP/1.1 and HTTP/1.0 are answered");
    return {};
}

// Needs a non-empty line for front(). findHeadEnd ends the head at its first blank line after the
// request line, so parseHead has no empty one to pass.
Refusal parseField(std::string_view line, RequestHead& parsed)
{
    // A line that continues the one before it (obsolete folding) would be
    // read as another field by one reader and a part of the value by another.
    if (line.front() == ' ' || line.front() == '\t')
        return badRequest("a header line continues the one before it (folding is not taken)");
    // The name has to be a token right up to the colon, so "Host : x" is refused for its space.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
        return badRequest("a header line is not NAME: VALUE");
    std::string_view value = trimmed(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; }))
        return badRequest("a header value holds a control character");
    // Copied into strings, so the fields do not depend on the receive buffer. Repeated names stay
    // separate entries, in the order they came.
    parsed.fields.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return {};
}

// Whether text is a decimal length that fits a size_t; huge is set for one
// that has digits only but does not fit.
bool lengthOf(std::string_view text, size_t& length, bool& huge)
{
    // Digits only: signs, inner spaces and hex forms are refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    length = 0;
    for (char c : text) {
        auto digit = static_cast<size_t>(c - '0');
        // Tests for overflow before multiplying. With a 64-bit size_t, 18446744073709551615 fits,
        // while the same number ending in 6 does not. Such a length still counts as a number and
        // is held at SIZE_MAX.
        if (length > (SIZE_MAX - digit) / 10) {
            huge = true;
            length = SIZE_MAX;
            return true;
        }
        length = length * 10 + digit;
    }
    return true;
}

}  // namespace

// The caller keeps checked, 0 at first, between calls on the same growing buffer. It is the start
// of the first unfinished line, so finished lines are not searched again. When neither a size nor
// a refusal is set, more bytes are needed.
HeadEnd findHeadEnd(std::string_view received, size_t& checked)
{
    HeadEnd end;
    for (;;) {
        size_t lineEnd = received.find("\r\n", checked);
        size_t lineSize = lineEnd == std::string_view::npos ? received.size() - checked : lineEnd + 2 - checked;
        // A line still open that cannot end within the bound is refused
        // now: nothing waits for the rest of it.
        size_t atMost = lineEnd == std::string_view::npos ? kMaxHeadLine - 1 : kMaxHeadLine;
        // A finished line may be kMaxHeadLine bytes long, CR LF included. An open one needs at
        // least one byte more, so it is refused on reaching that size.
        if (lineSize > atMost) {
            end.refusal = checked == 0 ? Refusal{414, "the request line is over 8 KiB"}
                                       : Refusal{431, "a header line is over 8 KiB"};
            return end;
        }
        size_t seen = lineEnd == std::string_view::npos ? received.size() : lineEnd + 2;
        // The same reasoning for the whole head: it may fill kMaxHead exactly, but only if the
        // line ending there is finished.
        if (seen > kMaxHead || (lineEnd == std::string_view::npos && seen == kMaxHead)) {
            end.refusal = {431, "the request's header is over 32 KiB"};
            return end;
        }
        if (lineEnd == std::string_view::npos)
            return end;
        // For "GET / HTTP/1.1" and a blank line, the blank line starts at 16 and the size is 18,
        // its CR LF included. An empty first line does not end the head; parseHead refuses it as a
        // request line.
        if (lineEnd == checked && checked > 0) {
            end.size = lineEnd + 2;
            return end;
        }
        // Moves past finished lines only, so a CR LF split between two reads is still found on the
        // next call.
        checked = lineEnd + 2;
    }
}

// Takes the head whole, closing blank line included; the searches for CR LF below count on finding
// one. On a refusal parsed may be partly filled.
Refusal parseHead(std::string_view head, RequestHead& parsed)
{
    if (head.find('\0') != std::string_view::npos)
        return badRequest("the request's header holds a NUL byte");
    size_t lineEnd = head.find("\r\n");
    if (Refusal r = parseRequestLine(head.substr(0, lineEnd), parsed); r.status != 0)
        return r;
    // Stops at the closing blank line, the last 2 bytes. A head of 18 bytes without fields has
    // start at 16, and the loop does not run.
    for (size_t start = lineEnd + 2; start + 2 < head.size();) {
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd - start);
        // Some readers end a line at a lone LF or CR and would see another field here, so the line
        // is refused.
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
            return badRequest("a header line holds a lone CR or LF");
        if (Refusal r = parseField(line, parsed); r.status != 0)
            return r;
        start = lineEnd + 2;
    }
    return {};
}

std::vector<std::string> RequestHead::values(std::string_view name) const
{
    std::vector<std::string> found;
    for (const HeadField& field : fields) {
        if (sameText(field.name, name))
            found.push_back(field.value);
    }
    return found;
}

// A list spread over several fields of one name counts the same as one in a single field:
// "keep-alive, Upgrade" may come as one line or two.
bool RequestHead::hasToken(std::string_view name, std::string_view token) const
{
    for (const std::string& value : values(name)) {
        std::vector<std::string_view> elements = listOf(value);
        if (std::any_of(elements.begin(), elements.end(), [&](std::string_view e) { return sameText(e, token); }))
            return true;
    }
    return false;
}

BodyFraming bodyFraming(const RequestHead& head)
{
    BodyFraming framing;
    std::vector<std::string> codings = head.values("Transfer-Encoding");
    std::vector<std::string> lengths = head.values("Content-Length");
    if (!codings.empty()) {
        // Both framings at once: which one a reader believes decides where
        // the next request starts, so neither is believed.
        if (!lengths.empty()) {
            framing.refusal = badRequest("a request may not carry both Content-Length and Transfer-Encoding");
            return framing;
        }
        // These views point into codings, which lives until the function returns.
        std::vector<std::string_view> all;
        for (const std::string& value : codings) {
            std::vector<std::string_view> some = listOf(value);
            all.insert(all.end(), some.begin(), some.end());
        }
        if (head.version == "HTTP/1.0") {
            framing.refusal = badRequest("an HTTP/1.0 request has no transfer coding");
            return framing;
        }
        // An empty Transfer-Encoding, "gzip, chunked" and chunked named twice all end here, since
        // the list must be exactly one chunked.
        if (all.size() != 1 || !sameText(all[0], "chunked")) {
            framing.refusal = {501, "the only transfer coding taken is chunked"};
            return framing;
        }
        framing.kind = BodyFraming::Kind::Chunked;
        return framing;
    }
    // Tells "no length yet" from a length of 0, so that "0, 5" is seen to differ. Equal repeats
    // such as "5, 5" pass and are compared as numbers, so "05" agrees with "5".
    bool first = true;
    for (const std::string& value : lengths) {
        std::vector<std::string_view> elements = listOf(value);
        // An empty field is an error, not a request without a body.
        if (elements.empty()) {
            framing.refusal = badRequest("Content-Length is empty");
            return framing;
        }
        for (std::string_view element : elements) {
            size_t length = 0;
            bool huge = false;
            if (!lengthOf(element, length, huge)) {
                framing.refusal = badRequest("Content-Length is not a number");
                return framing;
            }
            if (!first && length != framing.length) {
                framing.refusal = badRequest("the request carries Content-Length headers that differ");
                return framing;
            }
            framing.kind = BodyFraming::Kind::Length;
            framing.length = length;
            first = false;
        }
    }
    return framing;
}

// The framing fields are replaced, so bodySize must be the size of the body as it is passed on,
// without chunk marks.
std::string libraryHead(const RequestHead& head, BodyFraming::Kind framing, size_t bodySize)
{
    std::string text = head.method + " " + head.target + " " + head.version + "\r\n";
    for (const HeadField& field : head.fields) {
        if (sameText(field.name, "Transfer-Encoding") || sameText(field.name, "Content-Length") ||
            sameText(field.name, "Expect"))
            continue;
        text += field.name + ": " + field.value + "\r\n";
    }
    // A request without framing gets no Content-Length, while one that declared a length of 0
    // keeps its 0.
    if (framing != BodyFraming::Kind::None)
        text += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    return text + "\r\n";
}

}  // namespace simhost::cli
