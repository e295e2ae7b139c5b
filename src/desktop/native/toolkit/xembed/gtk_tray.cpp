#include "desktop/native/toolkit/xembed/gtk_tray.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "desktop/native/toolkit/menu.hpp"

namespace pellamy::desktop::native::toolkit::xembed {
namespace {

constexpr int rgb_colorspace = 0;

// GObject takes every handler as a plain function pointer and calls it with
// the signal's own arguments.
template <typename Handler>
GCallback callback(Handler* handler) {
    return reinterpret_cast<GCallback>(handler);
}

// Pixels as GdkPixbuf keeps them: red, green, blue, alpha.
std::vector<std::uint8_t> rgba_of(const Pixmap& pixmap) {
    std::vector<std::uint8_t> rgba(pixmap.argb.size());
    for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
        rgba[at] = pixmap.argb[at + 1];
        rgba[at + 1] = pixmap.argb[at + 2];
        rgba[at + 2] = pixmap.argb[at + 3];
        rgba[at + 3] = pixmap.argb[at];
    }
    return rgba;
}

// Opening the display, GDK looks for OpenGL visuals, which maps the GL driver:
// tens of MiB resident with a software renderer, for an icon that draws no GL.
// GDK_GL=disable stops it; GDK reads it only here, so the environment that
// children inherit is put back at once.
bool init_without_gl(const GtkCalls& gtk, int& count, char**& vector) {
    const char* set = std::getenv("GDK_GL");
    const std::optional<std::string> before = set != nullptr ? std::optional{set} : std::nullopt;
    ::setenv("GDK_GL", "disable", 1);
    const bool opened = gtk.gtk_init_check(&count, &vector) != 0;
    if (before) {
        ::setenv("GDK_GL", before->c_str(), 1);
    } else {
        ::unsetenv("GDK_GL");
    }
    return opened;
}

}  // namespace

std::expected<std::unique_ptr<GtkTray>, core::Failure> GtkTray::open() {
    const auto& gtk = gtk_calls();
    if (!gtk) {
        return std::unexpected{core::Failure{"GTK 3 is not available: " + gtk.error()}};
    }
    // The status icon is an X11 window whatever else the session offers.
    gtk->gdk_set_allowed_backends("x11");
    // GTK names the icon's window after the program; it reads no option of ours.
    static char program[] = "pellamy-tray";
    static char* arguments[] = {program, nullptr};
    int count = 1;
    char** vector = arguments;
    if (!init_without_gl(*gtk, count, vector)) {
        return std::unexpected{core::Failure{"GTK could not open the X display"}};
    }
    GMainContext* context = gtk->g_main_context_default();
    if (gtk->g_main_context_acquire(context) == 0) {
        return std::unexpected{core::Failure{"GTK's main context belongs to another thread"}};
    }
    return std::make_unique<GtkTray>(*gtk, context);
}

GtkTray::~GtkTray() {
    if (shown_ != nullptr) {
        remove_icon(*shown_);
    }
    gtk_.g_main_context_release(context_);
}

std::expected<std::unique_ptr<Waiter>, core::Failure> GtkTray::make_waiter() {
    return PollWaiter::create(this);
}

void GtkTray::prepare_poll(PollRequest& request) {
    // A source that is ready already wakes the round at once.
    if (gtk_.g_main_context_prepare(context_, &priority_) != 0) {
        request.wake_by(PollRequest::Clock::now());
    }
    int timeout = -1;
    int count = 0;
    while ((count = gtk_.g_main_context_query(context_, priority_, &timeout, fds_.data(),
                                              static_cast<int>(fds_.size()))) >
           static_cast<int>(fds_.size())) {
        fds_.resize(static_cast<std::size_t>(count));
    }
    fds_.resize(static_cast<std::size_t>(count));
    for (const auto& fd : fds_) {
        // GLib's condition flags are poll()'s own.
        request.watch(fd.fd, static_cast<short>(fd.events));
    }
    if (timeout >= 0) {
        request.wake_by(PollRequest::Clock::now() + std::chrono::milliseconds{timeout});
    }
}

