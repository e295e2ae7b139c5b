/*
 * Stands up a StatusNotifierWatcher for tests: the constructor puts the object and name on their
 * own connection, then starts a thread that alone drives that connection. Method calls arrive on
 * that thread through register_item and get_items, which reach the instance through the userdata
 * pointer. Both share registered_ and listed_ with test threads under mutex_. Tests wait on
 * registrations, woken through changed_, and forget_items asks the thread to empty listed_ and
 * signal each item as unregistered on its next pass.
 */
#include "support/fake_watcher.hpp"

#include <algorithm>

#include "support/served_object.hpp"

namespace pellamy::testing {

using desktop::native::toolkit::dbus::MessageWriter;

namespace {

constexpr const char* path = "/StatusNotifierWatcher";
constexpr const char* interface = "org.kde.StatusNotifierWatcher";

}  // namespace

FakeWatcher::FakeWatcher(const std::string& address, bool keeps_items) : keeps_items_(keeps_items) {
    // The vtable is static because the bus keeps pointing at it after the constructor returns.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", register_item,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", get_items, 0, 0),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_VTABLE_END};
    auto served = serve_object(address, path, interface, vtable, this, "watcher");
    bus_ = std::move(served.bus);
    object_ = std::move(served.object);
    // Started last, so the thread never runs before bus_ and object_ are set.
    thread_ = JoiningThread{[this](const StopFlag& stop) { serve(stop); }};
}

FakeWatcher::~FakeWatcher() {
    thread_.request_stop();
    thread_.join();
}

std::vector<std::string> FakeWatcher::registrations(std::size_t count,
                                                    std::chrono::milliseconds limit) {
    std::unique_lock lock{mutex_};
    // It returns once the limit passes even when fewer have come, so callers check the size
    // themselves.
    changed_.wait_for(lock, limit, [&] { return registered_.size() >= count; });
    return registered_;
}

void FakeWatcher::forget_items() {
    // The connection is the serving thread's; it announces them.
    forgetting_ = true;
}

int FakeWatcher::register_item(sd_bus_message* call, void* self, sd_bus_error*) {
    const char* service = nullptr;
    if (const int read = sd_bus_message_read(call, "s", &service); read < 0) {
        return read;
    }
    std::string id = service;
    // An object path such as "/StatusNotifierItem" from sender ":1.42" becomes
    // ":1.42/StatusNotifierItem"; a bus name is kept as given.
    if (id.starts_with('/')) {
        id = sd_bus_message_get_sender(call) + id;
    }
    auto& watcher = *static_cast<FakeWatcher*>(self);
    {
        const std::scoped_lock lock{watcher.mutex_};
        watcher.registered_.push_back(id);
        // registered_ keeps repeats, while listed_ holds each id once, and only when items are
        // kept.
        if (watcher.keeps_items_ &&
            std::ranges::find(watcher.listed_, id) == watcher.listed_.end()) {
            watcher.listed_.push_back(id);
        }
    }
    watcher.changed_.notify_all();
    sd_bus_emit_signal(watcher.bus_.get(), path, interface, "StatusNotifierItemRegistered", "s",
                       id.c_str());
    return sd_bus_reply_method_return(call, "");
}

int FakeWatcher::get_items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void* self, sd_bus_error*) {
    auto& watcher = *static_cast<FakeWatcher*>(self);
    const std::scoped_lock lock{watcher.mutex_};
    MessageWriter out{reply};
    out.open('a', "s");
    for (const auto& id : watcher.listed_) {
        out.append("s", id.c_str());
    }
    out.close();
    return out.status();
}

void FakeWatcher::announce_forgotten() {
    std::vector<std::string> forgotten;
    {
        const std::scoped_lock lock{mutex_};
        // Swapping leaves listed_ empty and lets the signals go out without holding the lock.
        forgotten.swap(listed_);
    }
    for (const auto& id : forgotten) {
        sd_bus_emit_signal(bus_.get(), path, interface, "StatusNotifierItemUnregistered", "s",
                           id.c_str());
    }
}

void FakeWatcher::serve(const StopFlag& stop) {
    while (!stop.stop_requested()) {
        if (forgetting_.exchange(false)) {
            announce_forgotten();
        }
        // Every queued message is handled before waiting, and each wait lasts at most 20 ms, so a
        // stop or forget request is seen soon.
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        sd_bus_wait(bus_.get(), 20'000);
    }
}

}  // namespace pellamy::testing
