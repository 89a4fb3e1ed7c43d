// The time of a step of `simhost serve` over HTTP on loopback: on one
// connection kept alive, as the page sends its steps, against a fresh
// connection for each step, which costs a connection more but never waits
// for an acknowledgement the client delays. A step on the kept connection
// that takes tens of milliseconds more than on a fresh one is the answer
// held back in the server's socket (TCP_NODELAY not set); within a
// millisecond of it or below, the time is the server's own work.
//
//   serve_steps [--simhost PATH] [--steps N] [--repetitions R]
//
// The client sets TCP_NODELAY, as browsers do, so that only the server's
// side is measured. Each repetition plays N drag steps each way, in turns;
// printed: each way's median, minimum and maximum of the per-repetition
// median step time, and their difference.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

struct Served {
    pid_t       pid = -1;
    int         port = 0;
    std::string key;
};

// Starts "simhost serve" on a free port, in a scratch directory, and reads
// its address line.
Served startServer(const std::string& simhost, const std::string& directory)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    Served served;
    served.pid = fork();
    if (served.pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        execl(simhost.c_str(), simhost.c_str(), "serve", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    const std::regex line(R"(http://127\.0\.0\.1:(\d+)/\?key=([0-9a-f]+))");
    std::smatch match;
    char buffer[4096];
    while (!std::regex_search(text, match, line)) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            return {};
        text.append(buffer, static_cast<size_t>(n));
    }
    served.port = std::stoi(match[1]);
    served.key = match[2];
    // The rest of what it prints (a transcript line a step) is read and
    // dropped, so that the server never waits on a full pipe.
    std::thread([fd = out[0]] {
        char drop[4096];
        while (read(fd, drop, sizeof drop) > 0) {
        }
        close(fd);
    }).detach();
    return served;
}

std::unique_ptr<httplib::Client> clientOf(const Served& served)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", served.port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(std::chrono::seconds(30));
    return client;
}

bool step(httplib::Client& client, const Served& served, const std::string& line)
{
    httplib::Headers headers = {{"X-Simhost-Key", served.key},
                                {"Origin", "http://127.0.0.1:" + std::to_string(served.port)}};
    std::string body = "{\"step\": \"" + line + "\"}";
    httplib::Result result = client.Post("/api/step", headers, body, "application/json");
    return result && result->status == 200;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median time of count steps, in milliseconds; each step's client from
// clientFor (the same one, or a new one).
double stepTimes(const Served& served, int count, int& moved,
                 const std::function<httplib::Client&(std::unique_ptr<httplib::Client>&)>& clientFor)
{
    std::vector<double> times;
    std::unique_ptr<httplib::Client> client;
    for (int k = 0; k < count; ++k, ++moved) {
        auto start = std::chrono::steady_clock::now();
        std::string line = "move left " + std::to_string(0.01 * (moved % 500)) + " 0 0 handle 0";
        if (!step(clientFor(client), served, line)) {
            std::fprintf(stderr, "serve_steps: the step \"%s\" was not answered 200\n", line.c_str());
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return medianOf(times);
}

void print(const char* name, std::vector<double> medians)
{
    std::sort(medians.begin(), medians.end());
    std::printf("%-28s median %8.3f ms   min %8.3f   max %8.3f\n", name, medians[medians.size() / 2], medians.front(),
                medians.back());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string simhost = SERVE_BENCH_SIMHOST;
    int steps = 50;
    int repetitions = 5;
    for (int k = 1; k + 1 < argc; k += 2) {
        std::string option = argv[k];
        if (option == "--simhost")
            simhost = argv[k + 1];
        else if (option == "--steps")
            steps = std::max(1, std::atoi(argv[k + 1]));
        else if (option == "--repetitions")
            repetitions = std::max(1, std::atoi(argv[k + 1]));
    }
    char directory[] = "/tmp/serve-steps-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        return 1;
    Served served = startServer(simhost, directory);
    if (served.port == 0) {
        std::fprintf(stderr, "serve_steps: %s serve printed no address\n", simhost.c_str());
        return 1;
    }
    {
        auto client = clientOf(served);
        for (const char* line :
             {"select layer 1", "activate", "pick ctrl at 0 -3 0", "pick ctrl at 8 3 0", "pick at 1 4 0", "press left"})
            step(*client, served, line);
    }
    std::vector<double> kept;
    std::vector<double> fresh;
    int moved = 0;
    for (int r = 0; r < repetitions; ++r) {
        kept.push_back(stepTimes(served, steps, moved, [&](std::unique_ptr<httplib::Client>& c) -> httplib::Client& {
            if (!c)
                c = clientOf(served);
            return *c;
        }));
        fresh.push_back(stepTimes(served, steps, moved, [&](std::unique_ptr<httplib::Client>& c) -> httplib::Client& {
            c = clientOf(served);
            return *c;
        }));
    }
    std::printf("%s serve, %d steps x %d repetitions, per step:\n", simhost.c_str(), steps, repetitions);
    print("connection kept alive", kept);
    print("a fresh connection each", fresh);
    std::printf("kept minus fresh: %+.3f ms (median)\n", medianOf(kept) - medianOf(fresh));
    kill(served.pid, SIGTERM);
    waitpid(served.pid, nullptr, 0);
    std::filesystem::remove_all(directory);
    return 0;
}
