#include "desktop/web/peer_owner.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "core/descriptors.hpp"
#include "dashboard_support.hpp"

namespace pellamy::desktop::web::testing {
namespace {

using namespace std::chrono_literals;

// Whether `fd` has something to read (or its end) within `limit`.
bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(limit.count())) == 1;
}

// Gives up root for good, with no saved identity to come back to.
bool become(uid_t uid, gid_t gid) {
#if defined(__linux__)
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
#else
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
#endif
}

// What a client running as another user saw of its connections.
struct ForeignOutcome {
    int connected = 0;  // connections the system let it open
    int ended = 0;      // of those, ended by the server within the client's wait
    long received = 0;  // bytes the server sent on all of them
};

// A client that runs as `nobody` in a child process: it opens `connections`
// connections to 127.0.0.1:port (from an IPv6 socket, to the IPv4-mapped
// address, when `mapped`), sends `request` on each, waits up to 10 s for the
// server to end them, reports, and keeps them open until this goes. The child
// makes only system calls: the parent has other threads.
class ForeignClient {
public:
    ForeignClient(std::uint16_t port, const std::string& request, int connections,
                  bool mapped = false) {
        const passwd* nobody = ::getpwnam("nobody");
        auto report = core::open_pipe();
        auto hold = core::open_pipe();
        if (nobody == nullptr || !report || !hold) {
            throw std::runtime_error("no user nobody, or no pipe");
        }
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        child_ = ::fork();
        if (child_ == 0) {
            report->read.reset();
            hold->write.reset();
            ::signal(SIGPIPE, SIG_IGN);
            if (!become(uid, gid)) {
                ::_exit(2);
            }
            const ForeignOutcome outcome = run(port, request, connections, mapped);
            if (::write(report->write.get(), &outcome, sizeof outcome) != sizeof outcome) {
                ::_exit(3);
            }
            char ignored = 0;
            (void)::read(hold->read.get(), &ignored, 1);
            ::_exit(0);
        }
        report_ = std::move(report->read);
        hold_ = std::move(hold->write);
    }
    ForeignClient(const ForeignClient&) = delete;
    ForeignClient& operator=(const ForeignClient&) = delete;
    ~ForeignClient() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    // The child's report, none when it gave none within `limit`.
    std::optional<ForeignOutcome> outcome(std::chrono::milliseconds limit) {
        ForeignOutcome outcome;
        if (child_ < 0 || !readable_within(report_.get(), limit) ||
            ::read(report_.get(), &outcome, sizeof outcome) != sizeof outcome) {
            return std::nullopt;
        }
        return outcome;
    }

private:
    static constexpr int most_connections = 64;

    static ForeignOutcome run(std::uint16_t port, const std::string& request, int connections,
                              bool mapped) {
        std::array<int, most_connections> sockets{};
        ForeignOutcome outcome;
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr);
        for (int i = 0; i < connections && i < most_connections; ++i) {
            const int fd = ::socket(mapped ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            const bool connected =
                mapped ? ::connect(fd, reinterpret_cast<const sockaddr*>(&v6), sizeof v6) == 0
                       : ::connect(fd, reinterpret_cast<const sockaddr*>(&v4), sizeof v4) == 0;
            if (!connected) {
                ::close(fd);
                continue;
            }
            (void)::send(fd, request.data(), request.size(), 0);
            sockets[static_cast<std::size_t>(outcome.connected++)] = fd;
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (int i = 0; i < outcome.connected; ++i) {
            const int fd = sockets[static_cast<std::size_t>(i)];
            for (;;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                std::array<char, 4096> bytes{};
                if (left <= 0ms || !readable_within(fd, left)) {
                    break;
                }
                const ssize_t count = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
                if (count <= 0) {
                    ++outcome.ended;
                    break;
                }
                outcome.received += count;
            }
        }
        return outcome;
    }

    pid_t child_ = -1;
    core::UniqueFd report_;
    core::UniqueFd hold_;  // closed when this goes, which lets the child end
};

// First in a test that runs a client as another user.
#define SKIP_UNLESS_OTHER_USERS_ARE_TURNED_AWAY()                                         \
    do {                                                                                  \
        if (!PELLAMY_LINUX_CALLS) {                                                       \
            GTEST_SKIP() << "only Linux's socket diagnostics tell who owns a connection"; \
        }                                                                                 \
        if (::geteuid() != 0) {                                                           \
            GTEST_SKIP() << "needs root to run a client as another user";                 \
        }                                                                                 \
    } while (false)

// A listening socket on 127.0.0.1 and the connections it accepts.
class Listener {
public:
    Listener() {
        auto opened = core::open_stream_socket(AF_INET);
        if (!opened) {
            throw std::system_error{opened.error(), "socket"};
        }
        socket_ = std::move(*opened);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(socket_.get(), 8) != 0 ||
            ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::system_error{errno, std::system_category(), "listen"};
        }
        port_ = ntohs(address.sin_port);
    }

    std::uint16_t port() const { return port_; }

