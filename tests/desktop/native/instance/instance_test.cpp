// One tray per user and home, end to end: the real tray beside the stand-in
// tool, started twice, with a private session bus and without any bus.
#include "desktop/native/instance/instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>

#include "desktop/process.hpp"
#include "support/private_bus.hpp"
#include "support/standin.hpp"

namespace pellamy::desktop::native::instance {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

enum class Transport { Bus, NoBus };

struct Ended {
    int status = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds took{};
};

std::string read_all(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t count; (count = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return text;
}

class SingleInstance : public ::testing::TestWithParam<Transport> {
protected:
    testing::StandIn standin;
    testing::BrowserRecorder browser;
    std::optional<testing::PrivateBus> bus = GetParam() == Transport::Bus
                                                 ? std::optional<testing::PrivateBus>{std::in_place}
                                                 : std::nullopt;
    // No configuration file nor anything of the machine's own user.
    std::array<ScopedEnv, 9> environment{
        ScopedEnv{"HOME", (standin.dir() / "user").string()},
        ScopedEnv{"DBUS_SESSION_BUS_ADDRESS", bus ? std::optional{bus->address()} : std::nullopt},
        ScopedEnv{"XDG_RUNTIME_DIR", runtime_dir().string()},
        ScopedEnv{"XDG_CONFIG_HOME", std::nullopt},
        ScopedEnv{"PELLAMY_CONFIG", std::nullopt},
        ScopedEnv{"PELLAMY_WEBUI_PORT", std::nullopt},
        ScopedEnv{"PELLAMY_OPEN_BROWSER", std::nullopt},
        ScopedEnv{"PELLAMY_LANG", std::nullopt},
        ScopedEnv{"PELLAMY_HOME", std::nullopt}};

    SingleInstance() { fs::create_symlink(PELLAMY_TRAY_EXE, standin.dir() / "pellamy-tray"); }

    // Holds no bus, so the bus is the private one or none.
    fs::path runtime_dir() const {
        const auto dir = standin.dir() / "runtime";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        return dir;
    }

    fs::path other_home() const {
        const auto home = standin.dir() / "other-home";
        fs::create_directories(home);
        return home;
    }

    Child start(const fs::path& home, std::vector<std::string> options = {}) const {
        const auto exe = (standin.dir() / "pellamy-tray").string();
        std::vector<std::string> args{exe, "--home", home.string()};
        args.insert(args.end(), options.begin(), options.end());
        auto child = spawn(Command{.program = exe,
                                   .args = std::move(args),
                                   .input = Stdio::Null,
                                   .output = Stdio::Pipe,
                                   .error = Stdio::Pipe});
        EXPECT_TRUE(child);
        return std::move(child.value());
    }

    Ended run(const fs::path& home, std::vector<std::string> options = {}) const {
        const auto began = std::chrono::steady_clock::now();
        auto tray = start(home, std::move(options));
        Ended ended;
        ended.out = read_all(tray.output().get());
        ended.err = read_all(tray.error().get());
        const auto status = tray.wait();
        ended.status = status && status->code() ? *status->code() : -1;
        ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        return ended;
    }

    // A tray that runs: its dashboard was opened, or it answers a later start.
    Child running(const fs::path& home, std::vector<std::string> options = {}) {
        const auto before = browser.urls().size();
        auto tray = start(home, options);
        const bool opens = std::ranges::find(options, "--no-open") == options.end();
        EXPECT_TRUE(opens ? testing::eventually([&] { return browser.urls().size() > before; })
                          : testing::eventually([&] { return is_claimed(home); }));
        return tray;
    }

    // Whether a tray holds the home, seen from outside without handing over.
    bool is_claimed(const fs::path& home) const {
        const auto key = home_key(fs::canonical(home));
        if (bus) {
            return run_command({"/usr/bin/dbus-send", "--bus=" + bus->address(), "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner",
                                "string:app.pellamy.Tray." + key})
                       .find("boolean true") != std::string::npos;
        }
        // An abstract name, or a socket file where there are none.
        std::ifstream sockets{"/proc/net/unix"};
        const std::string listed{std::istreambuf_iterator<char>{sockets}, {}};
        return listed.find(key) != std::string::npos;
    }

    static std::string run_command(std::vector<std::string> args) {
        auto child = spawn(Command{.program = args.front(),
                                   .args = args,
                                   .input = Stdio::Null,
                                   .output = Stdio::Pipe,
                                   .error = Stdio::Null});
        if (!child) {
            return {};
        }
        auto text = read_all(child->output().get());
        static_cast<void>(child->wait());
        return text;
    }
};

std::string transport_name(const ::testing::TestParamInfo<Transport>& param) {
    return param.param == Transport::Bus ? "Bus" : "NoBus";
}

// Ends before a start that was left unanswered would give up.
constexpr std::chrono::milliseconds answered_within{1500};

TEST_P(SingleInstance, ASecondStartOpensTheRunningTraysDashboardAndEnds) {
    auto first = running(standin.home());
    const auto url = browser.urls().front();

    const auto second = run(standin.home());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_LT(second.took, answered_within);
    // The running tray's own launcher, once more, with its own dashboard.
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }));
    EXPECT_EQ(browser.urls().back(), url);
    EXPECT_TRUE(testing::process_alive(first.pid()));
}

