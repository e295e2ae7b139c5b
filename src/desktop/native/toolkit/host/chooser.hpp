#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/dbus/backend.hpp"
#include "desktop/native/toolkit/dbus/notification.hpp"
#include "desktop/native/toolkit/poll_waiter.hpp"
#include "desktop/native/toolkit/xembed/gtk_tray.hpp"
#include "desktop/native/toolkit/xembed/tray_manager.hpp"

namespace pellamy::desktop::native::toolkit::host {

// How long an X system tray alone waits for a status-notifier watcher: a
// panel that offers both starts them moments apart.
inline constexpr std::chrono::seconds watcher_grace{3};
// After this long with no tray host of either kind, the user is told.
inline constexpr std::chrono::seconds unseen_after{10};

// Chooses the desktop's tray host once per start. The status-notifier item is
// served from the first moment and wins whenever a watcher is seen before an
// X system tray has gone unmatched by one for `watcher_grace`; then the icon
// moves to GTK's status icon, for this run. When neither host has appeared
// `unseen_after` the start, a notification says the icon cannot be shown.
// The program's own notices go to the session's notification server
// whichever host draws; without a session bus they are not said.
class HostChooser final : public Backend, public PollSource {
public:
    using Clock = std::chrono::steady_clock;

    // Either may be missing: no session bus, or no local X display.
    HostChooser(std::shared_ptr<dbus::DbusBackend> status_notifier, sd_bus* bus,
                std::optional<xembed::TrayManagerWatch> x_tray);
    HostChooser(const HostChooser&) = delete;
    HostChooser& operator=(const HostChooser&) = delete;
    ~HostChooser() override;

    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override;
    void prepare_poll(PollRequest& request) override;
    void dispatch_poll(std::span<const pollfd> own) override;

    std::expected<void, core::Failure> append(const MenuModel& menu,
                                              const MenuEntry& entry) override;
    void entry_changed(const MenuEntry& entry) override;
    std::expected<void, core::Failure> show_icon(const TrayIconModel& icon) override;
    std::expected<void, core::Failure> set_tooltip(const TrayIconModel& icon,
                                                   std::string_view tooltip) override;
    std::expected<void, core::Failure> set_image(const TrayIconModel& icon,
                                                 const Icon& image) override;
    void remove_icon(const TrayIconModel& icon) override;
    void show_notice(const NoticeModel& notice, bool replace) override;
    void withdraw_notice(const NoticeModel& notice) override;

private:
    enum class Choice : std::uint8_t { open, status_notifier, xembed };

    // The backend that draws now; none on a machine with no bus and no X tray.
    Backend* drawing() const;
    void watch_watcher();
    void seen_watcher();
    // Acts on the clock: the X tray's grace over, or the time to tell the user.
    void on_time(Clock::time_point now);
    void choose_xembed();
    // The text of the entry a click on the icon means, for the notice's action.
    std::string primary_text() const;

    static int on_watcher_owner(sd_bus_message* message, void* self, sd_bus_error* error);

    const Clock::time_point started_ = Clock::now();
    std::shared_ptr<dbus::DbusBackend> status_notifier_;
    sd_bus* bus_;
    std::optional<xembed::TrayManagerWatch> x_tray_;
    std::unique_ptr<xembed::GtkTray> gtk_;
    Choice choice_ = Choice::open;
    std::optional<Clock::time_point> x_tray_since_;
    const TrayIconModel* shown_ = nullptr;
    // What the last prepare_poll added, for dispatch_poll to hand back.
    struct Polled {
        std::size_t status_notifier = 0;
        bool gtk = false;
        std::size_t gtk_fds = 0;
        bool x_tray = false;
    } polled_;
    // Declared last: their slots go before the bus they are on. The first is
    // decided once, said or not; the second is the program's one notice.
    std::optional<dbus::Notification> unseen_;
    std::optional<dbus::Notification> notice_;
    dbus::BusSlot watcher_match_;
    dbus::BusSlot watcher_query_;
};

}  // namespace pellamy::desktop::native::toolkit::host
