#include "desktop/native/toolkit/dbus/registration.hpp"

#include <string_view>

#include "desktop/native/toolkit/dbus/item.hpp"

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

// org.kde.StatusNotifierWatcher: the session's registry of tray items, owned
// by the desktop's tray host.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// Retries wait 1, 2, 4 … 32 s: six within about a minute, then none.
constexpr auto first_retry = std::chrono::seconds{1};
constexpr int retry_limit = 6;
// A loss after this long registered is a new loss, not the same one again.
constexpr auto settled_after = std::chrono::minutes{1};
// A stalled bus answers late rather than never; past this it is as good as gone.
constexpr std::chrono::microseconds reply_limit = std::chrono::seconds{25};

// The sender of the unregistration is not in the rule: sd-bus compares a
// sender locally with the unique name only. Anyone may send it; the worst it
// can cause is one registration more.
constexpr const char* owner_rule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";
constexpr const char* unregistered_rule =
    "type='signal',path='/StatusNotifierWatcher',interface='org.kde.StatusNotifierWatcher',"
    "member='StatusNotifierItemUnregistered'";

WatcherRegistration& registration_of(void* self) {
    return *static_cast<WatcherRegistration*>(self);
}

// A match that is refused or not answered in time leaves the connection up:
// the item is still registered at once, only its later losses go unseen.
int match_installed(sd_bus_message*, void*, sd_bus_error*) {
    return 0;
}

std::expected<BusSlot, core::Failure> add_match(sd_bus* bus, const char* rule,
                                                sd_bus_message_handler_t handler, void* self) {
    sd_bus_slot* slot = nullptr;
    if (const int added = sd_bus_add_match_async(bus, &slot, rule, handler, match_installed, self);
        added < 0) {
        return std::unexpected{bus_error("Could not watch the tray host", added)};
    }
    return BusSlot{slot};
}

// Sends a call to the watcher whose answer goes to `handler`; no slot if the
// bus is gone.
template <typename... Args>
BusSlot call_watcher(sd_bus* bus, const char* interface, const char* member,
                     sd_bus_message_handler_t handler, void* self, const char* types,
                     Args... args) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, watcher_name, watcher_path, interface, member) <
        0) {
        return {};
    }
    const BusMessage call{raw};
    sd_bus_slot* slot = nullptr;
    if (sd_bus_message_append(call.get(), types, args...) < 0 ||
        sd_bus_call_async(bus, &slot, call.get(), handler, self,
                          static_cast<std::uint64_t>(reply_limit.count())) < 0) {
        return {};
    }
    return BusSlot{slot};
}

// No watcher owns the name: it is met again when one appears.
bool no_watcher(const sd_bus_error* error) {
    return sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                  SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

std::expected<std::unique_ptr<WatcherRegistration>, core::Failure> WatcherRegistration::follow(
    sd_bus* bus, std::string service_name) {
    auto registration = std::make_unique<WatcherRegistration>(bus, std::move(service_name));
    auto owner = add_match(bus, owner_rule, on_owner_changed, registration.get());
    if (!owner) {
        return std::unexpected{std::move(owner.error())};
    }
    auto unregistered = add_match(bus, unregistered_rule, on_unregistered, registration.get());
    if (!unregistered) {
        return std::unexpected{std::move(unregistered.error())};
    }
    registration->owner_match_ = std::move(*owner);
    registration->unregistered_match_ = std::move(*unregistered);
    return registration;
}

void WatcherRegistration::start() {
    active_ = true;
    retries_ = 0;
    register_now();
}

void WatcherRegistration::stop() {
    active_ = false;
    cancel();
}

void WatcherRegistration::retry_if_due(Clock::time_point now) {
    if (retry_at_ && now >= *retry_at_) {
        register_now();
    }
}

bool WatcherRegistration::names_this_item(std::string_view id) const {
    // Watchers name an item registered by path after the sender's unique
    // name, and one registered by name after that name, with or without a path.
    const char* unique = nullptr;
    if (sd_bus_is_ready(bus_) > 0 && sd_bus_get_unique_name(bus_, &unique) >= 0) {
        const std::string by_path = std::string{unique} + StatusNotifierItem::path;
        if (id == unique || id == by_path) {
            return true;
        }
    }
    return id == service_name_ ||
           (id.starts_with(service_name_) && id.substr(service_name_.size()).starts_with('/'));
}

void WatcherRegistration::register_now() {
    cancel();
    pending_call_ = call_watcher(bus_, watcher_name, "RegisterStatusNotifierItem", on_registered,
                                 this, "s", StatusNotifierItem::path);
}

void WatcherRegistration::lost() {
    const auto now = Clock::now();
    if (confirmed_at_ && now - *confirmed_at_ >= settled_after) {
        retries_ = 0;
    }
    confirmed_at_.reset();
    if (retries_ >= retry_limit) {
        retry_at_.reset();
        return;
    }
    retry_at_ = now + first_retry * (1 << retries_);
    ++retries_;
}

void WatcherRegistration::cancel() {
    pending_call_.reset();
    retry_at_.reset();
}

int WatcherRegistration::on_owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& registration = registration_of(self);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) {
        return 0;
    }
    // A watcher that appeared or restarted knows no items yet; one that left
    // takes nothing with it to retry.
    registration.cancel();
    registration.confirmed_at_.reset();
    if (registration.active_ && *new_owner != '\0') {
        registration.start();
    }
    return 0;
}

int WatcherRegistration::on_unregistered(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& registration = registration_of(self);
    const char* id = nullptr;
    if (registration.active_ && sd_bus_message_read(signal, "s", &id) >= 0 &&
        registration.names_this_item(id)) {
        registration.cancel();
        registration.lost();
    }
    return 0;
}

int WatcherRegistration::on_registered(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& registration = registration_of(self);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply); error != nullptr) {
        if (!no_watcher(error)) {
            registration.lost();
        }
        return 0;
    }
    // Some watchers take the call and still drop the item; their list tells.
    registration.pending_call_ =
        call_watcher(registration.bus_, "org.freedesktop.DBus.Properties", "Get", on_listing, self,
                     "ss", watcher_name, "RegisteredStatusNotifierItems");
    return 0;
}

int WatcherRegistration::on_listing(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& registration = registration_of(self);
    // A watcher without the list is taken at its word.
    bool listed = sd_bus_message_is_method_error(reply, nullptr) != 0;
    if (!listed && sd_bus_message_enter_container(reply, 'v', "as") > 0 &&
        sd_bus_message_enter_container(reply, 'a', "s") > 0) {
        const char* id = nullptr;
        while (!listed && sd_bus_message_read(reply, "s", &id) > 0) {
            listed = registration.names_this_item(id);
        }
    }
    if (listed) {
        registration.confirmed_at_ = Clock::now();
    } else {
        registration.lost();
    }
    return 0;
}

}  // namespace pellamy::desktop::native::toolkit::dbus