    // The next connection, waited for within 10 s.
    core::UniqueFd accept() {
        if (!readable_within(socket_.get(), 10s)) {
            throw std::runtime_error("no connection came within 10 s");
        }
        auto accepted = core::accept_connection(socket_.get());
        if (!accepted) {
            throw std::system_error{accepted.error(), "accept"};
        }
        return std::move(*accepted);
    }

private:
    core::UniqueFd socket_;
    std::uint16_t port_ = 0;
};

TEST(PeerOwnerQuery, OurOwnConnectionIsOurs) {
    Listener listener;
    RawConnection ours{listener.port()};
    const auto accepted = listener.accept();
    PeerOwnerQuery owners;
    const auto expected = PELLAMY_LINUX_CALLS ? PeerOwner::same_user : PeerOwner::unknown;
    EXPECT_EQ(owners.owner_of(accepted.get()), expected);
    // Once per connection, yet asked again it says the same.
    EXPECT_EQ(owners.owner_of(accepted.get()), expected);
}

TEST(PeerOwnerQuery, AnotherUsersConnectionIsTheirs) {
    SKIP_UNLESS_OTHER_USERS_ARE_TURNED_AWAY();
    struct Case {
        const char* why;
        bool mapped;
    };
    const Case cases[] = {
        {"from an IPv4 socket", false},
        {"from an IPv6 socket to the IPv4-mapped address", true},
    };
    PeerOwnerQuery owners;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Listener listener;
        const ForeignClient client{listener.port(), "", 1, c.mapped};
        const auto accepted = listener.accept();
        EXPECT_EQ(owners.owner_of(accepted.get()), PeerOwner::other_user);
    }
}

// Where the kernel has no answer the token must do: the owner is unknown,
// never another user's.
TEST(PeerOwnerQuery, WhatTheKernelCannotTellIsUnknown) {
    std::array<int, 2> pair{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
    const core::UniqueFd ours{pair[0]};
    const core::UniqueFd theirs{pair[1]};
    PeerOwnerQuery owners;
    EXPECT_EQ(owners.owner_of(ours.get()), PeerOwner::unknown) << "not a TCP connection";
    EXPECT_EQ(owners.owner_of(-1), PeerOwner::unknown) << "no descriptor";
}

// The token travels on command lines that every local user can read: another
// user who has it still gets nothing, not even the page.
TEST(OtherUsers, GetNothingFromTheDashboardEvenWithTheToken) {
    SKIP_UNLESS_OTHER_USERS_ARE_TURNED_AWAY();
    const auto dashboard = RunningDashboard::start();
    const Headers tab_with_token = {{"Host", "{host}"}, {"Authorization", "{authorization}"}};
    struct Case {
        const char* why;
        const char* target;
        bool mapped;
    };
    const Case cases[] = {
        {"status with the token", "/api/status", false},
        {"the page", "/", false},
        {"status over an IPv6 socket to the IPv4-mapped address", "/api/status", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ForeignClient client{dashboard.port, dashboard.request("GET", c.target, tab_with_token), 1,
                             c.mapped};
        const auto outcome = client.outcome(20s);
        ASSERT_TRUE(outcome) << "the other user's client did not report within 20 s";
        EXPECT_EQ(outcome->connected, 1);
        EXPECT_EQ(outcome->ended, 1) << "the server did not close the connection";
        EXPECT_EQ(outcome->received, 0) << "the server answered another user";
    }
    EXPECT_EQ(dashboard.get("/api/status").status, 200) << "the owner is still served";
}

// Another user's connections are closed as they come, so a flood of them
// never takes a slot: the owner's kept-alive connection, idle and first in
// line to make room, keeps its own.
TEST(OtherUsers, TheirFloodTakesNoSlotFromTheOwner) {
    SKIP_UNLESS_OTHER_USERS_ARE_TURNED_AWAY();
    ConnectionLimits limits;
    limits.connections = 4;
    limits.idle_grace = 0ms;
    const auto dashboard = RunningDashboard::start(limits);
    const std::string status = dashboard.request(
        "GET", "/api/status", {{"Host", "{host}"}, {"Authorization", "{authorization}"}});
    RawConnection kept{dashboard.port};
    kept.send(status);
    ASSERT_EQ(kept.receive().status, 200);

    constexpr int flood = 48;
    ForeignClient client{dashboard.port, status, flood};
    const auto outcome = client.outcome(30s);
    ASSERT_TRUE(outcome) << "the other user's client did not report within 30 s";
    EXPECT_EQ(outcome->connected, flood);
    EXPECT_EQ(outcome->ended, flood) << "connections of the flood left open";
    EXPECT_EQ(outcome->received, 0) << "the server answered another user";

    // The flood's connections are still open on its side.
    kept.send(status);
    EXPECT_EQ(kept.receive().status, 200);
    EXPECT_EQ(dashboard.get("/api/status").status, 200);
}

}  // namespace
}  // namespace pellamy::desktop::web::testing
