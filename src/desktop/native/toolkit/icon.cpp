/*
 * Turns a 32 × 32 RGBA buffer into an Icon that keeps both the raw pixels and a PNG encoding of
 * them. from_rgba checks the size, then encode_png prefixes each row with a filter byte, hands the
 * rows to compress, and frames the header, compressed data and end marker as chunks through
 * put_chunk. compress drives zlib in one pass, and its Deflater ends the stream on every return.
 * Any zlib failure comes back as a Failure, and then no Icon is built.
 */
#include "desktop/native/toolkit/icon.hpp"

// Lets deflate read from const input.
#define ZLIB_CONST
#include <zlib.h>

#include <array>
#include <string_view>

namespace pellamy::desktop::native::toolkit {
namespace {

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t bit_depth = 8;
constexpr std::uint8_t colour_type_rgba = 6;
constexpr std::uint8_t filter_none = 0;
// An 8 KiB window covers a whole 32 × 32 icon and keeps deflate's set-up cheap.
constexpr int window_bits = 13;

// Writes the value big-endian, most significant byte first: 32 becomes 00 00 00 20.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is taken after
    // the length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The pointer is taken only after both inserts, because insert may reallocate and move the
    // buffer.
    const auto* checked = out.data() + start;
    put_u32(out, static_cast<std::uint32_t>(
                     ::crc32(0, checked, static_cast<uInt>(type.size() + data.size()))));
}

// Ends the deflate stream on every path.
struct Deflater {
    z_stream stream{};
    bool open = false;
    ~Deflater() {
        if (open) {
            ::deflateEnd(&stream);
        }
    }
};

std::expected<std::vector<std::uint8_t>, core::Failure> compress(
    std::span<const std::uint8_t> raw) {
    const core::Failure refused{"Could not compress the icon image"};
    Deflater deflater;
    if (deflateInit2(&deflater.stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::unexpected{refused};
    }
    deflater.open = true;
    // deflateBound gives the worst-case output size, so a single Z_FINISH call can finish the
    // stream; any result other than Z_STREAM_END is treated as failure.
    std::vector<std::uint8_t> out(::deflateBound(&deflater.stream, raw.size()));
    deflater.stream.next_in = raw.data();
    deflater.stream.avail_in = static_cast<uInt>(raw.size());
    deflater.stream.next_out = out.data();
    deflater.stream.avail_out = static_cast<uInt>(out.size());
    if (::deflate(&deflater.stream, Z_FINISH) != Z_STREAM_END) {
        return std::unexpected{refused};
    }
    // Shrinks the buffer from the worst-case bound to the bytes actually written.
    out.resize(deflater.stream.total_out);
    return out;
}

// A PNG file of 8-bit RGBA pixels, rows top to bottom; the caller has checked
// that rgba holds exactly width × height × 4 bytes.
std::expected<std::vector<std::uint8_t>, core::Failure> encode_png(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // A 32-pixel row is 128 bytes; with its filter byte each scanline is 129, so 32 rows give 4128
    // bytes to compress.
    const std::size_t row_bytes = std::size_t{width} * 4;
    // Each scanline starts with its filter type.
    std::vector<std::uint8_t> scanlines;
    scanlines.reserve((row_bytes + 1) * height);
    for (std::size_t row = 0; row < height; ++row) {
        scanlines.push_back(filter_none);
        const auto line = rgba.subspan(row * row_bytes, row_bytes);
        scanlines.insert(scanlines.end(), line.begin(), line.end());
    }
    auto compressed = compress(scanlines);
    if (!compressed) {
        return std::unexpected{std::move(compressed.error())};
    }

    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    // Bit depth, colour type, then deflate compression, adaptive filtering, no interlace.
    header.insert(header.end(), {bit_depth, colour_type_rgba, 0, 0, 0});

    std::vector<std::uint8_t> png(signature.begin(), signature.end());
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", *compressed);
    put_chunk(png, "IEND", {});
    return png;
}

}  // namespace

std::expected<Icon, core::Failure> Icon::from_rgba(std::span<const std::uint8_t> rgba,
                                                   IconStyle style, GlyphRule glyph_rule) {
    // byte_count is 32 × 32 × 4 = 4096; any other length is refused before encoding.
    if (rgba.size() != byte_count) {
        return std::unexpected{core::Failure{"The icon image must be 32 × 32 RGBA pixels"}};
    }
    auto png = encode_png(rgba, side, side);
    if (!png) {
        return std::unexpected{std::move(png.error())};
    }
    // The raw pixels are copied into the Icon, so the caller's buffer need not outlive it.
    return Icon{{rgba.begin(), rgba.end()}, std::move(*png), style, glyph_rule};
}

}  // namespace pellamy::desktop::native::toolkit
