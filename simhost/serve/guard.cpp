/*
 * Draws the run's secret and decides whether a request may go on. Guard::refusal() checks the
 * Host, then the secret, then, for methods other than GET and HEAD, the Origin, and returns the
 * text of the first check that fails. It keeps nothing from one request to the next.
 */
#include "simhost/serve/guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/random.h>

namespace simhost::cli {

namespace {

// Two hex digits a byte make the secret 64 characters long.
constexpr size_t kSecretBytes = 32;

// Takes as long whatever the first differing byte: the time of a refusal
// tells nothing about the secret.
bool sameSecret(const std::string& given, const std::string& secret)
{
    // The loop below indexes both strings by the secret's size, so the sizes must match first.
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// Returns the first match over all Cookie headers. In "a=1; simhost_key_8080=ff" the second piece
// starts with a space, which is skipped, and "ff" is returned.
std::string cookieValue(const httplib::Request& request, const std::string& name)
{
    for (size_t k = 0; k < request.get_header_value_count("Cookie"); ++k) {
        std::string header = request.get_header_value("Cookie", k);
        size_t start = 0;
        while (start <= header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(start, end - start);
            size_t first = pair.find_first_not_of(' ');
            // The "=" is part of the comparison, so simhost_key_80 does not match a cookie named
            // simhost_key_8080.
            if (first != std::string::npos && pair.compare(first, name.size() + 1, name + "=") == 0)
                return pair.substr(first + name.size() + 1);
            start = end + 1;
        }
    }
    return "";
}

}  // namespace

std::string newSecret()
{
    unsigned char bytes[kSecretBytes];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // May return fewer bytes than asked, so each round goes on from what is filled.
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("cannot draw the server's secret: ") + std::strerror(errno));
        filled += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

// Browsers that do not know frame-ancestors heed X-Frame-Options. The referrer is withheld because
// the page's address can carry the key.
httplib::Headers safetyHeaders()
{
    return {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"},
    };
}

std::optional<std::string> Guard::refusal(const httplib::Request& request) const
{
    // A page of another site whose name was made to point here sends
    // its own name: refused before the secret is even looked at.
    if (!oneOf(request, "Host", ""))
        return "the Host header must be " + hosts_[0] + ", " + hosts_[1] + " or " + hosts_[2];
    // The key in the address counts for the page alone, whose first visit has no cookie yet; other
    // paths need the header or the cookie.
    bool keyed = sameSecret(request.get_header_value(kKeyHeader), secret_) ||
                 sameSecret(cookieValue(request, cookie_), secret_) ||
                 (isPage(request) && sameSecret(request.get_param_value("key"), secret_));
    if (!keyed)
        return std::string("this server answers only its own page: open the address it printed, with its key");
    if (request.method != "GET" && request.method != "HEAD" && !oneOf(request, "Origin", "http://"))
        return std::string("a request that changes anything must come from the server's own page (Origin)");
    return std::nullopt;
}

}  // namespace simhost::cli
