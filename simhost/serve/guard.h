// Who may ask simhost serve anything: the run's secret, shown in the
// cookie, a header or the page's first address, and the Host and Origin a
// request must name (a page of another site is refused).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

namespace simhost::cli {

inline constexpr const char* kCookie = "simhost_key";
inline constexpr const char* kKeyHeader = "X-Simhost-Key";

// 32 random bytes from getrandom(), in hex.
std::string newSecret();

class Guard {
public:
    Guard(std::string secret, int port) : secret_(std::move(secret))
    {
        std::string suffix = ":" + std::to_string(port);
        hosts_ = {"127.0.0.1" + suffix, "[::1]" + suffix, "localhost" + suffix};
    }

    const std::string& secret() const { return secret_; }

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
    std::vector<std::string> hosts_;
};

}  // namespace simhost::cli
