#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unique_fd.hpp"
#include "desktop/web/server.hpp"
#include "support/raw_http.hpp"

namespace pellamy::desktop::web::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Status bytes that a test replaces as the monitor would: each reader gets the
// old bytes or the new ones, whole.
class PublishedBytes {
public:
    void publish(std::string json);
    std::shared_ptr<const std::string> current() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> current_ =
        std::make_shared<const std::string>(R"({"connected":false})");
};

// A started server on a free port, serving what `status` holds, with the
// values a browser tab would send.
struct RunningDashboard {
    std::shared_ptr<PublishedBytes> status;
    Server server;
    std::uint16_t port;
    std::string host;           // 127.0.0.1:PORT
    std::string origin;         // http://127.0.0.1:PORT
    std::string authorization;  // Bearer TOKEN
    std::string token;

    static RunningDashboard start(const ConnectionLimits& limits = {});

    // "{host}", "{origin}", "{authorization}", "{token}" and "{port}" in the
    // target or a header value stand for the running server's own values.
    std::string request(std::string_view method, std::string_view target,
                        const Headers& headers) const;

    // `text` with those placeholders filled in.
    std::string fill(std::string_view text) const;

    // A GET as the dashboard tab sends it: right Host and, for "/api/", the token.
    RawResponse get(std::string_view target) const;
};

// A client connection driven a step at a time, never blocking for long: the
// silent, slow and flooding peers that press on the server's connection slots.
class Peer {
public:
    // Connects, with a receive buffer of `receive_buffer` bytes when given (a
    // slow reader's), and sends `sent`.
    explicit Peer(std::uint16_t port, std::string_view sent = {}, int receive_buffer = 0);

    // Reads and drops up to `most` bytes of what has come, without waiting;
    // false once the server has ended the connection.
    bool read_some(std::size_t most);

    // Ends what this side sends; the server reads the end of the stream.
    void finish_sending();

    // The bytes read so far.
    std::size_t received() const { return received_; }

    // Whether something (or the end) has come within `limit`, left unread.
    bool readable_within(std::chrono::milliseconds limit) const;

    // Whether the server ends the connection within `limit`, what it sends
    // meanwhile read and dropped.
    bool ends_within(std::chrono::milliseconds limit);

private:
    core::UniqueFd socket_;
    std::size_t received_ = 0;
    bool ended_ = false;
};

// One running dashboard for all tests of a suite.
class DashboardSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dashboard.emplace(RunningDashboard::start()); }
    static void TearDownTestSuite() { dashboard.reset(); }
    static inline std::optional<RunningDashboard> dashboard;
};

// The six headers the guard adds, in their order.
const Headers& security_headers();

// Each security header exactly once with its value, in order.
void expect_security_headers(const RawResponse& response);

}  // namespace pellamy::desktop::web::testing
