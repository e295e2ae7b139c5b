#include "desktop/native/toolkit/host/notice.hpp"

#include <cstring>

namespace pellamy::desktop::native::toolkit::host {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* action_key = "open";

// The message for Notify(app_name, replaces_id, app_icon, summary, body,
// actions, hints, expire_timeout): the text as its summary, the action as its
// one button, and the desktop entry so the server can name the program.
dbus::BusMessage notify_call(sd_bus* bus, const std::string& text, const std::string& action) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, server_name, server_path, server_name, "Notify") <
        0) {
        return nullptr;
    }
    dbus::BusMessage call{raw};
    // Only a server that runs already: none is started for us.
    sd_bus_message_set_auto_start(call.get(), 0);
    dbus::MessageWriter writer{call.get()};
    writer.append("susss", "Pellamy", 0U, "pellamy-tray", text.c_str(), "")
        .append("as", 2, action_key, action.c_str())
        .open('a', "{sv}")
        .open('e', "sv")
        .append("s", "desktop-entry")
        .append("v", "s", "pellamy-tray")
        .close()
        .close()
        .append("i", -1);
    return writer.status() >= 0 ? std::move(call) : nullptr;
}

}  // namespace

void Notice::send(const std::string& text, const std::string& action,
                  std::function<void()> on_action) {
    if (sent_) {
        return;
    }
    sent_ = true;
    on_action_ = std::move(on_action);
    // Listened for before the call, so no answer of the server goes unheard.
    static constexpr const char* rule =
        "type='signal',interface='org.freedesktop.Notifications',"
        "path='/org/freedesktop/Notifications'";
    sd_bus_slot* signals = nullptr;
    if (sd_bus_add_match_async(bus_, &signals, rule, on_signal, nullptr, this) < 0) {
        return;
    }
    signals_.reset(signals);
    const auto call = notify_call(bus_, text, action);
    sd_bus_slot* pending = nullptr;
    if (call && sd_bus_call_async(bus_, &pending, call.get(), on_reply, this, 0) >= 0) {
        call_.reset(pending);
    }
}

int Notice::on_reply(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& notice = *static_cast<Notice*>(self);
    std::uint32_t id = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "u", &id) >= 0) {
        notice.id_ = id;
        const char* sender = sd_bus_message_get_sender(reply);
        notice.server_ = sender != nullptr ? sender : "";
    }
    return 0;
}

int Notice::on_signal(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& notice = *static_cast<Notice*>(self);
    std::uint32_t id = 0;
    const char* key = nullptr;
    const char* sender = sd_bus_message_get_sender(signal);
    if (sender != nullptr && sd_bus_message_is_signal(signal, server_name, "ActionInvoked") > 0 &&
        sd_bus_message_read(signal, "us", &id, &key) >= 0 && notice.id_ == id &&
        notice.server_ == sender && std::strcmp(key, action_key) == 0 && notice.on_action_) {
        notice.on_action_();
    }
    return 0;
}

}  // namespace pellamy::desktop::native::toolkit::host
