#include "desktop/native/toolkit/poll_waiter.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace pellamy::desktop::native::toolkit {
namespace {

using Clock = PollRequest::Clock;

bool on_main_thread() {
#if !PELLAMY_LINUX_CALLS && defined(__APPLE__)
    return ::pthread_main_np() != 0;
#else
    // POSIX cannot tell the main thread; the POSIX build on Linux asks Linux.
    return ::gettid() == ::getpid();
#endif
}

#if PELLAMY_LINUX_CALLS
// Nanoseconds: the deadline is met to the clock's grain.
int poll_until(PollRequest& request) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (request.deadline) {
        const auto left = std::max(*request.deadline - Clock::now(), Clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = seconds.count();
        timeout.tv_nsec = std::chrono::nanoseconds{left - seconds}.count();
        limit = &timeout;
    }
    return ::ppoll(request.fds.data(), request.fds.size(), limit, nullptr);
}
#else
// Milliseconds rounded up, so that the loop never wakes just before the
// deadline and polls again for nothing.
int poll_until(PollRequest& request) {
    int timeout = -1;
    if (request.deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(*request.deadline - Clock::now(), Clock::duration::zero()));
        timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
            left.count(), std::numeric_limits<int>::max()));
    }
    return ::poll(request.fds.data(), static_cast<nfds_t>(request.fds.size()), timeout);
}
#endif

// Waits until a descriptor is ready or the deadline has passed. Interrupted
// (a stop and continue, or a signal's handler), it reports nothing ready and
// the next round polls again; any other error would only repeat at once.
std::expected<void, core::Failure> poll(PollRequest& request) {
    if (poll_until(request) >= 0) {
        return {};
    }
    // The system's text by strerror: with the descriptor limit lowered under
    // the tray, this may be the cause, and nothing here may need a descriptor.
    if (const int error = errno; error != EINTR) {
        return std::unexpected{
            core::Failure{std::string{"Could not wait for events: "} + std::strerror(error)}};
    }
    for (auto& fd : request.fds) {
        fd.revents = 0;
    }
    return {};
}

}  // namespace

std::expected<std::unique_ptr<PollWaiter>, core::Failure> PollWaiter::create(PollSource* source) {
    if (!on_main_thread()) {
        return std::unexpected{core::Failure{"The event loop must be created on the main thread"}};
    }
    auto wake = WakeChannel::open();
    if (!wake) {
        return std::unexpected{
            core::Failure::from_code("Could not create the event loop", wake.error())};
    }
    auto signals = SignalChannel::open();
    if (!signals) {
        return std::unexpected{
            core::Failure::from_code("Could not create the event loop", signals.error())};
    }
    return std::make_unique<PollWaiter>(std::move(*wake), std::move(*signals), source);
}

void PollWaiter::wake() noexcept {
    wake_.post();
}

bool PollWaiter::termination_pending() noexcept {
    return signals_.arrived();
}

void PollWaiter::run(Dispatcher& loop) {
    while (!loop.flow().exit_code()) {
        loop.dispatch(wait(loop.flow()));
    }
}

Wakening PollWaiter::wait(const ControlFlow& flow) {
    PollRequest request;
    request.watch(wake_.fd(), POLLIN);
    request.watch(signals_.fd(), POLLIN);
    for (const int fd : flow.watched()) {
        request.watch(fd, POLLIN);
    }
    const std::size_t own_fds = request.fds.size();
    request.deadline = flow.deadline();
    if (source_ != nullptr) {
        source_->prepare_poll(request);
    }
    if (auto polled = poll(request); !polled) {
        return Wakening{.failed = std::move(polled.error())};
    }

    if (request.fds[1].revents != 0) {
        signals_.drain();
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
        wake_.reset();
        wakening.posted = true;
    }
    return wakening;
}

}  // namespace pellamy::desktop::native::toolkit
