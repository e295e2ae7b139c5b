#include "desktop/native/tray/children.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace pellamy::desktop::native::tray {
namespace {

void reap(pid_t pid) noexcept {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string launcher() {
#if defined(__APPLE__)
    // By its full path: a PATH of the session's choosing cannot replace it.
    return "/usr/bin/open";
#else
    const char* chosen = std::getenv("BROWSER");
    return chosen != nullptr && *chosen != '\0' ? chosen : "xdg-open";
#endif
}

Command browser_command(const std::string& url) {
    std::string program = launcher();
    std::vector<std::string> args{program, url};
    return Command{.program = std::move(program),
                   .args = std::move(args),
                   .input = Stdio::Null,
                   .output = Stdio::Null,
                   .error = Stdio::Null};
}

}  // namespace

TrackedChild::~TrackedChild() {
    if (child_.pid() < 0) {
        return;
    }
    if (const auto status = child_.try_wait(); status && *status) {
        return;
    }
    const pid_t pid = child_.release();
    try {
        std::thread{reap, pid}.detach();
    } catch (const std::system_error&) {
        // No thread: the child is left to itself and becomes a zombie when it ends.
    }
}

std::expected<TrackedChild, core::Failure> start_browser(const std::string& url) {
    auto child = spawn(browser_command(url));
    if (!child) {
        return std::unexpected{
            core::Failure::from_code("Could not start the browser launcher", child.error())};
    }
    return TrackedChild{std::move(*child)};
}

}  // namespace pellamy::desktop::native::tray
