// A request's head as the connection layer reads it, before the HTTP library
// sees anything: where it ends within the bounds of http_limits.h, its
// request line and fields, and how its body is framed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace simhost::cli {

// An answer the connection layer gives itself, then closes the connection.
struct Refusal {
    int         status = 0;  // 0: none
    std::string why;
};

// Where the head ends in the bytes received so far.
struct HeadEnd {
    size_t  size = 0;  // bytes of the head, its blank line included; 0 while incomplete
    Refusal refusal;   // 414 for a long request line, 431 for a long head or header line
};

// Looks for the end of the head in received, from checked on: the offset of
// the first line not yet seen, which it moves past the lines it has seen, so
// that bytes arriving one at a time are each looked at once.
HeadEnd findHeadEnd(std::string_view received, size_t& checked);

struct HeadField {
    std::string name;
    std::string value;
};

struct RequestHead {
    std::string            method;
    std::string            target;   // as sent: path and query
    std::string            version;  // "HTTP/1.1" or "HTTP/1.0"
    std::vector<HeadField> fields;

    // Every value of the fields of that name, compared without case.
    std::vector<std::string> values(std::string_view name) const;
    // Whether one of the fields of that name holds token in its
    // comma-separated list, compared without case ("Connection: close").
    bool hasToken(std::string_view name, std::string_view token) const;
};

// Parses a whole head (as findHeadEnd delimited it); 400 when it is not a
// request line and fields.
Refusal parseHead(std::string_view head, RequestHead& parsed);

// How a request's body is framed.
struct BodyFraming {
    enum class Kind { None, Length, Chunked } kind = Kind::None;
    size_t  length = 0;  // for Length: the value, which may be over any bound
    Refusal refusal;     // 400: lengths that differ, both framings, a bad length; 501: another coding
};

BodyFraming bodyFraming(const RequestHead& head);

// The head as the HTTP library is given it once its body is read whole:
// the same request line and fields, without the framing the connection
// layer has undone (Transfer-Encoding, Content-Length, Expect), with the
// body's length instead when there is one.
std::string libraryHead(const RequestHead& head, BodyFraming::Kind framing, size_t bodySize);

}  // namespace simhost::cli
