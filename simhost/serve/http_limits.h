// The bounds simhost serve puts on what it reads from a connection: the
// size of a request's head and body, and how long a request may take to
// arrive. Anything on the machine can connect to the port, so nothing a
// connection sends is held without a bound, in bytes or in time.
#pragma once

#include <chrono>
#include <cstddef>

namespace simhost::cli {

// The request line and every header line, their CRLF included: the HTTP
// library refuses a longer line itself (414 or 400), so the connection
// layer refuses it first, with the answer that names the bound.
inline constexpr size_t kMaxHeadLine = 8192;
// The whole head, request line and headers, up to the blank line: 431 beyond.
inline constexpr size_t kMaxHead = 32 * 1024;
// A body however it is framed (Content-Length or chunked): 413 beyond.
inline constexpr size_t kMaxBody = 64 * 1024;
// A chunk's size line, its extensions included: 400 beyond.
inline constexpr size_t kMaxChunkLine = 1024;

// A request must arrive whole, head and body, within this time of the
// moment the server starts waiting for it (the connection's opening, or the
// end of the answer before it); a connection that sends nothing in that time
// is closed. An answer that makes no progress for as long is given up.
inline constexpr std::chrono::milliseconds kRequestDeadline{10000};
// The environment variable that shortens (or lengthens) it, in milliseconds,
// for tests that must see a deadline pass.
inline constexpr const char* kDeadlineVariable = "SIMHOST_SERVE_DEADLINE_MS";
// After an answer that closes the connection, what the client still sends is
// read and dropped for at most this long, so that it can read the answer
// before the connection goes (a close with unread bytes resets it).
inline constexpr std::chrono::milliseconds kLingerAtMost{1000};

// Connections open at once. Beyond it, a new connection closes the one that
// has waited longest for its request: a page's own requests arrive whole at
// once, so the connections that hold the slots without sending go first.
inline constexpr size_t kMaxConnections = 128;
// Requests on one connection before it is closed (the client opens another).
inline constexpr size_t kRequestsPerConnection = 1000;

}  // namespace simhost::cli
