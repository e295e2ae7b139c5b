/*
 * Opens a URL in the browser by spawning a launcher with all three of its streams on the null
 * device, and wraps the child in a TrackedChild.
 */
#include "desktop/native/browser.hpp"

#include <cstdlib>

#include "desktop/process.hpp"

namespace pellamy::desktop::native {
namespace {

std::string launcher() {
#if defined(__APPLE__)
    return "open";
#else
    const char* chosen = std::getenv("BROWSER");
    // A BROWSER that is set but empty counts as unset.
    return chosen != nullptr && *chosen != '\0' ? chosen : "xdg-open";
#endif
}

Command browser_command(const std::string& url) {
    std::string program = launcher();
    // The launcher's name is repeated as the first argument, ahead of the URL.
    std::vector<std::string> args{program, url};
    return Command{.program = std::move(program),
                   .args = std::move(args),
                   .input = Stdio::Null,
                   .output = Stdio::Null,
                   .error = Stdio::Null};
}

}  // namespace

std::expected<TrackedChild, Error> start_browser(const std::string& url) {
    auto child = spawn(browser_command(url));
    if (!child) {
        return std::unexpected{Error{"Could not start the browser launcher", child.error()}};
    }
    return TrackedChild{std::move(*child)};
}

}  // namespace pellamy::desktop::native
