#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "core/failure.hpp"
#include "core/unique_fd.hpp"

namespace pellamy::desktop::native::instance {

// Opens the dashboard in the running tray's loop, as its menu item does;
// called from the instance thread. False once the loop is gone.
using OpenDashboard = std::function<bool()>;

// Where the claim is held and later starts are heard: the bus name or the socket.
class Channel;

// This start holds the home: one tray per user and home. Later starts for the
// same home hand over to it; it answers them on a thread of its own, so a peer
// that says nothing never stalls the tray's loop. Released, it lets the next
// start claim the home.
class Instance {
public:
    explicit Instance(std::unique_ptr<Channel> channel);
    Instance(Instance&&) = delete;
    Instance& operator=(Instance&&) = delete;
    ~Instance();

    // Starts answering later starts; their requests wait until then. Without
    // a thread the tray still runs, and later starts end without an answer.
    void serve(OpenDashboard open);

private:
    void answer_until_stopped();

    std::unique_ptr<Channel> channel_;
    OpenDashboard open_;
    core::UniqueFd stop_read_;
    core::UniqueFd stop_write_;
    std::thread thread_;
};

// A tray already running for the home took the request: this start ends.
struct HandedOver {};

// Either the running tray took over, or this start holds the home. A null
// Instance: the name is held by another user, so this tray runs unclaimed.
using Claim = std::variant<HandedOver, std::unique_ptr<Instance>>;

// Claims the home for this start, or asks the tray that holds it to open its
// dashboard when `open_dashboard`. With a session bus the claim is a bus name,
// else a socket. Fails when the holder does not answer within a bound.
std::expected<Claim, core::Failure> claim(const std::filesystem::path& home, bool open_dashboard);

// "h" and 16 hexadecimal digits of a hash of the home's path: usable as a bus
// name element (which cannot start with a digit) and in a socket's name.
std::string home_key(const std::filesystem::path& home);

}  // namespace pellamy::desktop::native::instance
