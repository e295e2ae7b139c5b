#pragma once

#include <chrono>
#include <string>

#include "desktop/dashboard.hpp"
#include "desktop/native/toolkit/event.hpp"
#include "desktop/native/tray/menu.hpp"

namespace pellamy::desktop::native::tray {

// Runs the tool's "daemon" subcommand without waiting for it and tracks the
// child; does nothing while one is tracked. Failures show on the status line.
void start_daemon(TrayState& state, const ToolPaths& paths);

// Untracks a daemon child that has ended and marks the menu for a fresh render.
void check_daemon(TrayState& state);

// Starts the browser launcher on the URL and tracks it without waiting; a
// launcher that cannot start shows its failure on the status line at once.
void open_dashboard(TrayState& state, const std::string& url);

// Untracks launchers that have ended; one that failed shows it on the status line.
void check_launchers(TrayState& state);

// How often the loop asks after a launcher whose end no descriptor tells.
inline constexpr std::chrono::milliseconds launcher_poll{30};

// Has the loop wake when a tracked launcher ends: on its exit descriptor, or
// where it has none within launcher_poll, so the outcome shows at once either way.
void watch_launchers(const TrayState& state, toolkit::ControlFlow& flow);

}  // namespace pellamy::desktop::native::tray
