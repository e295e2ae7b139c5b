#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pellamy::desktop::native::toolkit {

// Delivered once, first, when the loop starts running.
struct StartEvent {
    bool operator==(const StartEvent&) const = default;
};

// The activation of a menu item, named by the item's identifier.
struct MenuEvent {
    std::string id;
    bool operator==(const MenuEvent&) const = default;
};

// The instant the handler asked to wait until has come, or a descriptor it
// watches became readable, without other events.
struct WakeUp {
    bool operator==(const WakeUp&) const = default;
};

using Event = std::variant<StartEvent, MenuEvent, WakeUp>;

// What the loop does after the handler returns: sleep until an instant, an
// event or a watched descriptor becoming readable, or end. Ending is final:
// the first exit code stays, and later requests to wait do not undo it.
class ControlFlow {
public:
    using Clock = std::chrono::steady_clock;

    void wait_until(Clock::time_point deadline) noexcept { deadline_ = deadline; }
    // Replaces the descriptors watched, such as the exit descriptors of children.
    void wake_when_readable(std::vector<int> fds) { readable_ = std::move(fds); }
    void exit(int code) noexcept {
        if (!exit_code_) {
            exit_code_ = code;
        }
    }

    // None: wait for events only.
    std::optional<Clock::time_point> deadline() const noexcept { return deadline_; }
    std::optional<int> exit_code() const noexcept { return exit_code_; }
    const std::vector<int>& watched() const noexcept { return readable_; }

private:
    std::optional<Clock::time_point> deadline_;
    std::vector<int> readable_;
    std::optional<int> exit_code_;
};

}  // namespace pellamy::desktop::native::toolkit
