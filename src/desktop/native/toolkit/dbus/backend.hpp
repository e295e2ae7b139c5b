#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/dbus/bus.hpp"
#include "desktop/native/toolkit/dbus/item.hpp"
#include "desktop/native/toolkit/dbus/menu.hpp"
#include "desktop/native/toolkit/dbus/registration.hpp"
#include "desktop/native/toolkit/poll_waiter.hpp"

namespace pellamy::desktop::native::toolkit::dbus {

// The tray of Linux desktops: the icon as a StatusNotifierItem at
// /StatusNotifierItem (also under the name org.kde.StatusNotifierItem-<pid>-1),
// its menu as a dbusmenu, registered with the session's StatusNotifierWatcher
// whenever one owns its name: at once, or when the panel starts later or
// restarts. Until then the item waits on the bus, kept up to date, and nothing
// shows. The bus connection is served from the event loop's poll(), no thread
// of its own, and no call waits for an answer: a bus that stalls, even before
// the connection is up, leaves the tray running without an icon until it answers.
class DbusBackend final : public Backend, public PollSource {
public:
    // Fails only when the bus connection cannot even send.
    static std::expected<std::shared_ptr<DbusBackend>, core::Failure> connect(Bus bus);

    explicit DbusBackend(Bus bus);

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

    // The well-known name the item owns while shown.
    const std::string& service_name() const { return service_name_; }

private:
    Bus bus_;
    bool connected_ = true;
    std::string service_name_;
    // Declared after the bus: their slots go before it.
    std::unique_ptr<WatcherRegistration> registration_;
    std::unique_ptr<DbusMenu> menu_;
    std::unique_ptr<StatusNotifierItem> item_;
    const TrayIconModel* shown_ = nullptr;
};

}  // namespace pellamy::desktop::native::toolkit::dbus
