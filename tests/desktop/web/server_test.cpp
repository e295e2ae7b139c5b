#include "desktop/web/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "dashboard_support.hpp"
#include "support/joining_thread.hpp"
#include "support/proc.hpp"
#include "support/standin.hpp"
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

TEST(Server, ClosesAfterTheAnswerWhenAskedOrWhenTheRequestIsAmbiguous) {
    const auto dashboard = RunningDashboard::start();
    struct Case {
        const char* why;
        Headers headers;
        int status;
    };
    const Case cases[] = {
        {"asked to close", {{"Host", "{host}"}, {"Connection", "close"}}, 200},
        {"Host twice", {{"Host", "{host}"}, {"Host", "{host}"}}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RawConnection connection{dashboard.port};
        connection.send(dashboard.request("GET", "/", c.headers));
        EXPECT_EQ(connection.receive().status, c.status);
        EXPECT_TRUE(connection.at_end());
    }
}

TEST(Server, GarbageEndsOnlyThatConnectionAtOnce) {
    const auto dashboard = RunningDashboard::start();
    // The second, without a blank line, must not wait for one.
    for (const std::string_view garbage : {"\x16\x03\x01 not http\r\n\r\n", "\x16\x03\x01\x02"}) {
        RawConnection connection{dashboard.port};
        connection.send(garbage);
        EXPECT_TRUE(connection.at_end());
    }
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

// Requests that keep the server writing to a peer that reads slowly or not at
// all: the same asset, many times over.
std::string flood_of(const RunningDashboard& dashboard, std::string_view asset) {
    std::string flood;
    for (int i = 0; i < 200; ++i) {
        flood += dashboard.request("GET", asset, {{"Host", "{host}"}});
    }
    return flood;
}

// A slow reader's receive buffer: the server's answers wait on it.
constexpr int small_receive_buffer = 4096;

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

// Each answer is taken within the answer time, but all of them would take a
// minute: the connection's work budget ends it long before they are sent.
TEST(ConnectionTimeOuts, SlowReaderIsClosedOnceItsWorkBudgetIsSpent) {
    ConnectionLimits limits = quick_limits();
    limits.answer = 1s;
    limits.busy_total = 2s;
    const auto dashboard = RunningDashboard::start(limits);
    const std::size_t answer_size = dashboard.get("/app.css").body.size();
    Peer reader{dashboard.port, flood_of(dashboard, "/app.css"), small_receive_buffer};
    for (const auto spent = std::chrono::steady_clock::now() + limits.busy_total + 2s;
         std::chrono::steady_clock::now() < spent;) {
        reader.read_some(2048);
        std::this_thread::sleep_for(50ms);
    }
    // What the server sent before it closed, taken at once.
    EXPECT_TRUE(reader.ends_within(5s));
    EXPECT_LT(reader.received(), 100 * answer_size);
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

TEST(ConnectionCap, FullServerClosesOneConnectionToMakeRoom) {
    enum class Held {
        answered,        // kept alive after an answer
        pipelined_half,  // answered, with half of its next request sent
        silent,          // never sent anything
        busy,            // asks for fonts and never reads them
    };
    struct Case {
        const char* why;
        std::vector<Held> held;  // oldest first
        std::chrono::milliseconds idle_grace;
        std::chrono::milliseconds pause;  // before the newcomer comes
        std::size_t closed;
    };
    using enum Held;
    const Case cases[] = {
        {"all waiting: the one waiting longest", {answered, answered}, 200ms, 0ms, 0},
        {"all busy: the one that worked longest", {busy, busy}, 200ms, 0ms, 0},
        {"waiting past the grace before busy", {busy, answered}, 200ms, 300ms, 1},
        {"the wait for a pipelined request is waiting", {busy, pipelined_half}, 200ms, 300ms, 1},
        {"within the grace, busy before waiting", {silent, busy}, 5000ms, 0ms, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectionLimits limits;
        limits.connections = c.held.size();
        limits.idle_grace = c.idle_grace;
        const auto dashboard = RunningDashboard::start(limits);
        const std::string page = dashboard.request("GET", "/", {{"Host", "{host}"}});
        std::vector<Peer> held;
        for (const Held kind : c.held) {
            switch (kind) {
                case answered:
                    held.emplace_back(dashboard.port, page);
                    break;
                case pipelined_half:
                    held.emplace_back(dashboard.port, page + page.substr(0, page.size() / 2));
                    break;
                case silent:
                    held.emplace_back(dashboard.port);
                    break;
                case busy:
                    held.emplace_back(dashboard.port, flood_of(dashboard, "/fonts/dm-sans.ttf"),
                                      small_receive_buffer);
                    break;
            }
            // Served before the next comes: answered, or writing.
            ASSERT_TRUE(kind == silent || held.back().readable_within(5s));
            held.back().read_some(kind == busy ? 0 : 1 << 16);
        }
        std::this_thread::sleep_for(c.pause);

        RawConnection newcomer{dashboard.port};
        newcomer.send(page);
        EXPECT_EQ(newcomer.receive().status, 200);
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(held[i].ends_within(i == c.closed ? 5s : 200ms), i == c.closed) << i;
        }
    }
}

// A local process takes every slot with connections that each ask for a font
// 200 times and read the answers slowly, and opens them again when closed.
// The tab still gets in with a new connection, and its kept-alive one is
// answered throughout, reconnecting if it was closed to make room.
TEST(ConnectionCap, SlowReadingFloodLeavesTheDashboardAnswered) {
    ConnectionLimits limits;
    limits.connections = 32;
    const auto dashboard = RunningDashboard::start(limits);
    const std::string flood = flood_of(dashboard, "/fonts/dm-sans.ttf");
    std::vector<Peer> flooders;
    for (int i = 0; i < 48; ++i) {
        flooders.emplace_back(dashboard.port, flood, small_receive_buffer);
    }
    const std::string status = dashboard.request("GET", "/api/status", tab_with_token);
    std::optional<RawConnection> kept;
    int reconnections = 0;
    const auto status_of = [](const auto& ask) {
        try {
            return ask();
        } catch (const std::exception&) {
            return 0;  // closed unanswered
        }
    };
    const auto ask_kept_alive = [&] {
        if (kept && status_of([&] {
                        kept->send(status);
                        return kept->receive().status;
                    }) == 200) {
            return 200;
        }
        ++reconnections;
        kept.emplace(dashboard.port);
        kept->send(status);
        return kept->receive().status;
    };

    for (const auto end = std::chrono::steady_clock::now() + 3s;
         std::chrono::steady_clock::now() < end;) {
        // 2 KB every 50 ms from each.
        for (Peer& flooder : flooders) {
            if (!flooder.read_some(2048)) {
                flooder = Peer{dashboard.port, flood, small_receive_buffer};
            }
        }
        EXPECT_EQ(status_of([&] { return dashboard.get("/api/status").status; }), 200);
        EXPECT_EQ(status_of(ask_kept_alive), 200);
        std::this_thread::sleep_for(50ms);
    }
    RecordProperty("kept_alive_reconnections", reconnections);
}

// Lowers this process's soft descriptor limit so that only `room` more
// descriptors can be opened; the old limit comes back at the end.
class ScopedDescriptorRoom {
public:
    explicit ScopedDescriptorRoom(int room) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest_free = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        ::close(lowest_free);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free + room);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ScopedDescriptorRoom(const ScopedDescriptorRoom&) = delete;
    ScopedDescriptorRoom& operator=(const ScopedDescriptorRoom&) = delete;
    ~ScopedDescriptorRoom() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// The descriptors this process holds open, the listing's own included.
std::size_t open_descriptors() {
    const std::filesystem::directory_iterator listing{"/dev/fd"};
    return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
}

TEST(ConnectionCap, OutOfDescriptorsTheConnectionIdleLongestMakesRoom) {
    const auto dashboard = RunningDashboard::start();
    const std::string page = dashboard.request("GET", "/", {{"Host", "{host}"}});
    RawConnection idle{dashboard.port};
    idle.send(page);
    ASSERT_EQ(idle.receive().status, 200);
    // The sanitizers check each kind of error the first time they meet it,
    // with a pipe of their own: the server meets a peer's end while it can.
    const std::size_t held = open_descriptors();
    {
        Peer ended{dashboard.port};
        ended.finish_sending();
        ASSERT_TRUE(ended.ends_within(5s)) << "the server did not end a finished connection";
    }
    // The room below is exact only while no descriptor is freed under it: the
    // server's end of that connection must be closed first, or the newcomer
    // takes its number without anyone making room.
    ASSERT_TRUE(pellamy::testing::eventually([&] { return open_descriptors() == held; }, 10s))
        << "the server kept its end of the ended connection for 10 s";
    {
        // Room for the newcomer's own socket, none for the server's end of it.
        const ScopedDescriptorRoom room{1};
        RawConnection newcomer{dashboard.port};
        newcomer.send(page);
        EXPECT_EQ(newcomer.receive().status, 200);
    }
    EXPECT_TRUE(idle.at_end()) << "the idle connection was not closed to make room";
}

TEST(RequestHeads, HeadsUpTo64KiBAreServedExactly) {
    const auto dashboard = RunningDashboard::start();
    const Headers tab_with_token_and_cookie = {
        {"Host", "{host}"}, {"Authorization", "{authorization}"}, {"Cookie", "session="}};
    const std::size_t bare =
        dashboard.request("GET", "/api/status", tab_with_token_and_cookie).size();
    struct Case {
        const char* why;
        std::size_t head;  // request line to the blank line, both included
        bool dribbled;
        int status;
    };
    const Case cases[] = {
        {"cookies of many local tools", 30 * 1024, false, 200},
        {"exactly the limit", 64 * 1024, false, 200},
        {"exactly the limit, in small pieces", 64 * 1024, true, 200},
        {"one byte over", 64 * 1024 + 1, false, 431},
        {"one byte over, in small pieces", 64 * 1024 + 1, true, 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Headers headers = tab_with_token_and_cookie;
        headers.back().second += std::string(c.head - bare, 'c');
        const std::string head = dashboard.request("GET", "/api/status", headers);
        ASSERT_EQ(head.size(), c.head);
        RawConnection connection{dashboard.port};
        for (std::size_t sent = 0; sent < head.size();) {
            const std::size_t piece = c.dribbled ? 1000 : head.size();
            connection.send(std::string_view{head}.substr(sent, piece));
            sent += piece;
        }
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
        pellamy::testing::JoiningThread sender{[&] {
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
