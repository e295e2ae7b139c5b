#include "desktop/native/toolkit/dbus/bus.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

using Clock = std::chrono::steady_clock;

// Blocking calls go to the bus daemon on this machine; past this it is as
// good as absent.
constexpr std::chrono::microseconds call_timeout = std::chrono::seconds{2};
// How long closing waits for queued messages to be written.
constexpr auto flush_limit = std::chrono::milliseconds{250};

// Where sd_bus_open_user() would look: the variable, else the runtime directory.
std::string session_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr) {
        return address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        return std::string{"unix:path="} + runtime + "/bus";
    }
    return {};
}

}  // namespace

void BusCloser::operator()(sd_bus* bus) const noexcept {
    // Before the connection is up nothing queued has been accepted by the bus.
    const auto deadline = Clock::now() + flush_limit;
    std::uint64_t queued = 0;
    while (sd_bus_is_ready(bus) > 0 && sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued > 0 &&
           sd_bus_process(bus, nullptr) >= 0) {
        const auto left =
            std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0 || sd_bus_wait(bus, static_cast<std::uint64_t>(left)) < 0) {
            break;
        }
    }
    sd_bus_close_unref(bus);
}

core::Failure bus_error(std::string message, int negative_errno) {
    return core::Failure::from_code(std::move(message),
                                    std::error_code{-negative_errno, std::system_category()});
}

std::expected<Bus, core::Failure> open_session_bus() {
    const auto address = session_address();
    if (address.empty()) {
        return std::unexpected{bus_error("Could not connect to the session bus", -ENOMEDIUM)};
    }
    return open_bus(address);
}

std::expected<Bus, core::Failure> open_bus(std::string_view address) {
    sd_bus* raw = nullptr;
    int opened = sd_bus_new(&raw);
    Bus bus{raw};
    if (opened >= 0) {
        opened = sd_bus_set_address(raw, std::string{address}.c_str());
    }
    if (opened >= 0) {
        // A bare address is a peer connection unless told it is a bus.
        opened = sd_bus_set_bus_client(raw, 1);
    }
    if (opened >= 0) {
        // Connects without waiting; Hello is queued for the bus to answer.
        opened = sd_bus_start(raw);
    }
    if (opened < 0) {
        return std::unexpected{bus_error("Could not connect to the session bus", opened)};
    }
    // Set after the start, so that Hello keeps sd-bus's longer limit.
    sd_bus_set_method_call_timeout(raw, static_cast<std::uint64_t>(call_timeout.count()));
    return bus;
}

}  // namespace pellamy::desktop::native::toolkit::dbus
