/*
 * Acts as a test-side tray host over sd-bus, reading a status-notifier item's properties and its
 * dbusmenu layout and calling their methods. Each reading method builds or fetches one reply,
 * wraps it in a BusMessage, and walks its containers in the order of the D-Bus signature. The
 * constructor's match routes every incoming signal to record_signal, which appends to signals_.
 * Nothing is dispatched until signals_from pings the service and drains the connection. Failed
 * steps throw through check, except send_event and item_action, which report failure as false.
 */
#include "support/bus_client.hpp"

#include <stdexcept>
#include <string_view>

namespace pellamy::testing {
namespace {

using desktop::native::toolkit::dbus::BusError;
using desktop::native::toolkit::dbus::BusMessage;

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* menu_object = "/MenuBar";

// sd-bus reports failure as a negative errno, so only negative statuses throw. The message carries
// just the step name `what`; the text in any BusError is not included.
void check(int status, const char* what) {
    if (status < 0) {
        throw std::runtime_error{std::string{"bus client: "} + what};
    }
}

// sd_bus_get_property leaves the reply positioned inside the variant, so callers read `type`
// directly without entering a 'v' container.
BusMessage property(sd_bus* bus, const std::string& service, const char* path,
                    const char* interface, const char* name, const char* type) {
    BusError error;
    sd_bus_message* reply = nullptr;
    check(
        sd_bus_get_property(bus, service.c_str(), path, interface, name, error.get(), &reply, type),
        name);
    return BusMessage{reply};
}

// Reads an a{sv} into a map, decoding only strings and booleans. Any other value is skipped and
// stored as its signature in angle brackets, so an int32 becomes "<i>". A repeated name keeps its
// last value.
std::map<std::string, MenuValue> read_properties(sd_bus_message* m) {
    std::map<std::string, MenuValue> properties;
    check(sd_bus_message_enter_container(m, 'a', "{sv}"), "a{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        char type = 0;
        const char* contents = nullptr;
        check(sd_bus_message_read(m, "s", &name), "name");
        check(sd_bus_message_peek_type(m, &type, &contents), "peek");
        // `contents` from the peek is the variant's inner signature, such as "s" or "b", and
        // selects the branch below.
        check(sd_bus_message_enter_container(m, 'v', contents), "v");
        if (contents[0] == 's') {
            const char* text = nullptr;
            check(sd_bus_message_read(m, "s", &text), "s");
            properties[name] = std::string{text};
        } else if (contents[0] == 'b') {
            int flag = 0;
            check(sd_bus_message_read(m, "b", &flag), "b");
            properties[name] = flag != 0;
        } else {
            check(sd_bus_message_skip(m, contents), "skip");
            properties[name] = std::string{"<"} + contents + ">";
        }
        // Two exits are needed: the first leaves the variant, the second leaves the dict entry.
        check(sd_bus_message_exit_container(m), "exit v");
        check(sd_bus_message_exit_container(m), "exit e");
    }
    check(sd_bus_message_exit_container(m), "exit a");
    return properties;
}

// (ia{sv}av), with the children's nodes appended to `children`.
MenuNode read_node(sd_bus_message* m, std::vector<MenuNode>* children) {
    MenuNode node;
    // Each child is itself a variant holding the same (ia{sv}av) shape, so the function recurses.
    // Only the top call collects children. Deeper levels pass nullptr, so grandchildren are parsed
    // to move the cursor on and are then dropped.
    check(sd_bus_message_enter_container(m, 'r', "ia{sv}av"), "node");
    check(sd_bus_message_read(m, "i", &node.id), "id");
    node.properties = read_properties(m);
    check(sd_bus_message_enter_container(m, 'a', "v"), "children");
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        auto child = read_node(m, nullptr);
        if (children != nullptr) {
            children->push_back(std::move(child));
        }
        check(sd_bus_message_exit_container(m), "exit child");
    }
    check(sd_bus_message_exit_container(m), "exit children");
    check(sd_bus_message_exit_container(m), "exit node");
    return node;
}

// The property names a dbusmenu call asks for, as "as".
void append_names(sd_bus_message* call, const std::vector<std::string>& names) {
    check(sd_bus_message_open_container(call, 'a', "s"), "open");
    for (const auto& name : names) {
        check(sd_bus_message_append(call, "s", name.c_str()), "name");
    }
    check(sd_bus_message_close_container(call), "close");
}

// GetLayout takes a parent id, a recursion depth and an array of property names. Here 0 names the
// root and -1 asks for every depth. An empty `names` list is sent as an empty "as".
BusMessage call_get_layout(sd_bus* bus, const std::string& service,
                           const std::vector<std::string>& names) {
    sd_bus_message* raw = nullptr;
    check(sd_bus_message_new_method_call(bus, &raw, service.c_str(), menu_object, menu_interface,
                                         "GetLayout"),
          "new call");
    // Wrapping `raw` right away means the call message is released even when a later check throws.
    const BusMessage call{raw};
    check(sd_bus_message_append(call.get(), "ii", 0, -1), "append");
    append_names(call.get(), names);
    BusError error;
    sd_bus_message* reply = nullptr;
    check(sd_bus_call(bus, call.get(), 0, error.get(), &reply), "GetLayout");
    return BusMessage{reply};
}

// The bus daemon's answer to `member` about a name.
BusMessage ask_about_name(sd_bus* bus, const char* member, const std::string& name) {
    BusError error;
    sd_bus_message* reply = nullptr;
    check(
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", member, error.get(), &reply, "s", name.c_str()),
        member);
    return BusMessage{reply};
}

}  // namespace

