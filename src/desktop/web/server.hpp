#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace pellamy::desktop::web {

// The current status as JSON bytes that never change once handed out; the
// server sends them as they stand and keeps them alive until they are written.
using StatusSource = std::function<std::shared_ptr<const std::string>()>;

// What one connection may cost the server. Every wait is bounded, each
// connection's work too, and the number of connections is capped, so that a
// local process that opens connections and sends nothing, or asks much and
// reads slowly, cannot take every descriptor of the tray or every slot.
struct ConnectionLimits {
    // To deliver a whole request head: from the connection's start, or from
    // the first byte after a keep-alive pause.
    std::chrono::milliseconds request_head{std::chrono::seconds{10}};
    // Between an answer and the first byte of the next request.
    std::chrono::milliseconds keep_alive_idle{std::chrono::seconds{60}};
    // To take an answer.
    std::chrono::milliseconds answer{std::chrono::seconds{10}};
    // To take all answers over the connection's life: a peer that reads
    // slowly is closed once it has kept the server writing this long.
    std::chrono::milliseconds busy_total{std::chrono::seconds{30}};
    // After the last answer, reading what the peer still sends, so that
    // closing does not reset the connection before the peer has read it.
    std::chrono::milliseconds linger{std::chrono::seconds{2}};
    // How long a connection waits for a request before a newcomer may close
    // it to make room ahead of a busy one.
    std::chrono::milliseconds idle_grace{std::chrono::seconds{1}};
    // The most connections held at once; fewer when the descriptor limit
    // found at start leaves less room than this beside the headroom below.
    std::size_t connections = 256;
    // Descriptors left to the rest of the tray: the probe, the browser
    // launchers, the bus.
    std::size_t descriptor_headroom = 32;

    // How often time-outs are checked: a connection is closed at most a
    // quarter of the shortest time-out after its time is up.
    std::chrono::milliseconds check_interval() const {
        return std::min({request_head, keep_alive_idle, answer, busy_total, linger}) / 4;
    }
};

// The dashboard: a loopback HTTP server on its own thread "desktop-webui".
// Where the kernel tells who owns a connection's other end (Linux), another
// user's connection is closed before a byte of it is read; the token guards
// the rest. Destroying the handle stops it, abandoning requests in flight, and
// returns once the thread has ended and the port is closed.
class Server {
public:
    // Listens on 127.0.0.1:port (0: any free port) and starts serving within
    // `limits`, answering "/api/status" with what `status` returns at that
    // moment (never null). Errors are the system's own, such as "Address
    // already in use"; on error nothing is left open or running.
    static std::expected<Server, std::error_code> start(std::uint16_t port, StatusSource status,
                                                        const ConnectionLimits& limits = {});

    Server(Server&&) noexcept;
    Server& operator=(Server&&) noexcept;
    ~Server();

    // http://127.0.0.1:PORT/#token=TOKEN, with the port actually bound.
    const std::string& url() const { return url_; }

private:
    struct Runtime;

    Server(std::unique_ptr<Runtime> runtime, std::string url);

    std::unique_ptr<Runtime> runtime_;
    std::string url_;
};

}  // namespace pellamy::desktop::web
