#include "desktop/web/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "dashboard_support.hpp"
#include "support/proc.hpp"
#include "support/taken_port.hpp"

namespace pellamy::desktop::web::testing {
namespace {

using namespace std::chrono_literals;

// Names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator{"/proc/self/task"}) {
        std::ifstream comm{task.path() / "comm"};
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

bool has_thread(std::string_view name) {
    return std::ranges::count(thread_names(), name) > 0;
}

TEST(Server, PortZeroGivesTheBoundPortInTheUrl) {
    const auto dashboard = RunningDashboard::start();
    EXPECT_NE(dashboard.port, 0);
    EXPECT_EQ(dashboard.server.url(),
              "http://127.0.0.1:" + std::to_string(dashboard.port) + "/#token=" + dashboard.token);
    EXPECT_EQ(dashboard.token.size(), 64u);
    EXPECT_EQ(dashboard.get("/").status, 200);
}

TEST(Server, EachStartHasItsOwnToken) {
    const auto first = RunningDashboard::start();
    const auto second = RunningDashboard::start();
    EXPECT_NE(first.token, second.token);
    // The other server's token is no key here.
    const RawResponse response = round_trip(
        first.port, first.request("GET", "/api/status",
                                  {{"Host", "{host}"}, {"Authorization", second.authorization}}));
    EXPECT_EQ(response.status, 401);
}

TEST(Server, TakenPortFailsWithTheSystemsErrorAndLeavesNothingRunning) {
    PELLAMY_SKIP_WITHOUT_PROC();
    const pellamy::testing::TakenPort taken;
    const auto server =
        Server::start(taken.port(), [] { return std::make_shared<const std::string>(); });
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error(), std::errc::address_in_use);
    EXPECT_EQ(server.error().message(), "Address already in use");
    EXPECT_FALSE(has_thread("desktop-webui"));
}

TEST(Server, ListensOnIpv4LoopbackOnly) {
    const auto dashboard = RunningDashboard::start();
    EXPECT_EQ(connect_error("127.0.0.1", dashboard.port), 0);
    const int ipv6 = connect_error("::1", dashboard.port);
    EXPECT_TRUE(ipv6 == ECONNREFUSED || ipv6 == EADDRNOTAVAIL || ipv6 == ENETUNREACH) << ipv6;

    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        std::array<char, INET_ADDRSTRLEN> text{};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        ::inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size());
        if (std::string_view{text.data()}.starts_with("127.")) {
            continue;
        }
        SCOPED_TRACE(text.data());
        EXPECT_EQ(connect_error(text.data(), dashboard.port), ECONNREFUSED);
    }
    ::freeifaddrs(interfaces);
}

TEST(Server, KeepAliveServesRequestsInTurn) {
    const auto dashboard = RunningDashboard::start();
    RawConnection connection{dashboard.port};
    const std::string status = dashboard.request(
        "GET", "/api/status", {{"Host", "{host}"}, {"Authorization", "{authorization}"}});
    connection.send(status);
    EXPECT_EQ(connection.receive().status, 200);
    connection.send(status);
    EXPECT_EQ(connection.receive().status, 200);
    // Two requests sent at once are answered in order.
    connection.send(dashboard.request("GET", "/missing", {{"Host", "{host}"}}) + status);
    EXPECT_EQ(connection.receive().status, 404);
    EXPECT_EQ(connection.receive().status, 200);
}

TEST(Server, ClosesWhenAsked) {
    const auto dashboard = RunningDashboard::start();
    RawConnection connection{dashboard.port};
    connection.send(dashboard.request("GET", "/", {{"Host", "{host}"}, {"Connection", "close"}}));
    EXPECT_EQ(connection.receive().status, 200);
    EXPECT_TRUE(connection.at_end());
}

TEST(Server, GarbageEndsOnlyThatConnection) {
    const auto dashboard = RunningDashboard::start();
    RawConnection connection{dashboard.port};
    connection.send("\x16\x03\x01 not http\r\n\r\n");
    EXPECT_TRUE(connection.at_end());
    EXPECT_EQ(dashboard.get("/").status, 200);
}

TEST(Server, StoppingEndsTheThreadConnectionsAndPort) {
    PELLAMY_SKIP_WITHOUT_PROC();
    auto dashboard = std::make_optional(RunningDashboard::start());
    const std::uint16_t port = dashboard->port;
    EXPECT_TRUE(has_thread("desktop-webui"));
    RawConnection idle{port};
    EXPECT_EQ(dashboard->get("/").status, 200);
    RawConnection half_sent{port};
    half_sent.send("GET / HTTP/1.1\r\nHo");

    dashboard.reset();
    EXPECT_FALSE(has_thread("desktop-webui"));
    EXPECT_EQ(connect_error("127.0.0.1", port), ECONNREFUSED);
    EXPECT_TRUE(idle.at_end());
    EXPECT_TRUE(half_sent.at_end());
}

TEST(Server, EverySocketIsCloseOnExec) {
    PELLAMY_SKIP_WITHOUT_PROC();
    const auto dashboard = RunningDashboard::start();
    RawConnection connection{dashboard.port};
    connection.send(dashboard.request("GET", "/", {{"Host", "{host}"}}));
    ASSERT_EQ(connection.receive().status, 200);  // the accepted socket exists now

    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator{"/proc/self/fd"}) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || !target.string().starts_with("socket:")) {
            continue;
        }
        ++sockets;
        const int descriptor = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << target;
    }
    EXPECT_GE(sockets, 3);  // listener, accepted and our own end
}

// What one connection may cost the server: time-outs, the cap on connections,
// request heads and bodies.

