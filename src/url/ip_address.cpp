/*
 * Parses and serialises the IPv4 and IPv6 addresses that URL hosts use. IPv4 parts go through
 * parse_number, which reads decimal, octal and hexadecimal and saturates at 2^32 so long digit
 * strings cannot wrap. parse_ipv4 then range-checks the parts and folds them into 32 bits.
 * Ipv6Parser walks the text once, tracking a position, the current piece and where "::" appeared,
 * and can hand the last 32 bits to a dotted IPv4 tail. append_ipv6 writes the shortest form by
 * collapsing the zero run that compressed_run picks.
 */
#include "url/ip_address.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "url/ascii.hpp"

namespace pellamy::url {
namespace {

// Anything above 2^32 is out of range for every part, so values saturate there.
constexpr std::uint64_t saturated = std::uint64_t{1} << 32;

// Empty text is no number, so "1..2" fails; "010" is octal 8, "08" fails, and a bare "0x" gives 0.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // Characters that are not hex digits map to radix itself and fail the test, as do hex
        // letters in decimal or octal text.
        const unsigned digit = hex_value(c).value_or(radix);
        if (digit >= radix) {
            return std::nullopt;
        }
        // value never exceeds 2^32 and radix is at most 16, so value * radix fits in 64 bits
        // before the clamp.
        value = std::min(value * radix + digit, saturated);
    }
    return value;
}

// The last label, ignoring one trailing dot.
std::string_view last_label(std::string_view domain) {
    // "a.09." yields "09"; size > 1 keeps a lone "." from being cut to nothing.
    if (domain.ends_with('.') && domain.size() > 1) {
        domain.remove_suffix(1);
    }
    const auto dot = domain.rfind('.');
    return dot == std::string_view::npos ? domain : domain.substr(dot + 1);
}

// Walks the text like the standard's pointer: at() past the end is '\0',
// which no branch accepts.
class Ipv6Parser {
public:
    // text_ is only viewed, so the text must outlive run().
    explicit Ipv6Parser(std::string_view text) : text_(text) {}

