#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"
#include "desktop/status.hpp"

namespace pellamy::desktop {

// The tray's own version.
inline constexpr std::string_view tray_version = "0.1.3";

// The operating system this tray was built for.
#if defined(__APPLE__)
inline constexpr std::string_view platform_name = "macos";
#else
inline constexpr std::string_view platform_name = "linux";
#endif

// Whole seconds since the Unix epoch, fractions dropped; 0 before the epoch.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

// The monitored state. `service` is present exactly when `connected` is true.
struct StatusSnapshot {
    bool connected = false;
    std::uint64_t checked_at = 0;
    std::string_view app_version = tray_version;
    std::string_view platform = platform_name;
    std::optional<DesktopStatus> service;

    // The outcome of one probe: connected exactly when it gave a record.
    static StatusSnapshot probed(std::optional<DesktopStatus> service, std::uint64_t checked_at);

    bool operator==(const StatusSnapshot&) const = default;
};

// What the user is shown: the first matching rule of offline, setup required,
// locked, unlocked. Detail values are shown only when unlocked.
enum class StatusState : std::uint8_t { Offline, SetupRequired, Locked, Unlocked };

StatusState status_state(bool connected, const std::optional<DesktopStatus>& service);

// The state's English text, the key of its translation.
std::string_view state_text(StatusState state);

// Appends the record as compact JSON, members in field order, `details` always
// present (null without details).
void write_json(const DesktopStatus& status, std::string& out);

// Appends the snapshot as compact JSON: connected, checked_at, app_version,
// platform, service (null when not connected).
void write_json(const StatusSnapshot& snapshot, std::string& out);

// A snapshot as its readers need it, made once when the monitor publishes it
// and never changed after: the tray compares its reading, the dashboard sends
// its JSON as it stands.
struct PublishedStatus {
    explicit PublishedStatus(StatusSnapshot from);

    StatusSnapshot snapshot;
    StatusState state;
    std::string json;
};

// The state shared by the monitor, the tray and the dashboard: the latest
// snapshot and the stop request. No method holds both locks at once.
class Shared {
    struct Key {
        explicit Key() = default;
    };

public:
    // Not connected, checked at the current wall-clock time.
    static std::shared_ptr<Shared> create();

    Shared(Key, StatusSnapshot initial);
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // The latest published status, taken under the lock; it never changes.
    std::shared_ptr<const PublishedStatus> current() const;

    // Publishes the snapshot; readers see the old status or the new one whole.
    void replace(StatusSnapshot next);

    // Sets the stop request and wakes every waiter.
    void request_stop();

    bool stop_requested() const;

    // A descriptor that polls readable once a stop has been requested, for a
    // waiter that also waits on other descriptors; -1 where the system offers none.
    int stop_event() const { return stop_event_.get(); }

    // Waits on the monotonic clock until a stop is requested or `limit` has
    // passed; true when a stop was requested.
    bool wait_for_stop(std::chrono::steady_clock::duration limit) const;

private:
    mutable std::mutex current_mutex_;
    std::shared_ptr<const PublishedStatus> current_;

    mutable std::mutex stop_mutex_;
    mutable std::condition_variable stop_signal_;
    bool stop_requested_ = false;
    core::UniqueFd stop_event_;
};

}  // namespace pellamy::desktop
