// What a process of this machine that does not have the key, or one that
// has it and sends too much, can do to the server: no more than its bounds
// let it. Every request is refused with its status and the connection
// closed, nothing is kept beyond the bounds, connections that send slowly
// or nothing never delay the page, and afterwards the recording still
// replays to the positions the server holds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>

#include "serve_fixture.h"
#include "simhost/obj/obj_mesh.h"

namespace servetest {
namespace {

using namespace std::chrono_literals;

// The line and the object point picked, the left button down: each
// "move" step after it moves the strip.
const std::vector<std::string> kStartOfADrag = {"activate", "pick ctrl 4", "pick ctrl 5", "pick 0", "press left"};

std::string moveStep(int k)
{
    return "move left " + std::to_string(0.1 + 0.37 * k) + " 0.2 0 handle 0";
}

std::string hostOf(const Server& s)
{
    return "127.0.0.1:" + std::to_string(s.port);
}

// A head as the page's requests carry it, the key and the origin included,
// without its blank line.
std::string keyedHead(const Server& s, const std::string& requestLine)
{
    return requestLine + "\r\nHost: " + hostOf(s) + "\r\nOrigin: http://" + hostOf(s) + "\r\nX-Simhost-Key: " + s.key +
           "\r\nContent-Type: application/json\r\n";
}

std::string unkeyedHead(const Server& s, const std::string& requestLine)
{
    return requestLine + "\r\nHost: " + hostOf(s) + "\r\n";
}

std::string chunkedStep(const std::string& body)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// A header line of exactly size bytes, its CRLF included.
std::string headerLineOf(size_t size)
{
    return "X-Pad: " + std::string(size - 9, 'a') + "\r\n";
}

// A keyed GET of the state whose head is exactly size bytes, its blank line
// included, padded with header lines of 1 KiB at most.
std::string headOfSize(const Server& s, size_t size)
{
    std::string head = keyedHead(s, "GET /api/state HTTP/1.1") + "Connection: close\r\n";
    while (head.size() + 2 < size) {
        size_t left = size - 2 - head.size();
        head += headerLineOf(left >= 1024 + 9 ? 1024 : left);
    }
    return head + "\r\n";
}

class Limits : public clitest::ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("strip.obj", kStripMesh);
    }

    std::unique_ptr<Server> startServer()
    {
        auto server = std::make_unique<Server>(std::vector<std::string>{"--mesh", "strip.obj"}, dir.string());
        EXPECT_TRUE(server->started()) << server->err();
        return server;
    }

    void playSteps(const Server& server, const std::vector<std::string>& steps)
    {
        for (const std::string& line : steps) {
            httplib::Result result = server.step(line);
            ASSERT_TRUE(result) << line << ": " << httplib::to_string(result.error());
            ASSERT_EQ(result->status, 200) << line << ": " << result->body;
            EXPECT_EQ(nlohmann::json::parse(result->body)["ok"], true) << line << ": " << result->body;
        }
    }

    // The server takes more steps after what was done to it, and its
    // recording replays under simhost run to the positions it holds.
    void expectItStillWorksAndReplays(const Server& server, int from)
    {
        playSteps(server, {moveStep(from), moveStep(from + 1)});
        std::vector<double> shown = doublesOf(server.state()["mesh"]["points"]);
        clitest::CliRun run = clitest::runCli({"run", path(server.sessionPath), "--mesh", path("strip.obj"),
                                               "--out-mesh", path("replayed.obj")});
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<double> replayed;
        simhost::cli::ObjMesh mesh = simhost::cli::readObjFile(path("replayed.obj"));
        for (const auto& p : mesh.mesh.points())
            replayed.insert(replayed.end(), {p.position.x, p.position.y, p.position.z});
        EXPECT_TRUE(sameBits(replayed, shown)) << contentOf(path(server.sessionPath));
    }
};

// A request the connection layer refuses: its bytes, piece by piece, and
// the status it gets.
struct Abuse {
    const char* name;
    std::function<RequestBytes(const Server&)> request;
    int status;
};

