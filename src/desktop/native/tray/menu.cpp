/*
 * Builds the tray's menu and keeps it and the icon in step with the published status.
 * build_tray_menu creates the items and appends them in a fixed order. render turns a status into
 * the status line, the start item's state, the tooltip and the image, and skips all of it when the
 * StatusTriple is unchanged. notify_stop asks the StopWatch whether to show or withdraw the
 * daemon-stopped notice, and reads the start item's state that render has just set.
 */
#include "desktop/native/tray/menu.hpp"

#include <array>

#include "desktop/native/toolkit/monogram.hpp"
#include "i18n/catalog.hpp"

namespace pellamy::desktop::native::tray {

std::expected<TrayMenu, core::Failure> build_tray_menu(const toolkit::EventLoop& loop) {
    using i18n::tr;
    using toolkit::MenuItem;
    TrayMenu tray{.menu = toolkit::Menu::create(loop),
                  .status = MenuItem::create(loop, tr("Waiting for Pellamy"), false),
                  .open = MenuItem::create(loop, tr("Open status dashboard"), true),
                  .start = MenuItem::create(loop, tr("Start daemon"), true),
                  .quit = MenuItem::create(loop, tr("Quit tray"), true)};
    // Null stands for a separator.
    const std::array<const MenuItem*, 6> order{&tray.status, nullptr, &tray.open,
                                               &tray.start,  nullptr, &tray.quit};
    for (const MenuItem* item : order) {
        auto appended = item != nullptr ? tray.menu.append(*item) : tray.menu.append_separator();
        // Stops at the first item the toolkit refuses and returns that failure.
        if (!appended) {
            return std::unexpected{std::move(appended.error())};
        }
    }
    return tray;
}

StatusTriple StatusTriple::of(const StatusSnapshot& snapshot) {
    const auto& service = snapshot.service;
    // Without a service record, set_up and unlocked both read false.
    return StatusTriple{.connected = snapshot.connected,
                        .set_up = service && service->initialized,
                        .unlocked = service && service->unlocked};
}

void render(TrayState& state, const PublishedStatus& status) {
    const auto triple = StatusTriple::of(status.snapshot);
    // A new status that leaves all three flags alone, such as one with only a new checked_at,
    // renders nothing.
    if (state.rendered == triple) {
        return;
    }
    const auto text = i18n::tr(state_text(status.state));
    state.menu.status.set_text(text);
    // Start is offered only when the daemon does not answer and no daemon started from the menu is
    // still tracked.
    state.menu.start.set_enabled(!triple.connected && !state.daemon);
    if (state.icon) {
        // The menu stays right even when the icon refuses an update.
        static_cast<void>(state.icon->set_tooltip("Pellamy - " + text));
        // The same monogram in every status.
        if (auto image = toolkit::monogram_icon()) {
            static_cast<void>(state.icon->set_icon(std::move(*image)));
        }
    }
    state.rendered = triple;
}

void notify_stop(TrayState& state, const PublishedStatus& status,
                 StopWatch::Clock::time_point now) {
    using Say = StopWatch::Say;
    const auto say =
        state.stop_watch.observe(status.snapshot.connected, status.snapshot.checked_at, now);
    // The stop watch observes even without a notice, so its state keeps following the status.
    if (!state.notice || say == Say::nothing) {
        return;
    }
    if (say == Say::withdraw) {
        state.notice->withdraw();
        return;
    }
    auto& start = state.menu.start;
    // The start item becomes the notice's action only while it is enabled; the last argument
    // passes on the stop watch's tell_in_place choice.
    state.notice->show(i18n::tr("Pellamy daemon stopped"),
                       i18n::tr("The vault service no longer answers."),
                       start.enabled() ? &start : nullptr, say == Say::tell_in_place);
}

}  // namespace pellamy::desktop::native::tray
