/*
 * Checks byte strings for well-formed UTF-8 and reads environment variables as raw bytes. The
 * desktop settings reader uses the two together: it fetches a variable, then refuses it unless
 * is_utf8 accepts its bytes.
 */
#include "config/input.hpp"

#include <cstdlib>

namespace pellamy::config {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The bytes a sequence led by `lead` takes, and the range its second byte must
// fall in to rule out overlong forms, surrogates and values past U+10FFFF.
struct Sequence {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

// Length 0 marks a byte that leads no sequence. ASCII bytes never reach sequence_for, so this
// covers stray continuation bytes, 0xC0, 0xC1 and 0xF5 upward.
constexpr Sequence invalid_sequence{0, 0, 0};

Sequence sequence_for(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    // This is checked before the 0xE1 to 0xEF range, which also covers 0xED, so that its narrower
    // second-byte range wins.
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return invalid_sequence;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const Sequence sequence = sequence_for(lead);
        // The length check comes before any indexing, so a sequence cut off at the end, such as a
        // lone 0xE2, is refused without reading past the text.
        if (sequence.length == 0 || bytes.size() - i < sequence.length) {
            return false;
        }
        // Only the second byte gets the narrowed range; later bytes need only be continuation
        // bytes. Example: C3 A9 has lead C3, so length 2; A9 lies within 0x80 to 0xBF, and i
        // advances by 2.
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < sequence.second_low || second > sequence.second_high) {
            return false;
        }
        for (std::size_t k = 2; k < sequence.length; ++k) {
            if (!is_continuation(static_cast<unsigned char>(bytes[i + k]))) {
                return false;
            }
        }
        i += sequence.length;
    }
    return true;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nobody sets any
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string{value};
}

}  // namespace pellamy::config
