/*
 * Decodes a chunked body as a state machine that keeps its place between calls, so the input may
 * be split at any byte. take() copies chunk data straight into body_ and gathers other bytes in
 * line_ until a newline, when part_ decides what the line means. endSizeLine() sets how many data
 * bytes follow, or moves to the trailer on size zero.
 */
#include "simhost/serve/chunked_body.h"

#include <algorithm>
#include <cctype>

#include "simhost/serve/http_limits.h"

namespace simhost::cli {

namespace {

size_t hexValue(char c)
{
    return static_cast<size_t>(c <= '9' ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

}  // namespace

void ChunkedBody::refuse(int status, const char* why)
{
    part_ = Part::Refused;
    refusal_ = {status, why};
}

// "SIZE[;extensions]": the size in hex, bounded as it is read, so that no
// number of digits can overflow it.
void ChunkedBody::endSizeLine()
{
    size_t digits = 0;
    size_t size = 0;
    while (digits < line_.size() && std::isxdigit(static_cast<unsigned char>(line_[digits]))) {
        size = size * 16 + hexValue(line_[digits]);
        // body_ never grows past kMaxBody, so the subtraction cannot wrap, and the bound covers
        // all chunks together. For "1A" size becomes 1, then 1 * 16 + 10 = 26.
        if (size > kMaxBody - body_.size()) {
            refuse(413, "the request's body is over 64 KiB");
            return;
        }
        ++digits;
    }
    std::string_view rest = std::string_view(line_).substr(digits);
    size_t afterSpace = rest.find_first_not_of(" \t");
    // Blanks may stand between the digits and ';', but an empty line is refused.
    if (digits == 0 || (afterSpace != std::string_view::npos && rest[afterSpace] != ';')) {
        refuse(400, "a chunk's size line is not a hex number");
        return;
    }
    line_.clear();
    remaining_ = size;
    part_ = size == 0 ? Part::Trailer : Part::Data;
}

size_t ChunkedBody::take(std::string_view bytes)
{
    size_t at = 0;
    while (at < bytes.size() && part_ != Part::Done && part_ != Part::Refused) {
        if (part_ == Part::Data) {
            size_t n = std::min(remaining_, bytes.size() - at);
            body_.append(bytes.substr(at, n));
            at += n;
            remaining_ -= n;
            if (remaining_ == 0)
                part_ = Part::DataEnd;
            continue;
        }
        char c = bytes[at++];
        line_ += c;
        // trailer_ counts across lines, line ends included, because line_ restarts at each one.
        if (part_ == Part::Trailer && ++trailer_ > kMaxHead) {
            refuse(431, "the request's trailer is over 32 KiB");
            break;
        }
        if (part_ == Part::Size && line_.size() > kMaxChunkLine) {
            refuse(400, "a chunk's size line is over 1 KiB");
            break;
        }
        if (part_ == Part::DataEnd && line_.size() > 2) {
            refuse(400, "a chunk is longer than its size says");
            break;
        }
        if (c != '\n')
            continue;
        // line_ still holds the newline here, so the CR must be second to last; a lone newline is
        // refused.
        if (line_.size() < 2 || line_[line_.size() - 2] != '\r') {
            refuse(400, "a chunk's line does not end with CRLF");
            break;
        }
        line_.resize(line_.size() - 2);
        if (part_ == Part::DataEnd) {
            part_ = Part::Size;
        } else if (part_ == Part::Size) {
            endSizeLine();
        } else if (line_.empty()) {
            part_ = Part::Done;  // the trailer's blank line
        }
        line_.clear();
    }
    // Bytes after the trailer's blank line stay with the caller, which may find the next request
    // there.
    return at;
}

}  // namespace simhost::cli
