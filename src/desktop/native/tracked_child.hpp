#pragma once

#include <expected>
#include <optional>
#include <system_error>

#include "desktop/process.hpp"

namespace pellamy::desktop::native {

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

}  // namespace pellamy::desktop::native
