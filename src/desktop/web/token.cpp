/*
 * Makes the dashboard's access token from 32 bytes of system entropy as 64 lower-case hex digits,
 * and compares a presented token with the expected one without stopping at the first differing
 * byte.
 */
#include "desktop/web/token.hpp"

#include <unistd.h>
#if !PELLAMY_LINUX_CALLS && defined(__APPLE__)
#include <sys/random.h>  // getentropy, which macOS declares only here
#endif

#include <array>
#include <cerrno>
#include <cstddef>

namespace pellamy::desktop::web {

std::expected<std::string, std::error_code> make_access_token() {
    std::array<unsigned char, 32> bytes{};
    if (::getentropy(bytes.data(), bytes.size()) != 0) {
        return std::unexpected{std::error_code{errno, std::system_category()}};
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    token.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        // High nibble first: the byte 0x3c gives "3" then "c".
        token += digits[byte >> 4];
        token += digits[byte & 0xf];
    }
    return token;
}

bool equal_in_constant_time(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) {
        return false;
    }
    // Differences are OR-ed over every byte, so the time taken depends only on the length, the one
    // thing allowed to end the comparison early.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

}  // namespace pellamy::desktop::web
