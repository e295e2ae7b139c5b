// One tray per user and home, end to end: the real tray beside the stand-in
// tool, started twice, with a private session bus and without any bus.
#include "desktop/native/instance/instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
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

// A start that ends by itself does so well within this; one still running
// then runs as a second tray, and is killed when its Child goes.
constexpr std::chrono::seconds end_bound{15};

struct Ended {
    // None when the start still ran at end_bound.
    std::optional<int> status;
    std::string out;
    std::string err;

    // For a failure message: what the start printed, or that it ran on.
    std::string said() const {
        return status ? err : "the start still ran after 15 s, as a second tray";
    }
};

// Reads both streams to their ends, or until the deadline.
void read_until(Child& child, Ended& ended, std::chrono::steady_clock::time_point deadline) {
    std::array<pollfd, 2> fds{
        {{child.output().get(), POLLIN, 0}, {child.error().get(), POLLIN, 0}}};
    const std::array<std::string*, 2> into{&ended.out, &ended.err};
    std::array<char, 4096> buffer{};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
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

    // A start to its end, or to end_bound.
    Ended run(const fs::path& home, std::vector<std::string> options = {}) const {
        const auto began = std::chrono::steady_clock::now();
        auto tray = start(home, std::move(options));
        Ended ended;
        read_until(tray, ended, began + end_bound);
        testing::eventually(
            [&] {
                const auto status = tray.try_wait();
                if (status && *status) {
                    ended.status = (*status)->code().value_or(-1);
                }
                return !status || ended.status;
            },
            std::chrono::ceil<std::chrono::milliseconds>(began + end_bound -
                                                         std::chrono::steady_clock::now()));
        return ended;
    }

    // A tray that runs: its dashboard was opened, or it answers a later start.
    Child running(const fs::path& home, std::vector<std::string> options = {}) {
        const auto before = browser.urls().size();
        auto tray = start(home, options);
        if (std::ranges::find(options, "--no-open") == options.end()) {
            EXPECT_TRUE(testing::eventually([&] { return browser.urls().size() > before; }))
                << "the tray opened no dashboard";
        } else {
            EXPECT_TRUE(testing::eventually([&] { return is_claimed(home); }))
                << "the tray holds no claim on the home";
        }
        return tray;
    }

    // Whether a tray holds the home, seen from outside without handing over.
    bool is_claimed(const fs::path& home) const {
        const auto key = home_key(fs::canonical(home));
        if (bus) {
            return run_command({"/usr/bin/dbus-send", "--bus=" + bus->address(), "--print-reply",
                                "--reply-timeout=2000", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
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
        Ended ended;
        read_until(*child, ended, std::chrono::steady_clock::now() + end_bound);
        return ended.out;
    }
};

std::string transport_name(const ::testing::TestParamInfo<Transport>& param) {
    return param.param == Transport::Bus ? "Bus" : "NoBus";
}

TEST_P(SingleInstance, ASecondStartOpensTheRunningTraysDashboardAndEnds) {
    auto first = running(standin.home());
    const auto url = browser.urls().front();

    const auto second = run(standin.home());
    EXPECT_EQ(second.status, 0) << second.said();
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    // The running tray's own launcher, once more, with its own dashboard.
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }))
        << "the running tray did not open its dashboard again";
    EXPECT_EQ(browser.urls().back(), url);
    EXPECT_TRUE(testing::process_alive(first.pid()));
}

TEST_P(SingleInstance, ASecondStartToldNotToOpenOpensNothing) {
    auto first = running(standin.home(), {"--no-open"});
    for (const auto& options : {std::vector<std::string>{"--no-open"}, {}}) {
        const auto later = run(standin.home(), options);
        EXPECT_EQ(later.status, 0) << later.said();
    }
    // Only the last start asked for the dashboard; a launch for the one
    // before would have come first.
    ASSERT_TRUE(testing::eventually([&] { return !browser.urls().empty(); }))
        << "the running tray did not open its dashboard for the last start";
    EXPECT_EQ(browser.urls().size(), 1U);
}

