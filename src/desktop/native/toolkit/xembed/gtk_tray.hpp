#pragma once

#include <expected>
#include <memory>
#include <vector>

#include "core/failure.hpp"
#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/panel_pixmaps.hpp"
#include "desktop/native/toolkit/poll_waiter.hpp"
#include "desktop/native/toolkit/xembed/gtk_library.hpp"

namespace pellamy::desktop::native::toolkit::xembed {

// The tray of X11 system trays (the XEmbed kind): the icon as GTK 3's status
// icon, which the tray manager embeds, and its menu as a GTK menu. A left
// click means the icon's primary entry, a right click shows the menu. GTK's
// main context is run from the event loop's poll(): its descriptors and
// timeouts join each round, so GTK needs no loop or thread of its own.
class GtkTray final : public Backend, public PollSource {
public:
    // Fails when GTK 3 is not installed or cannot open the display.
    static std::expected<std::unique_ptr<GtkTray>, core::Failure> open();

    GtkTray(const GtkCalls& gtk, GMainContext* context) : gtk_(gtk), context_(context) {}
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;
    ~GtkTray() override;

    std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() override;
    void prepare_poll(PollRequest& request) override;
    void dispatch_poll(std::span<const pollfd> own) override;

    std::expected<void, core::Failure> append(const MenuModel& menu,
                                              const MenuEntry& entry) override;
    void entry_changed(const MenuEntry& entry) override;
    std::expected<void, core::Failure> show_icon(const TrayIconModel& icon) override;
    std::expected<void, core::Failure> set_tooltip(const TrayIconModel& icon,
                                                   std::string_view tooltip) override;
    std::expected<void, core::Failure> set_image(const TrayIconModel& icon,
                                                 const Icon& image) override;
    void remove_icon(const TrayIconModel& icon) override;

private:
    // A menu widget and the entry it shows; its address is the click's context.
    struct Item {
        const MenuEntry* entry;
        GtkWidget* widget;
    };

    void add_item(const MenuEntry& entry);
    // While the menu shows, the icon has no tooltip: a new status would
    // otherwise pop one up over the menu. The text waits in the model.
    bool menu_shown() const;
    void restore_tooltip();
    // The pixmap nearest above `side` pixels, made a pixbuf the icon owns.
    void show_pixmap(int side);

    static void on_item(GtkMenuItem* widget, void* item);
    static void on_activate(GtkStatusIcon* icon, void* self);
    static void on_popup(GtkStatusIcon* icon, unsigned button, unsigned time, void* self);
    static void on_menu_closed(GtkMenuShell* menu, void* self);
    static int on_size(GtkStatusIcon* icon, int side, void* self);

    const GtkCalls& gtk_;
    GMainContext* context_;
    const TrayIconModel* shown_ = nullptr;
    GtkStatusIcon* status_icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::vector<std::unique_ptr<Item>> items_;
    std::vector<Pixmap> pixmaps_;
    int side_ = 0;
    // GLib's side of each poll() round.
    std::vector<GPollFD> fds_;
    int priority_ = 0;
};

}  // namespace pellamy::desktop::native::toolkit::xembed
