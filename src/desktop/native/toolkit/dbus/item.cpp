/*
 * Exports a tray icon on the bus as a StatusNotifierItem whose property getters read state kept in
 * the item: pixmaps made from the model's icon and a copy of its tooltip. export_item registers
 * one static vtable with the item itself as user data, so every callback finds its instance
 * through `self`. The owned slot keeps the object on the bus only while the item lives.
 * set_tooltip and set_image change that state first and then emit the signals on which hosts read
 * again, while Activate reaches back into the model for its primary entry.
 */
#include "desktop/native/toolkit/dbus/item.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "desktop/native/toolkit/dbus/menu.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/panel_pixmaps.hpp"

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

constexpr const char* interface = "org.kde.StatusNotifierItem";

// The fixed text properties; the names of themed icons stay empty.
constexpr std::array<std::pair<std::string_view, const char*>, 9> texts{{
    {"Category", "ApplicationStatus"},
    {"Id", "pellamy"},
    {"Title", "Pellamy"},
    {"Status", "Active"},
    {"IconName", ""},
    {"OverlayIconName", ""},
    {"AttentionIconName", ""},
    {"AttentionMovieName", ""},
    {"IconThemePath", ""},
}};

// Serves every plain string property from the table by name; a name missing from the table reads
// as an empty string, not an error.
int get_text(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
             sd_bus_error*) {
    const auto* found = std::ranges::find(texts, std::string_view{property},
                                          &std::pair<std::string_view, const char*>::first);
    return sd_bus_message_append(reply, "s", found == texts.end() ? "" : found->second);
}

int get_no_pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    // The count of zero appends an array with no elements, so hosts find no overlay or attention
    // image.
    return sd_bus_message_append(reply, "a(iiay)", 0);
}

int get_window_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

int get_item_is_menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int get_menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
    // Tells a host where the exported menu lives, so it knows where to send its menu calls.
    return sd_bus_message_append(reply, "o", DbusMenu::path);
}

// a(iiay): width, height and pixels of each size.
void write_pixmaps(MessageWriter& out, const std::vector<Pixmap>& pixmaps) {
    out.open('a', "(iiay)");
    // Each pixmap is square: its side is written as both width and height, and its ARGB bytes go
    // in as one byte array. A failed step stops later writes and shows in the writer's status.
    for (const auto& [side, argb] : pixmaps) {
        const auto length = static_cast<std::int32_t>(side);
        out.open('r', "iiay").append("ii", length, length).bytes(argb).close();
    }
    out.close();
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(sd_bus* bus, const TrayIconModel& model)
    : bus_(bus), model_(&model), pixmaps_(panel_pixmaps(model.icon)), tooltip_(model.tooltip) {}

std::expected<std::unique_ptr<StatusNotifierItem>, core::Failure> StatusNotifierItem::export_item(
    sd_bus* bus, const TrayIconModel& model) {
    // IconPixmap and ToolTip lack the const flag because they change; IconAccessibleDesc alone is
    // marked to emit PropertiesChanged, which set_tooltip relies on.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("WindowId", "i", get_window_id, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_pixmap, 0, 0),
        SD_BUS_PROPERTY("OverlayIconName", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", get_no_pixmap, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionIconName", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", get_no_pixmap, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionMovieName", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconAccessibleDesc", "s", get_accessible_description, 0,
                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_tooltip, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", get_item_is_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Menu", "o", get_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("Activate", "ii", "", activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
        SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END};

    auto item = std::make_unique<StatusNotifierItem>(bus, model);
    sd_bus_slot* slot = nullptr;
    // The item's address is the user data of every callback, so it must stay put; it lives behind
    // the unique_ptr, which also frees it if registration fails.
    if (const int added = sd_bus_add_object_vtable(bus, &slot, path, interface, vtable, item.get());
        added < 0) {
        return std::unexpected{bus_error("Could not show the tray icon", added)};
    }
    // slot_ is the last member, so it is destroyed first and the object leaves the bus before the
    // tooltip and pixmaps its getters read are freed.
    item->slot_.reset(slot);
    return item;
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
    // Text equal to the shown tooltip sends nothing, so repeated updates cause no signals.
    if (tooltip == tooltip_) {
        return;
    }
    tooltip_ = std::move(tooltip);
    sd_bus_emit_signal(bus_, path, interface, "NewToolTip", "");
    // Not NewIcon: the image is the same, and hosts read every icon property again on it.
    sd_bus_emit_properties_changed(bus_, path, interface, "IconAccessibleDesc", nullptr);
}

void StatusNotifierItem::set_image(const Icon& icon) {
    // The comparison is on the converted pixmaps, so a new icon that yields the same pixels emits
    // no NewIcon.
    auto pixmaps = panel_pixmaps(icon);
    if (pixmaps == pixmaps_) {
        return;
    }
    pixmaps_ = std::move(pixmaps);
    sd_bus_emit_signal(bus_, path, interface, "NewIcon", "");
}

// As a click on the primary entry: only an enabled one acts.
int StatusNotifierItem::activate(sd_bus_message* call, void* self, sd_bus_error*) {
    const TrayIconModel& model = *static_cast<StatusNotifierItem*>(self)->model_;
    const auto& entries = model.menu->entries;
    // The call's coordinates are never read. An empty primary_entry matches no entry, so the call
    // then only replies.
    const auto primary = std::ranges::find_if(entries, [&model](const auto& entry) {
        return !model.actions.primary_entry.empty() && entry->id == model.actions.primary_entry;
    });
    if (primary != entries.end() && (*primary)->enabled) {
        emit_menu_event(MenuEvent{(*primary)->id});
    }
    // Success is answered whether or not an entry acted, so a missing or disabled primary entry is
    // no error to the host.
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierItem::ignore(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierItem::get_accessible_description(sd_bus*, const char*, const char*, const char*,
                                                   sd_bus_message* reply, void* self,
                                                   sd_bus_error*) {
    return sd_bus_message_append(reply, "s",
                                 static_cast<StatusNotifierItem*>(self)->tooltip_.c_str());
}

int StatusNotifierItem::get_pixmap(sd_bus*, const char*, const char*, const char*,
                                   sd_bus_message* reply, void* self, sd_bus_error*) {
    // A negative errno from any append becomes the return value, failing the read instead of
    // sending a half-built array.
    MessageWriter out{reply};
    write_pixmaps(out, static_cast<StatusNotifierItem*>(self)->pixmaps_);
    return out.status();
}

// (icon name, icon pixmaps, title, description): the title carries the text.
int StatusNotifierItem::get_tooltip(sd_bus*, const char*, const char*, const char*,
                                    sd_bus_message* reply, void* self, sd_bus_error*) {
    MessageWriter out{reply};
    // One append inside the struct writes an empty icon name, a zero-count pixmap array, the
    // tooltip and an empty description.
    out.open('r', "sa(iiay)ss")
        .append("sa(iiay)ss", "", 0, static_cast<StatusNotifierItem*>(self)->tooltip_.c_str(), "")
        .close();
    return out.status();
}

}  // namespace pellamy::desktop::native::toolkit::dbus
