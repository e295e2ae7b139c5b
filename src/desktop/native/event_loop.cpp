/*
 * Runs the main thread's poll() loop. Each round watches the queue's eventfd, the termination
 * signalfd, the handler's descriptors and then the backend's, in that order. A termination signal
 * sets exit code 0 before anything else is delivered. Otherwise the backend handles its own
 * descriptors and queued menu events go to the handler until it asks to exit. A WakeUp is sent
 * only when no event was delivered but the deadline passed or a watched descriptor became
 * readable.
 */
#include "desktop/native/event_loop.hpp"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>

#include "desktop/native/signals.hpp"

namespace pellamy::desktop::native {
namespace {

using Clock = ControlFlow::Clock;

// On Linux the main thread's thread id equals the process id.
bool on_main_thread() {
    return ::gettid() == ::getpid();
}

// Waits in poll() until a descriptor is ready or the deadline has passed.
void wait_for(PollRequest& request) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (request.deadline) {
        // A deadline already passed is clamped to zero, so ppoll returns at once instead of
        // getting a negative timeout.
        const auto left = std::max(*request.deadline - Clock::now(), Clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = seconds.count();
        // For example, 1.25 s left gives tv_sec 1 and tv_nsec 250000000.
        timeout.tv_nsec = std::chrono::nanoseconds{left - seconds}.count();
        limit = &timeout;
    }
    // Interrupted (a stop and continue, say): the next round simply polls again.
    if (::ppoll(request.fds.data(), request.fds.size(), limit, nullptr) < 0) {
        // Cleared so that nothing from a failed wait is taken as ready.
        for (auto& fd : request.fds) {
            fd.revents = 0;
        }
    }
}

void drain_signals(int fd) {
    signalfd_siginfo info{};
    // Reads until the non-blocking signalfd has nothing left, so pending signals do not keep it
    // readable.
    while (::read(fd, &info, sizeof info) == sizeof info) {
    }
}

}  // namespace

std::expected<EventLoop, Error> EventLoop::create(std::shared_ptr<Backend> backend) {
    if (!on_main_thread()) {
        return std::unexpected{Error{"The event loop must be created on the main thread"}};
    }
    auto queue = EventQueue::create();
    if (!queue) {
        return std::unexpected{std::move(queue.error())};
    }
    // main has blocked these already; blocking again keeps the signalfd the
    // only reader even when the loop is made elsewhere on the main thread.
    block_termination_signals();
    const sigset_t signals = termination_signals();
    core::UniqueFd signal_fd{::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK)};
    if (!signal_fd) {
        return std::unexpected{Error::from_errno("Could not create the event loop")};
    }
    return EventLoop{std::move(backend), std::move(*queue), std::move(signal_fd)};
}

EventLoop::~EventLoop() {
    if (queue_) {
        queue_->close();
    }
}

// started_ makes the StartEvent go out once, even across repeated runs.
int EventLoop::run(const Handler& handler) {
    if (!started_) {
        started_ = true;
        handler(StartEvent{}, flow_);
    }
    while (!flow_.exit_code()) {
        wait_and_dispatch(handler);
    }
    return *flow_.exit_code();
}

void EventLoop::wait_and_dispatch(const Handler& handler) {
    PollRequest request;
    request.watch(queue_->wake_fd(), POLLIN);
    request.watch(signals_.get(), POLLIN);
    for (const int fd : flow_.watched()) {
        request.watch(fd, POLLIN);
    }
    // The backend's descriptors start at this index, which is why dispatch_poll gets the span from
    // own_fds on.
    const std::size_t own_fds = request.fds.size();
    request.deadline = flow_.deadline();
    backend_->prepare_poll(request);
    wait_for(request);

    // Index 1 is the signalfd and index 0 the eventfd, matching the order of the watch calls
    // above.
    if (request.fds[1].revents != 0) {
        drain_signals(signals_.get());
        flow_.exit(0);
        return;
    }
    const std::span fds{request.fds};
    backend_->dispatch_poll(fds.subspan(own_fds));
    // With three handler descriptors, own_fds is 5 and this covers indices 2 to 4.
    const auto watched = fds.subspan(2, own_fds - 2);
    const bool readable =
        std::ranges::any_of(watched, [](const pollfd& fd) { return fd.revents != 0; });

    bool delivered = false;
    if (request.fds[0].revents != 0) {
        for (auto& event : queue_->take()) {
            // Once the handler asks to exit, the rest of the taken events are dropped.
            if (flow_.exit_code()) {
                break;
            }
            handler(Event{std::move(event)}, flow_);
            delivered = true;
        }
    }
    const auto deadline = flow_.deadline();
    const bool due = deadline && Clock::now() >= *deadline;
    if (!delivered && !flow_.exit_code() && (due || readable)) {
        handler(WakeUp{}, flow_);
    }
}

}  // namespace pellamy::desktop::native