// A node counts as a separator only when its "type" holds the string "separator". Every other node
// must carry a string "label", or at/get throws. A missing "enabled" counts as enabled; when
// present it must be a bool. For example, {label: "Quit", enabled: false} becomes "Quit
// (disabled)".
std::vector<std::string> menu_lines(const std::vector<MenuNode>& nodes) {
    std::vector<std::string> lines;
    for (const auto& node : nodes) {
        const auto& p = node.properties;
        if (p.contains("type") && p.at("type") == MenuValue{"separator"}) {
            lines.emplace_back("---");
            continue;
        }
        const auto label = std::get<std::string>(p.at("label"));
        const bool enabled = !p.contains("enabled") || std::get<bool>(p.at("enabled"));
        lines.push_back(enabled ? label : label + " (disabled)");
    }
    return lines;
}

// open_bus returns either a bus or an error, and its message is rethrown. The match
// "type='signal'" catches every signal on the connection, and its userdata is `this`. The object
// must therefore stay at this address while match_ holds the slot.
BusClient::BusClient(const std::string& address) {
    auto bus = desktop::native::toolkit::dbus::open_bus(address);
    if (!bus) {
        throw std::runtime_error{bus.error().message};
    }
    bus_ = std::move(*bus);
    sd_bus_slot* slot = nullptr;
    check(sd_bus_add_match(
              bus_.get(), &slot, "type='signal'",
              [](sd_bus_message* m, void* self, sd_bus_error*) {
                  static_cast<BusClient*>(self)->record_signal(m);
                  return 0;
              },
              this),
          "match");
    match_.reset(slot);
}

// Item and menu signals are recorded by member name alone. The only Properties signal kept is
// PropertiesChanged whose first argument is the item interface. That one becomes the member name
// followed by each changed name and then each invalidated name, e.g. "PropertiesChanged Title
// Status".
void BusClient::record_signal(sd_bus_message* m) {
    const std::string interface = sd_bus_message_get_interface(m);
    if (interface == item_interface || interface == menu_interface) {
        signals_.emplace_back(sd_bus_message_get_member(m));
        return;
    }
    const char* changed_interface = nullptr;
    if (interface != "org.freedesktop.DBus.Properties" ||
        sd_bus_message_read(m, "s", &changed_interface) < 0 ||
        std::string_view{changed_interface} != item_interface) {
        return;
    }
    std::string line = sd_bus_message_get_member(m);
    check(sd_bus_message_enter_container(m, 'a', "{sv}"), "a{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        check(sd_bus_message_read(m, "s", &name), "name");
        // Only property names are recorded, so each value is skipped without being decoded.
        check(sd_bus_message_skip(m, "v"), "value");
        check(sd_bus_message_exit_container(m), "exit e");
        line += std::string{" "} + name;
    }
    check(sd_bus_message_exit_container(m), "exit a");
    const char* invalidated = nullptr;
    check(sd_bus_message_enter_container(m, 'a', "s"), "as");
    while (sd_bus_message_read(m, "s", &invalidated) > 0) {
        line += std::string{" "} + invalidated;
    }
    signals_.push_back(std::move(line));
}

