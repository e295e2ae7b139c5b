/*
 * Reduces a published status to a triple of connected, set-up and unlocked flags, and redraws the
 * tray only when that triple differs from the last one shown: status text, start item, tooltip and
 * image, then the triple is recorded.
 */
#include "desktop/native/render.hpp"

#include "desktop/native/tray_image.hpp"
#include "i18n/catalog.hpp"

namespace pellamy::desktop::native {

// Without a service both set_up and unlocked are false.
StatusTriple StatusTriple::of(const StatusSnapshot& snapshot) {
    const auto& service = snapshot.service;
    return StatusTriple{.connected = snapshot.connected,
                        .set_up = service && service->initialized,
                        .unlocked = service && service->unlocked};
}

void render(TrayState& state, const PublishedStatus& status) {
    const auto triple = StatusTriple::of(status.snapshot);
    if (state.rendered == triple) {
        return;
    }
    const auto text = i18n::tr(state_text(status.state));
    state.menu.status.set_text(text);
    state.menu.start.set_enabled(!triple.connected && !state.daemon);
    if (state.icon) {
        // The menu stays right even when the icon refuses an update.
        static_cast<void>(state.icon->set_tooltip("Pellamy - " + text));
        if (auto image = make_icon()) {
            static_cast<void>(state.icon->set_icon(std::move(*image)));
        }
    }
    // Recorded even when the icon refused, so it is not retried until the triple changes.
    state.rendered = triple;
}

}  // namespace pellamy::desktop::native
