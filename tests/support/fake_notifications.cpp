/*
 * Serves org.freedesktop.Notifications on a connection owned by a thread that runs serve. The on_*
 * handlers run on that thread while it processes messages. They record calls in vectors guarded by
 * mutex_ and wake changed_, which notifies and closes wait on. Test threads never touch the
 * connection themselves. They post emission work through run_on_server, which blocks until serve
 * has run it. The destructor sets stopping_ and joins, and serve checks that flag at most one 20
 * ms wait later.
 */
#include "support/fake_notifications.hpp"

#include <cstring>
#include <stdexcept>

#include "support/served_object.hpp"

namespace pellamy::testing {

using desktop::native::toolkit::dbus::BusMessage;

namespace {

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

// Returns an empty list when the next argument is not an "as".
std::vector<std::string> read_strings(sd_bus_message* message) {
    std::vector<std::string> strings;
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) {
        return strings;
    }
    const char* text = nullptr;
    while (sd_bus_message_read(message, "s", &text) > 0) {
        strings.emplace_back(text);
    }
    sd_bus_message_exit_container(message);
    return strings;
}

// The string hint `name` of an a{sv}, empty when absent.
std::string read_hint(sd_bus_message* message, const char* name) {
    std::string found;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
        return found;
    }
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* value = nullptr;
        if (sd_bus_message_read(message, "s", &key) >= 0 && std::strcmp(key, name) == 0 &&
            sd_bus_message_read(message, "v", "s", &value) >= 0) {
            found = value;
        } else {
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return found;
}

}  // namespace

FakeNotifications::FakeNotifications(const std::string& address, bool silent) : silent_(silent) {
    // The vtable is static so it outlives the registration that refers to it.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", on_notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("CloseNotification", "u", "", on_close, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", on_capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_VTABLE_END};
    auto served = serve_object(address, path, interface, vtable, this, "notification server");
    bus_ = std::move(served.bus);
    object_ = std::move(served.object);
    // The thread starts last, so bus_ and object_ are already set when serve first reads them.
    thread_ = std::thread{[this] { serve(); }};
}

FakeNotifications::~FakeNotifications() {
    {
        const std::scoped_lock lock{mutex_};
        stopping_ = true;
    }
    thread_.join();
}

std::vector<NotifyCall> FakeNotifications::notifies(std::size_t count,
                                                    std::chrono::milliseconds limit) {
    std::unique_lock lock{mutex_};
    changed_.wait_for(lock, limit, [&] { return notifies_.size() >= count; });
    return notifies_;
}

std::vector<std::uint32_t> FakeNotifications::closes(std::size_t count,
                                                     std::chrono::milliseconds limit) {
    std::unique_lock lock{mutex_};
    changed_.wait_for(lock, limit, [&] { return closes_.size() >= count; });
    return closes_;
}

void FakeNotifications::invoke_action(std::uint32_t id, const std::string& key, bool resident) {
    run_on_server([this, id, key, resident] {
        sd_bus_emit_signal(bus_.get(), path, interface, "ActionInvoked", "us", id, key.c_str());
        if (!resident) {
            closed(id, 2);
        }
    });
}

void FakeNotifications::close_by_user(std::uint32_t id, std::uint32_t reason) {
    run_on_server([this, id, reason] { closed(id, reason); });
}

void FakeNotifications::closed(std::uint32_t id, std::uint32_t reason) {
    sd_bus_emit_signal(bus_.get(), path, interface, "NotificationClosed", "uu", id, reason);
}

int FakeNotifications::on_notify(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& server = *static_cast<FakeNotifications*>(self);
    NotifyCall notify;
    const char* app = nullptr;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    // Reads app name, replaces id, icon, summary and body. The actions array and hints follow, and
    // the trailing timeout is left unread.
    if (const int read =
            sd_bus_message_read(call, "susss", &app, &notify.replaces_id, &icon, &summary, &body);
        read < 0) {
        return read;
    }
    notify.app_name = app;
    notify.app_icon = icon;
    notify.summary = summary;
    notify.body = body;
    notify.actions = read_strings(call);
    notify.desktop_entry = read_hint(call, "desktop-entry");
    if (!server.silent_) {
        // A nonzero replaces_id is answered with the same number. Otherwise the counter goes up,
        // so the first notifications get 1, 2, and a later Notify replacing 1 gets 1 again.
        // last_id_ is only touched on the serving thread, so it needs no lock.
        notify.id = notify.replaces_id != 0 ? notify.replaces_id : ++server.last_id_;
    }
    {
        const std::scoped_lock lock{server.mutex_};
        server.notifies_.push_back(notify);
    }
    server.changed_.notify_all();
    if (server.silent_) {
        // Held, never answered, as by a server that hangs.
        server.unanswered_.emplace_back(sd_bus_message_ref(call));
        return 1;
    }
    return sd_bus_reply_method_return(call, "u", notify.id);
}

int FakeNotifications::on_close(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& server = *static_cast<FakeNotifications*>(self);
    std::uint32_t id = 0;
    if (const int read = sd_bus_message_read(call, "u", &id); read < 0) {
        return read;
    }
    {
        const std::scoped_lock lock{server.mutex_};
        server.closes_.push_back(id);
    }
    server.changed_.notify_all();
    // 3: closed by a call to CloseNotification.
    server.closed(id, 3);
    return sd_bus_reply_method_return(call, "");
}

int FakeNotifications::on_capabilities(sd_bus_message* call, void*, sd_bus_error*) {
    // The count 2 tells sd-bus how many strings follow for the "as".
    return sd_bus_reply_method_return(call, "as", 2, "actions", "body");
}

void FakeNotifications::run_on_server(std::function<void()> work) {
    std::unique_lock lock{mutex_};
    work_.push_back(std::move(work));
    // Tickets count posted jobs, and serve adds the size of each batch to work_done_ after running
    // it in order. If two jobs are pending and this one is ticket 3, a batch of three raises
    // work_done_ to 3, which releases this wait.
    const auto ticket = ++work_posted_;
    if (!changed_.wait_for(lock, std::chrono::seconds{10}, [&] { return work_done_ >= ticket; })) {
        throw std::runtime_error{"the notification server did not run its work within 10 s"};
    }
}

void FakeNotifications::serve() {
    while (true) {
        std::deque<std::function<void()>> work;
        {
            const std::scoped_lock lock{mutex_};
            if (stopping_) {
                return;
            }
            // The queue is swapped out under the lock and run outside it, so posting threads are
            // not blocked while signals go out.
            work.swap(work_);
        }
        for (const auto& step : work) {
            step();
        }
        if (!work.empty()) {
            {
                const std::scoped_lock lock{mutex_};
                work_done_ += work.size();
            }
            changed_.notify_all();
        }
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        // sd_bus_wait takes microseconds, so this sleeps at most 20 ms. That bounds how long a
        // posted job or a stop request waits.
        sd_bus_wait(bus_.get(), 20'000);
    }
}

}  // namespace pellamy::testing