// sd_bus_get_property_string hands back a malloc'd copy, so it is copied into `result` and then
// freed.
std::string BusClient::text_property(const std::string& service, const char* path,
                                     const char* interface, const char* name) {
    BusError error;
    char* text = nullptr;
    check(sd_bus_get_property_string(bus_.get(), service.c_str(), path, interface, name,
                                     error.get(), &text),
          name);
    std::string result = text;
    ::free(text);
    return result;
}

bool BusClient::item_is_menu(const std::string& service) {
    int flag = 0;
    BusError error;
    check(sd_bus_get_property_trivial(bus_.get(), service.c_str(), item_path, item_interface,
                                      "ItemIsMenu", error.get(), 'b', &flag),
          "ItemIsMenu");
    return flag != 0;
}

std::string BusClient::menu_path(const std::string& service) {
    const auto reply = property(bus_.get(), service, item_path, item_interface, "Menu", "o");
    const char* path = nullptr;
    check(sd_bus_message_read(reply.get(), "o", &path), "Menu");
    return path;
}

// The reply is an array of (width, height, bytes) records. read_array returns a pointer into the
// reply, so the bytes are copied into argb before the reply is released.
std::vector<Pixmap> BusClient::icon_pixmaps(const std::string& service) {
    const auto reply =
        property(bus_.get(), service, item_path, item_interface, "IconPixmap", "a(iiay)");
    std::vector<Pixmap> pixmaps;
    check(sd_bus_message_enter_container(reply.get(), 'a', "(iiay)"), "a(iiay)");
    while (sd_bus_message_enter_container(reply.get(), 'r', "iiay") > 0) {
        Pixmap pixmap;
        const void* data = nullptr;
        std::size_t size = 0;
        check(sd_bus_message_read(reply.get(), "ii", &pixmap.width, &pixmap.height), "size");
        check(sd_bus_message_read_array(reply.get(), 'y', &data, &size), "bytes");
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pixmap.argb.assign(bytes, bytes + size);
        pixmaps.push_back(std::move(pixmap));
        check(sd_bus_message_exit_container(reply.get()), "exit");
    }
    return pixmaps;
}

// ToolTip is (icon name, pixmaps, title, description). The icon name and pixmaps are stepped over,
// and only the title is returned.
std::string BusClient::tooltip_title(const std::string& service) {
    const auto reply =
        property(bus_.get(), service, item_path, item_interface, "ToolTip", "(sa(iiay)ss)");
    const char* icon_name = nullptr;
    const char* title = nullptr;
    const char* description = nullptr;
    check(sd_bus_message_enter_container(reply.get(), 'r', "sa(iiay)ss"), "ToolTip");
    check(sd_bus_message_read(reply.get(), "s", &icon_name), "icon name");
    check(sd_bus_message_skip(reply.get(), "a(iiay)"), "pixmaps");
    check(sd_bus_message_read(reply.get(), "ss", &title, &description), "title");
    return title;
}

// A GetLayout reply holds a revision number and then the root node. The revision is read only to
// reach the node, and the root's own properties are dropped.
std::vector<MenuNode> BusClient::layout(const std::string& service,
                                        const std::vector<std::string>& names) {
    const auto reply = call_get_layout(bus_.get(), service, names);
    std::uint32_t revision = 0;
    check(sd_bus_message_read(reply.get(), "u", &revision), "revision");
    std::vector<MenuNode> children;
    read_node(reply.get(), &children);
    return children;
}

