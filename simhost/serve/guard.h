// Who may ask simhost serve anything: the run's secret, shown in the
// cookie, a header or the page's first address, and the Host and Origin a
// request must name (a page of another site is refused); and the headers
// of every answer that keep other sites from framing or learning the page.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

namespace simhost::cli {

// The cookie is simhost_key_PORT: a browser sends a site's cookies to
// every port of it, so servers on two ports of one machine, opened in one
// browser, each keep a cookie of their own.
inline constexpr const char* kCookiePrefix = "simhost_key_";
inline constexpr const char* kKeyHeader = "X-Simhost-Key";

// 32 random bytes from getrandom(), in hex.
std::string newSecret();

// Headers on every answer: nothing cached (the state changes with every
// step), no other site may frame the page or learn its address.
httplib::Headers safetyHeaders();

class Guard {
public:
    Guard(std::string secret, int port) : secret_(std::move(secret)), cookie_(kCookiePrefix + std::to_string(port))
    {
        std::string suffix = ":" + std::to_string(port);
        hosts_ = {"127.0.0.1" + suffix, "[::1]" + suffix, "localhost" + suffix};
    }

    const std::string& secret() const { return secret_; }
    // The Set-Cookie value the page's answer carries.
    std::string setCookie() const { return cookie_ + "=" + secret_ + "; Path=/; HttpOnly; SameSite=Strict"; }

    // The answer that refuses the request, or nothing when it may go on.
    std::optional<std::string> refusal(const httplib::Request& request) const;

    static bool isPage(const httplib::Request& request)
    {
        return request.path == "/" && (request.method == "GET" || request.method == "HEAD");
    }

private:
    bool oneOf(const httplib::Request& request, const char* header, const std::string& scheme) const
    {
        if (request.get_header_value_count(header) != 1)
            return false;
        std::string value = request.get_header_value(header);
        return std::any_of(hosts_.begin(), hosts_.end(), [&](const std::string& h) { return value == scheme + h; });
    }

    std::string              secret_;
    std::string              cookie_;  // its name
    std::vector<std::string> hosts_;
};

}  // namespace simhost::cli
