#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.hpp"
#include "desktop/native/instance/instance.hpp"

namespace pellamy::desktop::native::instance {

using Clock = std::chrono::steady_clock;

// What a later start asks of the running tray, as one byte on the socket.
enum class Request : char { Open = 'o', Stay = 's' };
// The running tray's reply: done, or it is quitting and the claim is about to go.
inline constexpr char reply_done = 'y';
inline constexpr char reply_ending = 'q';

// What the instance thread waits for before it hands the channel the next round.
struct Wait {
    int fd = -1;
    short events = 0;
    std::optional<Clock::time_point> deadline;
};

// A held claim that answers later starts.
class Channel {
public:
    virtual ~Channel() = default;
    virtual Wait wait() = 0;
    // Answers whatever has come. False when the channel is lost for good.
    virtual bool answer(const OpenDashboard& open) = 0;
};

// What one attempt at a claim found.
struct Attempt {
    enum class Kind {
        Held,         // `channel` holds the claim
        HandedOver,   // the running tray took the request
        Again,        // the holder is quitting or not yet listening: try again shortly
        Unavailable,  // socket: another user holds the name; bus: no bus, or not a tray holds it
        Stalled,      // bus: no answer in time; `channel` keeps the request for when it comes
    };
    Kind kind;
    std::unique_ptr<Channel> channel;
};

// The socket is the lock: binding it is atomic and needs no bus. A start
// that holds it asks for the bus name too.
std::expected<Attempt, core::Failure> attempt_socket(const std::string& key, Request request,
                                                     Clock::time_point deadline);

#if !defined(__APPLE__)
std::expected<Attempt, core::Failure> attempt_bus(const std::string& key, Request request,
                                                  Clock::time_point deadline);
#endif

// The failure of a start whose running tray does not answer in time.
core::Failure unanswered();

// Milliseconds left until the deadline, for poll(): never negative.
int poll_timeout(std::optional<Clock::time_point> deadline);

}  // namespace pellamy::desktop::native::instance
