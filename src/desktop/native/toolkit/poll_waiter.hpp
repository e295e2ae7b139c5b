#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/failure.hpp"
#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/signals.hpp"
#include "desktop/native/toolkit/wake_channel.hpp"

namespace pellamy::desktop::native::toolkit {

// One round of the loop's poll(): the descriptors to watch and the
// instant to wake at the latest. Backends add their own to both.
struct PollRequest {
    using Clock = std::chrono::steady_clock;

    std::vector<pollfd> fds;
    std::optional<Clock::time_point> deadline;

    void watch(int fd, short events) { fds.push_back(pollfd{fd, events, 0}); }
    void wake_by(Clock::time_point instant) {
        deadline = deadline ? std::min(*deadline, instant) : instant;
    }
};

// A backend's own part of each round, such as its bus connection.
class PollSource {
public:
    // Adds the backend's descriptors and its next timeout.
    virtual void prepare_poll(PollRequest& request) = 0;
    // Handles what poll() reported for the descriptors it added.
    virtual void dispatch_poll(std::span<const pollfd> own) = 0;

protected:
    ~PollSource() = default;
};

// Waits in poll() on the proxy's wake-up, the termination signals, the
// descriptors the handler watches and the source's own.
class PollWaiter final : public Waiter {
public:
    // Fails on any thread but the main thread. The source, if any, outlives
    // the waiter.
    static std::expected<std::unique_ptr<PollWaiter>, core::Failure> create(PollSource* source);

    PollWaiter(WakeChannel wake, SignalChannel signals, PollSource* source)
        : wake_(std::move(wake)), signals_(std::move(signals)), source_(source) {}

    void wake() noexcept override;
    void run(Dispatcher& loop) override;
    // Asks the channel: where a handler takes the signals, none stays pending.
    bool termination_pending() noexcept override;

private:
    // One poll() round and what it found; a failed poll other than an
    // interruption ends the loop.
    Wakening wait(const ControlFlow& flow);

    WakeChannel wake_;
    SignalChannel signals_;
    PollSource* source_;
};

}  // namespace pellamy::desktop::native::toolkit
