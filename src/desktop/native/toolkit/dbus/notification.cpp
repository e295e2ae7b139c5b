#include "desktop/native/toolkit/dbus/notification.hpp"

#include <chrono>
#include <cstring>

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* action_key = "action";
// A server that has not answered by then is taken as absent for that call.
constexpr std::chrono::microseconds call_limit = std::chrono::seconds{2};

// A call to the server that never starts one the bus could activate.
BusMessage server_call(sd_bus* bus, const char* method) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, server_name, server_path, server_name, method) <
        0) {
        return nullptr;
    }
    BusMessage call{raw};
    sd_bus_message_set_auto_start(call.get(), 0);
    return call;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
// expire_timeout), with the desktop entry as a hint so that the desktop can
// name the program and offer to mute it in its own settings.
BusMessage notify_call(sd_bus* bus, const NotificationText& text, std::uint32_t replaces) {
    auto call = server_call(bus, "Notify");
    if (!call) {
        return nullptr;
    }
    MessageWriter writer{call.get()};
    writer.append("susss", "Pellamy", replaces, "pellamy-tray", text.summary.c_str(),
                  text.body.c_str());
    if (text.action.empty()) {
        writer.append("as", 0);
    } else {
        writer.append("as", 2, action_key, text.action.c_str());
    }
    writer.open('a', "{sv}")
        .open('e', "sv")
        .append("s", "desktop-entry")
        .append("v", "s", "pellamy-tray")
        .close()
        .close()
        .append("i", -1);
    return writer.status() >= 0 ? std::move(call) : nullptr;
}

}  // namespace

void Notification::show(NotificationText text, bool replace, std::function<void()> on_action) {
    on_action_ = std::move(on_action);
    wanted_ = true;
    listen();
    if (call_) {
        queued_ = std::move(text);
        return;
    }
    send(text, (replace || showing_) && id_ ? *id_ : 0);
}

void Notification::withdraw() {
    wanted_ = false;
    queued_.reset();
    if (!call_ && showing_) {
        close();
    }
}

// Listened for before the first call, so no answer of the server goes unheard.
void Notification::listen() {
    if (signals_) {
        return;
    }
    static constexpr const char* rule =
        "type='signal',interface='org.freedesktop.Notifications',"
        "path='/org/freedesktop/Notifications'";
    sd_bus_slot* signals = nullptr;
    if (sd_bus_add_match_async(bus_, &signals, rule, on_signal, nullptr, this) >= 0) {
        signals_.reset(signals);
    }
}

void Notification::send(const NotificationText& text, std::uint32_t replaces) {
    const auto call = notify_call(bus_, text, replaces);
    sd_bus_slot* pending = nullptr;
    if (call && sd_bus_call_async(bus_, &pending, call.get(), on_reply, this,
                                  static_cast<std::uint64_t>(call_limit.count())) >= 0) {
        call_.reset(pending);
    }
}

// No answer is asked for: there is nothing to do about a refusal.
void Notification::close() {
    showing_ = false;
    if (const auto call = server_call(bus_, "CloseNotification");
        call && sd_bus_message_append(call.get(), "u", *id_) >= 0 &&
        sd_bus_message_set_expect_reply(call.get(), 0) >= 0) {
        sd_bus_send(bus_, call.get(), nullptr);
    }
}

int Notification::on_reply(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& notification = *static_cast<Notification*>(self);
    // sd-bus holds the slot until this returns.
    const BusSlot answered = std::move(notification.call_);
    std::uint32_t id = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "u", &id) >= 0) {
        const char* sender = sd_bus_message_get_sender(reply);
        notification.id_ = id;
        notification.server_ = sender != nullptr ? sender : "";
        notification.showing_ = true;
    }
    if (notification.queued_) {
        const auto text = std::move(*notification.queued_);
        notification.queued_.reset();
        notification.send(text, notification.id_.value_or(0));
    } else if (!notification.wanted_ && notification.showing_) {
        notification.close();
    }
    return 0;
}

int Notification::on_signal(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& notification = *static_cast<Notification*>(self);
    const char* sender = sd_bus_message_get_sender(signal);
    if (sender == nullptr || notification.server_ != sender || !notification.showing_) {
        return 0;
    }
    std::uint32_t id = 0;
    if (sd_bus_message_is_signal(signal, server_name, "ActionInvoked") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(signal, "us", &id, &key) >= 0 && notification.id_ == id &&
            std::strcmp(key, action_key) == 0 && notification.on_action_) {
            notification.on_action_();
        }
    } else if (sd_bus_message_is_signal(signal, server_name, "NotificationClosed") > 0 &&
               sd_bus_message_read(signal, "u", &id) >= 0 && notification.id_ == id) {
        notification.showing_ = false;
    }
    return 0;
}

}  // namespace pellamy::desktop::native::toolkit::dbus
