/*
 * Prepares URL input text and converts percent-escapes in both directions. prepare_input trims C0
 * controls and spaces from both ends. When a scan finds no tab, newline or invalid UTF-8, it
 * returns a view into the input with no copy. Otherwise it rebuilds the text in the caller's
 * storage, dropping tabs and newlines and replacing each invalid sequence with U+FFFD.
 * next_sequence is shared by the scan and the rewrite so both agree on sequence boundaries, and
 * storage must outlive the returned view.
 */
#include "url/encoding.hpp"

#include <algorithm>
#include <utility>

#include "url/ascii.hpp"

namespace pellamy::url {
namespace {

// Covers every byte 0x00 to 0x20; the unsigned cast keeps bytes above 0x7F out even where char is
// signed.
bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// The length of the UTF-8 sequence at the start of text, and whether it is
// valid; an invalid one is its longest valid-looking prefix (at least one byte),
// which a decoder replaces by one U+FFFD.
std::pair<std::size_t, bool> next_sequence(std::string_view text) {
    // Precondition: text is not empty; both callers pass a suffix starting at an index below the
    // size.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0, 0xC1 and 0xF5 to 0xFF fall to the else branch because they never begin a valid UTF-8
    // sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowed second-byte ranges reject overlong forms (after E0 and F0), surrogates (after
        // ED) and code points above U+10FFFF (after F4).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A truncated sequence reads 0 past the end, which is below low, so "\xE2\x82" at the end
        // returns {2, false}.
        const auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (byte < low || byte > high) {
            return {i, false};
        }
        // Only the second byte has a narrowed range; later continuation bytes take the full 0x80
        // to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

bool needs_rewrite(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            // i++ moves past the byte before the test, so the loop always advances.
            if (is_tab_or_newline(text[i++])) {
                return true;
            }
            continue;
        }
        const auto [length, valid] = next_sequence(text.substr(i));
        if (!valid) {
            return true;
        }
        i += length;
    }
    return false;
}

}  // namespace

std::string_view prepare_input(std::string_view input, std::string& storage) {
    const auto first = std::ranges::find_if_not(input, is_c0_or_space);
    // The reverse search stops at first, so an all-space input gives an empty view; last.base() is
    // one past the last kept byte.
    const auto last =
        std::find_if_not(input.rbegin(), std::make_reverse_iterator(first), is_c0_or_space);
    const std::string_view text(first, last.base());
    if (!needs_rewrite(text)) {
        return text;
    }
    storage.clear();
    storage.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [length, valid] = next_sequence(text.substr(i));
        if (!valid) {
            // One replacement per invalid prefix: "\xE2\x82A" becomes U+FFFD followed by "A".
            storage += "\xEF\xBF\xBD";
        } else if (!is_tab_or_newline(text[i])) {
            storage.append(text.substr(i, length));
        }
        i += length;
    }
    return storage;
}

// Copies each run of bytes outside set with one append, then writes the next byte as '%' and two
// upper-case hex digits, for example 0xC3 as "%C3".
void append_percent_encoded(std::string& out, std::string_view input, const ByteSet& set) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    auto plain_end = input.begin();
    while (true) {
        const auto run_begin = plain_end;
        plain_end = std::find_if(run_begin, input.end(), [&](char c) { return set.contains(c); });
        out.append(run_begin, plain_end);
        if (plain_end == input.end()) {
            return;
        }
        // The unsigned cast keeps byte >> 4 and byte & 0xF within 0 to 15 for bytes above 0x7F.
        const auto byte = static_cast<unsigned char>(*plain_end++);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must lie inside input: "%41" qualifies (0 + 2 < 3), while a trailing "%4" is
        // copied as it is.
        const bool escape = input[i] == '%' && i + 2 < input.size();
        const auto high = escape ? hex_value(input[i + 1]) : std::nullopt;
        const auto low = high ? hex_value(input[i + 2]) : std::nullopt;
        if (low) {
            // The decoded byte may be '%' or non-UTF-8; skipping two keeps it from being decoded
            // again.
            out += static_cast<char>(*high * 16 + *low);
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

}  // namespace pellamy::url
