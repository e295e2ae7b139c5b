#pragma once

// The waiting of the macOS tray in plain C++, over a layer that gives it
// dispatch sources on the main queue and the application's run loop: the
// Objective-C++ backend supplies libdispatch and AppKit, a test a fake. What
// the layer must offer is listed at DispatchWaiter.

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/unique_fd.hpp"
#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/signals.hpp"

namespace pellamy::desktop::native::toolkit::appkit {

// libdispatch's source types that the waiter uses.
enum class SourceKind : std::uint8_t { Wake, Timer, Signal, Readable };

using SourceHandler = void (*)(void* context);

// The termination signals set to SIG_IGN, as libdispatch asks of programs with
// signal sources, which still see them: no thread that lacks the mask can die
// of one. Kept for the rest of the process, so that none ends the stopping
// order after the loop either; children start with default dispositions.
inline void ignore_termination_signals() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const sigset_t termination = termination_signals();
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&termination, number) == 1) {
            // Cannot fail: the signal and the action are valid.
            ::sigaction(number, &ignore, nullptr);
        }
    }
}

// A running dispatch source, cancelled when dropped, after which its handler
// never runs again.
template <class Dispatch>
class DispatchSource {
public:
    using Handle = typename Dispatch::Handle;

    // With `cancelled`, dispatch hands the context back to it once the source
    // is cancelled: set before resuming, as a source may not change it after.
    DispatchSource(Dispatch& dispatch, SourceKind kind, std::uintptr_t handle, void* context,
                   SourceHandler handler, SourceHandler cancelled = nullptr)
        : dispatch_(&dispatch), handle_(dispatch.create(kind, handle)) {
        if (handle_ == nullptr) {
            return;
        }
        dispatch.set_context(handle_, context);
        dispatch.set_event_handler(handle_, handler);
        if (cancelled != nullptr) {
            dispatch.set_cancel_handler(handle_, cancelled);
        }
        dispatch.resume(handle_);
    }
    DispatchSource(DispatchSource&& other) noexcept
        : dispatch_(other.dispatch_), handle_(std::exchange(other.handle_, nullptr)) {}
    DispatchSource& operator=(DispatchSource&&) = delete;
    ~DispatchSource() {
        if (handle_ != nullptr) {
            dispatch_->cancel(handle_);
        }
    }

    explicit operator bool() const { return handle_ != nullptr; }
    const Handle& get() const { return handle_; }

private:
    Dispatch* dispatch_;
    Handle handle_;
};

// The logic of the macOS tray's Waiter: runs the application's run loop with
// a source for everything the event loop waits for: the proxy's wake-up, the
// termination signals, a timer for the deadline and the descriptors the
// handler watches. Each source dispatches to the loop; then the waiter moves
// the timer and the watches to the flow, or stops the run loop once the flow
// holds an exit code.
//
// The layer `Dispatch` offers, on the main thread: Handle (a source, null when
// none); create(kind, handle) -> Handle; set_context, set_event_handler,
// set_cancel_handler, resume, cancel; merge(handle, value) from any thread;
// set_timer(handle, delay or none for never, leeway); run_application() until
// stop_application(). The application calls launched() once it has finished
// launching.
template <class Dispatch>
class DispatchWaiter {
public:
    // The deadline may pass this late: the loop's refresh is a second, and a
    // little slack lets the system group the wake-up with others.
    static constexpr std::chrono::nanoseconds timer_leeway = std::chrono::milliseconds{10};

    explicit DispatchWaiter(Dispatch dispatch)
        : dispatch_(std::move(dispatch)),
          wake_(dispatch_, SourceKind::Wake, 0, this, on_posted),
          timer_(dispatch_, SourceKind::Timer, 0, this, on_deadline) {
        const sigset_t termination = termination_signals();
        for (int number = 1; number < NSIG; ++number) {
            if (sigismember(&termination, number) == 1) {
                signals_.emplace_back(dispatch_, SourceKind::Signal,
                                      static_cast<std::uintptr_t>(number), this, on_signal);
            }
        }
        // In this order: a signal pending now is seen here (a source reports
        // only what comes after it is made), one that comes later by its
        // source, and SIG_IGN would discard a pending one.
        terminated_ = termination_signal_pending();
        ignore_termination_signals();
    }

    DispatchWaiter(const DispatchWaiter&) = delete;
    DispatchWaiter& operator=(const DispatchWaiter&) = delete;

