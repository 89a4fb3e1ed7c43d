// The connections of simhost serve: its listeners on 127.0.0.1 and ::1, and
// the one event loop that serves every connection (connection.h), so that
// no connection waits for another: one that sends slowly or nothing holds
// its socket and its bounded bytes until its deadline, never a thread the
// page needs. Requests are answered one at a time, on the loop's thread.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <vector>

#include "simhost/serve/connection.h"

namespace simhost::cli {

class Connections {
public:
    // Binds 127.0.0.1 on the port (a free one for 0), then [::1] on the
    // same; only the first is a must (std::runtime_error).
    Connections(int port, std::chrono::milliseconds deadline, std::ostream& err);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    int port() const { return port_; }
    // Where the routes are installed.
    RequestHandling& handling() { return handling_; }

    // Serves until stop(): then no new connection, the answer under way
    // sent as far as the socket takes it, every connection closed.
    void run(const Guard& guard);
    // From any thread (a signal's waiter).
    void stop();

private:
    void accept(int listener);
    void makeRoom();
    void closeOver();

    RequestHandling                          handling_;
    std::chrono::milliseconds                deadline_;
    std::vector<int>                         listeners_;
    int                                      wake_ = -1;  // an eventfd that stop() signals
    int                                      port_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
};

// The deadline of a request: the environment's SIMHOST_SERVE_DEADLINE_MS
// when it holds a positive number of milliseconds, else kRequestDeadline.
std::chrono::milliseconds requestDeadline();

}  // namespace simhost::cli
