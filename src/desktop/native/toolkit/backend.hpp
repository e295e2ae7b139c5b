#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"
#include "desktop/native/toolkit/event.hpp"
#include "desktop/native/toolkit/icon.hpp"

namespace pellamy::desktop::native::toolkit {

// What a backend reads to draw the menu and the menu-bar icon. The toolkit
// classes own these records and tell the backend when they change.

struct MenuEntry {
    std::string id;  // unique in the process; separators have one too
    bool separator = false;
    std::string text;
    bool enabled = true;
};

struct MenuModel {
    std::string id;
    std::vector<std::shared_ptr<const MenuEntry>> entries;
};

// What the icon does besides showing its menu.
struct IconActions {
    // The entry a click on the icon itself means, where the host tells it from
    // a click for the menu; none: every click shows the menu.
    std::string primary_entry;
    // Said once, as a desktop notification with the primary entry as its
    // action, when no host shows the icon; none: nothing is said.
    std::string unseen_notice;
};

struct TrayIconModel {
    Icon icon;
    std::string tooltip;
    std::shared_ptr<const MenuModel> menu;
    IconActions actions;
};

// A desktop notification about the program's subject, not about its icon.
struct NoticeModel {
    std::string summary;
    std::string body;
    // The menu entry the notification's one action activates, as a click on
    // it does, and the action's label; none: no action.
    std::string action_entry;
    std::string action_text;
};

// What woke the loop. A platform that waits for everything in one call may
// report several at once; one that runs its own loop reports each as it comes.
// A deadline needs no flag: the loop compares it with the clock itself.
struct Wakening {
    bool terminated = false;  // a termination signal arrived
    bool posted = false;      // a proxy posted events
    bool readable = false;    // a descriptor the handler watches became readable
    // The waiting itself failed for good; the loop ends with this as its failure.
    std::optional<core::Failure> failed = std::nullopt;
};

// The loop's side of the waiting; called on the main thread only.
class Dispatcher {
public:
    // Hands the handler its start event, once: later calls do nothing. A
    // termination signal that came before ends the loop instead.
    virtual void start() = 0;
    // Hands what woke the loop to the handler.
    virtual void dispatch(Wakening wakening) = 0;
    // What the handler asked for last: the deadline, the descriptors to watch
    // and the end, to be read again after every dispatch.
    virtual const ControlFlow& flow() const = 0;

protected:
    ~Dispatcher() = default;
};

// How the loop sleeps and wakes on a platform. Where the platform has a run
// loop of its own, run() runs it: each of its sources (the wake-up, the
// termination signals, a timer for the deadline, the watched descriptors)
// calls dispatch, after which the waiter reads the flow again to move its
// timer and sources, and stops its run loop once the flow holds an exit code.
class Waiter {
public:
    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    virtual ~Waiter() = default;

    // Any thread: the loop soon dispatches with `posted` set.
    virtual void wake() noexcept = 0;
    // Called before the first run: by default the start event comes at once.
    // A platform whose application must finish launching first gives it from
    // run() instead, once launched.
    virtual void start(Dispatcher& loop) { loop.start(); }
    // Sleeps and dispatches until the flow holds an exit code; returns at once
    // when it holds one already.
    virtual void run(Dispatcher& loop) = 0;

    // Whether a termination signal has arrived and waits to end the loop. The
    // loop asks once, before its start event. By default: pending on the
    // process, as the signals stay blocked on every thread.
    virtual bool termination_pending() noexcept;
};

// A platform's tray: it draws the menu-bar icon and its menu, reports clicks
// through emit_menu_event and decides how the loop waits. Every call comes from
// the main thread. The records passed in stay at the same address until the
// icon is removed.
class Backend {
public:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    virtual ~Backend() = default;

    // Once for each event loop, which keeps the backend longer than the waiter.
    virtual std::expected<std::unique_ptr<Waiter>, core::Failure> make_waiter() = 0;

    // Changes are asked for before the model takes them, and the model keeps
    // its old value when the backend refuses.
    virtual std::expected<void, core::Failure> append(const MenuModel& menu,
                                                      const MenuEntry& entry) = 0;
    // Told after an entry's text or enabled flag changed.
    virtual void entry_changed(const MenuEntry& entry) = 0;

    virtual std::expected<void, core::Failure> show_icon(const TrayIconModel& icon) = 0;
    virtual std::expected<void, core::Failure> set_tooltip(const TrayIconModel& icon,
                                                           std::string_view tooltip) = 0;
    virtual std::expected<void, core::Failure> set_image(const TrayIconModel& icon,
                                                         const Icon& image) = 0;
    virtual void remove_icon(const TrayIconModel& icon) = 0;

    // Says the notice, without waiting: with `replace`, in place of what this
    // record said last, even when that was withdrawn, rather than beside it.
    // By default nothing is said, as on a platform without a notification
    // service the program may use.
    virtual void show_notice(const NoticeModel& /*notice*/, bool /*replace*/) {}
    // Takes back what the record said, if it still shows.
    virtual void withdraw_notice(const NoticeModel& /*notice*/) {}
};

// The backend for this machine, defined by the platform's own backends: on
// Linux the tray host the desktop has (a status-notifier watcher, else an X
// system tray), otherwise the headless one.
std::shared_ptr<Backend> platform_backend();

}  // namespace pellamy::desktop::native::toolkit