    std::optional<Ipv6Address> run() {
        // A leading "::" sets compress_ to 1, the index of the first piece written after it; a
        // lone leading ':' fails.
        if (at() == ':') {
            if (at(1) != ':') {
                return std::nullopt;
            }
            pos_ += 2;
            compress_ = ++piece_;
        }
        while (!done()) {
            if (piece_ == 8) {
                return std::nullopt;
            }
            // A ':' here follows a ':' already consumed after a piece, so it is a "::"; a second
            // one fails.
            if (at() == ':') {
                if (compress_) {
                    return std::nullopt;
                }
                ++pos_;
                compress_ = ++piece_;
                continue;
            }
            unsigned value = 0;
            std::size_t length = 0;
            // At most four hex digits per piece; a fifth is caught below because it is neither ':'
            // nor the end.
            for (; length < 4 && hex_value(at()); ++length, ++pos_) {
                value = value * 16 + *hex_value(at());
            }
            if (at() == '.') {
                if (length == 0) {
                    return std::nullopt;
                }
                pos_ -= length;
                if (!ipv4_tail()) {
                    return std::nullopt;
                }
                break;
            }
            if (at() == ':') {
                ++pos_;
                // A single trailing ':', as in "1:", fails.
                if (done()) {
                    return std::nullopt;
                }
            } else if (!done()) {
                return std::nullopt;
            }
            address_[piece_++] = static_cast<std::uint16_t>(value);
        }
        if (compress_) {
            // Move the pieces after "::" to the end.
            std::size_t swaps = piece_ - *compress_;
            // Example "1::2": piece_ is 2 and compress_ is 1, so swaps is 1 and address_[1] swaps
            // with address_[7], giving 1,0,0,0,0,0,0,2.
            for (std::size_t index = 7; index != 0 && swaps > 0; --index, --swaps) {
                std::swap(address_[index], address_[*compress_ + swaps - 1]);
            }
        } else if (piece_ != 8) {
            return std::nullopt;
        }
        return address_;
    }

private:
    char at(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    bool done() const { return pos_ >= text_.size(); }

    // Four decimal bytes filling the last two pieces.
    bool ipv4_tail() {
        // The tail needs two free pieces, so it must start at piece 6 or earlier.
        if (piece_ > 6) {
            return false;
        }
        int numbers_seen = 0;
        while (!done()) {
            if (numbers_seen > 0) {
                if (at() != '.' || numbers_seen >= 4) {
                    return false;
                }
                ++pos_;
            }
            if (!is_ascii_digit(at())) {
                return false;
            }
            std::optional<unsigned> byte;
            for (; is_ascii_digit(at()); ++pos_) {
                // A digit after a leading zero fails: "01" is rejected, while "0" alone passes.
                if (byte == 0u) {
                    return false;  // no leading zeros
                }
                byte = byte.value_or(0) * 10 + static_cast<unsigned>(at() - '0');
                if (*byte > 255) {
                    return false;
                }
            }
            // Each byte shifts into the current piece: "127.0" builds 0x7F00.
            address_[piece_] = static_cast<std::uint16_t>(address_[piece_] * 0x100 + *byte);
            ++numbers_seen;
            if (numbers_seen == 2 || numbers_seen == 4) {
                ++piece_;
            }
        }
        // Fewer than four numbers, as in "::1.2.3", fail.
        return numbers_seen == 4;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Ipv6Address address_{};
    std::size_t piece_ = 0;
    std::optional<std::size_t> compress_;
};

// The start of the first longest run of at least two zero pieces.
std::optional<std::size_t> compressed_run(const Ipv6Address& address) {
    // best_length starts at 1, so a single zero piece is never collapsed, and the strict > keeps
    // the first of equal runs: 1,0,0,2,0,0,3,4 collapses at index 1.
    std::optional<std::size_t> best;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        std::size_t end = i;
        while (end < address.size() && address[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        // Skips a whole zero run at once, or one non-zero piece.
        i = end == i ? i + 1 : end;
    }
    return best;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
    const auto last = last_label(domain);
    // The all-digits shortcut counts "09" even though it is not valid octal, so "a.09" is claimed
    // as IPv4 and then fails in parse_ipv4.
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) {
        return true;
    }
    return parse_number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view text) {
    const ParseError invalid{"invalid IPv4 address"};
    if (text.ends_with('.') && text.size() > 1) {
        text.remove_suffix(1);
    }
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    // begin <= size makes the part after the last dot get parsed even when empty; count reaches 4
    // only after four parts, so a fifth part fails.
    for (std::size_t begin = 0; begin <= text.size(); ++count) {
        const auto dot = std::min(text.find('.', begin), text.size());
        const auto number = parse_number(text.substr(begin, dot - begin));
        if (count == numbers.size() || !number) {
            return std::unexpected(invalid);
        }
        numbers[count] = *number;
        begin = dot + 1;
    }
    // The loop runs at least once, so count is at least 1.
    const auto last = numbers[count - 1];
    // Earlier parts must fit a byte, and the last must fit the 5 - count bytes left: with two
    // parts it must be below 2^24, and a saturated 2^32 always fails.
    if (std::any_of(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(count) - 1,
                    [](std::uint64_t n) { return n > 255; }) ||
        last >= (std::uint64_t{1} << (8 * (5 - count)))) {
        return std::unexpected(invalid);
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // Earlier parts take the top bytes: "127.1" gives (127 << 24) + 1, which is 127.0.0.1.
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

void append_ipv4(std::string& out, std::uint32_t address) {
    // Writes the most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_number(out, (address >> shift) & 0xFF);
        if (shift != 0) {
            out += '.';
        }
    }
}

std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view text) {
    if (auto address = Ipv6Parser{text}.run()) {
        return *address;
    }
    return std::unexpected(ParseError{"invalid IPv6 address"});
}

void append_ipv6(std::string& out, const Ipv6Address& address) {
    const auto compress = compressed_run(address);
    bool skipping_zeros = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (skipping_zeros && address[i] == 0) {
            continue;
        }
        skipping_zeros = false;
        // An empty compress never matches; the run writes "::" at the start or one ':' after the
        // previous piece's own ':'. For example, 1,0,0,0,0,0,0,1 gives "1::1" and 1,0,0,0,0,0,0,0
        // gives "1::".
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            skipping_zeros = true;
            continue;
        }
        append_number(out, address[i], 16);
        // No ':' after the last piece.
        if (i != 7) {
            out += ':';
        }
    }
}

}  // namespace pellamy::url
