#pragma once

#include <string>
#include <vector>

#include "desktop/dashboard.hpp"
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

// The descriptors that tell the loop a tracked launcher has ended.
std::vector<int> launcher_exit_fds(const TrayState& state);

}  // namespace pellamy::desktop::native::tray
