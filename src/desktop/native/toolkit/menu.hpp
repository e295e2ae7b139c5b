#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/failure.hpp"
#include "desktop/native/toolkit/backend.hpp"
#include "desktop/native/toolkit/event.hpp"
#include "desktop/native/toolkit/event_loop.hpp"
#include "desktop/native/toolkit/icon.hpp"

namespace pellamy::desktop::native::toolkit {

// A clickable menu entry. Copies are handles to the same item, so the caller
// can keep one and still change the text the menu shows.
class MenuItem {
public:
    static MenuItem create(const EventLoop& loop, std::string text, bool enabled);

    const std::string& id() const { return entry_->id; }
    const std::string& text() const { return entry_->text; }
    bool enabled() const { return entry_->enabled; }

    void set_text(std::string text);
    void set_enabled(bool enabled);

private:
    friend class Menu;
    MenuItem(std::shared_ptr<Backend> backend, std::shared_ptr<MenuEntry> entry)
        : backend_(std::move(backend)), entry_(std::move(entry)) {}

    std::shared_ptr<Backend> backend_;
    std::shared_ptr<MenuEntry> entry_;
};

class Menu {
public:
    static Menu create(const EventLoop& loop);

    // The backend may refuse; the menu is then unchanged.
    std::expected<void, core::Failure> append(const MenuItem& item);
    std::expected<void, core::Failure> append_separator();

    std::shared_ptr<const MenuModel> model() const { return model_; }

private:
    Menu(std::shared_ptr<Backend> backend, std::shared_ptr<MenuModel> model)
        : backend_(std::move(backend)), model_(std::move(model)) {}
    std::expected<void, core::Failure> append_entry(std::shared_ptr<const MenuEntry> entry);

    std::shared_ptr<Backend> backend_;
    std::shared_ptr<MenuModel> model_;
};

// The icon in the menu bar; clicking it shows its menu. Dropping it removes it.
class TrayIcon {
public:
    static std::expected<TrayIcon, core::Failure> create(const EventLoop& loop, Icon icon,
                                                         std::string tooltip, const Menu& menu,
                                                         IconActions actions = {});

    // The backend may refuse; the icon then keeps what it showed.
    std::expected<void, core::Failure> set_tooltip(std::string tooltip);
    std::expected<void, core::Failure> set_icon(Icon icon);
    // Activating the icon itself then acts as a click on `item` of its menu.
    void set_primary_action(const MenuItem& item);

    const TrayIconModel& model() const { return *shown_; }

private:
    // Removes the icon from the backend before its record goes.
    struct Remover {
        std::shared_ptr<Backend> backend;
        void operator()(TrayIconModel* model) const;
    };

    explicit TrayIcon(std::unique_ptr<TrayIconModel, Remover> shown) : shown_(std::move(shown)) {}

    std::unique_ptr<TrayIconModel, Remover> shown_;
};

// A desktop notification the program keeps up to date: said, said again,
// taken back. Dropping it takes back what it still shows.
class Notice {
public:
    static Notice create(const EventLoop& loop);

    // Says the texts, with `action` as the one action when given: picking it
    // acts as a click on that item. With `replace`, the notification said last
    // is replaced rather than joined by a second one.
    void show(std::string summary, std::string body, const MenuItem* action, bool replace);
    // Takes it back, if it was said and not taken back since.
    void withdraw();

private:
    struct Withdrawer {
        std::shared_ptr<Backend> backend;
        void operator()(NoticeModel* model) const;
    };

    explicit Notice(std::unique_ptr<NoticeModel, Withdrawer> model) : model_(std::move(model)) {}

    std::unique_ptr<NoticeModel, Withdrawer> model_;
};

using MenuEventCallback = std::function<void(const MenuEvent&)>;

// The one process-wide receiver of menu clicks. It should only hand the event
// on (the tray posts it through the loop's proxy); it may run on any thread.
void set_menu_event_callback(MenuEventCallback callback);
void clear_menu_event_callback();

// Called by backends for each click; dropped when no callback is registered.
void emit_menu_event(const MenuEvent& event);

}  // namespace pellamy::desktop::native::toolkit
