#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

// GTK 3's types, as far as we touch them: behind pointers only. Declared here
// rather than taken from GTK's headers, which would bring about sixty
// development packages for the two dozen calls below; GTK 3's interface is
// frozen, so these declarations cannot drift from the library.
struct GtkWidget;
struct GtkMenu;
struct GtkMenuItem;
struct GtkMenuShell;
struct GtkStatusIcon;
struct GdkPixbuf;
struct GMainContext;
struct GLogField;

namespace pellamy::desktop::native::toolkit::xembed {

// GLib's descriptor record, laid out as on every Unix.
struct GPollFD {
    int fd;
    unsigned short events;
    unsigned short revents;
};

using GtkMenuPositionFunc = void (*)(GtkMenu*, int* x, int* y, int* push_in, void* data);
using GCallback = void (*)();
// Returns 1, handled, for every message, whatever its level and fields.
using GLogWriterFunc = int (*)(int level, const GLogField* fields, std::size_t count, void* data);

// The calls of GTK 3, GDK, GdkPixbuf and GLib that draw a status icon with a
// menu and run their main context from our loop; gboolean is int.
struct GtkCalls {
    void (*gdk_set_allowed_backends)(const char* backends);
    int (*gtk_init_check)(int* argc, char*** argv);

    GtkStatusIcon* (*gtk_status_icon_new_from_pixbuf)(GdkPixbuf* pixbuf);
    void (*gtk_status_icon_set_from_pixbuf)(GtkStatusIcon* icon, GdkPixbuf* pixbuf);
    void (*gtk_status_icon_set_tooltip_text)(GtkStatusIcon* icon, const char* text);
    void (*gtk_status_icon_set_has_tooltip)(GtkStatusIcon* icon, int has_tooltip);
    void (*gtk_status_icon_set_title)(GtkStatusIcon* icon, const char* title);
    void (*gtk_status_icon_set_name)(GtkStatusIcon* icon, const char* name);
    void (*gtk_status_icon_set_visible)(GtkStatusIcon* icon, int visible);
    void (*gtk_status_icon_position_menu)(GtkMenu* menu, int* x, int* y, int* push_in, void* icon);

    GtkWidget* (*gtk_menu_new)();
    GtkWidget* (*gtk_menu_item_new_with_label)(const char* label);
    GtkWidget* (*gtk_separator_menu_item_new)();
    void (*gtk_menu_item_set_label)(GtkMenuItem* item, const char* label);
    void (*gtk_menu_shell_append)(GtkMenuShell* shell, GtkWidget* child);
    void (*gtk_menu_popup)(GtkMenu* menu, GtkWidget* parent_shell, GtkWidget* parent_item,
                           GtkMenuPositionFunc position, void* data, unsigned button,
                           std::uint32_t activate_time);
    void (*gtk_widget_set_sensitive)(GtkWidget* widget, int sensitive);
    void (*gtk_widget_show)(GtkWidget* widget);
    int (*gtk_widget_get_visible)(GtkWidget* widget);
    void (*gtk_widget_destroy)(GtkWidget* widget);

    GdkPixbuf* (*gdk_pixbuf_new_from_data)(const unsigned char* data, int colorspace, int has_alpha,
                                           int bits_per_sample, int width, int height,
                                           int rowstride, void (*destroy)(unsigned char*, void*),
                                           void* destroy_data);
    GdkPixbuf* (*gdk_pixbuf_copy)(const GdkPixbuf* pixbuf);

    unsigned long (*g_signal_connect_data)(void* instance, const char* signal, GCallback handler,
                                           void* data, void (*destroy)(void*, void*), int flags);
    void (*g_object_unref)(void* object);
    void (*g_log_set_writer_func)(GLogWriterFunc writer, void* data, void (*destroy)(void*));
    GMainContext* (*g_main_context_default)();
    int (*g_main_context_acquire)(GMainContext* context);
    void (*g_main_context_release)(GMainContext* context);
    int (*g_main_context_prepare)(GMainContext* context, int* priority);
    int (*g_main_context_query)(GMainContext* context, int max_priority, int* timeout, GPollFD* fds,
                                int fds_size);
    int (*g_main_context_check)(GMainContext* context, int max_priority, GPollFD* fds,
                                int fds_size);
    void (*g_main_context_dispatch)(GMainContext* context);
};

// GTK 3 ("libgtk-3.so.0"), loaded on the first call and never unloaded: GTK
// keeps its types, threads and display connection until exit. The error says
// what could not be loaded. Main thread only.
const std::expected<GtkCalls, std::string>& gtk_calls();

}  // namespace pellamy::desktop::native::toolkit::xembed
