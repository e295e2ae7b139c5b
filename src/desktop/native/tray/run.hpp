#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/failure.hpp"
#include "desktop/dashboard.hpp"
#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/event.hpp"
#include "desktop/native/toolkit/event_loop.hpp"
#include "desktop/native/tray/menu.hpp"

namespace pellamy::desktop::native::tray {

// Without other events the handler runs this often, to follow the monitor.
inline constexpr std::chrono::seconds refresh_period{1};

// The event loop's handler: it shows the icon at the start event, acts on
// menu clicks, notices a daemon that ended and keeps the menu, and the notice
// that the daemon stopped, in step with the monitored status.
class TrayHandler {
public:
    TrayHandler(const toolkit::EventLoop& loop, TrayMenu menu, const Dashboard& dashboard,
                bool open_browser)
        : loop_(loop),
          state_(std::move(menu)),
          dashboard_(dashboard),
          open_browser_(open_browser) {}

    void operator()(const toolkit::Event& event, toolkit::ControlFlow& flow);

    // After the loop: withdraws the notice, removes the icon, stops routing
    // clicks, leaves a tracked daemon and launchers running, and returns the
    // failure that ended the loop, if any.
    std::optional<core::Failure> finish();

    const TrayState& state() const { return state_; }

private:
    void on_start(toolkit::ControlFlow& flow);
    void on_menu(const toolkit::MenuEvent& event, toolkit::ControlFlow& flow);
    // Ends the loop with `failure` as the tray's result.
    void fail(core::Failure failure, toolkit::ControlFlow& flow);

    const toolkit::EventLoop& loop_;
    TrayState state_;
    const Dashboard& dashboard_;
    bool open_browser_;
    std::optional<core::Failure> pending_failure_;
};

// Told once the loop is built how another thread opens the dashboard in it, as
// "Open status dashboard" does; that call is false once the loop is gone.
using OnLoopReady = std::function<void(std::function<bool()> open_dashboard)>;

// Keeps the main thread in the tray's event loop until "Quit tray" or a
// termination signal, then stops everything in order: the icon, the click
// route, the toolkit, the monitor and last the dashboard server. Returns the
// failure that ended the loop early, such as an icon the toolkit refused.
std::expected<void, core::Failure> run(std::shared_ptr<toolkit::Backend> backend,
                                       Dashboard dashboard, bool open_browser,
                                       const OnLoopReady& on_ready = {});

// The same on this machine's own tray.
std::expected<void, core::Failure> run(Dashboard dashboard, bool open_browser,
                                       const OnLoopReady& on_ready = {});

}  // namespace pellamy::desktop::native::tray
