#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/dbus/bus.hpp"
#include "desktop/native/toolkit/icon.hpp"
#include "desktop/native/toolkit/panel_pixmaps.hpp"

namespace pellamy::desktop::native::toolkit::dbus {

// The icon exported as org.kde.StatusNotifierItem at /StatusNotifierItem. It
// is first a menu (ItemIsMenu, Menu at /MenuBar): hosts that honour that show
// the menu on a left click. Hosts that call Activate instead get the icon's
// primary entry, as if clicked in the menu; SecondaryActivate and Scroll do
// nothing. The accessible description of the icon is its tooltip.
class StatusNotifierItem {
public:
    static constexpr const char* path = "/StatusNotifierItem";

    // The model stays at its address while the item is exported.
    static std::expected<std::unique_ptr<StatusNotifierItem>, core::Failure> export_item(
        sd_bus* bus, const TrayIconModel& model);

    StatusNotifierItem(sd_bus* bus, const TrayIconModel& model);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Each announces a change, on which hosts read the properties again, and
    // nothing when the value is the one shown.
    void set_tooltip(std::string tooltip);
    void set_image(const Icon& icon);

private:
    static int activate(sd_bus_message* call, void* self, sd_bus_error* error);
    static int ignore(sd_bus_message* call, void* self, sd_bus_error* error);
    static int get_pixmap(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply, void* self,
                          sd_bus_error* error);
    static int get_tooltip(sd_bus* bus, const char* path, const char* interface,
                           const char* property, sd_bus_message* reply, void* self,
                           sd_bus_error* error);

    static int get_accessible_description(sd_bus* bus, const char* path, const char* interface,
                                          const char* property, sd_bus_message* reply, void* self,
                                          sd_bus_error* error);

    sd_bus* bus_;
    const TrayIconModel* model_;
    std::vector<Pixmap> pixmaps_;
    std::string tooltip_;
    BusSlot slot_;
};

}  // namespace pellamy::desktop::native::toolkit::dbus