// Limits short enough to pass within a test; the client's own reads give up
// after 5 seconds.
ConnectionLimits quick_limits() {
    ConnectionLimits limits;
    limits.request_head = 200ms;
    limits.keep_alive_idle = 800ms;
    limits.linger = 200ms;
    return limits;
}

const Headers tab_with_token{{"Host", "{host}"}, {"Authorization", "{authorization}"}};

TEST(ConnectionTimeOuts, RequestHeadMustArriveInTime) {
    const auto dashboard = RunningDashboard::start(quick_limits());
    RawConnection silent{dashboard.port};
    RawConnection half_sent{dashboard.port};
    half_sent.send("GET / HTTP/1.1\r\nHo");

    EXPECT_TRUE(silent.at_end());
    EXPECT_TRUE(half_sent.at_end());
}

// The time-outs are swept only while connections are held; the first one after
// a quiet spell must start the sweep again.
TEST(ConnectionTimeOuts, RequestHeadMustArriveInTimeAfterTheServerWasIdle) {
    const ConnectionLimits limits = quick_limits();
    const auto dashboard = RunningDashboard::start(limits);
    EXPECT_EQ(dashboard.get("/").status, 200);
    std::this_thread::sleep_for(limits.linger + 3 * limits.check_interval());

    RawConnection silent{dashboard.port};
    EXPECT_TRUE(silent.at_end());
}

TEST(ConnectionTimeOuts, KeepAlivePauseMayOutlastTheHeadTimeButNotTheIdleTime) {
    const ConnectionLimits limits = quick_limits();
    const auto dashboard = RunningDashboard::start(limits);
    const std::string status = dashboard.request("GET", "/api/status", tab_with_token);
    RawConnection connection{dashboard.port};
    connection.send(status);
    ASSERT_EQ(connection.receive().status, 200);

    std::this_thread::sleep_for(2 * limits.request_head);
    connection.send(status);
    EXPECT_EQ(connection.receive().status, 200);
    EXPECT_TRUE(connection.at_end());
}

TEST(ConnectionCap, FullServerClosesTheConnectionIdleLongest) {
    ConnectionLimits limits;
    limits.connections = 2;
    const auto dashboard = RunningDashboard::start(limits);
    const std::string page = dashboard.request("GET", "/", {{"Host", "{host}"}});
    RawConnection oldest{dashboard.port};
    oldest.send(page);
    ASSERT_EQ(oldest.receive().status, 200);
    RawConnection newer{dashboard.port};
    newer.send(page);
    ASSERT_EQ(newer.receive().status, 200);

    RawConnection newest{dashboard.port};
    newest.send(page);
    EXPECT_EQ(newest.receive().status, 200);
    EXPECT_TRUE(oldest.at_end());
    newer.send(page);
    EXPECT_EQ(newer.receive().status, 200);
}

TEST(ConnectionCap, FullServerOfBusyConnectionsRefusesNewOnes) {
    ConnectionLimits limits;
    limits.connections = 1;
    const auto dashboard = RunningDashboard::start(limits);
    // Far more answers than socket buffers hold, never read: the server stays
    // busy writing to this connection.
    std::string flood;
    for (int i = 0; i < 200; ++i) {
        flood += dashboard.request("GET", "/fonts/dm-sans.ttf", {{"Host", "{host}"}});
    }
    RawConnection busy{dashboard.port};
    busy.send(flood);
    ASSERT_EQ(busy.receive().status, 200);

    RawConnection refused{dashboard.port};
    refused.send(dashboard.request("GET", "/", {{"Host", "{host}"}}));
    EXPECT_TRUE(refused.at_end());
}

TEST(RequestHeads, LargeHeadsUpTo64KiBAreServed) {
    const auto dashboard = RunningDashboard::start();
    struct Case {
        const char* why;
        std::size_t cookie;
        int status;
    };
    const Case cases[] = {
        {"cookies of many local tools", 30 * 1024, 200},
        {"just within the limit", 64 * 1024 - 300, 200},
        {"over the limit", 64 * 1024 + 1, 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RawConnection connection{dashboard.port};
        connection.send(dashboard.request("GET", "/api/status",
                                          {{"Host", "{host}"},
                                           {"Authorization", "{authorization}"},
                                           {"Cookie", "session=" + std::string(c.cookie, 'c')}}));
        const RawResponse response = connection.receive();
        EXPECT_EQ(response.status, c.status);
        expect_security_headers(response);
        if (c.status == 431) {
            EXPECT_TRUE(connection.at_end());
        }
    }
}

TEST(RequestBodies, AnsweredWithoutReadingTheBodyThenClosed) {
    const auto dashboard = RunningDashboard::start();
    struct Case {
        const char* why;
        const char* method;
        const char* host;
        std::size_t body;
        int status;
    };
    const Case cases[] = {
        {"refused method, large body", "POST", "{host}", 2 * 1024 * 1024, 405},
        {"foreign host", "POST", "localhost:{port}", 2 * 1024 * 1024, 403},
        {"GET with a body", "GET", "{host}", 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RawConnection connection{dashboard.port};
        const std::string head = dashboard.request(c.method, "/api/status",
                                                   {{"Host", c.host},
                                                    {"Authorization", "{authorization}"},
                                                    {"Content-Length", std::to_string(c.body)}});
        // Sent as a browser would, while the answer may already come back.
        std::jthread sender{[&] {
            try {
                connection.send(head + std::string(c.body, 'b'));
            } catch (const std::exception&) {
                // The server may close before the body is through.
            }
        }};
        EXPECT_EQ(connection.receive().status, c.status);
        EXPECT_TRUE(connection.at_end());
    }
}

}  // namespace
}  // namespace pellamy::desktop::web::testing
