/*
 * Wraps menu entries, menus, the tray icon and notices as handles over models, and forwards every
 * change to the loop's backend. Menu and TrayIcon edits ask the backend first and change the model
 * only if it succeeds, so a failed call leaves the model as it was. TrayIcon and Notice own their
 * models through deleters that hold the backend, so dropping a handle removes the icon or
 * withdraws the notice before the model is freed. Menu events go to one process-wide callback that
 * is swapped under a mutex and called outside it.
 */
#include "desktop/native/toolkit/menu.hpp"

#include <atomic>
#include <mutex>

namespace pellamy::desktop::native::toolkit {
namespace {

// "1", "2", and so on for menus and entries alike, never reused.
std::string next_menu_id() {
    // Atomic so that ids made on different threads stay distinct; the first call returns "1".
    static std::atomic<unsigned long long> last{0};
    return std::to_string(++last);
}

std::mutex callback_mutex;
std::shared_ptr<const MenuEventCallback> current_callback;

void replace_callback(std::shared_ptr<const MenuEventCallback> callback) {
    const std::scoped_lock lock{callback_mutex};
    // The swap leaves the old callback in the parameter, so it is released only after the function
    // body has dropped the lock.
    current_callback.swap(callback);
}

}  // namespace

MenuItem MenuItem::create(const EventLoop& loop, std::string text, bool enabled) {
    return MenuItem{loop.backend(),
                    std::make_shared<MenuEntry>(next_menu_id(), false, std::move(text), enabled)};
}

void MenuItem::set_text(std::string text) {
    entry_->text = std::move(text);
    // The field is set first so the backend reads the new text when told.
    backend_->entry_changed(*entry_);
}

void MenuItem::set_enabled(bool enabled) {
    entry_->enabled = enabled;
    backend_->entry_changed(*entry_);
}

Menu Menu::create(const EventLoop& loop) {
    return Menu{loop.backend(), std::make_shared<MenuModel>(next_menu_id())};
}

std::expected<void, core::Failure> Menu::append(const MenuItem& item) {
    return append_entry(item.entry_);
}

std::expected<void, core::Failure> Menu::append_separator() {
    return append_entry(std::make_shared<const MenuEntry>(next_menu_id(), true));
}

std::expected<void, core::Failure> Menu::append_entry(std::shared_ptr<const MenuEntry> entry) {
    // The backend goes first; the entry joins the model only if it was accepted, keeping the
    // model's list equal to what the backend holds.
    if (auto appended = backend_->append(*model_, *entry); !appended) {
        return appended;
    }
    model_->entries.push_back(std::move(entry));
    return {};
}

void TrayIcon::Remover::operator()(TrayIconModel* model) const {
    // The backend lets go of the model before it is freed, so it never holds a dangling reference.
    backend->remove_icon(*model);
    std::default_delete<TrayIconModel>{}(model);
}

std::expected<TrayIcon, core::Failure> TrayIcon::create(const EventLoop& loop, Icon icon,
                                                        std::string tooltip, const Menu& menu,
                                                        IconActions actions) {
    // The model lives on the heap so its address stays fixed for as long as it is shown.
    auto model = std::make_unique<TrayIconModel>(std::move(icon), std::move(tooltip), menu.model(),
                                                 std::move(actions));
    const auto& backend = loop.backend();
    // On failure the plain unique_ptr frees the model without calling remove_icon, since nothing
    // was shown.
    if (auto shown = backend->show_icon(*model); !shown) {
        return std::unexpected{std::move(shown.error())};
    }
    return TrayIcon{std::unique_ptr<TrayIconModel, Remover>{model.release(), Remover{backend}}};
}

std::expected<void, core::Failure> TrayIcon::set_tooltip(std::string tooltip) {
    const auto& backend = shown_.get_deleter().backend;
    // The model keeps the old tooltip unless the backend accepted the new one; set_icon below
    // follows the same order.
    if (auto set = backend->set_tooltip(*shown_, tooltip); !set) {
        return set;
    }
    shown_->tooltip = std::move(tooltip);
    return {};
}

std::expected<void, core::Failure> TrayIcon::set_icon(Icon icon) {
    const auto& backend = shown_.get_deleter().backend;
    if (auto set = backend->set_image(*shown_, icon); !set) {
        return set;
    }
    shown_->icon = std::move(icon);
    return {};
}

void TrayIcon::set_primary_action(const MenuItem& item) {
    // Only the model changes; the backend is not told and reads the actions from the model when it
    // needs them.
    shown_->actions.primary_entry = item.id();
}

void Notice::Withdrawer::operator()(NoticeModel* model) const {
    backend->withdraw_notice(*model);
    std::default_delete<NoticeModel>{}(model);
}

Notice Notice::create(const EventLoop& loop) {
    auto model = std::make_unique<NoticeModel>();
    return Notice{
        std::unique_ptr<NoticeModel, Withdrawer>{model.release(), Withdrawer{loop.backend()}}};
}

void Notice::show(std::string summary, std::string body, const MenuItem* action, bool replace) {
    *model_ = NoticeModel{.summary = std::move(summary),
                          .body = std::move(body),
                          .action_entry = action != nullptr ? action->id() : std::string{},
                          .action_text = action != nullptr ? action->text() : std::string{}};
    model_.get_deleter().backend->show_notice(*model_, replace);
}

void Notice::withdraw() {
    model_.get_deleter().backend->withdraw_notice(*model_);
}

void set_menu_event_callback(MenuEventCallback callback) {
    replace_callback(std::make_shared<const MenuEventCallback>(std::move(callback)));
}

void clear_menu_event_callback() {
    replace_callback(nullptr);
}

void emit_menu_event(const MenuEvent& event) {
    std::shared_ptr<const MenuEventCallback> callback;
    {
        const std::scoped_lock lock{callback_mutex};
        // The shared pointer is copied under the lock, so a concurrent replace cannot free the
        // callback while it runs.
        callback = current_callback;
    }
    // Called unlocked, so the callback may replace or clear itself.
    if (callback && *callback) {
        (*callback)(event);
    }
}

}  // namespace pellamy::desktop::native::toolkit
