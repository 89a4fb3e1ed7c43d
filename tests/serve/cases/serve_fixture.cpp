/*
 * Runs simhost serve as a child process and talks to it over HTTP or a raw socket. The constructor
 * sends the child's output to files and polls them for the address line, which gives the port, the
 * key and the recording's path; the request methods need these, so they come after started().
 * stop() and wait() collect the exit status and the output, and the destructor kills a child that
 * is still running. exchange() goes without the HTTP library, so that a test decides which bytes
 * are sent and when.
 */
#include "serve_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

namespace servetest {

namespace {

// Long enough for a build under the sanitizers on a busy machine.
constexpr auto kStartTimeout = std::chrono::seconds(60);

}  // namespace

std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Server::Server(const std::vector<std::string>& args, const std::string& directory)
{
    // mkdtemp writes the final name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "simhost-serve-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return;
    }
    streams_ = pattern;
    std::vector<std::string> words{SIMHOST_EXECUTABLE, "serve"};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, which must not change or move before execv; the
    // null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string outPath = streams_ + "/out";
    std::string errPath = streams_ + "/err";

    child_ = fork();
    if (child_ == 0) {
        // Files, unlike pipes, cannot fill up and block the child, and out() and err() can read
        // them again at any time.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves without running the test program's exit handlers or flushing its copied
        // buffers. 126 stands for a failed setup and 127 for a failed execv.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(directory.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child_ < 0) {
        ADD_FAILURE() << "cannot start " << words[0];
        return;
    }

    // The newline at the end keeps a half-written line from matching, which could cut the path
    // short. A line with port 8080, key ab12 and "(recording to strip-session.txt)" fills the
    // three groups with these values.
    const std::regex line(R"(simhost serve: open http://127\.0\.0\.1:(\d+)/\?key=([0-9a-f]+) \(recording to (.*)\)\n)");
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        std::string text = out();
        if (std::regex_search(text, match, line)) {
            port = std::stoi(match[1]);
            key = match[2];
            sessionPath = match[3];
            return;
        }
        // WNOHANG returns at once while the child runs. When it has ended, this call reaps it, so
        // the status is kept for wait(). No failure is added, as some tests expect the start to be
        // refused.
        if (waitpid(child_, &status_, WNOHANG) == child_) {
            ended_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "simhost serve printed no address: " << out() << err();
}

Server::~Server()
{
    // The check of child_ matters: kill() with -1 would signal every process the user may signal.
    // The waitpid leaves no zombie behind.
    if (child_ > 0 && !ended_) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(streams_, ignored);
}

std::string Server::out() const
{
    return contentOf(streams_ + "/out");
}

std::string Server::err() const
{
    return contentOf(streams_ + "/err");
}

std::unique_ptr<httplib::Client> Server::client() const
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(kStartTimeout);
    return client;
}

httplib::Headers Server::pageHeaders() const
{
    return {{"X-Simhost-Key", key}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
}

httplib::Result Server::step(const std::string& line) const
{
    return client()->Post("/api/step", pageHeaders(), nlohmann::json{{"step", line}}.dump(), "application/json");
}

httplib::Result Server::stepOfGesture(const std::string& line) const
{
    return client()->Post("/api/step", pageHeaders(), nlohmann::json{{"step", line}, {"continues", true}}.dump(),
                          "application/json");
}

httplib::Result Server::post(const std::string& path) const
{
    return client()->Post(path, pageHeaders(), "{}", "application/json");
}

nlohmann::json Server::state() const
{
    httplib::Result result = client()->Get("/api/state", pageHeaders());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing answer is noted
    // and a null JSON value returned.
    EXPECT_TRUE(result) << "no answer";
    if (!result)
        return {};
    EXPECT_EQ(result->status, 200) << result->body;
    return nlohmann::json::parse(result->body);
}

Ended Server::stop()
{
    if (child_ > 0 && !ended_)
        kill(child_, SIGTERM);
    return wait();
}

Ended Server::wait()
{
    Ended ended;
    // A child reaped by the constructor is not waited for again. One ended by SIGTERM, signal 15,
    // without handling it gives 143; one that never started keeps -1.
    if (child_ > 0 && (ended_ || waitpid(child_, &status_, 0) == child_))
        ended.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    // Forgets the process id, so that neither a second call nor the destructor signals a process
    // that got the same number later.
    child_ = -1;
    ended.out = out();
    ended.err = err();
    return ended;
}

std::vector<unsigned char> bytesOf(const std::string& base64)
{
    gsize size = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &size);
    std::vector<unsigned char> result(bytes, bytes + size);
    g_free(bytes);
    return result;
}

int connectTo(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

Exchange exchange(int port, const RequestBytes& request, std::chrono::milliseconds within)
{
    Exchange result;
    int s = connectTo(port);
    if (s < 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        return result;
    }
    // Without blocking, send() takes what fits and returns, so the answer can be read even while
    // the server leaves the request unread.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    auto end = std::chrono::steady_clock::now() + within;
    std::string piece = request(0);
    size_t pieceSent = 0;
    while (!result.closed) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // POLLOUT is asked for only while bytes are waiting; an idle socket is nearly always
        // writable, and poll() would return at once over and over.
        pollfd one = {s, static_cast<short>(POLLIN | (piece.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&one, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // A hang-up or an error is read too: recv() returns what is left, then 0 or an error, and
        // that marks the connection closed.
        if (one.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n > 0)
                result.answer.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                result.closed = true;
        }
        if (!result.closed && !piece.empty() && (one.revents & POLLOUT)) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end
            // the test program.
            ssize_t n = ::send(s, piece.data() + pieceSent, piece.size() - pieceSent, MSG_NOSIGNAL);
            if (n > 0) {
                pieceSent += static_cast<size_t>(n);
                result.sent += static_cast<size_t>(n);
            }
            // The next piece is asked for with the total sent so far: after pieces of 100 and 50
            // bytes the calls get 0, 100 and 150. An empty piece ends the sending, while the
            // reading goes on.
            if (pieceSent == piece.size()) {
                piece = request(result.sent);
                pieceSent = 0;
            }
        }
    }
    ::close(s);
    return result;
}

Exchange exchange(int port, const std::string& request, std::chrono::milliseconds within)
{
    return exchange(port, [&](size_t sent) { return sent == 0 ? request : std::string(); }, within);
}

int Exchange::status() const
{
    std::smatch match;
    static const std::regex line(R"(^HTTP/1\.1 (\d{3}) )");
    return std::regex_search(answer, match, line) ? std::stoi(match[1]) : 0;
}

std::string Exchange::body() const
{
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

size_t residentBytes(pid_t pid)
{
    std::string status = contentOf("/proc/" + std::to_string(pid) + "/status");
    std::smatch match;
    static const std::regex line(R"(VmRSS:\s+(\d+) kB)");
    // The kernel's kB is 1024 bytes, so 2048 kB gives 2097152. A process that is gone has no such
    // line and gives 0.
    return std::regex_search(status, match, line) ? std::stoull(match[1]) * 1024 : 0;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    // The sizes are compared first, so memcmp never reads past the shorter list. Unlike ==, it
    // tells 0.0 from -0.0 and finds a NaN equal to its copy.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace servetest
