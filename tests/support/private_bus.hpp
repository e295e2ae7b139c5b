#pragma once

#include <optional>
#include <string>

#include "desktop/process.hpp"
#include "support/temp_dir.hpp"

namespace pellamy::testing {

// A session bus of the test's own: a dbus-daemon on a socket in a temporary
// directory, killed when this goes.
class PrivateBus {
public:
    PrivateBus();

    // "unix:path=…", ready for connections.
    const std::string& address() const { return address_; }

    // Stops and continues the daemon (SIGSTOP, SIGCONT): a bus that stalls.
    void pause() const;
    void resume() const;
    pid_t pid() const { return daemon_->pid(); }

private:
    TempDir dir_;
    std::optional<desktop::Child> daemon_;
    std::string address_;
};

}  // namespace pellamy::testing
