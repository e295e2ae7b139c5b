#pragma once

#include <stdexcept>
#include <string>

#include "desktop/native/toolkit/dbus/bus.hpp"

namespace pellamy::testing {

// A stand-in service's own connection to the private bus, its object at
// `path` and the well-known name `name`; both go with the connection.
struct ServedObject {
    desktop::native::toolkit::dbus::Bus bus;
    desktop::native::toolkit::dbus::BusSlot object;
};

// Throws, naming `what`, when the bus refuses the connection, object or name.
inline ServedObject serve_object(const std::string& address, const char* path, const char* name,
                                 const sd_bus_vtable* vtable, void* userdata, const char* what) {
    auto bus = desktop::native::toolkit::dbus::open_bus(address);
    if (!bus) {
        throw std::runtime_error{bus.error().message};
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus->get(), &slot, path, name, vtable, userdata) < 0 ||
        sd_bus_request_name(bus->get(), name, 0) < 0) {
        throw std::runtime_error{std::string{"could not start the "} + what};
    }
    return {std::move(*bus), desktop::native::toolkit::dbus::BusSlot{slot}};
}

}  // namespace pellamy::testing
