/*
 * Starts a dbus-daemon for the test alone from a configuration written into a temporary directory,
 * and takes the bus address from the first line the daemon prints. pause and resume stop and
 * continue that daemon by signal.
 */
#include "support/private_bus.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace pellamy::testing {
namespace {

// Anyone may own any name and talk to anyone: the test is the only user.
constexpr const char* config = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A dbus-daemon that has not printed its address by then never will.
constexpr std::chrono::milliseconds address_bound{10000};

}  // namespace

PrivateBus::PrivateBus() {
    std::string text = config;
    // The placeholder becomes the temporary directory, so the socket lives inside it; 5 is the
    // length of "@DIR@".
    text.replace(text.find("@DIR@"), 5, dir_.path().string());
    const auto config_file = dir_.write("session.conf", text);

    auto daemon = desktop::spawn({.program = "dbus-daemon",
                                  .args = {"dbus-daemon", "--config-file=" + config_file.string(),
                                           "--nofork", "--print-address"},
                                  .input = desktop::Stdio::Null,
                                  .output = desktop::Stdio::Pipe,
                                  .error = desktop::Stdio::Null});
    if (!daemon) {
        throw std::runtime_error{"could not start dbus-daemon: " + daemon.error().message()};
    }
    daemon_.emplace(std::move(*daemon));
    // The address is printed once the socket listens.
    pollfd printed{daemon_->output().get(), POLLIN, 0};
    char c = 0;
    // Reads one byte at a time until the newline, and each wait for input lasts at most
    // address_bound; a timeout, end of output or read error stops the loop.
    while (::poll(&printed, 1, static_cast<int>(address_bound.count())) == 1 &&
           ::read(printed.fd, &c, 1) == 1 && c != '\n') {
        address_ += c;
    }
    // Without the newline the loop stopped early, so a partial address is refused as well.
    if (address_.empty() || c != '\n') {
        throw std::runtime_error{"dbus-daemon printed no address within 10 s"};
    }
}

void PrivateBus::pause() const {
    ::kill(daemon_->pid(), SIGSTOP);
}

void PrivateBus::resume() const {
    ::kill(daemon_->pid(), SIGCONT);
}

}  // namespace pellamy::testing