TEST_P(SingleInstance, TraysForDifferentHomesRunSideBySide) {
    auto first = running(standin.home(), {"--no-open"});
    auto beside = running(other_home());
    EXPECT_TRUE(testing::process_alive(first.pid()));
    EXPECT_TRUE(testing::process_alive(beside.pid()));
}

TEST_P(SingleInstance, TwoStartsAtOnceMakeOneTray) {
    std::array trays{start(standin.home()), start(standin.home())};
    // One hands over to the other, which opens its dashboard for both.
    std::optional<std::size_t> ended;
    ASSERT_TRUE(testing::eventually([&] {
        for (std::size_t i = 0; i < trays.size(); ++i) {
            const auto status = trays[i].try_wait();
            if (status && *status) {
                EXPECT_EQ((*status)->code(), 0) << "start " << i << " failed";
                ended = i;
            }
        }
        return ended.has_value();
    })) << "both starts still run, as two trays";
    EXPECT_TRUE(testing::process_alive(trays[1 - *ended].pid())) << "no tray runs";
    EXPECT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }))
        << "the tray did not open its dashboard for both starts";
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
    EXPECT_EQ(second.status, 1) << second.said();
    EXPECT_EQ(second.err, "Pellamy tray: PELLAMY_WEBUI_PORT must be a port from 0 to 65535\n");
}

// Continues a stopped process when it goes, whatever the test's outcome.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { EXPECT_EQ(::kill(pid_, SIGSTOP), 0); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    ~Stopped() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_;
};

TEST_P(SingleInstance, AStoppedTrayEndsTheSecondStartWithinItsBound) {
    auto first = running(standin.home(), {"--no-open"});
    const Stopped stopped{first.pid()};
    const auto second = run(standin.home());
    EXPECT_EQ(second.status, 1) << second.said();
    EXPECT_EQ(second.err, "Pellamy tray: Another Pellamy tray for this home does not answer\n");
}

INSTANTIATE_TEST_SUITE_P(Transports, SingleInstance,
                         ::testing::Values(Transport::Bus, Transport::NoBus), transport_name);

// The session bus stalls or appears while a tray runs; the fixture starts
// without one and each case brings its own.
class ChangingBus : public SingleInstance {
protected:
    testing::PrivateBus late_bus;
    ScopedEnv late_address{"DBUS_SESSION_BUS_ADDRESS", late_bus.address()};
};

// One tray per home whatever the bus does: the next start hands over.
void expect_handed_over(const Ended& next, const testing::BrowserRecorder& browser) {
    EXPECT_EQ(next.status, 0) << next.said();
    EXPECT_EQ(next.err, "");
    EXPECT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }))
        << "the running tray did not open its dashboard for the next start";
}

TEST_P(ChangingBus, AStalledBusStillLeadsTheNextStartToTheRunningTray) {
    auto first = running(standin.home());
    const Stopped stalled{late_bus.pid()};
    expect_handed_over(run(standin.home()), browser);
}

TEST_P(ChangingBus, ABusThatAppearsLaterStillLeadsTheNextStartToTheRunningTray) {
    std::optional<Child> first;
    {
        const ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
        first = running(standin.home());
    }
    expect_handed_over(run(standin.home()), browser);
}

INSTANTIATE_TEST_SUITE_P(Bus, ChangingBus, ::testing::Values(Transport::NoBus), transport_name);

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
    EXPECT_EQ(next.status, 0) << next.said();
    EXPECT_TRUE(testing::eventually([&] { return browser.urls().size() == 1; }))
        << "the tray did not open its dashboard for the next start";
}

INSTANTIATE_TEST_SUITE_P(Socket, SocketPeers, ::testing::Values(Transport::NoBus), transport_name);

#endif

}  // namespace
}  // namespace pellamy::desktop::native::instance
