#include "core/center_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/expect_result.hpp"

namespace pellamy::core {
namespace {

const std::string key(43, 'A');

CenterConfig center(std::string id, std::string url = "https://c.example",
                    std::string public_key = key) {
    return CenterConfig{std::move(id), std::move(url), std::move(public_key)};
}

struct CenterCase {
    std::string name;
    CenterConfig center;
    std::string error;  // empty when accepted
};

class CenterValidate : public ::testing::TestWithParam<CenterCase> {};

TEST_P(CenterValidate, ChecksIdUrlAndKeyInOrder) {
    const CenterCase& c = GetParam();
    testing::expect_result(c.center.validate(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CenterValidate,
    ::testing::Values(
        CenterCase{"accepted", center("Team-1_b"), ""},
        CenterCase{"id_64", center(std::string(64, 'a')), ""},
        CenterCase{"id_65", center(std::string(65, 'a')), "center id must be 1-64 characters"},
        CenterCase{"id_empty", center(""), "center id must be 1-64 characters"},
        CenterCase{"id_dot", center("team.a"), "center id must be alphanumeric, '-' or '_'"},
        CenterCase{"id_non_ascii", center("caf\xC3\xA9"),
                   "center id must be alphanumeric, '-' or '_'"},
        CenterCase{"id_before_url", center("a b", "not a url"),
                   "center id must be alphanumeric, '-' or '_'"},
        CenterCase{"url_unparsable", center("a", "not a url"), "invalid center URL"},
        CenterCase{"url_ftp", center("a", "ftp://c.example"), "center URL must be http(s)://"},
        CenterCase{"url_mailto", center("a", "mailto:a@c.example"),
                   "center URL must be http(s)://"},
        CenterCase{"http_loopback_port", center("a", "http://127.0.0.1:8443/x"), ""},
        CenterCase{"http_localhost", center("a", "http://LOCALHOST"), ""},
        CenterCase{"http_ipv6_loopback", center("a", "http://[::1]:1"), ""},
        CenterCase{"http_private", center("a", "http://192.168.1.2"),
                   "non-loopback center URL must use https://"},
        CenterCase{"http_other_loopback", center("a", "http://127.0.0.2"),
                   "non-loopback center URL must use https://"},
        CenterCase{"http_localhost_dot", center("a", "http://localhost./"),
                   "non-loopback center URL must use https://"},
        CenterCase{"http_mapped_ipv4", center("a", "http://[::ffff:127.0.0.1]"),
                   "non-loopback center URL must use https://"},
        // Credentials, query and fragment are not a center's concern.
        CenterCase{"https_with_extras", center("a", "https://u:p@c.example/?q#f"), ""},
        CenterCase{"key_padded", center("a", "https://c.example", key + "="), "invalid encoding"},
        CenterCase{"key_33_bytes", center("a", "https://c.example", key + "A"),
                   "invalid key length"}),
    testing::case_name<CenterCase>);

struct ListCase {
    std::string name;
    std::vector<CenterConfig> centers;
    std::string error;
};

class CentersValidateAll : public ::testing::TestWithParam<ListCase> {};

TEST_P(CentersValidateAll, StopsAtTheFirstFailure) {
    const ListCase& c = GetParam();
    testing::expect_result(validate_all(c.centers), c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, CentersValidateAll,
                         ::testing::Values(ListCase{"empty", {}, ""},
                                           ListCase{"case_differs", {center("a"), center("A")}, ""},
                                           ListCase{"duplicate",
                                                    {center("a"), center("b"), center("a")},
                                                    "duplicate center id"},
                                           ListCase{"bad_url_before_duplicate",
                                                    {center("a", "ftp://x"), center("a")},
                                                    "center URL must be http(s)://"},
                                           ListCase{"second_checked",
                                                    {center("a"), center("b", "https://x", "")},
                                                    "invalid key length"}),
                         testing::case_name<ListCase>);

struct DecodeCase {
    std::string text;
    std::vector<std::uint8_t> bytes;  // empty with an error
    std::string error;                // empty on success
};

class Base64UrlDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64UrlDecode, DecodesOrRefuses) {
    const DecodeCase& c = GetParam();
    const auto decoded = decode_base64_url(c.text);
    testing::expect_result(decoded, c.error);
    if (decoded) {
        EXPECT_EQ(*decoded, c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64UrlDecode,
    ::testing::Values(
        DecodeCase{"", {}, ""}, DecodeCase{"AA", {0x00}, ""}, DecodeCase{"AAE", {0x00, 0x01}, ""},
        DecodeCase{"AAEC", {0x00, 0x01, 0x02}, ""}, DecodeCase{"-_8", {0xFB, 0xFF}, ""},
        DecodeCase{"Zm9vYmFy", {'f', 'o', 'o', 'b', 'a', 'r'}, ""},
        // Impossible lengths, padding, the standard alphabet, stray characters.
        DecodeCase{"A", {}, "invalid encoding"}, DecodeCase{"AAAAA", {}, "invalid encoding"},
        DecodeCase{"AA==", {}, "invalid encoding"}, DecodeCase{"AAE=", {}, "invalid encoding"},
        DecodeCase{"+/8", {}, "invalid encoding"}, DecodeCase{"AA A", {}, "invalid encoding"},
        DecodeCase{"AA\n", {}, "invalid encoding"},
        DecodeCase{std::string{"AA\0A", 4}, {}, "invalid encoding"},
        // Bits past the last byte must be zero: "AB" and "AAF" encode nothing more than "AA",
        // "AAE".
        DecodeCase{"AB", {}, "invalid encoding"}, DecodeCase{"AAF", {}, "invalid encoding"}));

const std::string valid_key(43, 'A');  // 32 zero bytes

struct KeyCase {
    std::string text;
    ErrorKind kind;
    std::string error;  // empty on success
};

class CenterKeyDecode : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CenterKeyDecode, AcceptsOnlyThirtyTwoBytes) {
    const KeyCase& c = GetParam();
    testing::expect_result(decode_center_key(c.text), c.error, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CenterKeyDecode,
    ::testing::Values(KeyCase{valid_key, ErrorKind::Invalid, ""},
                      KeyCase{"-_" + std::string(40, 'w') + "w", ErrorKind::Invalid, ""},
                      KeyCase{valid_key + "=", ErrorKind::Invalid, "invalid encoding"},
                      KeyCase{"+" + valid_key.substr(1), ErrorKind::Invalid, "invalid encoding"},
                      KeyCase{"/" + valid_key.substr(1), ErrorKind::Invalid, "invalid encoding"},
                      KeyCase{valid_key + "A", ErrorKind::Invalid, "invalid key length"},
                      KeyCase{std::string(42, 'A'), ErrorKind::Invalid, "invalid key length"},
                      KeyCase{"", ErrorKind::Invalid, "invalid key length"}));

TEST(CenterKeyDecode, RefusesHugeTextBeforeDecoding) {
    // Past the limit by one byte, and not Base64 at all: the limit decides.
    const std::string huge(center_key_text_limit + 1, '=');
    const auto decoded = decode_center_key(huge);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(decoded.error().display(), "size or capacity limit exceeded");
}

TEST(CenterKeyDecode, KeepsTheDecodedBytes) {
    const auto decoded = decode_center_key("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA");
    ASSERT_TRUE(decoded.has_value());
    for (std::size_t i = 0; i < decoded->size(); ++i) {
        EXPECT_EQ((*decoded)[i], i + 1);
    }
}

}  // namespace
}  // namespace pellamy::core
