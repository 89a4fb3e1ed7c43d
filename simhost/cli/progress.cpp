/*
 * Keeps a one-line status with its elapsed seconds on standard error. phase() stores the text and
 * the clock under the mutex, and a background thread reads them at its next tick and draws the
 * line. done() and the destructor clear it, and the destructor also ends the thread.
 */
#include "simhost/cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace simhost::cli {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kTick = std::chrono::milliseconds(250);

void writeError(const std::string& text)
{
    // A write may take only part of the text, so the loop goes on from there; a failed write
    // silently drops the rest.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

bool Progress::terminal()
{
    return isatty(2) != 0;
}

Progress::Progress(bool enabled) : enabled_(enabled)
{
    if (enabled_)
        watcher_ = std::thread([this] { watch(); });
}

Progress::~Progress()
{
    if (!enabled_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        clearLocked();
    }
    // The lock is released by now: the watcher must retake the mutex to leave its wait, so joining
    // while holding it would deadlock.
    wake_.notify_all();
    watcher_.join();
}

void Progress::phase(const std::string& text, bool keepClock)
{
    if (!enabled_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    // Once done() has run the old clock is stale, so keepClock counts only while work is under
    // way.
    if (!keepClock || !working_)
        started_ = std::chrono::steady_clock::now();
    working_ = true;
}

void Progress::done()
{
    if (!enabled_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    working_ = false;
    clearLocked();
}

// The caller must hold mutex_.
void Progress::clearLocked()
{
    if (shown_)
        writeError("\r\033[K");
    shown_ = false;
}

void Progress::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // The wait gives up the mutex, which lets phase() and done() in between ticks; an early
        // wake-up is harmless because the state is checked again.
        wake_.wait_for(lock, kTick);
        if (stop_ || !working_)
            continue;
        auto elapsed = std::chrono::steady_clock::now() - started_;
        if (elapsed < kQuietTime)
            continue;
        long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
        // The trailing erase removes what a longer earlier text left on the line.
        writeError("\rsimhost: " + text_ + " (" + std::to_string(seconds) + " s)\033[K");
        shown_ = true;
    }
}

}  // namespace simhost::cli
