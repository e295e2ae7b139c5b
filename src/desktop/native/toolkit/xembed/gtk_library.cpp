/*
 * Loads GTK 3 at run time and resolves every call the tray needs into one GtkCalls table of
 * function pointers, so the program has no link-time dependency on GTK. load_gtk opens the
 * library, hands each field to Lookup by name, and fails as a whole if any name is missing. Once
 * the table is complete it installs a log writer that discards GLib's messages. gtk_calls runs
 * this once and keeps the result, success or failure, for every later caller.
 */
#include "desktop/native/toolkit/xembed/gtk_library.hpp"

#include <dlfcn.h>

namespace pellamy::desktop::native::toolkit::xembed {
namespace {

constexpr const char* library_name = "libgtk-3.so.0";

// What dlopen or dlsym last failed on.
std::unexpected<std::string> load_failure() {
    // dlerror reports only a failure recorded since its last call and returns null otherwise; the
    // fixed text covers that case.
    const char* reason = ::dlerror();
    return std::unexpected{std::string{reason != nullptr ? reason : "GTK function not found"}};
}

// GTK's warnings and criticals would reach the terminal, and the tray prints
// nothing while it runs.
int drop_message(int, const GLogField*, std::size_t, void*) {
    // 1 is GLib's "handled", so no default writer prints the message afterwards.
    return 1;
}

// Looks each name up in GTK and the libraries it brought: GDK, GdkPixbuf,
// GObject and GLib.
class Lookup {
public:
    explicit Lookup(void* library) : library_(library) {}

    template <typename Function>
    void operator()(const char* name, Function& function) {
        // The name is looked up in the handle from dlopen, which covers the libraries GTK itself
        // loaded.
        function = reinterpret_cast<Function>(::dlsym(library_, name));
        // Once any lookup misses, found_ stays false for good; the later lookups still run. For
        // example, one missing name out of thirty-two fails the whole load.
        found_ = found_ && function != nullptr;
    }
    bool found() const { return found_; }

private:
    void* library_;
    bool found_ = true;
};

std::expected<GtkCalls, std::string> load_gtk() {
    // Local: GTK's symbols stay out of the program's namespace.
    void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return load_failure();
    }
    // Value-initialised, so every pointer starts null and a missed name leaves its field null.
    GtkCalls calls{};
    Lookup look_up{library};
    look_up("gdk_set_allowed_backends", calls.gdk_set_allowed_backends);
    look_up("gtk_init_check", calls.gtk_init_check);
    look_up("gtk_status_icon_new_from_pixbuf", calls.gtk_status_icon_new_from_pixbuf);
    look_up("gtk_status_icon_set_from_pixbuf", calls.gtk_status_icon_set_from_pixbuf);
    look_up("gtk_status_icon_set_tooltip_text", calls.gtk_status_icon_set_tooltip_text);
    look_up("gtk_status_icon_set_has_tooltip", calls.gtk_status_icon_set_has_tooltip);
    look_up("gtk_status_icon_set_title", calls.gtk_status_icon_set_title);
    look_up("gtk_status_icon_set_name", calls.gtk_status_icon_set_name);
    look_up("gtk_status_icon_set_visible", calls.gtk_status_icon_set_visible);
    look_up("gtk_status_icon_position_menu", calls.gtk_status_icon_position_menu);
    look_up("gtk_menu_new", calls.gtk_menu_new);
    look_up("gtk_menu_item_new_with_label", calls.gtk_menu_item_new_with_label);
    look_up("gtk_separator_menu_item_new", calls.gtk_separator_menu_item_new);
    look_up("gtk_menu_item_set_label", calls.gtk_menu_item_set_label);
    look_up("gtk_menu_shell_append", calls.gtk_menu_shell_append);
    look_up("gtk_menu_popup", calls.gtk_menu_popup);
    look_up("gtk_widget_set_sensitive", calls.gtk_widget_set_sensitive);
    look_up("gtk_widget_show", calls.gtk_widget_show);
    look_up("gtk_widget_get_visible", calls.gtk_widget_get_visible);
    look_up("gtk_widget_destroy", calls.gtk_widget_destroy);
    look_up("gdk_pixbuf_new_from_data", calls.gdk_pixbuf_new_from_data);
    look_up("gdk_pixbuf_copy", calls.gdk_pixbuf_copy);
    look_up("g_signal_connect_data", calls.g_signal_connect_data);
    look_up("g_object_unref", calls.g_object_unref);
    look_up("g_log_set_writer_func", calls.g_log_set_writer_func);
    look_up("g_main_context_default", calls.g_main_context_default);
    look_up("g_main_context_acquire", calls.g_main_context_acquire);
    look_up("g_main_context_release", calls.g_main_context_release);
    look_up("g_main_context_prepare", calls.g_main_context_prepare);
    look_up("g_main_context_query", calls.g_main_context_query);
    look_up("g_main_context_check", calls.g_main_context_check);
    look_up("g_main_context_dispatch", calls.g_main_context_dispatch);
    if (!look_up.found()) {
        // The message is dlerror's most recent failure, which is the last name that was missing.
        return load_failure();
    }
    // GLib takes a writer once per process, before its first message.
    calls.g_log_set_writer_func(drop_message, nullptr, nullptr);
    return calls;
}

}  // namespace

const std::expected<GtkCalls, std::string>& gtk_calls() {
    // A function-local static is initialised once, even with concurrent first calls. A failed load
    // is kept too, so later calls never retry it.
    static const auto calls = load_gtk();
    return calls;
}

}  // namespace pellamy::desktop::native::toolkit::xembed
