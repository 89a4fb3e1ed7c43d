// simhost serve started as a person starts it, in a scratch directory, and
// talked to over HTTP as its page talks to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace servetest {

struct Ended {
    int         code = -1;  // 128 + the signal for a process a signal ended
    std::string out;
    std::string err;
};

class Server {
public:
    // Starts "simhost serve ARGS..." in directory and waits for its address
    // line; started() tells whether it came.
    Server(const std::vector<std::string>& args, const std::string& directory);
    ~Server();  // kills the process if it still runs
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool started() const { return port > 0; }
    pid_t pid() const { return child_; }
    // What the process printed on standard output and standard error so far.
    std::string out() const;
    std::string err() const;

    // A client for 127.0.0.1:PORT; requests carry no key unless given.
    std::unique_ptr<httplib::Client> client() const;
    // The headers the page's requests carry: the key and the page's origin.
    httplib::Headers pageHeaders() const;
    // POST /api/step {"step": line}, as the page sends it.
    httplib::Result step(const std::string& line) const;
    // POST /api/step {"step": line, "continues": true}: a step of the
    // gesture before it.
    httplib::Result stepOfGesture(const std::string& line) const;
    // POST /api/undo or /api/redo with {}.
    httplib::Result post(const std::string& path) const;
    // GET /api/state, checked to be 200 and JSON.
    nlohmann::json state() const;

    // SIGTERM, then the end; or just the end, for a process ending itself.
    Ended stop();
    Ended wait();

    int         port = 0;
    std::string key;
    std::string sessionPath;  // as printed

private:
    pid_t       child_ = -1;
    int         status_ = 0;  // once the process ended before its address line
    bool        ended_ = false;
    std::string streams_;
};

// The bytes of a request sent piece by piece: the next piece once sent bytes
// have gone, "" when there is no more.
using RequestBytes = std::function<std::string(size_t sent)>;

// What one raw connection gave: the bytes the server answered until it
// closed the connection or the time ran out.
struct Exchange {
    std::string answer;
    bool        closed = false;  // the server closed it (end of stream or reset)
    size_t      sent = 0;
    int         status() const;  // of the answer's status line; 0 for none
    std::string body() const;    // after the head
};

// Connects to 127.0.0.1:port and sends the request's pieces while reading
// the answer, until the server closes the connection or within has passed.
Exchange exchange(int port, const RequestBytes& request, std::chrono::milliseconds within);
Exchange exchange(int port, const std::string& request, std::chrono::milliseconds within);

// A socket connected to 127.0.0.1:port, or -1.
int connectTo(int port);

// The resident memory of a process, in bytes, from /proc.
size_t residentBytes(pid_t pid);

// A mesh of two layers, a quad (the strip, points 0 to 3) and a triangle
// (the rail, points 4 to 6), with coordinates of no short binary form, so
// that a replay that rounds anywhere shows.
inline constexpr const char* kStripMesh =
    "o strip\n"
    "v 0.1 0.2 0.3\nv 1.1 0.2 0.3\nv 1.1 1.2 0.7\nv 0.1 1.2 0.3\n"
    "f 1 2 3 4\n"
    "o rail\n"
    "v -3.3 -1.7 0.01\nv 7.77 2.9 -0.4\nv 2 5 1e-3\n"
    "f 5 6 7\n";

// A file's whole content ("" when there is none).
std::string contentOf(const std::string& path);

// The bytes a base64 text encodes.
std::vector<unsigned char> bytesOf(const std::string& base64);

// The little-endian values of a base64 typed array (a Float64Array, a Uint32Array).
template <typename T>
std::vector<T> valuesOf(const std::string& base64)
{
    std::vector<unsigned char> bytes = bytesOf(base64);
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

inline std::vector<double> doublesOf(const std::string& base64)
{
    return valuesOf<double>(base64);
}

// Whether two lists of doubles hold the same bits.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace servetest
