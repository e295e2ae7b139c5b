#include "desktop/native/toolkit/event_loop.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "desktop/native/toolkit/signals.hpp"

namespace pellamy::desktop::native::toolkit {

// Posted events wake the loop through its waiter, which the queue reaches only
// while open: the loop closes it before the waiter goes.
class EventQueue {
public:
    explicit EventQueue(Waiter& waiter) : waiter_(&waiter) {}

    // Thread-safe. Fails once the queue is closed.
    std::expected<void, core::Failure> push(MenuEvent event) {
        const std::scoped_lock lock{mutex_};
        if (waiter_ == nullptr) {
            return std::unexpected{core::Failure{"The event loop has ended"}};
        }
        events_.push_back(std::move(event));
        waiter_->wake();
        return {};
    }

    // The events posted so far, oldest first.
    std::deque<MenuEvent> take() {
        const std::scoped_lock lock{mutex_};
        return std::exchange(events_, {});
    }

    void close() {
        const std::scoped_lock lock{mutex_};
        waiter_ = nullptr;
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<MenuEvent> events_;
    Waiter* waiter_;
};

bool Waiter::termination_pending() noexcept {
    return termination_signal_pending();
}

std::expected<void, core::Failure> EventLoopProxy::post(MenuEvent event) const {
    return queue_->push(std::move(event));
}

// One run of the loop: what the waiter reports goes to the handler.
class EventLoop::Rounds final : public Dispatcher {
public:
    Rounds(EventLoop& loop, const Handler& handler) : loop_(loop), handler_(handler) {}

    void start() override {
        if (std::exchange(loop_.started_, true)) {
            return;
        }
        // A quit asked for during start-up ends the loop before the handler
        // acts on anything, such as opening a window.
        if (loop_.waiter_->termination_pending()) {
            loop_.flow_.exit(0);
        } else {
            handler_(StartEvent{}, loop_.flow_);
        }
    }

    // A failed wait or a termination signal ends the loop; posted events, or
    // else a passed deadline or a readable descriptor, go to the handler.
    void dispatch(Wakening wakening) override {
        ControlFlow& flow = loop_.flow_;
        if (wakening.failed) {
            loop_.failure_ = std::move(wakening.failed);
            flow.exit(1);
            return;
        }
        if (wakening.terminated) {
            flow.exit(0);
            return;
        }
        bool delivered = false;
        if (wakening.posted) {
            for (auto& event : loop_.queue_->take()) {
                if (flow.exit_code()) {
                    break;
                }
                handler_(Event{std::move(event)}, flow);
                delivered = true;
            }
        }
        const auto deadline = flow.deadline();
        const bool due = deadline && ControlFlow::Clock::now() >= *deadline;
        if (!delivered && !flow.exit_code() && (due || wakening.readable)) {
            handler_(WakeUp{}, flow);
        }
    }

    const ControlFlow& flow() const override { return loop_.flow_; }

private:
    EventLoop& loop_;
    const Handler& handler_;
};

std::expected<EventLoop, core::Failure> EventLoop::create(std::shared_ptr<Backend> backend) {
    auto waiter = backend->make_waiter();
    if (!waiter) {
        return std::unexpected{std::move(waiter.error())};
    }
    auto queue = std::make_shared<EventQueue>(**waiter);
    return EventLoop{std::move(backend), std::move(*waiter), std::move(queue)};
}

EventLoop::EventLoop(std::shared_ptr<Backend> backend, std::unique_ptr<Waiter> waiter,
                     std::shared_ptr<EventQueue> queue)
    : backend_(std::move(backend)), waiter_(std::move(waiter)), queue_(std::move(queue)) {}

EventLoop::~EventLoop() {
    if (queue_) {
        queue_->close();
    }
}

int EventLoop::run(const Handler& handler) {
    Rounds rounds{*this, handler};
    if (!started_) {
        waiter_->start(rounds);
    }
    // A platform's run loop that stops for a reason of its own is run again.
    while (!flow_.exit_code()) {
        waiter_->run(rounds);
    }
    return *flow_.exit_code();
}

}  // namespace pellamy::desktop::native::toolkit
