#pragma once

#include <expected>
#include <list>
#include <optional>

#include "core/failure.hpp"
#include "desktop/native/toolkit/event_loop.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/tray/children.hpp"
#include "desktop/native/tray/stop_watch.hpp"
#include "desktop/shared.hpp"

namespace pellamy::desktop::native::tray {

// The tray's menu: status line, separator, open, start, separator, quit.
struct TrayMenu {
    toolkit::Menu menu;
    toolkit::MenuItem status;
    toolkit::MenuItem open;
    toolkit::MenuItem start;
    toolkit::MenuItem quit;
};

// Creates the items with their translated texts and appends them in order;
// fails with the toolkit's failure when it refuses one.
std::expected<TrayMenu, core::Failure> build_tray_menu(const toolkit::EventLoop& loop);

// The three flags the menu shows.
struct StatusTriple {
    bool connected = false;
    bool set_up = false;
    bool unlocked = false;

    static StatusTriple of(const StatusSnapshot& snapshot);
    bool operator==(const StatusTriple&) const = default;
};

// What the event-loop handler shows and tracks; main thread only.
struct TrayState {
    explicit TrayState(TrayMenu built) : menu(std::move(built)) {}

    TrayMenu menu;
    std::optional<toolkit::TrayIcon> icon;  // from the start event on
    std::optional<toolkit::Notice> notice;  // from the start event on: "Pellamy daemon stopped"
    StopWatch stop_watch;                   // when that notice is said and withdrawn
    std::optional<TrackedChild> daemon;     // started from the menu and still tracked
    std::list<TrackedChild> launchers;      // browser launchers that have not ended yet
    // The triple last shown; none until the first render, and again after a
    // tracked daemon ended, so that the next render runs whatever the triple.
    std::optional<StatusTriple> rendered;
};

// Brings the status line, the start item, the tooltip and the image up to the
// status, but only when its triple differs from the one last shown: a text an
// action put on the status line stays until the status really changes.
void render(TrayState& state, const PublishedStatus& status);

// Tells the user when the daemon has stopped, with "Start daemon" as the
// notice's action while that item is enabled, and withdraws the notice once
// the daemon answers again; the stop watch decides when. Call after render.
void notify_stop(TrayState& state, const PublishedStatus& status, StopWatch::Clock::time_point now);

}  // namespace pellamy::desktop::native::tray