void GtkTray::dispatch_poll(std::span<const pollfd> own) {
    for (std::size_t index = 0; index < fds_.size() && index < own.size(); ++index) {
        fds_[index].revents = static_cast<unsigned short>(own[index].revents);
    }
    if (gtk_.g_main_context_check(context_, priority_, fds_.data(),
                                  static_cast<int>(fds_.size())) != 0) {
        gtk_.g_main_context_dispatch(context_);
    }
}

std::expected<void, core::Failure> GtkTray::append(const MenuModel& menu, const MenuEntry& entry) {
    // Before the icon shows, its menu is built from the model at once.
    if (shown_ != nullptr && shown_->menu.get() == &menu) {
        add_item(entry);
    }
    return {};
}

void GtkTray::entry_changed(const MenuEntry& entry) {
    const auto item = std::ranges::find_if(
        items_, [&entry](const std::unique_ptr<Item>& shown) { return shown->entry == &entry; });
    if (item == items_.end() || entry.separator) {
        return;
    }
    gtk_.gtk_menu_item_set_label(reinterpret_cast<GtkMenuItem*>((*item)->widget),
                                 entry.text.c_str());
    gtk_.gtk_widget_set_sensitive((*item)->widget, entry.enabled ? 1 : 0);
}

std::expected<void, core::Failure> GtkTray::show_icon(const TrayIconModel& icon) {
    if (shown_ != nullptr) {
        return std::unexpected{core::Failure{"The tray shows one icon only"}};
    }
    shown_ = &icon;
    menu_ = gtk_.gtk_menu_new();
    gtk_.g_signal_connect_data(menu_, "deactivate", callback(&on_menu_closed), this, nullptr, 0);
    for (const auto& entry : icon.menu->entries) {
        add_item(*entry);
    }
    pixmaps_ = panel_pixmaps(icon.icon);
    show_pixmap(static_cast<int>(panel_icon_sides.front()));
    gtk_.gtk_status_icon_set_name(status_icon_, "pellamy-tray");
    gtk_.gtk_status_icon_set_title(status_icon_, "Pellamy");
    gtk_.gtk_status_icon_set_tooltip_text(status_icon_, icon.tooltip.c_str());
    gtk_.g_signal_connect_data(status_icon_, "activate", callback(&on_activate), this, nullptr, 0);
    gtk_.g_signal_connect_data(status_icon_, "popup-menu", callback(&on_popup), this, nullptr, 0);
    gtk_.g_signal_connect_data(status_icon_, "size-changed", callback(&on_size), this, nullptr, 0);
    return {};
}

std::expected<void, core::Failure> GtkTray::set_tooltip(const TrayIconModel& icon,
                                                        std::string_view tooltip) {
    if (&icon == shown_ && !menu_shown()) {
        gtk_.gtk_status_icon_set_tooltip_text(status_icon_, std::string{tooltip}.c_str());
    }
    return {};
}

std::expected<void, core::Failure> GtkTray::set_image(const TrayIconModel& icon,
                                                      const Icon& image) {
    if (&icon == shown_) {
        pixmaps_ = panel_pixmaps(image);
        show_pixmap(side_);
    }
    return {};
}

void GtkTray::remove_icon(const TrayIconModel& icon) {
    if (&icon != shown_) {
        return;
    }
    // Hidden first: the tray manager lets go of the window before it goes.
    gtk_.gtk_status_icon_set_visible(status_icon_, 0);
    // Gone before the menu: destroying an open menu closes it, and its
    // handler must find no icon.
    gtk_.g_object_unref(std::exchange(status_icon_, nullptr));
    gtk_.gtk_widget_destroy(std::exchange(menu_, nullptr));
    items_.clear();
    shown_ = nullptr;
}

