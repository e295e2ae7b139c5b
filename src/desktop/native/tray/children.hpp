#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "core/failure.hpp"
#include "desktop/process.hpp"

namespace pellamy::desktop::native::tray {

// A child the tray starts from the menu and follows without waiting: the
// daemon or a browser launcher. The tray never signals it: dropping one that
// still runs hands it to a detached thread that only reaps it, so quitting
// neither kills nor waits for it.
class TrackedChild {
public:
    explicit TrackedChild(Child child) : child_(std::move(child)) {}
    TrackedChild(TrackedChild&&) noexcept = default;
    TrackedChild& operator=(TrackedChild&&) = delete;
    ~TrackedChild();

    // Without blocking: the exit status once ended, none while it runs.
    std::expected<std::optional<ExitStatus>, std::error_code> try_wait() {
        return child_.try_wait();
    }

    // Readable once the child has ended; -1 where the system cannot tell.
    int exit_event() const { return child_.exit_event(); }

private:
    Child child_;
};

// Starts the launcher that opens the URL in the user's default browser and
// returns without waiting, since a launcher may stay until the browser
// closes: on Linux the program named by a non-empty BROWSER (looked up on
// PATH when it has no slash) with the URL as its only argument, else
// xdg-open; /usr/bin/open on macOS. Its streams go to the null device. The launcher
// succeeded when it exits with status 0.
std::expected<TrackedChild, core::Failure> start_browser(const std::string& url);

}  // namespace pellamy::desktop::native::tray
