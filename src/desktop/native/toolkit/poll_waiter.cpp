#include "desktop/native/toolkit/poll_waiter.hpp"

#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "desktop/native/toolkit/signals.hpp"

namespace pellamy::desktop::native::toolkit {
namespace {

using Clock = PollRequest::Clock;

bool on_main_thread() {
    return ::gettid() == ::getpid();
}

// Waits in poll() until a descriptor is ready or the deadline has passed.
void poll(PollRequest& request) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (request.deadline) {
        const auto left = std::max(*request.deadline - Clock::now(), Clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = seconds.count();
        timeout.tv_nsec = std::chrono::nanoseconds{left - seconds}.count();
        limit = &timeout;
    }
    // Interrupted (a stop and continue, say): the next round simply polls again.
    if (::ppoll(request.fds.data(), request.fds.size(), limit, nullptr) < 0) {
        for (auto& fd : request.fds) {
            fd.revents = 0;
        }
    }
}

void drain_signals(int fd) {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == sizeof info) {
    }
}

}  // namespace

std::expected<std::unique_ptr<PollWaiter>, core::Failure> PollWaiter::create(PollSource* source) {
    if (!on_main_thread()) {
        return std::unexpected{core::Failure{"The event loop must be created on the main thread"}};
    }
    core::UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (!wake) {
        return std::unexpected{core::Failure::from_errno("Could not create the event loop")};
    }
    // main has blocked these already; blocking again keeps the signalfd the
    // only reader even when the loop is made elsewhere on the main thread.
    block_termination_signals();
    const sigset_t signals = termination_signals();
    core::UniqueFd signal_fd{::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK)};
    if (!signal_fd) {
        return std::unexpected{core::Failure::from_errno("Could not create the event loop")};
    }
    return std::make_unique<PollWaiter>(std::move(wake), std::move(signal_fd), source);
}

void PollWaiter::wake() noexcept {
    // Fails only when the counter is already huge, which wakes the loop anyway.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void PollWaiter::run(Dispatcher& loop) {
    while (!loop.flow().exit_code()) {
        loop.dispatch(wait(loop.flow()));
    }
}

Wakening PollWaiter::wait(const ControlFlow& flow) {
    PollRequest request;
    request.watch(wake_.get(), POLLIN);
    request.watch(signals_.get(), POLLIN);
    for (const int fd : flow.watched()) {
        request.watch(fd, POLLIN);
    }
    const std::size_t own_fds = request.fds.size();
    request.deadline = flow.deadline();
    if (source_ != nullptr) {
        source_->prepare_poll(request);
    }
    poll(request);

    if (request.fds[1].revents != 0) {
        drain_signals(signals_.get());
        return Wakening{.terminated = true};
    }
    const std::span fds{request.fds};
    if (source_ != nullptr) {
        source_->dispatch_poll(fds.subspan(own_fds));
    }
    const auto watched = fds.subspan(2, own_fds - 2);
    Wakening wakening{
        .readable = std::ranges::any_of(watched, [](const pollfd& fd) { return fd.revents != 0; })};
    if (request.fds[0].revents != 0) {
        // Reset before the loop takes the events: a post after this point
        // wakes the next poll() again.
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
        wakening.posted = true;
    }
    return wakening;
}

}  // namespace pellamy::desktop::native::toolkit
