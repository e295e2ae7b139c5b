#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace pellamy::testing {

// Set once when the thread's owner asks it to end; the thread polls it.
class StopFlag {
public:
    bool stop_requested() const noexcept { return stopped_.load(); }

private:
    friend class JoiningThread;
    std::atomic<bool> stopped_{false};
};

// A thread asked to stop and joined when it goes out of scope, so no test
// leaves one running. std::jthread would do, but macOS's libc++ still keeps it
// experimental. A function that takes a `const StopFlag&` is handed one.
class JoiningThread {
public:
    JoiningThread() = default;

    template <typename Function>
    explicit JoiningThread(Function&& function) : stop_(std::make_unique<StopFlag>()) {
        if constexpr (std::is_invocable_v<Function, const StopFlag&>) {
            thread_ = std::thread{std::forward<Function>(function), std::cref(*stop_)};
        } else {
            thread_ = std::thread{std::forward<Function>(function)};
        }
    }

    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        end();
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~JoiningThread() { end(); }

    void request_stop() noexcept {
        if (stop_) {
            stop_->stopped_ = true;
        }
    }

    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void end() noexcept {
        request_stop();
        join();
    }

    // On the heap, so that the flag the thread holds stays put when this moves.
    std::unique_ptr<StopFlag> stop_;
    std::thread thread_;
};

}  // namespace pellamy::testing