void PrintTo(const Abuse& c, std::ostream* os)
{
    *os << c.name;
}

// The head, then filler repeated until total bytes have gone.
RequestBytes endless(std::string head, std::string filler, size_t total)
{
    return [head, filler, total](size_t sent) {
        if (sent == 0)
            return head;
        if (sent >= total)
            return std::string();
        std::string piece;
        while (piece.size() < 1024 * 1024)
            piece += filler;
        return piece;
    };
}

RequestBytes once(std::string bytes)
{
    return [bytes](size_t sent) { return sent == 0 ? bytes : std::string(); };
}

constexpr size_t kFlood = 512u * 1024 * 1024;

class RefusedAtTheDoor : public Limits, public ::testing::WithParamInterface<Abuse> {};

// Refused with the status, as JSON, the connection closed, before the rest
// of a request that would be too big has been taken in: the server's
// memory stays where it was, the state and the recording untouched.
TEST_P(RefusedAtTheDoor, ClosedWithTheStatusAndNothingKept)
{
    const Abuse& c = GetParam();
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    playSteps(*server, kStartOfADrag);
    playSteps(*server, {moveStep(0)});
    int steps = server->state()["steps"];
    std::string recorded = contentOf(path(server->sessionPath));
    size_t memoryBefore = residentBytes(server->pid());

    Exchange got = exchange(server->port, c.request(*server), 20s);
    EXPECT_TRUE(got.closed) << "the server did not close the connection";
    EXPECT_EQ(got.status(), c.status) << got.answer.substr(0, 300);
    nlohmann::json body = nlohmann::json::parse(got.body(), nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error")) << got.body();
    EXPECT_LT(residentBytes(server->pid()), memoryBefore + 50 * 1024 * 1024)
        << "after " << got.sent << " bytes sent";

    EXPECT_EQ(server->state()["steps"], steps);
    EXPECT_EQ(contentOf(path(server->sessionPath)), recorded);
    expectItStillWorksAndReplays(*server, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAtTheDoor,
    ::testing::Values(
        // Floods of headers, without the key: the server reads no more than
        // its bound of them.
        Abuse{"OneEndlessHeaderLine",
              [](const Server& s) { return endless(unkeyedHead(s, "GET /api/state HTTP/1.1") + "X-Flood: ", "a", kFlood); },
              431},
        Abuse{"EndlessHeaderLines",
              [](const Server& s) { return endless(unkeyedHead(s, "GET /api/state HTTP/1.1"), "X-Flood: aaaa\r\n", kFlood); },
              431},
        Abuse{"EndlessRequestLine",
              [](const Server&) { return endless("GET /", "a", kFlood); }, 414},
        Abuse{"HeaderLineOverItsBound",
              [](const Server& s) {
                  return once(keyedHead(s, "GET /api/state HTTP/1.1") + headerLineOf(8193) + "\r\n");
              },
              431},
        Abuse{"HeadOverItsBound", [](const Server& s) { return once(headOfSize(s, 32 * 1024 + 1)); }, 431},
        // Bodies over the bound, with the key, however they are framed.
        Abuse{"ChunkedBodyOverItsBound",
              [](const Server& s) {
                  std::string head = keyedHead(s, "POST /api/step HTTP/1.1") + "Transfer-Encoding: chunked\r\n\r\n" +
                                     "8000\r\n";
                  return endless(head, std::string(0x8000, ' ') + "\r\n8000\r\n", 10 * 1024 * 1024);
              },
              413},
        Abuse{"ChunkSizeThatOverflows",
              [](const Server& s) {
                  return once(keyedHead(s, "POST /api/step HTTP/1.1") + "Transfer-Encoding: chunked\r\n\r\n" +
                              "1000000000000000000000000000001\r\n{}");
              },
              413},
        Abuse{"ChunkLongerThanItsSize",
              [](const Server& s) {
                  return once(keyedHead(s, "POST /api/step HTTP/1.1") + "Transfer-Encoding: chunked\r\n\r\n" +
                              "2\r\n{\"step\": \"release\"}\r\n0\r\n\r\n");
              },
              400},
        Abuse{"ContentLengthOverItsBound",
              [](const Server& s) {
                  return endless(keyedHead(s, "POST /api/step HTTP/1.1") + "Content-Length: 268435456\r\n\r\n", " ",
                                 256 * 1024 * 1024);
              },
              413},
        // Framings that readers could read two ways.
        Abuse{"ContentLengthsThatDiffer",
              [](const Server& s) {
                  std::string body = R"({"step": "release"})";
                  return once(keyedHead(s, "POST /api/step HTTP/1.1") + "Content-Length: " +
                              std::to_string(body.size()) + "\r\nContent-Length: 2\r\n\r\n" + body);
              },
              400},
        Abuse{"ContentLengthListThatDiffers",
              [](const Server& s) {
                  std::string body = R"({"step": "release"})";
                  return once(keyedHead(s, "POST /api/step HTTP/1.1") + "Content-Length: 2, " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
              },
              400},
        Abuse{"ContentLengthAndChunked",
              [](const Server& s) {
                  return once(keyedHead(s, "POST /api/step HTTP/1.1") +
                              "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              chunkedStep(R"({"step": "release"})"));
              },
              400},
        Abuse{"AnotherTransferCoding",
              [](const Server& s) {
                  return once(keyedHead(s, "POST /api/step HTTP/1.1") + "Transfer-Encoding: gzip, chunked\r\n\r\n" +
                              chunkedStep(R"({"step": "release"})"));
              },
              501},
        Abuse{"HeaderLineFolded",
              [](const Server& s) {
                  return once(keyedHead(s, "GET /api/state HTTP/1.1") + "X-Folded: a\r\n b\r\n\r\n");
              },
              400},
        // Without the key, a body is never read: refused at its head.
        Abuse{"BodyWithoutTheKey",
              [](const Server& s) {
                  return endless(unkeyedHead(s, "POST /api/step HTTP/1.1") + "Content-Length: 60000\r\n\r\n", " ",
                                 60000);
              },
              403}),
    [](const auto& info) { return std::string(info.param.name); });

// What the page may send the connection layer takes as the library took it:
// a chunked step, the same length twice, a body announced with
// Expect: 100-continue, two requests sent at once.
TEST_F(Limits, TakesEveryFramingOfAGoodRequest)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    playSteps(*server, kStartOfADrag);
    int steps = server->state()["steps"];
    std::string first = R"({"step": ")" + moveStep(0) + R"("})";
    std::string second = R"({"step": ")" + moveStep(1) + R"("})";
    std::string third = R"({"step": ")" + moveStep(2) + R"("})";
    std::string head = keyedHead(*server, "POST /api/step HTTP/1.1");
    std::string length = "Content-Length: " + std::to_string(second.size()) + "\r\n";
    Exchange got = exchange(server->port,
                            head + "Transfer-Encoding: chunked\r\n\r\n" + chunkedStep(first) +  //
                                head + length + length + "\r\n" + second +                  //
                                head + "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(third.size()) + "\r\n\r\n" + third,
                            20s);
    EXPECT_TRUE(got.closed);
    size_t answers = 0;
    for (size_t at = got.answer.find("HTTP/1.1 200 OK"); at != std::string::npos;
         at = got.answer.find("HTTP/1.1 200 OK", at + 1))
        ++answers;
    EXPECT_EQ(answers, 3u) << got.answer.substr(0, 2000);
    EXPECT_NE(got.answer.find("HTTP/1.1 100 Continue"), std::string::npos);
    EXPECT_EQ(server->state()["steps"], steps + 3);
    expectItStillWorksAndReplays(*server, 3);
}

// The bounds are the largest request taken, not a byte less: a header line
// of 8 KiB and a head of nearly 32 KiB are answered.
TEST_F(Limits, TakesARequestAtItsBounds)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    std::string longLine = keyedHead(*server, "GET /api/state HTTP/1.1") + "Connection: close\r\n" +
                           headerLineOf(8192) + "\r\n";
    for (const std::string& request : {longLine, headOfSize(*server, 32 * 1024)}) {
        Exchange got = exchange(server->port, request, 20s);
        EXPECT_EQ(got.status(), 200) << request.size() << " bytes: " << got.answer.substr(0, 300);
    }
}

// A request split into one segment per byte, head and chunked body, is
// put together as it arrives.
TEST_F(Limits, TakesARequestThatArrivesAByteAtATime)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    playSteps(*server, kStartOfADrag);
    std::string request = keyedHead(*server, "POST /api/step HTTP/1.1") +
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                          chunkedStep(R"({"step": ")" + moveStep(0) + R"("})");
    Exchange got = exchange(
        server->port,
        [&](size_t sent) {
            std::this_thread::sleep_for(1ms);
            return sent < request.size() ? request.substr(sent, 1) : std::string();
        },
        20s);
    EXPECT_EQ(got.status(), 200) << got.answer.substr(0, 300);
    EXPECT_EQ(nlohmann::json::parse(got.body(), nullptr, false)["ok"], true) << got.body().substr(0, 300);
    expectItStillWorksAndReplays(*server, 1);
}

// An answer of several megabytes (the state of a mesh of 10^5 points)
// arrives whole, however slowly the socket takes it.
TEST_F(Limits, AnAnswerOfMegabytesArrivesWhole)
{
    constexpr int kPoints = 100000;
    std::string mesh;
    for (int k = 0; k < kPoints; ++k)
        mesh += "v " + std::to_string(k % 317) + " " + std::to_string(k / 317) + " 0.5\n";
    for (int k = 0; k + 2 < kPoints; k += 3)
        mesh += "f " + std::to_string(k + 1) + " " + std::to_string(k + 2) + " " + std::to_string(k + 3) + "\n";
    write("big.obj", mesh);
    Server server({"--mesh", "big.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    nlohmann::json state = server.state();
    ASSERT_TRUE(state.contains("mesh"));
    EXPECT_EQ(doublesOf(state["mesh"]["points"]).size(), 3u * kPoints);
}

// Holds connections open without the key: some that send nothing, some
// that send a header byte now and then.
class Loiterers {
public:
    Loiterers(int port, const std::string& host, size_t idle, size_t slow, std::chrono::milliseconds every)
    {
        for (size_t k = 0; k < idle + slow; ++k) {
            int s = connectTo(port);
            EXPECT_GE(s, 0);
            (k < idle ? idle_ : slow_).push_back(s);
        }
        std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ";
        dripper_ = std::thread([this, head, every] {
            for (size_t at = 0; !stop_; ++at) {
                for (int s : slow_)
                    (void)::send(s, head.data() + std::min(at, head.size() - 1), 1, MSG_NOSIGNAL);
                for (auto waited = 0ms; waited < every && !stop_; waited += 10ms)
                    std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~Loiterers()
    {
        stop_ = true;
        dripper_.join();
        for (int s : idle_)
            ::close(s);
        for (int s : slow_)
            ::close(s);
    }

    // Whether the server has closed every one of them.
    bool allClosed() const
    {
        for (const std::vector<int>* some : {&idle_, &slow_}) {
            for (int s : *some) {
                char byte;
                if (::recv(s, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN)
                    return false;
            }
        }
        return true;
    }

private:
    std::vector<int>  idle_;
    std::vector<int>  slow_;
    std::atomic<bool> stop_ = false;
    std::thread       dripper_;
};

// The median time of the page's steps, each on a connection of its own.
std::chrono::duration<double, std::milli> medianStepTime(const Server& server, int from, int count)
{
    std::vector<double> times;
    for (int k = from; k < from + count; ++k) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<httplib::Client> client = server.client();
        client->set_read_timeout(5s);
        httplib::Result result =
            client->Post("/api/step", server.pageHeaders(), nlohmann::json{{"step", moveStep(k)}}.dump(),
                         "application/json");
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        EXPECT_TRUE(result && result->status == 200) << "step " << k;
        if (!result)
            return std::chrono::duration<double, std::milli>(5000);
    }
    std::sort(times.begin(), times.end());
    return std::chrono::duration<double, std::milli>(times[times.size() / 2]);
}

// 64 connections that send nothing and 16 that send a header byte every
// second, none with the key: the page's steps are answered as fast as
// without them (the margin is for a loaded machine, not for the server).
TEST_F(Limits, ConnectionsWithoutTheKeyDoNotDelayThePage)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    playSteps(*server, kStartOfADrag);
    auto unloaded = medianStepTime(*server, 0, 9);
    {
        Loiterers loiterers(server->port, hostOf(*server), 64, 16, 1000ms);
        std::this_thread::sleep_for(200ms);
        auto loaded = medianStepTime(*server, 9, 9);
        EXPECT_LT(loaded.count(), unloaded.count() + 100) << "unloaded " << unloaded.count() << " ms";
    }
    expectItStillWorksAndReplays(*server, 18);
}

// More connections than the server holds open: the ones that waited
// longest go, and the page still gets in.
TEST_F(Limits, ConnectionsBeyondTheBoundCloseTheOldestIdleOne)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    playSteps(*server, kStartOfADrag);
    {
        Loiterers loiterers(server->port, hostOf(*server), 300, 0, 1000ms);
        auto loaded = medianStepTime(*server, 0, 3);
        EXPECT_LT(loaded.count(), 1000.0);
    }
    expectItStillWorksAndReplays(*server, 3);
}

// The deadline of a request, shortened for the test.
class ShortDeadline : public Limits {
protected:
    void SetUp() override
    {
        Limits::SetUp();
        setenv("SIMHOST_SERVE_DEADLINE_MS", "400", 1);
    }
    void TearDown() override
    {
        unsetenv("SIMHOST_SERVE_DEADLINE_MS");
        Limits::TearDown();
    }
};

// A request that is not whole by its deadline gets 408 and the connection
// closes; a connection that sent nothing just closes; a request of the
// page, sent at once, is answered all the same.
TEST_F(ShortDeadline, ClosesWhatDoesNotArriveInTime)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    playSteps(*server, kStartOfADrag);

    auto start = std::chrono::steady_clock::now();
    std::string head = keyedHead(*server, "GET /api/state HTTP/1.1");
    Exchange slow = exchange(
        server->port,
        [&](size_t sent) {
            std::this_thread::sleep_for(50ms);
            return sent < head.size() ? head.substr(sent, 1) : std::string();
        },
        5s);
    EXPECT_TRUE(slow.closed);
    EXPECT_EQ(slow.status(), 408) << slow.answer;
    EXPECT_LT(slow.sent, head.size());
    Exchange idle = exchange(server->port, std::string(), 5s);
    EXPECT_TRUE(idle.closed);
    EXPECT_EQ(idle.answer, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

    Exchange whole = exchange(server->port, head + "Connection: close\r\n\r\n", 5s);
    EXPECT_EQ(whole.status(), 200) << whole.answer.substr(0, 300);
    expectItStillWorksAndReplays(*server, 0);
}

// Connections held by a loiterer are closed by their deadline, however
// many there are.
TEST_F(ShortDeadline, LoiterersAreClosedByTheirDeadline)
{
    std::unique_ptr<Server> server = startServer();
    ASSERT_TRUE(server->started());
    Loiterers loiterers(server->port, hostOf(*server), 32, 8, 100ms);
    auto start = std::chrono::steady_clock::now();
    while (!loiterers.allClosed() && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(loiterers.allClosed());
}

}  // namespace
}  // namespace servetest
