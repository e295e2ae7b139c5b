#include "desktop/native/tracked_child.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace pellamy::desktop::native {
namespace {

void reap(pid_t pid) noexcept {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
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

}  // namespace pellamy::desktop::native
