// One connection of simhost serve, as the event loop of connections.h
// drives it: its request read whole within the bounds of http_limits.h and
// its deadline, refused by the connection itself (431, 414, 413, 408, 400,
// 501, or 403 from the guard) or handed to the HTTP library's request
// handling, and the answer written as the socket takes it. Nothing here
// blocks but the writing of an answer over 1 MiB to a client with the key.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <httplib.h>

#include "simhost/serve/chunked_body.h"
#include "simhost/serve/request_head.h"

namespace simhost::cli {

class Guard;

using Clock = std::chrono::steady_clock;

// The HTTP library's server, used for its request handling alone: the routes
// are installed on it, and each request, read whole, is handed to it as a
// stream in memory. It never listens.
class RequestHandling : public httplib::Server {
public:
    bool answer(httplib::Stream& stream, bool closeAfter, bool& closed)
    {
        return process_request(stream, closeAfter, closed, nullptr);
    }
};

// What every connection answers with.
struct ConnectionContext {
    const Guard&     guard;
    RequestHandling& handling;
};

// An end of a connection, as the library's request names it.
struct Endpoint {
    std::string ip;
    int         port = 0;
};

class Connection {
public:
    // wait: the deadline of each request, and of each step of an answer.
    Connection(int socket, Endpoint peer, Endpoint local, std::chrono::milliseconds wait);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int socket() const { return socket_; }
    // The poll events it waits for; 0 once it is over.
    short events() const;
    Clock::time_point deadline() const { return deadline_; }
    // Waiting for a request (or dropping what follows a refusal): it may be
    // closed to make room, the one that has waited longest first.
    bool waiting() const { return phase_ == Phase::Reading || phase_ == Phase::Lingering; }
    Clock::time_point waitingSince() const { return since_; }
    bool over() const { return phase_ == Phase::Over; }

    void ready(short revents, const ConnectionContext& context);
    void deadlinePassed();
    // The answer under way, sent as far as the socket takes it now, before the server stops.
    void flushOnce();

private:
    enum class Phase { Reading, Writing, Lingering, Over };
    friend class HeldRequest;

    void startWaiting();
    void receive();
    void advance(const ConnectionContext& context);
    bool headArrived(const ConnectionContext& context);
    bool bodyArrived();
    void answer(const ConnectionContext& context);
    void refuse(const Refusal& refusal);
    void startWriting();
    void answered();
    bool sendSome();
    bool sendAll();
    void linger();

    int               socket_;
    Endpoint          peer_;
    Endpoint          local_;
    std::chrono::milliseconds wait_;
    Phase             phase_ = Phase::Reading;
    Clock::time_point since_;
    Clock::time_point deadline_;
    bool              peerDone_ = false;  // the client sends no more
    bool              closeAfter_ = false;
    size_t            requests_ = 0;

    std::string                in_;  // received, not yet taken
    size_t                     checked_ = 0;
    std::optional<RequestHead> head_;
    BodyFraming                framing_;
    std::optional<ChunkedBody> chunked_;
    std::string                body_;

    std::string out_;  // the answer, from sent_ on not yet sent
    size_t      sent_ = 0;
};

}  // namespace simhost::cli
