// The host's one thread: every step handed to the module host goes from the
// thread that started the server, one at a time, as a host calls its tools;
// the request threads hand their work over and wait for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace simhost::cli {

class HostThread {
public:
    template <typename Work>
    auto run(Work&& work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::forward<Work>(work));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back([&task] { task(); });
        }
        wake_.notify_one();
        return result.get();
    }

    // Runs the work handed over until stop.
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
    }

private:
    std::mutex                        mutex_;
    std::condition_variable           wake_;
    std::deque<std::function<void()>> jobs_;
    bool                              stopped_ = false;
};


}  // namespace simhost::cli