TEST_P(SingleInstance, ASecondStartToldNotToOpenOpensNothing) {
    auto first = running(standin.home(), {"--no-open"});
    for (const auto& options : {std::vector<std::string>{"--no-open"}, {}}) {
        const auto later = run(standin.home(), options);
        EXPECT_EQ(later.status, 0) << later.err;
    }
    // Only the last start asked for the dashboard; a launch for the one
    // before would have come first.
    ASSERT_TRUE(testing::eventually([&] { return !browser.urls().empty(); }));
    EXPECT_EQ(browser.urls().size(), 1U);
}

TEST_P(SingleInstance, TraysForDifferentHomesRunSideBySide) {
    auto first = running(standin.home(), {"--no-open"});
    auto beside = running(other_home());
    EXPECT_TRUE(testing::process_alive(first.pid()));
    EXPECT_TRUE(testing::process_alive(beside.pid()));
}

TEST_P(SingleInstance, AKilledTrayLeavesNothingThatBlocksTheNextStart) {
    auto first = running(standin.home(), {"--no-open"});
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    static_cast<void>(first.wait());

    auto next = running(standin.home());
    EXPECT_TRUE(testing::process_alive(next.pid()));
}

TEST_P(SingleInstance, AStartUpErrorIsStillReportedWhileATrayRuns) {
    auto first = running(standin.home(), {"--no-open"});
    const ScopedEnv port{"PELLAMY_WEBUI_PORT", "many"};
    const auto second = run(standin.home());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Pellamy tray: PELLAMY_WEBUI_PORT must be a port from 0 to 65535\n");
}

TEST_P(SingleInstance, AStoppedTrayEndsTheSecondStartWithinItsBound) {
    auto first = running(standin.home(), {"--no-open"});
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    const auto second = run(standin.home());
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Pellamy tray: Another Pellamy tray for this home does not answer\n");
    EXPECT_LT(second.took, std::chrono::seconds{4});
}

INSTANTIATE_TEST_SUITE_P(Transports, SingleInstance,
                         ::testing::Values(Transport::Bus, Transport::NoBus), transport_name);

#if PELLAMY_LINUX_CALLS
// Peers on the abstract socket, which anyone can bind or connect to.
class SocketPeers : public SingleInstance {};

sockaddr_un abstract_address(const fs::path& home, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto name =
        "pellamy-tray/" + std::to_string(::getuid()) + "/" + home_key(fs::canonical(home));
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// Runs `body` in a child under the unprivileged user "nobody"; the child
// reports on `ready` and stays until killed.
pid_t as_nobody(const std::function<bool()>& body, int ready) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char result = ::setgid(65534) == 0 && ::setuid(65534) == 0 && body() ? 'y' : 'n';
        static_cast<void>(::write(ready, &result, 1));
        ::pause();
        ::_exit(0);
    }
    return pid;
}

// A socket of another user neither takes the tray's start nor makes it open
// its dashboard.
TEST_P(SocketPeers, AnotherUserCanNeitherHoldTheNameNorAskForTheDashboard) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    std::array<int, 2> ready{};
    ASSERT_EQ(::pipe(ready.data()), 0);
    socklen_t length = 0;
    const auto address = abstract_address(standin.home(), length);

    // A squatter on the name: the tray starts all the same.
    const pid_t squatter = as_nobody(
        [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                   ::listen(fd, 4) == 0;
        },
        ready[1]);
    char result = 0;
    ASSERT_EQ(::read(ready[0], &result, 1), 1);
    ASSERT_EQ(result, 'y');
    {
        const auto squatted = running(standin.home());
        ::kill(squatter, SIGKILL);
        ::waitpid(squatter, nullptr, 0);
    }

    // A request from another user to the running tray goes unanswered.
    auto tray = running(standin.home(), {"--no-open"});
    const pid_t asker = as_nobody(
        [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char reply = 0;
            // The tray may close before the request is sent: no SIGPIPE then.
            return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                   (::send(fd, "o", 1, MSG_NOSIGNAL) != 1 || ::read(fd, &reply, 1) != 1);
        },
        ready[1]);
    ASSERT_EQ(::read(ready[0], &result, 1), 1);
    ::kill(asker, SIGKILL);
    ::waitpid(asker, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(result, 'y');
    EXPECT_TRUE(browser.urls().size() == 1) << "only the squatted tray's own start opened";
}

// A peer that connects and says nothing holds up neither the tray nor the
// next start for long.
TEST_P(SocketPeers, ASilentPeerIsLeftBehind) {
    auto tray = running(standin.home(), {"--no-open"});
    socklen_t length = 0;
    const auto address = abstract_address(standin.home(), length);
    const core::UniqueFd silent{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    ASSERT_EQ(::connect(silent.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);

    const auto next = run(standin.home());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_LT(next.took, answered_within);
    EXPECT_TRUE(testing::eventually([&] { return browser.urls().size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Socket, SocketPeers, ::testing::Values(Transport::NoBus), transport_name);

#endif

}  // namespace
}  // namespace pellamy::desktop::native::instance
