#include "simhost/serve/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "simhost/serve/guard.h"
#include "simhost/serve/http_limits.h"

namespace simhost::cli {

namespace {

// Bytes received and not yet taken, at most: a head, a body and one read.
constexpr size_t kReadSize = 16 * 1024;
constexpr size_t kReceivedAtMost = kMaxHead + kMaxBody + kReadSize;
// An answer is sent as the socket takes it; once this much of it waits,
// the rest is written before more is made.
constexpr size_t kPendingAtMost = 1024 * 1024;

const char* reasonOf(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
    }
}

// A refusal as the routes answer one: JSON {"error"}, with the headers of
// every answer; the connection closes after it.
std::string refusalAnswer(const Refusal& refusal)
{
    std::string body = nlohmann::json{{"error", refusal.why}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
    std::string text = "HTTP/1.1 " + std::to_string(refusal.status) + " " + reasonOf(refusal.status) + "\r\n";
    for (const auto& [name, value] : safetyHeaders())
        text += name + ": " + value + "\r\n";
    text += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
    return text + body;
}

// The head as the guard reads it: the library's request, with the path
// and the query decoded as the library decodes them.
httplib::Request guardedRequest(const RequestHead& head)
{
    httplib::Request request;
    request.method = head.method;
    request.target = head.target;
    request.version = head.version;
    size_t query = head.target.find('?');
    request.path = httplib::detail::decode_url(head.target.substr(0, query), false);
    if (query != std::string::npos)
        httplib::detail::parse_query_text(head.target.substr(query + 1), request.params);
    for (const HeadField& field : head.fields)
        request.headers.emplace(field.name, field.value);
    return request;
}

}  // namespace

// The request, read whole, as the library's request handling reads a
// connection; what it writes goes to the connection's answer.
class HeldRequest : public httplib::Stream {
public:
    HeldRequest(std::string request, Connection& connection) : request_(std::move(request)), connection_(connection)
    {
    }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return writable_; }

    ssize_t read(char* into, size_t size) override
    {
        size = std::min(size, request_.size() - read_);
        std::memcpy(into, request_.data() + read_, size);
        read_ += size;
        return static_cast<ssize_t>(size);
    }

    ssize_t write(const char* from, size_t size) override
    {
        if (!writable_)
            return -1;
        connection_.out_.append(from, size);
        if (connection_.out_.size() - connection_.sent_ >= kPendingAtMost)
            writable_ = connection_.sendAll();
        return writable_ ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = connection_.peer_.ip;
        port = connection_.peer_.port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = connection_.local_.ip;
        port = connection_.local_.port;
    }

    socket_t socket() const override { return connection_.socket_; }

private:
    std::string              request_;
    size_t                   read_ = 0;
    Connection&              connection_;
    bool                     writable_ = true;
};

Connection::Connection(int socket, Endpoint peer, Endpoint local, std::chrono::milliseconds wait)
    : socket_(socket), peer_(std::move(peer)), local_(std::move(local)), wait_(wait)
{
    startWaiting();
}

Connection::~Connection()
{
    ::close(socket_);
}

short Connection::events() const
{
    switch (phase_) {
    case Phase::Reading: return in_.size() < kReceivedAtMost && !peerDone_ ? POLLIN : 0;
    case Phase::Writing: return POLLOUT;
    case Phase::Lingering: return POLLIN;
    case Phase::Over: return 0;
    }
    return 0;
}

void Connection::startWaiting()
{
    phase_ = Phase::Reading;
    since_ = Clock::now();
    deadline_ = since_ + wait_;
    head_.reset();
    chunked_.reset();
    body_.clear();
    checked_ = 0;
}

void Connection::ready(short revents, const ConnectionContext& context)
{
    if (phase_ == Phase::Reading && (revents & (POLLIN | POLLHUP | POLLERR))) {
        receive();
        advance(context);
    } else if (phase_ == Phase::Writing && (revents & (POLLOUT | POLLHUP | POLLERR))) {
        if (!sendSome())
            phase_ = Phase::Over;
        else if (sent_ == out_.size())
            answered();
        if (phase_ == Phase::Reading)
            advance(context);
    } else if (phase_ == Phase::Lingering && (revents & (POLLIN | POLLHUP | POLLERR))) {
        linger();
    }
}

void Connection::deadlinePassed()
{
    // Nothing of a request yet: an idle connection, closed without a word.
    if (phase_ == Phase::Reading && (!in_.empty() || head_)) {
        refuse({408, "the request did not arrive whole within " + std::to_string(wait_.count()) + " ms"});
        return;
    }
    phase_ = Phase::Over;
}

void Connection::receive()
{
    char buffer[kReadSize];
    ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n > 0)
        in_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        peerDone_ = true;
}

void Connection::advance(const ConnectionContext& context)
{
    while (phase_ == Phase::Reading) {
        if (!head_ && !headArrived(context))
            break;
        if (phase_ != Phase::Reading)
            break;
        if (!bodyArrived())
            break;
        answer(context);
    }
    // A client that stopped sending before its request was whole is
    // answered by nobody.
    if (phase_ == Phase::Reading && peerDone_)
        phase_ = Phase::Over;
}

