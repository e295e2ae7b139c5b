#pragma once

#include <sys/types.h>

namespace pellamy::core {

// For a termination signal that comes while a library holds the main thread in
// a wait it gives up neither on a deadline nor on a signal: the tray cannot
// unwind, so another thread ends it here. Whatever a quit must not leave
// behind is noted beforehand, in a form the ending can act on without a lock
// or an allocation.

// SIGKILL to every process group noted now, then _exit(0): the status of a
// quit. Any thread.
[[noreturn]] void exit_at_once() noexcept;

// While it lives, exit_at_once() kills the process group `group`. At most
// four are noted at a time; the tray runs one probe at a time.
class GroupEndedAtExit {
public:
    explicit GroupEndedAtExit(pid_t group) noexcept;
    GroupEndedAtExit(GroupEndedAtExit&& other) noexcept;
    GroupEndedAtExit& operator=(GroupEndedAtExit&&) = delete;
    GroupEndedAtExit(const GroupEndedAtExit&) = delete;
    GroupEndedAtExit& operator=(const GroupEndedAtExit&) = delete;
    ~GroupEndedAtExit();

private:
    int slot_ = -1;  // where the group is noted; -1 when it is not
};

}  // namespace pellamy::core
