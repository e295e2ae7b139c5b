/*
 * Drives the tray from the event loop. Each event re-arms the timed wake, routes the start event
 * and menu clicks, runs the daemon and launcher checks, and renders the menu from the dashboard's
 * status. A failure while making the icon is stored and ends the loop. After the loop, finish
 * clears the icon and the click route, and returns that failure.
 */
#include "desktop/native/tray_handler.hpp"

#include "desktop/native/actions.hpp"
#include "desktop/native/menu_event.hpp"
#include "desktop/native/render.hpp"
#include "desktop/native/tray_image.hpp"

namespace pellamy::desktop::native {

void TrayHandler::operator()(const Event& event, ControlFlow& flow) {
    // This comes first so that every event, the timed wake included, schedules the next refresh
    // one period later.
    flow.wait_until(ControlFlow::Clock::now() + refresh_period);
    if (std::holds_alternative<StartEvent>(event)) {
        on_start(flow);
    } else if (const auto* click = std::get_if<MenuEvent>(&event)) {
        on_menu(*click, flow);
    }
    check_daemon(state_);
    check_launchers(state_);
    render(state_, *dashboard_.status());
    // A launcher that ends is seen at once, not at the next refresh.
    flow.wake_when_readable(launcher_exit_fds(state_));
}

void TrayHandler::on_start(ControlFlow& flow) {
    auto image = make_icon();
    if (!image) {
        fail(std::move(image.error()), flow);
        return;
    }
    auto icon = TrayIcon::create(loop_, std::move(*image), "Pellamy", state_.menu.menu);
    if (!icon) {
        fail(std::move(icon.error()), flow);
        return;
    }
    state_.icon = std::move(*icon);
    render(state_, *dashboard_.status());
    if (open_browser_) {
        open_dashboard(state_, dashboard_.url());
    }
}

void TrayHandler::fail(Error error, ControlFlow& flow) {
    pending_error_ = std::move(error);
    // The exit code stays 0; finish reports the stored error, not the code.
    flow.exit(0);
}

void TrayHandler::on_menu(const MenuEvent& event, ControlFlow& flow) {
    const auto& menu = state_.menu;
    if (event.id == menu.quit.id()) {
        flow.exit(0);
    } else if (event.id == menu.open.id()) {
        open_dashboard(state_, dashboard_.url());
    } else if (event.id == menu.start.id()) {
        start_daemon(state_, dashboard_.paths());
    }
}

std::optional<Error> TrayHandler::finish() {
    state_.icon.reset();
    clear_menu_event_callback();
    state_.daemon.reset();
    state_.launchers.clear();
    // The exchange empties the slot, so a second call returns nullopt.
    return std::exchange(pending_error_, std::nullopt);
}

}  // namespace pellamy::desktop::native