// Sends the same call with no property names, and reads only the leading revision.
std::uint32_t BusClient::layout_revision(const std::string& service) {
    const auto reply = call_get_layout(bus_.get(), service, {});
    std::uint32_t revision = 0;
    check(sd_bus_message_read(reply.get(), "u", &revision), "revision");
    return revision;
}

std::vector<MenuNode> BusClient::group_properties(const std::string& service,
                                                  const std::vector<std::int32_t>& ids,
                                                  const std::vector<std::string>& names) {
    sd_bus_message* raw = nullptr;
    check(sd_bus_message_new_method_call(bus_.get(), &raw, service.c_str(), menu_object,
                                         menu_interface, "GetGroupProperties"),
          "new call");
    const BusMessage call{raw};
    // The byte length passed is the element count times four, so an empty `ids` sends an empty
    // array.
    check(sd_bus_message_append_array(call.get(), 'i', ids.data(), ids.size() * sizeof(ids[0])),
          "ids");
    append_names(call.get(), names);
    BusError error;
    sd_bus_message* reply_raw = nullptr;
    check(sd_bus_call(bus_.get(), call.get(), 0, error.get(), &reply_raw), "GetGroupProperties");
    const BusMessage reply{reply_raw};
    std::vector<MenuNode> nodes;
    // The reply holds one (id, properties) record per item answered, without any children.
    check(sd_bus_message_enter_container(reply.get(), 'a', "(ia{sv})"), "a");
    while (sd_bus_message_enter_container(reply.get(), 'r', "ia{sv}") > 0) {
        MenuNode node;
        check(sd_bus_message_read(reply.get(), "i", &node.id), "id");
        node.properties = read_properties(reply.get());
        nodes.push_back(std::move(node));
        check(sd_bus_message_exit_container(reply.get()), "exit");
    }
    return nodes;
}

// Event takes the item id, the event name, a variant data value (an empty string here) and a
// timestamp of 0. An error reply yields false rather than throwing.
bool BusClient::send_event(const std::string& service, std::int32_t id, const char* event_id) {
    BusError error;
    return sd_bus_call_method(bus_.get(), service.c_str(), menu_object, menu_interface, "Event",
                              error.get(), nullptr, "isvu", id, event_id, "s", "", 0U) >= 0;
}

// Scroll takes a delta and an orientation, so it is sent 1 and "vertical". Every other method is
// sent the coordinates 0, 0.
bool BusClient::item_action(const std::string& service, const char* method) {
    BusError error;
    if (std::string_view{method} == "Scroll") {
        return sd_bus_call_method(bus_.get(), service.c_str(), item_path, item_interface, method,
                                  error.get(), nullptr, "is", 1, "vertical") >= 0;
    }
    return sd_bus_call_method(bus_.get(), service.c_str(), item_path, item_interface, method,
                              error.get(), nullptr, "ii", 0, 0) >= 0;
}

bool BusClient::has_owner(const std::string& name) {
    const auto reply = ask_about_name(bus_.get(), "NameHasOwner", name);
    int owned = 0;
    check(sd_bus_message_read(reply.get(), "b", &owned), "owned");
    return owned != 0;
}

// GetNameOwner fails when nobody owns the name, and check then throws.
std::string BusClient::owner_of(const std::string& name) {
    const auto reply = ask_about_name(bus_.get(), "GetNameOwner", name);
    const char* owner = nullptr;
    check(sd_bus_message_read(reply.get(), "s", &owner), "owner");
    return owner;
}

std::vector<std::string> BusClient::signals_from(const std::string& service) {
    // Messages from one sender arrive in order: once the ping's answer is in,
    // so is every signal sent before it.
    BusError error;
    // The ping goes to the standard Peer interface at "/". Its reply returns only once every
    // message sent before it has reached the queue.
    check(sd_bus_call_method(bus_.get(), service.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping",
                             error.get(), nullptr, ""),
          "Ping");
    // Each sd_bus_process call dispatches one queued message, including signals to record_signal.
    // The loop stops once nothing is left.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    // Returns a copy of every signal recorded since construction. Which signals appear is decided
    // by record_signal's interface checks, not by `service`.
    return signals_;
}

}  // namespace pellamy::testing
