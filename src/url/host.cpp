/*
 * Appends the serialised host of a URL to an output string. append_host chooses a bracketed IPv6
 * literal, an opaque host for non-special schemes, or a domain for special ones. The domain path
 * percent-decodes, maps to ASCII, and re-parses the result as IPv4 when its last label is numeric.
 * domain_to_ascii exposes the same ASCII mapping as a standalone call.
 */
#include "url/host.hpp"

#include <algorithm>
#include <iterator>

#include "url/ascii.hpp"
#include "url/encoding.hpp"
#include "url/ip_address.hpp"
#include "url/uts46.hpp"

namespace pellamy::url {
namespace {

// domain_to_ascii, appending to out; out is unchanged on failure.
std::expected<void, ParseError> append_domain_to_ascii(std::string& out, std::string_view domain,
                                                       bool be_strict) {
    // start marks where this domain begins in out, so the check and the rollback touch only what
    // was appended here.
    const auto start = out.size();
    const bool ascii =
        std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    // A non-strict ASCII domain is lower-cased byte by byte without ICU; non-ASCII or strict input
    // goes through append_uts46_to_ascii.
    if (ascii && !be_strict) {
        // UTS #46 would only lower-case it; ASCII "xn--" labels pass unchecked too.
        std::ranges::transform(domain, std::back_inserter(out), to_ascii_lower);
    } else if (auto mapped = append_uts46_to_ascii(out, domain, be_strict); !mapped) {
        return mapped;
    }
    // ICU leaves a label it could not convert as it was; only ASCII may pass.
    const std::string_view result = std::string_view{out}.substr(start);
    // Strict mode rejects only non-ASCII bytes; non-strict mode also rejects forbidden domain code
    // points.
    const auto forbidden = [&](char c) {
        return static_cast<unsigned char>(c) > 0x7F ||
               (!be_strict && forbidden_domain_code_points.contains(c));
    };
    // An empty result, for example from an empty domain, is rejected like a forbidden one.
    if (result.empty() || std::ranges::any_of(result, forbidden)) {
        out.resize(start);
        return std::unexpected(ParseError{"invalid domain"});
    }
    return {};
}

std::expected<void, ParseError> append_bracketed_ipv6(std::string& out, std::string_view input) {
    // The caller has already seen '['; the ']' check makes substr(1, size - 2) the inner text, so
    // "[::1]" yields "::1".
    if (!input.ends_with(']')) {
        return std::unexpected(ParseError{"invalid IPv6 address"});
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
        return std::unexpected(address.error());
    }
    out += '[';
    // The address is written in canonical compressed form, not copied from the input.
    append_ipv6(out, *address);
    out += ']';
    return {};
}

std::expected<void, ParseError> append_opaque_host(std::string& out, std::string_view input) {
    // The check runs before anything is appended, so a rejected host leaves out untouched.
    if (std::ranges::any_of(input, [](char c) { return forbidden_host_code_points.contains(c); })) {
        return std::unexpected(ParseError{"forbidden host code point"});
    }
    // Only controls and bytes above 0x7E are escaped; other characters pass as written.
    append_percent_encoded(out, input, c0_control_set);
    return {};
}

std::expected<void, ParseError> append_domain_or_ipv4(std::string& out, std::string_view input) {
    std::string decoded;
    // decoded must outlive every later use of input, which now views it.
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        input = decoded;
    }
    const auto start = out.size();
    if (auto ascii = append_domain_to_ascii(out, input, false); !ascii) {
        return ascii;
    }
    const std::string_view domain = std::string_view{out}.substr(start);
    // A domain such as "example.com" stays as mapped.
    if (!ends_in_a_number(domain)) {
        return {};
    }
    const auto address = parse_ipv4(domain);
    out.resize(start);
    if (!address) {
        return std::unexpected(address.error());
    }
    append_ipv4(out, *address);
    return {};
}

}  // namespace

// The bracket test comes before is_special, so both kinds of scheme accept IPv6 literals.
std::expected<void, ParseError> append_host(std::string& out, std::string_view input,
                                            bool is_special) {
    if (input.starts_with('[')) {
        return append_bracketed_ipv6(out, input);
    }
    return is_special ? append_domain_or_ipv4(out, input) : append_opaque_host(out, input);
}

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string out;
    if (auto appended = append_domain_to_ascii(out, domain, be_strict); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    return out;
}

}  // namespace pellamy::url
