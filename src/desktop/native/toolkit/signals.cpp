#include "desktop/native/toolkit/signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/exit_at_once.hpp"
#include "core/named_thread.hpp"

#if PELLAMY_LINUX_CALLS
#include <sys/signalfd.h>
#else
#include <atomic>
#include <utility>
#endif

namespace pellamy::desktop::native::toolkit {
namespace {

constexpr std::array<int, 3> handled{SIGINT, SIGTERM, SIGHUP};

}  // namespace

sigset_t termination_signals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : handled) {
        sigaddset(&set, signal);
    }
    return set;
}

void block_termination_signals() noexcept {
    const sigset_t set = termination_signals();
    // Cannot fail: the operation and the set are valid.
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool termination_signal_pending() noexcept {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return std::ranges::any_of(handled,
                               [&](int signal) { return sigismember(&pending, signal) == 1; });
}

bool SignalChannel::arrived() const noexcept {
    pollfd readable{fd(), POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
}

#if PELLAMY_LINUX_CALLS

std::expected<SignalChannel, std::error_code> SignalChannel::open() {
    // main has blocked these already; blocking again keeps the signalfd the
    // only reader even when the loop is made elsewhere on the main thread.
    block_termination_signals();
    const sigset_t signals = termination_signals();
    core::UniqueFd signal_fd{::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK)};
    if (!signal_fd) {
        return std::unexpected{std::error_code{errno, std::system_category()}};
    }
    return SignalChannel{std::move(signal_fd)};
}

SignalChannel::SignalChannel(SignalChannel&& other) noexcept = default;
SignalChannel::~SignalChannel() = default;

void SignalChannel::drain() noexcept {
    signalfd_siginfo info{};
    while (::read(readable_.get(), &info, sizeof info) == sizeof info) {
    }
}

#else

namespace {

// Read by the handler; a lock-free atomic is safe to use there.
std::atomic<int> signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe has a byte to report already.
    (void)!::write(signal_pipe.load(std::memory_order_relaxed), &byte, 1);
    errno = saved;
}

}  // namespace

std::expected<SignalChannel, std::error_code> SignalChannel::open() {
    auto pipe = core::open_pipe(core::Blocking::No);
    if (!pipe) {
        return std::unexpected{pipe.error()};
    }
    SignalChannel channel;
    channel.readable_ = std::move(pipe->read);
    channel.writable_ = std::move(pipe->write);
    channel.previous_writable_ = signal_pipe.exchange(channel.writable_.get());

    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_mask = termination_signals();
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled.size(); ++i) {
        // Cannot fail: the signals and the action are valid.
        ::sigaction(handled[i], &action, &channel.previous_actions_[i]);
    }
    channel.owns_handlers_ = true;
    // Only the main thread takes them: every other thread keeps them blocked.
    // One that is pending runs its handler here.
    const sigset_t signals = termination_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return channel;
}

SignalChannel::SignalChannel(SignalChannel&& other) noexcept
    : readable_(std::move(other.readable_)),
      writable_(std::move(other.writable_)),
      previous_writable_(other.previous_writable_),
      previous_actions_(other.previous_actions_),
      owns_handlers_(std::exchange(other.owns_handlers_, false)) {}

SignalChannel::~SignalChannel() {
    if (!owns_handlers_) {
        return;
    }
    block_termination_signals();
    for (std::size_t i = 0; i < handled.size(); ++i) {
        ::sigaction(handled[i], &previous_actions_[i], nullptr);
    }
    signal_pipe.store(previous_writable_);
    if (previous_writable_ < 0) {
        return;
    }
    // An outer channel still open takes the signals again.
    const sigset_t signals = termination_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void SignalChannel::drain() noexcept {
    core::drain(readable_.get());
}

#endif

std::unique_ptr<TerminationGuard> TerminationGuard::arm() noexcept {
    auto signals = SignalChannel::open();
    auto done = WakeChannel::open();
    if (!signals || !done) {
        return nullptr;
    }
    auto guard = std::make_unique<TerminationGuard>(std::move(*signals), std::move(*done));
    try {
        guard->watcher_ = core::start_named_thread("desktop-guard", [&guarded = *guard] {
            std::array<pollfd, 2> ready{
                {{guarded.signals_.fd(), POLLIN, 0}, {guarded.done_.fd(), POLLIN, 0}}};
            // No bound needed: the guard's end posts `done_`.
            while (::poll(ready.data(), ready.size(), -1) < 0 && errno == EINTR) {
            }
            if (ready[0].revents != 0) {
                core::exit_at_once();
            }
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return guard;
}

TerminationGuard::~TerminationGuard() {
    if (!watcher_.joinable()) {
        return;
    }
    done_.post();
    watcher_.join();
    if (signals_.arrived()) {
        core::exit_at_once();
    }
}

}  // namespace pellamy::desktop::native::toolkit
