// What a long piece of work is doing, on standard error while it is a
// terminal: a line appears once the work has taken more than a second and
// is cleared when it ends, so that short runs and redirected output show
// nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace simhost::cli {

class Progress {
public:
    // Shows nothing unless enabled; enabled() says whether standard error is
    // a terminal.
    explicit Progress(bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    static bool terminal();

    // Starts a piece of work ("reading mesh.obj"), or updates what it does
    // without restarting its clock (keepClock).
    void phase(const std::string& text, bool keepClock = false);
    // The work ended: its line, if shown, is cleared.
    void done();

private:
    void watch();
    void clearLocked();

    bool                                  enabled_;
    std::mutex                            mutex_;
    std::condition_variable               wake_;
    std::string                           text_;
    std::chrono::steady_clock::time_point started_;
    bool                                  working_ = false;
    bool                                  shown_ = false;
    bool                                  stop_ = false;
    std::thread                           watcher_;
};

}  // namespace simhost::cli
