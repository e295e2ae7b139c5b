#include "config/relay.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellamy::config {
namespace {

struct RelayCase {
    std::string url;
    std::string_view error;  // empty when accepted
};

class Relay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(Relay, AcceptsWssOrLoopbackWs) {
    const RelayCase& c = GetParam();
    const auto checked = validate_relay(c.url);
    if (c.error.empty()) {
        EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

constexpr std::string_view needs_wss = "Relay requires wss (ws is permitted only on loopback)";
constexpr std::string_view credentials = "Relay URL must not contain credentials";

INSTANTIATE_TEST_SUITE_P(
    Table, Relay,
    ::testing::Values(
        RelayCase{"wss://relay.example.com/ws", ""}, RelayCase{"ws://127.0.0.1:8787", ""},
        RelayCase{"ws://localhost", ""}, RelayCase{"ws://LOCALHOST/", ""},
        RelayCase{"ws://[::1]:1/", ""}, RelayCase{"wss://relay.example.com/?q#f", ""},
        RelayCase{"ws://127.0.0.2", needs_wss}, RelayCase{"ws://relay.example.com", needs_wss},
        RelayCase{"ws://localhost.", needs_wss}, RelayCase{"https://relay.example.com", needs_wss},
        RelayCase{"wss://user:pass@relay.example.com", credentials},
        RelayCase{"ws://user@localhost", credentials},
        RelayCase{"mailto:relay@example.com", "Relay URL requires a host"},
        RelayCase{"file:///relay", "Relay URL requires a host"},
        RelayCase{"relay.example.com", "Invalid relay URL"},
        RelayCase{"wss://", "Invalid relay URL"}));

}  // namespace
}  // namespace pellamy::config