// Takes the head once it has arrived, and refuses what need not be read
// further: a head over its bounds or malformed, a framing that cannot be
// believed, a request the guard refuses (its body is never read), a body
// over its bound. False while the head is incomplete.
bool Connection::headArrived(const ConnectionContext& context)
{
    // Blank lines before a request are dropped, as clients may send them
    // after a body.
    if (checked_ == 0) {
        size_t start = 0;
        while (in_.compare(start, 2, "\r\n") == 0)
            start += 2;
        in_.erase(0, start);
    }
    HeadEnd end = findHeadEnd(in_, checked_);
    if (end.refusal.status != 0) {
        refuse(end.refusal);
        return false;
    }
    if (end.size == 0)
        return false;
    RequestHead head;
    Refusal refusal = parseHead(std::string_view(in_).substr(0, end.size), head);
    in_.erase(0, end.size);
    if (refusal.status == 0) {
        framing_ = bodyFraming(head);
        refusal = framing_.refusal;
    }
    if (refusal.status == 0) {
        if (std::optional<std::string> why = context.guard.refusal(guardedRequest(head)))
            refusal = {403, *why};
    }
    if (refusal.status == 0 && framing_.kind == BodyFraming::Kind::Length && framing_.length > kMaxBody)
        refusal = {413, "the request's body is over 64 KiB"};
    if (refusal.status != 0) {
        refuse(refusal);
        return false;
    }
    // The client waits for a word before it sends the body: it may come.
    if (framing_.kind != BodyFraming::Kind::None && head.hasToken("Expect", "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)::send(socket_, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
    if (framing_.kind == BodyFraming::Kind::Chunked)
        chunked_.emplace();
    head_ = std::move(head);
    return true;
}

// Whether the body has arrived whole; a chunked one is decoded as it comes.
bool Connection::bodyArrived()
{
    if (framing_.kind == BodyFraming::Kind::Length) {
        if (in_.size() < framing_.length)
            return false;
        body_ = in_.substr(0, framing_.length);
        in_.erase(0, framing_.length);
        return true;
    }
    if (framing_.kind == BodyFraming::Kind::Chunked) {
        in_.erase(0, chunked_->take(in_));
        // A refused body is whole too: answer() refuses it.
        if (chunked_->refusal().status != 0)
            return true;
        if (!chunked_->done())
            return false;
        body_ = std::move(chunked_->body());
    }
    return true;
}

void Connection::answer(const ConnectionContext& context)
{
    if (chunked_ && chunked_->refusal().status != 0) {
        refuse(chunked_->refusal());
        return;
    }
    ++requests_;
    bool closeAfter = requests_ >= kRequestsPerConnection || head_->hasToken("Connection", "close") ||
                      (head_->version == "HTTP/1.0" && !head_->hasToken("Connection", "keep-alive"));
    HeldRequest request(libraryHead(*head_, framing_.kind, body_.size()) + body_, *this);
    phase_ = Phase::Writing;
    bool closed = false;
    bool answered = context.handling.answer(request, closeAfter, closed);
    closeAfter_ = closeAfter || closed || !answered || !request.is_writable();
    startWriting();
}

void Connection::refuse(const Refusal& refusal)
{
    out_ += refusalAnswer(refusal);
    closeAfter_ = true;
    phase_ = Phase::Writing;
    startWriting();
}

void Connection::startWriting()
{
    deadline_ = Clock::now() + wait_;
    if (!sendSome())
        phase_ = Phase::Over;
    else if (sent_ == out_.size())
        answered();
}

// The answer is sent: the next request (which the caller reads), or the end.
void Connection::answered()
{
    // A big answer's buffer goes with it, rather than stay with a
    // connection that may wait long for its next request.
    if (out_.capacity() > kReadSize)
        std::string().swap(out_);
    out_.clear();
    sent_ = 0;
    if (!closeAfter_) {
        startWaiting();
        return;
    }
    // What the client still sends is dropped for a while, so that it reads
    // the answer rather than a reset.
    ::shutdown(socket_, SHUT_WR);
    phase_ = Phase::Lingering;
    since_ = Clock::now();
    deadline_ = since_ + std::min<std::chrono::milliseconds>(wait_, kLingerAtMost);
    in_.clear();
}

// Sends what the socket takes now; false once the client is gone.
bool Connection::sendSome()
{
    while (sent_ < out_.size()) {
        ssize_t n = ::send(socket_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<size_t>(n);
            deadline_ = Clock::now() + wait_;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Sends the whole answer so far, waiting for the socket as long as it makes
// progress within the deadline; false when it does not.
bool Connection::sendAll()
{
    while (sent_ < out_.size()) {
        if (!sendSome())
            return false;
        if (sent_ == out_.size())
            break;
        pollfd one = {socket_, POLLOUT, 0};
        int n = ::poll(&one, 1, static_cast<int>(wait_.count()));
        if (n == 0 || (n < 0 && errno != EINTR))
            return false;
    }
    out_.clear();
    sent_ = 0;
    return true;
}

void Connection::linger()
{
    char buffer[kReadSize];
    ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        phase_ = Phase::Over;
}

void Connection::flushOnce()
{
    if (phase_ == Phase::Writing)
        (void)sendSome();
}

}  // namespace simhost::cli
