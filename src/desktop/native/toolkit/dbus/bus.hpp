#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/failure.hpp"

namespace pellamy::desktop::native::toolkit::dbus {

struct BusCloser {
    // Flushes first, so a name release queued last still reaches the bus, but
    // waits only a moment for a bus that does not read.
    void operator()(sd_bus* bus) const noexcept;
};
struct BusSlotUnref {
    void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};
struct BusMessageUnref {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};

using Bus = std::unique_ptr<sd_bus, BusCloser>;
using BusSlot = std::unique_ptr<sd_bus_slot, BusSlotUnref>;
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;

// An error reply or failure of one call, freed when it goes.
class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error_); }

    sd_bus_error* get() { return &error_; }

private:
    sd_bus_error error_{};
};

// Appends to a message and keeps the first failure, so a long reply is built
// without a check after every step.
class MessageWriter {
public:
    explicit MessageWriter(sd_bus_message* message) : message_(message) {}

    template <typename... Args>
    MessageWriter& append(const char* types, Args... args) {
        if (status_ >= 0) {
            status_ = sd_bus_message_append(message_, types, args...);
        }
        return *this;
    }
    MessageWriter& bytes(std::span<const std::uint8_t> data) {
        if (status_ >= 0) {
            status_ = sd_bus_message_append_array(message_, 'y', data.data(), data.size());
        }
        return *this;
    }
    MessageWriter& open(char type, const char* contents) {
        if (status_ >= 0) {
            status_ = sd_bus_message_open_container(message_, type, contents);
        }
        return *this;
    }
    MessageWriter& close() {
        if (status_ >= 0) {
            status_ = sd_bus_message_close_container(message_);
        }
        return *this;
    }

    // Negative errno of the first failure, or not negative.
    int status() const { return status_; }

private:
    sd_bus_message* message_;
    int status_ = 0;
};

// The message with sd-bus's negative errno value as its cause.
core::Failure bus_error(std::string message, int negative_errno);

// The user's session bus, from DBUS_SESSION_BUS_ADDRESS or the runtime
// directory. Only the connection is made here: authentication and Hello go on
// as the connection is served (sd_bus_process), and calls may be queued
// before they end. A blocking call made before then first waits for them,
// up to sd-bus's own limit of 90 s; once the connection is up, a blocking
// call waits at most 2 s for its answer.
std::expected<Bus, core::Failure> open_session_bus();

// A bus at an address such as "unix:path=/run/bus", opened the same way.
std::expected<Bus, core::Failure> open_bus(std::string_view address);

}  // namespace pellamy::desktop::native::toolkit::dbus
