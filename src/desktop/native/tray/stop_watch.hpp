#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pellamy::desktop::native::tray {

// Probes after the one that found the daemon gone that must still find it gone
// before the user is told: a daemon that restarts is not worth a word.
inline constexpr int probes_before_telling = 2;
// A daemon that stops again this soon after it came back is flapping: the
// new notice replaces the last one rather than stacking beside it.
inline constexpr std::chrono::seconds flap_window{60};

// When to tell the user that the daemon stopped, from the statuses the loop
// reads: once the status has gone from connected to offline and the next
// probes_before_telling probes still find it offline; never for a tray that
// has not yet seen it connected; once only until it answers again, when the
// notice is withdrawn. Probes are told apart by the time they were made,
// since the loop reads the same probe's status several times.
class StopWatch {
public:
    using Clock = std::chrono::steady_clock;

    enum class Say : std::uint8_t { nothing, tell, tell_in_place, withdraw };

    // One reading of the published status, at `now`.
    Say observe(bool connected, std::uint64_t checked_at, Clock::time_point now);

private:
    enum class Phase : std::uint8_t { never_connected, connected, gone, told };

    Phase phase_ = Phase::never_connected;
    std::uint64_t last_probe_ = 0;  // while gone: the last probe counted
    int probes_gone_ = 0;           // while gone: probes after the first that found it gone
    bool flapping_ = false;         // while gone: it stopped within flap_window of coming back
    std::optional<Clock::time_point> back_at_;  // when a notice was last withdrawn
};

}  // namespace pellamy::desktop::native::tray
