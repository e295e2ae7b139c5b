#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/unique_fd.hpp"

namespace pellamy::desktop::native::toolkit::xembed {

// Where an X display is reached: the local socket of display `number`, and the
// screen whose tray counts.
struct DisplayName {
    unsigned number = 0;
    unsigned screen = 0;

    // ":0", ":1.0", "unix:2": local displays only; a remote one is not ours to draw on.
    static std::optional<DisplayName> parse(std::string_view display);
};

// A small connection of our own to the X display, spoken in the protocol's own
// words, that tells whether a system tray of the XEmbed kind manages the screen
// (someone owns the selection _NET_SYSTEM_TRAY_S<screen>) and notices one that
// starts later from the MANAGER message it sends to the root window. It maps no
// library, so a tray that ends up on another host keeps its footprint.
class TrayManagerWatch {
public:
    using Clock = std::chrono::steady_clock;

    // None when the display cannot be reached, refuses us, or does not answer
    // within `limit`.
    static std::optional<TrayManagerWatch> open(const DisplayName& display, Clock::duration limit);

    // Whether a tray manager has owned the screen since the watch opened.
    bool managed() const { return managed_; }
    // The connection to poll for readability; -1 once the display closed it.
    int fd() const { return fd_.get(); }
    // Takes what the display sent without waiting.
    void read_events();

private:
    TrayManagerWatch(core::UniqueFd fd, std::uint32_t selection, std::uint32_t manager)
        : fd_(std::move(fd)), selection_(selection), manager_(manager) {}

    // Consumes the whole packets at the front of `pending_`.
    void take_packets();

    core::UniqueFd fd_;
    std::uint32_t selection_;  // the atom _NET_SYSTEM_TRAY_S<screen>
    std::uint32_t manager_;    // the atom MANAGER
    bool managed_ = false;
    std::vector<std::uint8_t> pending_;
};

}  // namespace pellamy::desktop::native::toolkit::xembed
