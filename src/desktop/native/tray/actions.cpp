/*
 * Menu actions that start and follow the tray's children: the daemon run from the menu, and
 * browser launchers for the dashboard. The start functions spawn a child and keep it as a
 * TrackedChild in TrayState. The check functions run on every loop event; they poll try_wait and
 * drop children that have ended. watch_launchers then sets the loop's wake-ups so that a
 * launcher's end is seen promptly. Outcomes reach the user only through the status line.
 */
#include "desktop/native/tray/actions.hpp"

#include <algorithm>
#include <vector>

#include "desktop/tool.hpp"
#include "i18n/catalog.hpp"

namespace pellamy::desktop::native::tray {
namespace {

void show_browser_failure(TrayState& state) {
    state.menu.status.set_text(i18n::tr("Could not open browser; try Open status dashboard"));
}

}  // namespace

void start_daemon(TrayState& state, const ToolPaths& paths) {
    // A tracked daemon blocks a second start even if it has already ended, until check_daemon
    // untracks it.
    if (state.daemon) {
        return;
    }
    auto command = tool_command(paths.tool, paths.home, paths.config_file, "daemon");
    command.output = Stdio::Null;
    auto child = spawn(command);
    if (!child) {
        state.menu.status.set_text(i18n::tr("Could not start daemon"));
        return;
    }
    state.daemon.emplace(std::move(*child));
    // The status line waits for the monitor to see the daemon answer.
    state.menu.start.set_enabled(false);
}

void check_daemon(TrayState& state) {
    if (!state.daemon) {
        return;
    }
    // A failed check counts as still running; the next event checks again.
    if (const auto status = state.daemon->try_wait(); status && *status) {
        // Clearing rendered makes the next render run even with an unchanged triple, so the start
        // item is enabled again once the daemon is untracked.
        state.daemon.reset();
        state.rendered.reset();
    }
}

void open_dashboard(TrayState& state, const std::string& url) {
    auto launcher = start_browser(url);
    if (!launcher) {
        show_browser_failure(state);
        return;
    }
    state.launchers.push_back(std::move(*launcher));
}

void check_launchers(TrayState& state) {
    // Returning true drops the launcher; for an ended child the TrackedChild destructor starts no
    // reaper thread.
    state.launchers.remove_if([&](TrackedChild& launcher) {
        const auto status = launcher.try_wait();
        if (!status) {
            // Its descriptor would stay readable and the loop spin: let it go,
            // its outcome unknown.
            return true;
        }
        if (!*status) {
            return false;
        }
        // Any exit other than status 0 counts as the browser not opening.
        if (!(*status)->success()) {
            show_browser_failure(state);
        }
        return true;
    });
}

void watch_launchers(const TrayState& state, toolkit::ControlFlow& flow) {
    std::vector<int> fds;
    bool unwatched = false;
    for (const auto& launcher : state.launchers) {
        if (launcher.exit_event() >= 0) {
            fds.push_back(launcher.exit_event());
        } else {
            unwatched = true;
        }
    }
    flow.wake_when_readable(std::move(fds));
    if (!unwatched) {
        return;
    }
    const auto soon = toolkit::ControlFlow::Clock::now() + launcher_poll;
    // Only ever brings an existing deadline closer: with the handler's refresh due in seconds and
    // one launcher without a descriptor, the loop wakes within 30 ms.
    flow.wait_until(flow.deadline() ? std::min(*flow.deadline(), soon) : soon);
}

}  // namespace pellamy::desktop::native::tray
