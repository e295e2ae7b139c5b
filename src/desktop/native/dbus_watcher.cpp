/*
 * Follows the tray host's StatusNotifierWatcher on the session bus and registers an item with it.
 * watch_watcher subscribes a handler to the bus daemon's NameOwnerChanged signals for that name
 * only. watcher_appeared tells from such a signal whether the name gained an owner, and
 * register_with_watcher sends the item's service name without waiting for a reply.
 */
#include "desktop/native/dbus_watcher.hpp"

namespace pellamy::desktop::native {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

}  // namespace

std::expected<BusSlot, Error> watch_watcher(sd_bus* bus, sd_bus_message_handler_t handler,
                                            void* self) {
    static constexpr const char* rule =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.kde.StatusNotifierWatcher'";
    sd_bus_slot* slot = nullptr;
    if (const int added = sd_bus_add_match(bus, &slot, rule, handler, self); added < 0) {
        return std::unexpected{bus_error("Could not watch the tray host", added)};
    }
    return BusSlot{slot};
}

bool watcher_appeared(sd_bus_message* name_owner_changed) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    // An empty new owner means the name was released. A failed read returns false before new_owner
    // is dereferenced.
    return sd_bus_message_read(name_owner_changed, "sss", &name, &old_owner, &new_owner) >= 0 &&
           *new_owner != '\0';
}

void register_with_watcher(sd_bus* bus, const std::string& service) {
    // No callback and no slot: sent as a call that expects no reply.
    sd_bus_call_method_async(bus, nullptr, watcher_name, "/StatusNotifierWatcher", watcher_name,
                             "RegisterStatusNotifierItem", nullptr, nullptr, "s", service.c_str());
}

}  // namespace pellamy::desktop::native
