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

// Where a claim is held and later starts are heard: the socket or the bus name.
class Channel;

// This start holds the home: one tray per user and home. Later starts for the
// same home hand over to it; it answers them on a thread of its own, so a peer
// that says nothing never stalls the tray's loop. Released, it lets the next
// start claim the home.
class Instance {
public:
    // Either claim may be missing, not both.
    Instance(std::unique_ptr<Channel> socket, std::unique_ptr<Channel> bus);
    Instance(Instance&&) = delete;
    Instance& operator=(Instance&&) = delete;
    ~Instance();

    // Starts answering later starts; their requests wait until then. Without
    // a thread the tray still runs, and later starts end without an answer.
    void serve(OpenDashboard open);

private:
    void answer_until_stopped();

    // Released in reverse order: the bus name goes before the socket, so a
    // start that binds the freed socket finds the name on its way out too.
    std::unique_ptr<Channel> socket_;
    std::unique_ptr<Channel> bus_;
    OpenDashboard open_;
    core::UniqueFd stop_read_;
    core::UniqueFd stop_write_;
    std::thread thread_;
};

// A tray already running for the home took the request: this start ends.
struct HandedOver {};

// Either the running tray took over, or this start holds the home. A null
// Instance: another user's socket has the name and no bus offers the other
// claim, so this tray runs unclaimed.
using Claim = std::variant<HandedOver, std::unique_ptr<Instance>>;

// Claims the home for this start, or asks the tray that holds it to open its
// dashboard when `open_dashboard`. The claim is the socket and, with a session
// bus, the bus name too. Fails when the holder does not answer within a bound,
// or when the socket is another user's and the bus does not answer.
std::expected<Claim, core::Failure> claim(const std::filesystem::path& home, bool open_dashboard);

// "h" and 16 hexadecimal digits of a hash of the home's path: usable as a bus
// name element (which cannot start with a digit) and in a socket's name.
std::string home_key(const std::filesystem::path& home);

}  // namespace pellamy::desktop::native::instance
