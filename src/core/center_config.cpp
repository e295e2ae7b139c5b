/*
 * Checks the centers a configuration lists and decodes their public keys. validate_all runs
 * CenterConfig::validate on each entry, which checks the id's length and characters, then the URL
 * through url::parse and the URL fact helpers, then the key through decode_center_key. A duplicate
 * id is caught only after the entry passes its own checks. decode_center_key caps the text length,
 * decodes with decode_base64_url and then requires exactly 32 bytes.
 */
#include "core/center_config.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/url_facts.hpp"

namespace pellamy::core {
namespace {

constexpr std::int8_t not_in_alphabet = -1;

// Maps each byte to its 6-bit value, which is the index of its character in the alphabet below,
// and every other byte to not_in_alphabet, so '=', '+' and '/' are refused by the lookup alone.
constexpr std::array<std::int8_t, 256> sextets = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(not_in_alphabet);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}();

constexpr std::size_t max_id_length = 64;

bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

std::expected<void, Error> validate_url(std::string_view text) {
    const auto parsed = url::parse(text);
    if (!parsed) {
        return std::unexpected{Error::invalid("invalid center URL")};
    }
    const std::string_view scheme_name = scheme(*parsed);
    if (scheme_name != "http" && scheme_name != "https") {
        return std::unexpected{Error::invalid("center URL must be http(s)://")};
    }
    if (!has_host(*parsed)) {
        return std::unexpected{Error::invalid("center URL requires a host")};
    }
    if (scheme_name == "http" && !has_loopback_host(*parsed)) {
        return std::unexpected{Error::invalid("non-loopback center URL must use https://")};
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> decode_base64_url(std::string_view text) {
    const auto invalid = std::unexpected{Error::invalid("invalid encoding")};
    // A length of 4n+1 leaves a lone 6-bit group, too few bits for a byte; lengths 4n+2 and 4n+3
    // yield one and two final bytes.
    if (text.size() % 4 == 1) {
        return invalid;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t pending = 0;  // bits read but not yet emitted, at most 12
    int pending_bits = 0;
    for (const char c : text) {
        const std::int8_t sextet = sextets[static_cast<unsigned char>(c)];
        if (sextet == not_in_alphabet) {
            return invalid;
        }
        // The 12-bit mask drops bits already emitted; the bits still pending never exceed 12
        // before a byte is taken.
        pending = ((pending << 6) | static_cast<std::uint32_t>(sextet)) & 0xFFF;
        pending_bits += 6;
        if (pending_bits >= 8) {
            pending_bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(pending >> pending_bits));
        }
    }
    // Leftover bits must be zero. Example: "AQ" gives sextets 0 and 16, emits byte 1 and leaves 16
    // & 0xF = 0, so it is accepted; "AB" gives 0 and 1, emits byte 0 and leaves 1, so it is
    // refused, and byte 0 has only "AA".
    if ((pending & ((1U << pending_bits) - 1)) != 0) {
        return invalid;
    }
    return bytes;
}

std::expected<CenterKey, Error> decode_center_key(std::string_view text) {
    if (text.size() > center_key_text_limit) {
        return std::unexpected{Error::limit()};
    }
    const auto bytes = decode_base64_url(text);
    if (!bytes) {
        return std::unexpected{bytes.error()};
    }
    CenterKey key{};
    if (bytes->size() != key.size()) {
        return std::unexpected{Error::invalid("invalid key length")};
    }
    std::ranges::copy(*bytes, key.begin());
    return key;
}

std::expected<void, Error> CenterConfig::validate() const {
    if (id.empty() || id.size() > max_id_length) {
        return std::unexpected{Error::invalid("center id must be 1-64 characters")};
    }
    if (!std::ranges::all_of(id, is_id_byte)) {
        return std::unexpected{Error::invalid("center id must be alphanumeric, '-' or '_'")};
    }
    if (auto checked = validate_url(url); !checked) {
        return checked;
    }
    if (const auto key = decode_center_key(public_key); !key) {
        return std::unexpected{key.error()};
    }
    return {};
}

std::expected<void, Error> validate_all(std::span<const CenterConfig> centers) {
    std::unordered_set<std::string_view> seen;
    for (const CenterConfig& center : centers) {
        if (auto checked = center.validate(); !checked) {
            return checked;
        }
        // seen holds views into the ids of `centers`, which live for the whole call; a repeated id
        // fails only after that entry has itself validated.
        if (!seen.insert(center.id).second) {
            return std::unexpected{Error::invalid("duplicate center id")};
        }
    }
    return {};
}

}  // namespace pellamy::core
