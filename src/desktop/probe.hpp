#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shared.hpp"
#include "desktop/status.hpp"
#include "desktop/tool.hpp"

namespace pellamy::desktop {

// Pause between the end of one probe and the start of the next.
inline constexpr std::chrono::seconds probe_interval{2};
// Longest run of one probe child, from just after it started.
inline constexpr std::chrono::seconds probe_timeout{3};
// Longest pause between two checks of a running child where no descriptor
// tells its end or the stop request (the POSIX build); on Linux a probe
// sleeps until one of them, its output or the deadline.
inline constexpr std::chrono::milliseconds probe_poll{30};

inline constexpr std::string_view probe_timed_out = "Status probe timed out";
inline constexpr std::string_view daemon_unavailable = "Daemon unavailable";

// Runs `tool` [--config FILE] --home DIR desktop-status once and reads its
// record. Ends early, with the child killed and reaped, at the deadline or
// when `shared` has a stop request. No child outlives the call, and on every
// outcome nothing is left in its process group. A process that left the
// group, as a daemon does with setsid, is not followed.
std::expected<DesktopStatus, std::string> probe_status(
    const std::filesystem::path& tool, const std::filesystem::path& home,
    const std::optional<std::filesystem::path>& config_file, const Shared& shared);

// The monitor thread's body: one probe, its outcome into `shared`, a pause;
// until a stop is requested.
void run_monitor(const ToolPaths& paths, Shared& shared);

}  // namespace pellamy::desktop
