#pragma once

#include <expected>
#include <string>

#include "desktop/native/error.hpp"
#include "desktop/native/tracked_child.hpp"

namespace pellamy::desktop::native {

// Starts the launcher that opens the URL in the user's default browser and
// returns without waiting, since a launcher may stay until the browser
// closes: on Linux the program named by a non-empty BROWSER (looked up on
// PATH when it has no slash) with the URL as its only argument, else
// xdg-open; `open` on macOS. Its streams go to the null device. The launcher
// succeeded when it exits with status 0.
std::expected<TrackedChild, Error> start_browser(const std::string& url);

}  // namespace pellamy::desktop::native
