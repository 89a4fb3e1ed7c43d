/*
 * Serves a set of connections from one thread with poll(). The constructor binds the listeners and
 * makes an eventfd, so the port is known before run() starts. Each turn of run() polls the
 * eventfd, the listeners and the connections, passes events and expired deadlines to the
 * connections, erases the finished ones and only then accepts. The list of connections belongs to
 * the loop's thread and has no lock; stop() touches nothing but the eventfd, which is why another
 * thread may call it.
 */
#include "simhost/serve/connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "simhost/serve/http_limits.h"

namespace simhost::cli {

namespace {

// Accepted at most per listener and turn, so that a flood of connections
// does not starve the ones already open.
constexpr int kAcceptsPerTurn = 64;

Endpoint endpointOf(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    Endpoint endpoint;
    if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        endpoint.port = ntohs(a.sin6_port);
    } else {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        endpoint.port = ntohs(a.sin_port);
    }
    endpoint.ip = text;
    return endpoint;
}

// A listening socket on a loopback address; -1 when it cannot have the port.
int listenOn(bool v6, int port)
{
    int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // Lets a restarted server bind its port while connections of the run before are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (v6) {
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto& a = reinterpret_cast<sockaddr_in6&>(address);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        size = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(address);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        size = sizeof a;
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(s, SOMAXCONN) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// For port 0 the kernel picks the port at bind, so the socket itself must be asked; -1 when it
// cannot tell.
int portOf(int listener)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return -1;
    return endpointOf(address).port;
}

// The poll timeout that wakes the loop at the first deadline.
int millisecondsUntil(Clock::time_point when)
{
    // Rounded up: a deadline 0.4 ms away gives 1, where 0 would make poll() return at once and the
    // loop spin until the deadline. One already past gives 0, and the cap of 60000 keeps the cast
    // to int in range.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 1000));
}

}  // namespace

std::chrono::milliseconds requestDeadline()
{
    const char* text = std::getenv(kDeadlineVariable);
    if (text != nullptr) {
        char* end = nullptr;
        long long value = std::strtoll(text, &end, 10);
        // The whole text must be a number: "250" gives 250 ms, while "250ms", "0" and "-5" fall
        // through to the default.
        if (end != text && *end == '\0' && value > 0)
            return std::chrono::milliseconds(value);
    }
    return kRequestDeadline;
}

// The keep-alive timeout is told in whole seconds, rounded up and at least 1: a deadline of 1500
// ms becomes 2.
Connections::Connections(int port, std::chrono::milliseconds deadline, std::ostream& err) : deadline_(deadline)
{
    // What the library's answers tell a client of keeping the connection.
    handling_.set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(deadline).count()));
    handling_.set_keep_alive_max_count(kRequestsPerConnection);
    int v4 = listenOn(false, port);
    if (v4 < 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
    listeners_.push_back(v4);
    port_ = portOf(v4);
    // Asks for port_ rather than port: with port 0 a second free port would be drawn, and the two
    // addresses would not share one.
    int v6 = listenOn(true, port_);
    if (v6 >= 0)
        listeners_.push_back(v6);
    else
        err << "simhost serve: cannot listen on [::1]:" << port_ << " too; serving on 127.0.0.1 only\n";
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0)
        throw std::runtime_error(std::string("cannot make the server's wake-up event: ") + std::strerror(errno));
}

Connections::~Connections()
{
    connections_.clear();
    for (int listener : listeners_)
        ::close(listener);
    if (wake_ >= 0)
        ::close(wake_);
}

// Nothing reads the eventfd, so it stays readable once written: a stop() that comes before run(),
// or in the middle of a turn, is still seen by the next poll.
void Connections::stop()
{
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

void Connections::run(const Guard& guard)
{
    ConnectionContext context{guard, handling_};
    std::vector<pollfd> polled;
    for (;;) {
        // Rebuilt every turn, as the events and deadlines of the connections change. The order is
        // fixed: the eventfd at 0, then the listeners, then the connections, so with two listeners
        // connection k is at 3 + k.
        polled.clear();
        polled.push_back({wake_, POLLIN, 0});
        for (int listener : listeners_)
            polled.push_back({listener, POLLIN, 0});
        Clock::time_point first = Clock::now() + std::chrono::minutes(1);
        for (const auto& connection : connections_) {
            polled.push_back({connection->socket(), connection->events(), 0});
            first = std::min(first, connection->deadline());
        }
        // A signal that interrupts poll() is no failure: every revents is still 0, so the turn
        // goes on and sees only to the deadlines.
        if (::poll(polled.data(), polled.size(), millisecondsUntil(first)) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("the server cannot wait for its connections: ") +
                                     std::strerror(errno));
        // Looked at before anything else, so a stop leaves this turn's other events unserved.
        if (polled[0].revents != 0)
            break;
        // The connections polled, then the ones past their deadline, then
        // the new ones: the order keeps each pollfd with its connection.
        size_t open = connections_.size();
        for (size_t k = 0; k < open; ++k) {
            short revents = polled[1 + listeners_.size() + k].revents;
            // Any bit counts, as poll() reports POLLERR and POLLHUP even when they were not asked
            // for.
            if (revents != 0)
                connections_[k]->ready(revents, context);
        }
        Clock::time_point now = Clock::now();
        for (size_t k = 0; k < open; ++k) {
            // Asked anew after ready(), so a connection that ended in this turn is not timed out
            // as well.
            if (!connections_[k]->over() && connections_[k]->deadline() <= now)
                connections_[k]->deadlinePassed();
        }
        // Erasing shifts the indices, so it waits until both loops above are done; it comes before
        // accepting so that the freed slots count.
        closeOver();
        for (size_t k = 0; k < listeners_.size(); ++k) {
            if (polled[1 + k].revents & POLLIN)
                accept(listeners_[k]);
        }
    }
    for (const auto& connection : connections_)
        connection->flushOnce();
    connections_.clear();
}

void Connections::accept(int listener)
{
    for (int k = 0; k < kAcceptsPerTurn; ++k) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener does not block, so an empty backlog ends the loop here with EAGAIN.
        // Connections left after the last round stay pending, and the next poll() reports the
        // listener again.
        if (s < 0) {
            // Out of descriptors: room is made, and the connection is taken
            // on the next turn.
            if (errno == EMFILE || errno == ENFILE)
                makeRoom();
            return;
        }
        // Each answer goes out as soon as it is written, not held back
        // until the client acknowledges the one before (which it delays).
        int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_storage local{};
        size = sizeof local;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &size);
        if (connections_.size() >= kMaxConnections)
            makeRoom();
        // Checked again because makeRoom() closes only a connection that is waiting: when all are
        // busy with an answer, the new one is turned away.
        if (connections_.size() >= kMaxConnections) {
            ::close(s);
            continue;
        }
        connections_.push_back(std::make_unique<Connection>(s, endpointOf(peer), endpointOf(local), deadline_));
    }
}

// Closes the connection that has waited longest for its request.
void Connections::makeRoom()
{
    auto longest = connections_.end();
    for (auto c = connections_.begin(); c != connections_.end(); ++c) {
        // end() stands for none found yet and is tested first, so it is never dereferenced. With
        // equal times the earlier entry stays chosen.
        if ((*c)->waiting() && (longest == connections_.end() || (*c)->waitingSince() < (*longest)->waitingSince()))
            longest = c;
    }
    if (longest != connections_.end())
        connections_.erase(longest);
}

void Connections::closeOver()
{
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::unique_ptr<Connection>& c) { return c->over(); }),
                       connections_.end());
}

}  // namespace simhost::cli
