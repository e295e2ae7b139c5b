/*
 * Runs the tray: it creates the event loop, sets the menu callback, builds the menu, then drives a
 * TrayHandler until the user quits or a start step fails. On each event the handler re-arms the
 * refresh deadline, dispatches start or click events, polls the tracked children and renders the
 * dashboard's status. finish drops the notice and the icon, clears the menu callback and releases
 * the children while the loop still exists. run stops the dashboard only after the loop returns. A
 * failure held by the handler takes precedence over one the loop recorded.
 */
#include "desktop/native/tray/run.hpp"

#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/monogram.hpp"
#include "desktop/native/tray/actions.hpp"
#include "i18n/catalog.hpp"

namespace pellamy::desktop::native::tray {
namespace {

using toolkit::ControlFlow;

// Everything of the toolkit lives and goes inside this call.
std::optional<core::Failure> run_loop(std::shared_ptr<toolkit::Backend> backend,
                                      const Dashboard& dashboard, bool open_browser,
                                      const OnLoopReady& on_ready) {
    auto loop = toolkit::EventLoop::create(std::move(backend));
    // Returns before any callback is set, so there is nothing to clear on this path.
    if (!loop) {
        return std::move(loop.error());
    }
    // Clicks are only posted here and handled in a later round of the loop.
    toolkit::set_menu_event_callback([proxy = loop->proxy()](const toolkit::MenuEvent& event) {
        static_cast<void>(proxy.post(event));
    });
    auto menu = build_tray_menu(*loop);
    if (!menu) {
        // The callback was set before the menu was built, so this path clears it too, as finish
        // does on the normal one.
        toolkit::clear_menu_event_callback();
        return std::move(menu.error());
    }
    if (on_ready) {
        // Gives the caller a function that posts a click on the open item, so the dashboard opens
        // the same way a menu click does; it reports whether the post reached the loop.
        on_ready([proxy = loop->proxy(), id = menu->open.id()] {
            return proxy.post(toolkit::MenuEvent{id}).has_value();
        });
    }
    TrayHandler handler{*loop, std::move(*menu), dashboard, open_browser};
    // std::ref has the loop call this handler rather than a copy, so the state stays in one place
    // for finish.
    loop->run(std::ref(handler));
    auto pending = handler.finish();
    // If icon creation failed, for example, that failure is returned even when the loop recorded
    // one as well.
    return pending ? pending : loop->failure();
}

}  // namespace

void TrayHandler::operator()(const toolkit::Event& event, ControlFlow& flow) {
    const auto now = ControlFlow::Clock::now();
    // Every event moves the refresh deadline to refresh_period from now; watch_launchers may bring
    // it closer later in this same call.
    flow.wait_until(now + refresh_period);
    if (std::holds_alternative<toolkit::StartEvent>(event)) {
        on_start(flow);
    } else if (const auto* click = std::get_if<toolkit::MenuEvent>(&event)) {
        on_menu(*click, flow);
    }
    // Children are checked before rendering, so a daemon that has just ended already re-enables
    // the start item in this same round.
    check_daemon(state_);
    check_launchers(state_);
    const auto status = dashboard_.status();
    render(state_, *status);
    // A tray on its way out has nothing more to say.
    if (!flow.exit_code()) {
        notify_stop(state_, *status, now);
    }
    // A launcher that ends is seen at once, not at the next refresh.
    watch_launchers(state_, flow);
}

void TrayHandler::on_start(ControlFlow& flow) {
    auto image = toolkit::monogram_icon();
    // Without an image or an icon the tray cannot show itself; fail ends the loop and keeps the
    // failure for finish.
    if (!image) {
        fail(std::move(image.error()), flow);
        return;
    }
    // A click on the icon opens the dashboard, the tray's only window.
    toolkit::IconActions actions{
        .primary_entry = state_.menu.open.id(),
        .unseen_notice =
            i18n::tr("Pellamy tray is running, but this desktop shows no tray icons.")};
    auto icon = toolkit::TrayIcon::create(loop_, std::move(*image), "Pellamy", state_.menu.menu,
                                          std::move(actions));
    if (!icon) {
        fail(std::move(icon.error()), flow);
        return;
    }
    state_.icon = std::move(*icon);
    // The notice may stay empty; notify_stop then says nothing.
    state_.notice = toolkit::Notice::create(loop_);
    // The first render follows the icon at once instead of waiting for the refresh.
    render(state_, *dashboard_.status());
    if (open_browser_) {
        open_dashboard(state_, dashboard_.url());
    }
}

void TrayHandler::fail(core::Failure failure, ControlFlow& flow) {
    pending_failure_ = std::move(failure);
    // The failure travels in pending_failure_, not in the exit code.
    flow.exit(0);
}

void TrayHandler::on_menu(const toolkit::MenuEvent& event, ControlFlow& flow) {
    const auto& menu = state_.menu;
    // Ids that match no item are ignored.
    if (event.id == menu.quit.id()) {
        flow.exit(0);
    } else if (event.id == menu.open.id()) {
        open_dashboard(state_, dashboard_.url());
    } else if (event.id == menu.start.id() && menu.start.enabled()) {
        // Also the notice's action, which may be picked after the item was disabled.
        start_daemon(state_, dashboard_.paths());
    }
}

std::optional<core::Failure> TrayHandler::finish() {
    // Its action would reach no one.
    state_.notice.reset();
    state_.icon.reset();
    // Cleared only after the icon and notice are gone and while the loop still exists.
    toolkit::clear_menu_event_callback();
    // Children still running are handed to reaper threads, not killed or waited for.
    state_.daemon.reset();
    state_.launchers.clear();
    // The exchange leaves none behind, so a second call reports nothing.
    return std::exchange(pending_failure_, std::nullopt);
}

std::expected<void, core::Failure> run(std::shared_ptr<toolkit::Backend> backend,
                                       Dashboard dashboard, bool open_browser,
                                       const OnLoopReady& on_ready) {
    auto pending = run_loop(std::move(backend), dashboard, open_browser, on_ready);
    // The dashboard stops whether the loop ended normally or with a failure.
    dashboard.stop();
    if (pending) {
        return std::unexpected{std::move(*pending)};
    }
    return {};
}

std::expected<void, core::Failure> run(Dashboard dashboard, bool open_browser,
                                       const OnLoopReady& on_ready) {
    // Same as the other overload, with the platform's backend.
    return run(toolkit::platform_backend(), std::move(dashboard), open_browser, on_ready);
}

}  // namespace pellamy::desktop::native::tray
