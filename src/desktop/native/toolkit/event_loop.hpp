#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/failure.hpp"
#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/event.hpp"

namespace pellamy::desktop::native::toolkit {

// The menu events posted to a loop; shared by the loop and its proxies.
class EventQueue;

// Posts menu events to a loop from any thread.
class EventLoopProxy {
public:
    explicit EventLoopProxy(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}

    // Wakes the loop, which hands the event to its handler in a later
    // iteration. Fails once the loop is gone.
    std::expected<void, core::Failure> post(MenuEvent event) const;

private:
    std::shared_ptr<EventQueue> queue_;
};

// The main thread's event loop. How it sleeps and wakes is its backend's: it
// waits for the proxy, the termination signals, the deadline and the
// descriptors the handler asked to watch.
class EventLoop {
public:
    using Handler = std::function<void(const Event&, ControlFlow&)>;

    // Fails on any thread but the main thread.
    static std::expected<EventLoop, core::Failure> create(std::shared_ptr<Backend> backend);

    EventLoop(EventLoop&&) noexcept = default;
    EventLoop& operator=(EventLoop&&) = delete;
    ~EventLoop();

    EventLoopProxy proxy() const { return EventLoopProxy{queue_}; }
    const std::shared_ptr<Backend>& backend() const { return backend_; }

    // Calls the handler with the start event (at once, or once the platform's
    // application has finished launching), then with every event until the
    // handler asks to exit or a termination signal arrives (exit code 0), and
    // returns the exit code. A termination signal that arrived before ends it
    // without the start event; a wait that fails ends it with code 1 and
    // failure(). Once ended, a later run returns at once.
    int run(const Handler& handler);

    // Why the loop ended on its own, if it did.
    const std::optional<core::Failure>& failure() const { return failure_; }

private:
    class Rounds;

    EventLoop(std::shared_ptr<Backend> backend, std::unique_ptr<Waiter> waiter,
              std::shared_ptr<EventQueue> queue);

    // The backend first: it outlives the waiter that may serve its descriptors.
    std::shared_ptr<Backend> backend_;
    std::unique_ptr<Waiter> waiter_;
    std::shared_ptr<EventQueue> queue_;
    ControlFlow flow_;
    std::optional<core::Failure> failure_;
    bool started_ = false;
};

}  // namespace pellamy::desktop::native::toolkit