    bool has_all_sources() const {
        return wake_ && timer_ &&
               std::ranges::all_of(signals_, [](const auto& s) { return bool{s}; });
    }

    // Whether a termination signal came before the loop ran: it ends the
    // loop before its start event.
    bool termination_pending() const noexcept { return terminated_; }

    // Ends the loop as a termination signal does; kept for the next run when
    // none runs now.
    void terminate() {
        if (loop_ == nullptr) {
            terminated_ = true;
            return;
        }
        deliver({.terminated = true});
    }

    // Any thread.
    void wake() noexcept { dispatch_.merge(wake_.get(), 1); }

    // The application has finished launching: the loop's start event comes
    // now, or at the next run when none runs.
    void launched() {
        launched_ = true;
        if (loop_ != nullptr) {
            loop_->start();
            follow(loop_->flow());
        }
    }

    // Returns once the flow holds an exit code, at once when it holds one
    // already. The start event waits for launched().
    void run(Dispatcher& loop) {
        if (std::exchange(terminated_, false)) {
            loop.dispatch({.terminated = true});
        }
        if (launched_ && !loop.flow().exit_code()) {
            loop.start();
        }
        if (loop.flow().exit_code()) {
            return;
        }
        loop_ = &loop;
        follow(loop.flow());
        dispatch_.run_application();
        loop_ = nullptr;
    }

    Dispatch& dispatch() { return dispatch_; }

private:
    // A descriptor the handler watches, duplicated so that the handler may
    // close its own at any time: dispatch needs its copy until cancelled.
    struct Watch {
        DispatchWaiter* waiter;
        core::UniqueFd copy;
    };

    static void on_posted(void* self) {
        static_cast<DispatchWaiter*>(self)->deliver({.posted = true});
    }
    static void on_signal(void* self) { static_cast<DispatchWaiter*>(self)->terminate(); }
    static void on_deadline(void* self) { static_cast<DispatchWaiter*>(self)->deliver({}); }
    static void on_readable(void* watch) {
        static_cast<Watch*>(watch)->waiter->deliver({.readable = true});
    }
    // Takes the watch back from dispatch, closing its copy.
    static void on_watch_cancelled(void* watch) {
        const std::unique_ptr<Watch> owned{static_cast<Watch*>(watch)};
    }

    // Only while run() runs the application, the only time the sources fire.
    void deliver(Wakening wakening) {
        if (loop_ == nullptr) {
            return;
        }
        loop_->dispatch(wakening);
        follow(loop_->flow());
    }

    void follow(const ControlFlow& flow) {
        if (!flow.exit_code()) {
            arm_timer(flow.deadline());
            watch(flow.watched());
            return;
        }
        arm_timer(std::nullopt);
        watch({});
        dispatch_.stop_application();
    }

    void arm_timer(std::optional<ControlFlow::Clock::time_point> deadline) {
        std::optional<std::chrono::nanoseconds> delay;
        if (deadline) {
            delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(
                *deadline - ControlFlow::Clock::now(), ControlFlow::Clock::duration::zero()));
        }
        dispatch_.set_timer(timer_.get(), delay, timer_leeway);
    }

    void watch(const std::vector<int>& fds) {
        // Made anew each round: a number the handler closed and opened again
        // may name another descriptor.
        watches_.clear();
        for (const int fd : fds) {
            // One that cannot be watched is still seen at the next deadline.
            core::UniqueFd copy{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
            if (!copy) {
                continue;
            }
            const auto handle = static_cast<std::uintptr_t>(copy.get());
            auto owned = std::make_unique<Watch>(Watch{this, std::move(copy)});
            DispatchSource<Dispatch> source{dispatch_,   SourceKind::Readable, handle,
                                            owned.get(), on_readable,          on_watch_cancelled};
            if (!source) {
                continue;
            }
            // Dispatch owns the watch from here and hands it back once cancelled.
            static_cast<void>(owned.release());
            watches_.push_back(std::move(source));
        }
    }

    Dispatch dispatch_;
    DispatchSource<Dispatch> wake_;
    DispatchSource<Dispatch> timer_;
    std::vector<DispatchSource<Dispatch>> signals_;
    std::vector<DispatchSource<Dispatch>> watches_;
    Dispatcher* loop_ = nullptr;
    // A termination that came while no run ran: the next run ends at once.
    bool terminated_ = false;
    bool launched_ = false;
};

}  // namespace pellamy::desktop::native::toolkit::appkit
