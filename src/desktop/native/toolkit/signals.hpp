#pragma once

#include <signal.h>

#include <array>
#include <expected>
#include <memory>
#include <system_error>
#include <thread>

#include "core/descriptors.hpp"
#include "core/unique_fd.hpp"
#include "desktop/native/toolkit/wake_channel.hpp"

namespace pellamy::desktop::native::toolkit {

// SIGINT, SIGTERM and SIGHUP: they end the event loop the way "Quit tray" does.
sigset_t termination_signals() noexcept;

// Blocks the termination signals in the calling thread, so that the event loop
// alone receives them instead of the process dying mid-step. Threads inherit
// the mask, so main calls this before any thread starts; children get an empty
// mask from the spawn facility.
void block_termination_signals() noexcept;

// Whether one of them is pending, blocked, on the process or the calling thread.
bool termination_signal_pending() noexcept;

// The termination signals as a descriptor that polls readable once one has
// arrived, pending ones included. Opened and closed on the main thread; the
// signals are blocked there again once it closes.
class SignalChannel {
public:
    static std::expected<SignalChannel, std::error_code> open();

    SignalChannel(SignalChannel&& other) noexcept;
    SignalChannel& operator=(SignalChannel&&) = delete;
    ~SignalChannel();

    int fd() const { return readable_.get(); }
    // Whether one has arrived and not been drained yet; never blocks.
    bool arrived() const noexcept;
    // Takes the arrived signals, so that the descriptor polls quiet again.
    void drain() noexcept;

private:
#if PELLAMY_LINUX_CALLS
    explicit SignalChannel(core::UniqueFd signal_fd) : readable_(std::move(signal_fd)) {}

    core::UniqueFd readable_;  // a signalfd
#else
    SignalChannel() = default;

    // A handler writes a byte to the pipe for each signal; what it replaced is
    // put back on close, so that channels may nest.
    core::UniqueFd readable_;
    core::UniqueFd writable_;
    int previous_writable_ = -1;
    std::array<struct sigaction, 3> previous_actions_{};
    bool owns_handlers_ = false;
#endif
};

// For calls into a library that may wait on a peer without bound and go on
// waiting through signals (GTK opening an X display): while a guard lives, a
// termination signal ends the tray at once with core::exit_at_once(), from a
// thread of its own, instead of when the loop next looks. Main thread only.
class TerminationGuard {
public:
    // None when no descriptor or thread can be had: the calls then run unguarded.
    static std::unique_ptr<TerminationGuard> arm() noexcept;

    TerminationGuard(SignalChannel signals, WakeChannel done)
        : signals_(std::move(signals)), done_(std::move(done)) {}
    TerminationGuard(const TerminationGuard&) = delete;
    TerminationGuard& operator=(const TerminationGuard&) = delete;
    // A signal that came while it lived ends the tray here, even when the
    // guarded calls returned just before the watcher saw it.
    ~TerminationGuard();

private:
    SignalChannel signals_;
    WakeChannel done_;
    std::thread watcher_;
};

}  // namespace pellamy::desktop::native::toolkit
