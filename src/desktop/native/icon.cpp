/*
 * Builds an Icon from raw RGBA pixels, keeping a copy of the pixels alongside their PNG encoding.
 */
#include "desktop/native/icon.hpp"

#include "desktop/native/png.hpp"

namespace pellamy::desktop::native {

std::expected<Icon, Error> Icon::from_rgba(std::span<const std::uint8_t> rgba, IconStyle style,
                                           GlyphRule glyph_rule) {
    if (rgba.size() != byte_count) {
        return std::unexpected{Error{"The icon image must be 32 × 32 RGBA pixels"}};
    }
    // The image is square, so side serves as both width and height.
    auto png = encode_png(rgba, side, side);
    if (!png) {
        return std::unexpected{std::move(png.error())};
    }
    return Icon{{rgba.begin(), rgba.end()}, std::move(*png), style, glyph_rule};
}

}  // namespace pellamy::desktop::native
