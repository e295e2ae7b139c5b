#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace pellamy::core {

// Strict Base64 with the URL-safe alphabet and no padding: refuses "=", other
// characters, lengths no encoder produces and non-zero bits past the last byte,
// so every byte string has exactly one accepted text.
std::expected<std::vector<std::uint8_t>, Error> decode_base64_url(std::string_view text);

// Longer key texts are refused before any decoding work is done.
inline constexpr std::size_t center_key_text_limit = 134'217'728;

using CenterKey = std::array<std::uint8_t, 32>;

// A center's public key: URL-safe Base64 without padding of exactly 32 bytes.
std::expected<CenterKey, Error> decode_center_key(std::string_view text);

// One entry of the configuration's centers list, as written.
struct CenterConfig {
    std::string id;
    std::string url;
    std::string public_key;

    std::expected<void, Error> validate() const;

    bool operator==(const CenterConfig&) const = default;
};

// Each center in order, then its id against the earlier ones; the first failure wins.
std::expected<void, Error> validate_all(std::span<const CenterConfig> centers);

}  // namespace pellamy::core
