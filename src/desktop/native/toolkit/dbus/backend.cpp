#include "desktop/native/toolkit/dbus/backend.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

// The answer to a name request or release. Without a handler of its own
// sd-bus closes the connection when the bus refuses or does not answer in time.
int name_answered(sd_bus_message*, void*, sd_bus_error*) {
    return 0;
}

}  // namespace

std::expected<std::shared_ptr<DbusBackend>, core::Failure> DbusBackend::connect(Bus bus) {
    auto backend = std::make_shared<DbusBackend>(std::move(bus));
    // Followed before the icon is shown, so a watcher that starts in between is not missed.
    auto registration = WatcherRegistration::follow(backend->bus_.get(), backend->service_name_);
    if (!registration) {
        return std::unexpected{std::move(registration.error())};
    }
    backend->registration_ = std::move(*registration);
    return backend;
}

DbusBackend::DbusBackend(Bus bus)
    : bus_(std::move(bus)),
      service_name_(fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid())) {}

std::expected<std::unique_ptr<Waiter>, core::Failure> DbusBackend::make_waiter() {
    return PollWaiter::create(this);
}

void DbusBackend::prepare_poll(PollRequest& request) {
    if (!connected_) {
        return;
    }
    const int events = sd_bus_get_events(bus_.get());
    if (events < 0) {
        connected_ = false;
        return;
    }
    request.watch(sd_bus_get_fd(bus_.get()), static_cast<short>(events));
    std::uint64_t timeout = 0;
    if (sd_bus_get_timeout(bus_.get(), &timeout) > 0 && timeout != UINT64_MAX) {
        // Both count on CLOCK_MONOTONIC.
        request.wake_by(PollRequest::Clock::time_point{std::chrono::microseconds{timeout}});
    }
    if (const auto retry = registration_->retry_at()) {
        request.wake_by(*retry);
    }
}

void DbusBackend::dispatch_poll(std::span<const pollfd> own) {
    if (!connected_ || own.empty()) {
        return;
    }
    int processed = 0;
    while ((processed = sd_bus_process(bus_.get(), nullptr)) > 0) {
    }
    // The session bus went away: the tray goes on without an icon.
    connected_ = processed == 0;
    registration_->retry_if_due(PollRequest::Clock::now());
}

std::expected<void, core::Failure> DbusBackend::append(const MenuModel& menu, const MenuEntry&) {
    if (menu_ && menu_->shows(menu)) {
        menu_->layout_changed();
    }
    return {};
}

void DbusBackend::entry_changed(const MenuEntry& entry) {
    if (menu_) {
        menu_->entry_changed(entry);
    }
}

std::expected<void, core::Failure> DbusBackend::show_icon(const TrayIconModel& icon) {
    if (shown_ != nullptr) {
        return std::unexpected{core::Failure{"The tray shows one icon only"}};
    }
    auto menu = DbusMenu::export_menu(bus_.get(), icon.menu);
    if (!menu) {
        return std::unexpected{std::move(menu.error())};
    }
    auto item = StatusNotifierItem::export_item(bus_.get(), icon);
    if (!item) {
        return std::unexpected{std::move(item.error())};
    }
    menu_ = std::move(*menu);
    item_ = std::move(*item);
    shown_ = &icon;
    // Not waited for, and not needed to be shown: watchers find the item by
    // its path. The name is for hosts and tools that look for it.
    sd_bus_request_name_async(bus_.get(), nullptr, service_name_.c_str(), 0, name_answered,
                              nullptr);
    registration_->start();
    return {};
}

std::expected<void, core::Failure> DbusBackend::set_tooltip(const TrayIconModel& icon,
                                                            std::string_view tooltip) {
    if (&icon == shown_) {
        item_->set_tooltip(std::string{tooltip});
    }
    return {};
}

std::expected<void, core::Failure> DbusBackend::set_image(const TrayIconModel& icon,
                                                          const Icon& image) {
    if (&icon == shown_) {
        item_->set_image(image);
    }
    return {};
}

void DbusBackend::remove_icon(const TrayIconModel& icon) {
    if (&icon != shown_) {
        return;
    }
    registration_->stop();
    item_.reset();
    menu_.reset();
    shown_ = nullptr;
    // Watchers drop an item when its name loses its owner.
    sd_bus_release_name_async(bus_.get(), nullptr, service_name_.c_str(), name_answered, nullptr);
}

}  // namespace pellamy::desktop::native::toolkit::dbus
