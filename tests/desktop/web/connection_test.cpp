// What one connection may cost the server: time-outs, the cap on connections,
// request heads and bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dashboard_support.hpp"

namespace pellamy::desktop::web::testing {
namespace {

using namespace std::chrono_literals;

// Limits short enough to pass within a test; the client's own reads give up
// after 5 seconds.
ConnectionLimits quick_limits() {
    // Only these three time-outs are shortened; every other limit keeps its default.
    ConnectionLimits limits;
    limits.request_head = 200ms;
    limits.keep_alive_idle = 800ms;
    limits.linger = 200ms;
    return limits;
}

// The placeholders are replaced by the running server's values when the request text is built.
const Headers tab_with_token{{"Host", "{host}"}, {"Authorization", "{authorization}"}};

TEST(ConnectionTimeOuts, RequestHeadMustArriveInTime) {
    const auto dashboard = RunningDashboard::start(quick_limits());
    // One connection sends nothing, and one stops inside the Host header. The server must close
    // both once the 200 ms head time has passed, well before the client's 5-second reads give up.
    RawConnection silent{dashboard.port};
    RawConnection half_sent{dashboard.port};
    half_sent.send("GET / HTTP/1.1\r\nHo");

    EXPECT_TRUE(silent.at_end());
    EXPECT_TRUE(half_sent.at_end());
}

TEST(ConnectionTimeOuts, KeepAlivePauseMayOutlastTheHeadTimeButNotTheIdleTime) {
    const ConnectionLimits limits = quick_limits();
    const auto dashboard = RunningDashboard::start(limits);
    const std::string status = dashboard.request("GET", "/api/status", tab_with_token);
    RawConnection connection{dashboard.port};
    connection.send(status);
    ASSERT_EQ(connection.receive().status, 200);

    // A 400 ms pause is past the 200 ms head time but inside the 800 ms keep-alive idle time, so
    // the second request must still be served. The head timer therefore must not run during a
    // keep-alive pause.
    std::this_thread::sleep_for(2 * limits.request_head);
    connection.send(status);
    EXPECT_EQ(connection.receive().status, 200);
    // With no third request, the server closes the connection after the idle time.
    EXPECT_TRUE(connection.at_end());
}

TEST(ConnectionCap, FullServerClosesTheConnectionIdleLongest) {
    ConnectionLimits limits;
    // With room for two connections, a third makes the server close the one idle longest, here
    // `oldest`, and serve the newcomer. `newer` stays usable.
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
    // Two hundred pipelined requests for the font file. Only the first answer is read, so the
    // server's writes to this connection back up and it never becomes idle.
    for (int i = 0; i < 200; ++i) {
        flood += dashboard.request("GET", "/fonts/dm-sans.ttf", {{"Host", "{host}"}});
    }
    RawConnection busy{dashboard.port};
    busy.send(flood);
    ASSERT_EQ(busy.receive().status, 200);

    RawConnection refused{dashboard.port};
    refused.send(dashboard.request("GET", "/", {{"Host", "{host}"}}));
    // With its one slot busy rather than idle, the server has nothing it may close, and it ends
    // the new connection without an answer.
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
        // A head that is too large gets 431 and the connection ends; the security headers are sent
        // even then.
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
