#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace pellamy::desktop::web {

// What one connection may cost the server. Every wait is bounded, and the
// number of connections is capped, so that a local process that opens
// connections and sends nothing cannot take every descriptor of the tray.
struct ConnectionLimits {
    // To deliver a whole request head: from the connection's start, or from
    // the first byte after a keep-alive pause.
    std::chrono::milliseconds request_head{std::chrono::seconds{10}};
    // Between an answer and the first byte of the next request.
    std::chrono::milliseconds keep_alive_idle{std::chrono::seconds{60}};
    // To take an answer.
    std::chrono::milliseconds answer{std::chrono::seconds{10}};
    // After the last answer, reading what the peer still sends, so that
    // closing does not reset the connection before the peer has read it.
    std::chrono::milliseconds linger{std::chrono::seconds{2}};
    std::size_t connections = 256;

    // How often time-outs are checked: a connection is closed at most a
    // quarter of the shortest time-out after its time is up.
    std::chrono::milliseconds check_interval() const {
        return std::min({request_head, keep_alive_idle, answer, linger}) / 4;
    }
};

}  // namespace pellamy::desktop::web
