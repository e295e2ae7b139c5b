/*
 * Keeps up to four process groups in lock-free atomic slots, so that exit_at_once can kill them
 * from any thread and then exit. A GroupEndedAtExit claims the first empty slot with
 * compare-and-swap and clears it when destroyed; a move hands the slot over.
 */
#include "core/exit_at_once.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <utility>

namespace pellamy::core {
namespace {

// Lock-free, so the ending may read them whatever other threads were doing.
std::array<std::atomic<pid_t>, 4> noted_groups{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

}  // namespace

void exit_at_once() noexcept {
    for (auto& group : noted_groups) {
        // A negative pid makes kill signal the whole group.
        if (const pid_t noted = group.load(); noted > 0) {
            ::kill(-noted, SIGKILL);
        }
    }
    ::_exit(0);
}

GroupEndedAtExit::GroupEndedAtExit(pid_t group) noexcept {
    // A group of zero or less, or a fifth group while all slots are taken, is not noted, and slot_
    // stays -1.
    for (std::size_t slot = 0; slot < noted_groups.size() && group > 0; ++slot) {
        pid_t empty = 0;
        if (noted_groups[slot].compare_exchange_strong(empty, group)) {
            slot_ = static_cast<int>(slot);
            return;
        }
    }
}

GroupEndedAtExit::GroupEndedAtExit(GroupEndedAtExit&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

GroupEndedAtExit::~GroupEndedAtExit() {
    if (slot_ >= 0) {
        noted_groups[static_cast<std::size_t>(slot_)].store(0);
    }
}

}  // namespace pellamy::core