void GtkTray::add_item(const MenuEntry& entry) {
    GtkWidget* widget = entry.separator ? gtk_.gtk_separator_menu_item_new()
                                        : gtk_.gtk_menu_item_new_with_label(entry.text.c_str());
    auto& item = items_.emplace_back(std::make_unique<Item>(&entry, widget));
    if (!entry.separator) {
        gtk_.gtk_widget_set_sensitive(widget, entry.enabled ? 1 : 0);
        gtk_.g_signal_connect_data(widget, "activate", callback(&on_item), item.get(), nullptr, 0);
    }
    gtk_.gtk_widget_show(widget);
    gtk_.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu_), widget);
}

void GtkTray::show_pixmap(int side) {
    if (pixmaps_.empty()) {
        return;
    }
    side_ = side;
    // GTK scales down what is bigger than the tray's slot, never up.
    const auto nearest = std::ranges::find_if(
        pixmaps_, [side](const Pixmap& pixmap) { return static_cast<int>(pixmap.side) >= side; });
    const Pixmap& pixmap = nearest != pixmaps_.end() ? *nearest : pixmaps_.back();
    const auto rgba = rgba_of(pixmap);
    const auto pixel_side = static_cast<int>(pixmap.side);
    GdkPixbuf* borrowed =
        gtk_.gdk_pixbuf_new_from_data(rgba.data(), rgb_colorspace, 1, 8, pixel_side, pixel_side,
                                      pixel_side * 4, nullptr, nullptr);
    // A copy owns its pixels; the borrowed view goes with `rgba`.
    GdkPixbuf* owned = gtk_.gdk_pixbuf_copy(borrowed);
    gtk_.g_object_unref(borrowed);
    if (status_icon_ == nullptr) {
        status_icon_ = gtk_.gtk_status_icon_new_from_pixbuf(owned);
    } else {
        gtk_.gtk_status_icon_set_from_pixbuf(status_icon_, owned);
    }
    gtk_.g_object_unref(owned);
}

void GtkTray::on_item(GtkMenuItem*, void* item) {
    const auto& clicked = *static_cast<const Item*>(item);
    emit_menu_event(MenuEvent{clicked.entry->id});
}

void GtkTray::on_activate(GtkStatusIcon* icon, void* self) {
    auto& tray = *static_cast<GtkTray*>(self);
    if (tray.shown_ == nullptr) {
        return;
    }
    if (const auto& primary = tray.shown_->actions.primary_entry; !primary.empty()) {
        emit_menu_event(MenuEvent{primary});
    } else {
        on_popup(icon, 1, 0, self);
    }
}

void GtkTray::on_popup(GtkStatusIcon* icon, unsigned button, unsigned time, void* self) {
    auto& tray = *static_cast<GtkTray*>(self);
    if (tray.menu_ != nullptr) {
        tray.gtk_.gtk_status_icon_set_has_tooltip(icon, 0);
        tray.gtk_.gtk_menu_popup(reinterpret_cast<GtkMenu*>(tray.menu_), nullptr, nullptr,
                                 tray.gtk_.gtk_status_icon_position_menu, icon, button, time);
        // GTK shows no menu when another client holds the grab it needs.
        if (!tray.menu_shown()) {
            tray.restore_tooltip();
        }
    }
}

void GtkTray::on_menu_closed(GtkMenuShell*, void* self) {
    static_cast<GtkTray*>(self)->restore_tooltip();
}

bool GtkTray::menu_shown() const {
    return menu_ != nullptr && gtk_.gtk_widget_get_visible(menu_) != 0;
}

void GtkTray::restore_tooltip() {
    if (status_icon_ != nullptr && shown_ != nullptr) {
        // With the status of now.
        gtk_.gtk_status_icon_set_tooltip_text(status_icon_, shown_->tooltip.c_str());
    }
}

int GtkTray::on_size(GtkStatusIcon*, int side, void* self) {
    static_cast<GtkTray*>(self)->show_pixmap(side);
    // Not handled: GTK then fits the new image to the slot.
    return 0;
}

}  // namespace pellamy::desktop::native::toolkit::xembed
