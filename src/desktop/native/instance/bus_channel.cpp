// The second claim: a well-known name on the session bus, derived from the
// home, with one method by which a later start hands over. The name goes with
// the connection, so a crashed tray leaves nothing behind. The connection is
// the claim's own, driven by its own deadlines: a bus that does not answer in
// time keeps the request for later, and a holder that does not answer ends
// the start.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "desktop/native/instance/channel.hpp"
#include "desktop/native/toolkit/dbus/bus.hpp"

namespace pellamy::desktop::native::instance {
namespace {

namespace dbus = toolkit::dbus;

constexpr const char* object_path = "/app/pellamy/Tray";
constexpr const char* interface_name = "app.pellamy.Tray";
constexpr const char* ending_error = "app.pellamy.Tray.Error.Ending";
// The bus itself must grant or refuse the name within this.
constexpr std::chrono::seconds bus_bound{1};

// RequestName's flag and answers, from the bus's own interface.
constexpr std::uint32_t do_not_queue = 4;
constexpr std::uint32_t primary_owner = 1;
constexpr std::uint32_t already_owner = 4;

// Closed without flushing: a flush first waits, without a bound, for a bus
// that never finished the connection's set-up.
struct CloseWithoutFlush {
    void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
using Connection = std::unique_ptr<sd_bus, CloseWithoutFlush>;

// How a call ended without a reply: the connection failed, or time ran out.
enum class NoReply { Lost, Late };

// The reply to one asynchronous call, once it has come.
struct Reply {
    static int take(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
        static_cast<Reply*>(userdata)->message.reset(sd_bus_message_ref(message));
        return 0;
    }
    dbus::BusMessage message;
};

std::optional<Clock::time_point> bus_deadline(sd_bus* bus) {
    std::uint64_t usec = 0;
    if (sd_bus_get_timeout(bus, &usec) < 0 || usec == UINT64_MAX) {
        return std::nullopt;
    }
    // sd-bus counts on the monotonic clock, as steady_clock does here.
    return Clock::time_point{std::chrono::microseconds{usec}};
}

class BusChannel final : public Channel {
public:
    explicit BusChannel(Connection bus) : bus_(std::move(bus)) {}

    Wait wait() override {
        const int events = sd_bus_get_events(bus_.get());
        return Wait{sd_bus_get_fd(bus_.get()), static_cast<short>(events < 0 ? 0 : events),
                    bus_deadline(bus_.get())};
    }

    bool answer(const OpenDashboard& open) override {
        open_ = &open;
        int processed = 0;
        while ((processed = sd_bus_process(bus_.get(), nullptr)) > 0) {
        }
        open_ = nullptr;
        return processed >= 0;
    }

    bool export_object() {
        static constexpr sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Activate", "b", "", &BusChannel::on_activate,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        sd_bus_slot* slot = nullptr;
        const int added =
            sd_bus_add_object_vtable(bus_.get(), &slot, object_path, interface_name, vtable, this);
        object_.reset(slot);
        return added >= 0;
    }

    // Sends a call and drives the connection until its reply or the deadline.
    // A call still unanswered then stays sent; its late reply is dropped.
    template <typename... Args>
    std::expected<Reply, NoReply> call(const char* destination, const char* path,
                                       const char* interface, const char* member,
                                       Clock::time_point deadline, const char* types,
                                       Args... args) {
        Reply reply;
        sd_bus_slot* raw = nullptr;
        if (sd_bus_call_method_async(bus_.get(), &raw, destination, path, interface, member,
                                     &Reply::take, &reply, types, args...) < 0) {
            return std::unexpected{NoReply::Lost};
        }
        // Released before `reply` goes, so a late reply finds no callback.
        const dbus::BusSlot slot{raw};
        for (;;) {
            const int processed = sd_bus_process(bus_.get(), nullptr);
            if (processed < 0) {
                return std::unexpected{NoReply::Lost};
            }
            if (reply.message) {
                return reply;
            }
            if (processed > 0) {
                continue;
            }
            if (Clock::now() >= deadline) {
                return std::unexpected{NoReply::Late};
            }
            const Wait next = wait();
            pollfd ready{next.fd, next.events, 0};
            ::poll(&ready, 1, poll_timeout(std::min(deadline, next.deadline.value_or(deadline))));
        }
    }

private:
    static int on_activate(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
        const auto* self = static_cast<BusChannel*>(userdata);
        int open_dashboard = 0;
        if (const int read = sd_bus_message_read(message, "b", &open_dashboard); read < 0) {
            return read;
        }
        if (open_dashboard != 0 && (self->open_ == nullptr || !(*self->open_)())) {
            return sd_bus_reply_method_errorf(message, ending_error, "The tray is quitting");
        }
        return sd_bus_reply_method_return(message, "");
    }

    Connection bus_;
    dbus::BusSlot object_;
    const OpenDashboard* open_ = nullptr;
};

Attempt with_kind(Attempt::Kind kind) {
    return Attempt{kind, nullptr};
}

// Asks the name's owner to take the request.
std::expected<Attempt, core::Failure> hand_over(BusChannel& channel, const std::string& name,
                                                Request request, Clock::time_point deadline) {
    const auto reply = channel.call(name.c_str(), object_path, interface_name, "Activate", deadline,
                                    "b", static_cast<int>(request == Request::Open));
    if (!reply) {
        return std::unexpected{unanswered()};
    }
    const sd_bus_error* error = sd_bus_message_get_error(reply->message.get());
    if (error == nullptr) {
        return with_kind(Attempt::Kind::HandedOver);
    }
    // Quitting, or gone since the name was asked for, with or without a reply:
    // the name is about to be free.
    const std::string_view failed{error->name};
    if (failed == ending_error || failed == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        failed == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        failed == "org.freedesktop.DBus.Error.NoReply") {
        return with_kind(Attempt::Kind::Again);
    }
    // Something that is not a tray holds the name.
    return with_kind(Attempt::Kind::Unavailable);
}

}  // namespace

std::expected<Attempt, core::Failure> attempt_bus(const std::string& key, Request request,
                                                  Clock::time_point deadline) {
    auto opened = dbus::open_session_bus();
    if (!opened) {
        return with_kind(Attempt::Kind::Unavailable);
    }
    auto channel = std::make_unique<BusChannel>(Connection{opened->release()});
    if (!channel->export_object()) {
        return with_kind(Attempt::Kind::Unavailable);
    }
    const std::string name = std::string{interface_name} + "." + key;
    const auto granted = channel->call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        std::min(deadline, Clock::now() + bus_bound), "su", name.c_str(), do_not_queue);
    if (!granted && granted.error() == NoReply::Late) {
        // The request stays sent: the name is this tray's once the bus gets to it.
        return Attempt{Attempt::Kind::Stalled, std::move(channel)};
    }
    std::uint32_t answer = 0;
    if (!granted || sd_bus_message_is_method_error(granted->message.get(), nullptr) != 0 ||
        sd_bus_message_read(granted->message.get(), "u", &answer) < 0) {
        return with_kind(Attempt::Kind::Unavailable);
    }
    if (answer == primary_owner || answer == already_owner) {
        return Attempt{Attempt::Kind::Held, std::move(channel)};
    }
    return hand_over(*channel, name, request, deadline);
}

}  // namespace pellamy::desktop::native::instance
