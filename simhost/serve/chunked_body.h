// A chunked request body, decoded as its bytes arrive, bounded as a body
// of known length is: the size of what it decodes to, of each size line and
// of its trailer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "simhost/serve/request_head.h"

namespace simhost::cli {

class ChunkedBody {
public:
    // Takes what it can of bytes (all of them unless the body ends inside)
    // and says how many it took. done() once the last chunk and the trailer
    // are in; refusal() once the bytes break the coding (400) or a bound
    // (413 for the body, 431 for the trailer); no byte is taken after either.
    size_t take(std::string_view bytes);

    bool done() const { return part_ == Part::Done; }
    const Refusal& refusal() const { return refusal_; }
    std::string& body() { return body_; }

private:
    enum class Part { Size, Data, DataEnd, Trailer, Done, Refused };

    void endSizeLine();
    void refuse(int status, const char* why);

    Part        part_ = Part::Size;
    std::string line_;  // the size or trailer line so far
    size_t      remaining_ = 0;  // of the chunk being read
    size_t      trailer_ = 0;    // bytes of trailer so far
    std::string body_;
    Refusal     refusal_;
};

}  // namespace simhost::cli
