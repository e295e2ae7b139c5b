#include "desktop/native/toolkit/host/chooser.hpp"

#include <cstdlib>

#include "desktop/native/toolkit/headless_backend.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/toolkit/signals.hpp"

namespace pellamy::desktop::native::toolkit::host {
namespace {

// The local display answers at once or not at all.
constexpr std::chrono::seconds display_limit{1};

// A NameOwnerChanged of the watcher's name, or the answer to GetNameOwner:
// whether it names an owner now.
bool names_owner(sd_bus_message* message) {
    if (sd_bus_message_is_method_error(message, nullptr)) {
        return false;
    }
    const char* first = nullptr;
    if (sd_bus_message_is_signal(message, nullptr, nullptr) > 0) {
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        return sd_bus_message_read(message, "sss", &first, &old_owner, &new_owner) >= 0 &&
               *new_owner != '\0';
    }
    return sd_bus_message_read(message, "s", &first) >= 0 && *first != '\0';
}

}  // namespace

HostChooser::HostChooser(std::shared_ptr<dbus::DbusBackend> status_notifier, sd_bus* bus,
                         std::optional<xembed::TrayManagerWatch> x_tray)
    : status_notifier_(std::move(status_notifier)), bus_(bus), x_tray_(std::move(x_tray)) {
    if (bus_ != nullptr) {
        watch_watcher();
    }
}

HostChooser::~HostChooser() {
    if (shown_ != nullptr) {
        remove_icon(*shown_);
    }
}

std::expected<std::unique_ptr<Waiter>, core::Failure> HostChooser::make_waiter() {
    return PollWaiter::create(this);
}

// Asks who owns the watcher's name now and hears of every change after,
// without waiting for either answer.
void HostChooser::watch_watcher() {
    static constexpr const char* rule =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.kde.StatusNotifierWatcher'";
    sd_bus_slot* match = nullptr;
    if (sd_bus_add_match_async(bus_, &match, rule, on_watcher_owner, nullptr, this) >= 0) {
        watcher_match_.reset(match);
    }
    sd_bus_slot* query = nullptr;
    if (sd_bus_call_method_async(bus_, &query, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetNameOwner", on_watcher_owner, this,
                                 "s", "org.kde.StatusNotifierWatcher") >= 0) {
        watcher_query_.reset(query);
    }
}

int HostChooser::on_watcher_owner(sd_bus_message* message, void* self, sd_bus_error*) {
    if (names_owner(message)) {
        static_cast<HostChooser*>(self)->seen_watcher();
    }
    return 0;
}

void HostChooser::seen_watcher() {
    // The status-notifier item registers itself with it; the X tray is no
    // longer a candidate.
    if (choice_ == Choice::open) {
        choice_ = Choice::status_notifier;
    }
}

void HostChooser::prepare_poll(PollRequest& request) {
    if (choice_ != Choice::open) {
        // Dropped here rather than in their own callbacks.
        watcher_match_.reset();
        watcher_query_.reset();
        x_tray_.reset();
    }
    auto added = [&request, before = request.fds.size()]() mutable {
        return request.fds.size() - std::exchange(before, request.fds.size());
    };
    if (status_notifier_) {
        status_notifier_->prepare_poll(request);
    }
    polled_.status_notifier = added();
    polled_.gtk = gtk_ != nullptr;
    if (gtk_) {
        gtk_->prepare_poll(request);
    }
    polled_.gtk_fds = added();
    polled_.x_tray = x_tray_ && x_tray_->fd() >= 0;
    if (polled_.x_tray) {
        request.watch(x_tray_->fd(), POLLIN);
    }
    if (choice_ == Choice::open && x_tray_since_) {
        request.wake_by(*x_tray_since_ + watcher_grace);
    }
    if (choice_ == Choice::open && !x_tray_since_ && !unseen_ && bus_ != nullptr) {
        request.wake_by(started_ + unseen_after);
    }
}

void HostChooser::dispatch_poll(std::span<const pollfd> own) {
    // Each source's descriptors, in the order prepare_poll added them.
    const auto next = [&own](std::size_t count) {
        const auto part = own.first(std::min(count, own.size()));
        own = own.subspan(part.size());
        return part;
    };
    if (status_notifier_) {
        status_notifier_->dispatch_poll(next(polled_.status_notifier));
    }
    if (polled_.gtk) {
        gtk_->dispatch_poll(next(polled_.gtk_fds));
    }
    if (const auto x_fd = next(polled_.x_tray ? 1 : 0); !x_fd.empty() && x_fd[0].revents != 0) {
        x_tray_->read_events();
    }
    on_time(Clock::now());
}

void HostChooser::on_time(Clock::time_point now) {
    if (choice_ != Choice::open) {
        return;
    }
    if (x_tray_ && !x_tray_since_ && x_tray_->managed()) {
        x_tray_since_ = now;
    }
    if (x_tray_since_ && (now >= *x_tray_since_ + watcher_grace || bus_ == nullptr)) {
        choose_xembed();
    } else if (!x_tray_since_ && bus_ != nullptr && !unseen_ && now >= started_ + unseen_after) {
        // Decided once, said or not: the loop stops waking for it.
        unseen_.emplace(bus_);
        if (shown_ != nullptr && !shown_->actions.unseen_notice.empty()) {
            unseen_->show(
                {.summary = shown_->actions.unseen_notice, .body = {}, .action = primary_text()},
                false, [this] {
                    if (shown_ != nullptr && !shown_->actions.primary_entry.empty()) {
                        emit_menu_event(MenuEvent{shown_->actions.primary_entry});
                    }
                });
        }
    }
}

void HostChooser::choose_xembed() {
    // GTK opens the display again and waits on the server with no bound and
    // deaf to signals; the tray's own check answered, but the server may have
    // stopped since. Until the icon has moved, a termination signal ends the
    // tray at once.
    const auto guard = TerminationGuard::arm();
    auto tray = xembed::GtkTray::open();
    if (!tray) {
        // Without GTK the item stays on the bus, drawn by no one, as before.
        choice_ = Choice::status_notifier;
        return;
    }
    if (shown_ != nullptr) {
        if (!(*tray)->show_icon(*shown_)) {
            choice_ = Choice::status_notifier;
            return;
        }
        if (status_notifier_) {
            status_notifier_->remove_icon(*shown_);
        }
    }
    gtk_ = std::move(*tray);
    choice_ = Choice::xembed;
}

std::string HostChooser::primary_text() const {
    for (const auto& entry : shown_->menu->entries) {
        if (entry->id == shown_->actions.primary_entry) {
            return entry->text;
        }
    }
    return {};
}

Backend* HostChooser::drawing() const {
    if (gtk_) {
        return gtk_.get();
    }
    return status_notifier_.get();
}

std::expected<void, core::Failure> HostChooser::append(const MenuModel& menu,
                                                       const MenuEntry& entry) {
    Backend* backend = drawing();
    return backend != nullptr ? backend->append(menu, entry) : std::expected<void, core::Failure>{};
}

void HostChooser::entry_changed(const MenuEntry& entry) {
    if (Backend* backend = drawing()) {
        backend->entry_changed(entry);
    }
}

std::expected<void, core::Failure> HostChooser::show_icon(const TrayIconModel& icon) {
    if (shown_ != nullptr) {
        return std::unexpected{core::Failure{"The tray shows one icon only"}};
    }
    if (Backend* backend = drawing()) {
        if (auto shown = backend->show_icon(icon); !shown) {
            return shown;
        }
    }
    shown_ = &icon;
    return {};
}

std::expected<void, core::Failure> HostChooser::set_tooltip(const TrayIconModel& icon,
                                                            std::string_view tooltip) {
    Backend* backend = drawing();
    return backend != nullptr ? backend->set_tooltip(icon, tooltip)
                              : std::expected<void, core::Failure>{};
}

std::expected<void, core::Failure> HostChooser::set_image(const TrayIconModel& icon,
                                                          const Icon& image) {
    Backend* backend = drawing();
    return backend != nullptr ? backend->set_image(icon, image)
                              : std::expected<void, core::Failure>{};
}

void HostChooser::remove_icon(const TrayIconModel& icon) {
    if (&icon != shown_) {
        return;
    }
    if (Backend* backend = drawing()) {
        backend->remove_icon(icon);
    }
    shown_ = nullptr;
}

void HostChooser::show_notice(const NoticeModel& notice, bool replace) {
    if (bus_ == nullptr) {
        return;
    }
    if (!notice_) {
        notice_.emplace(bus_);
    }
    // The entry by value: the record may change before the user picks the action.
    notice_->show({.summary = notice.summary, .body = notice.body, .action = notice.action_text},
                  replace, [entry = notice.action_entry] {
                      if (!entry.empty()) {
                          emit_menu_event(MenuEvent{entry});
                      }
                  });
}

void HostChooser::withdraw_notice(const NoticeModel&) {
    if (notice_) {
        notice_->withdraw();
    }
}

}  // namespace pellamy::desktop::native::toolkit::host

namespace pellamy::desktop::native::toolkit {

std::shared_ptr<Backend> platform_backend() {
    std::shared_ptr<dbus::DbusBackend> status_notifier;
    sd_bus* bus = nullptr;
    // Without a session bus nothing draws a status-notifier item, now or
    // later; a bus without a watcher may get one when the panel starts.
    if (auto session = dbus::open_session_bus()) {
        bus = session->get();
        if (auto tray = dbus::DbusBackend::connect(std::move(*session))) {
            status_notifier = std::move(*tray);
        } else {
            bus = nullptr;
        }
    }
    std::optional<xembed::TrayManagerWatch> x_tray;
    if (const char* display = std::getenv("DISPLAY"); display != nullptr) {
        if (const auto name = xembed::DisplayName::parse(display)) {
            x_tray = xembed::TrayManagerWatch::open(*name, host::display_limit);
        }
    }
    if (!status_notifier && !x_tray) {
        return std::make_shared<HeadlessBackend>();
    }
    return std::make_shared<host::HostChooser>(std::move(status_notifier), bus, std::move(x_tray));
}

}  // namespace pellamy::desktop::native::toolkit
