#pragma once

// The menu-bar icon for screens of one pixel a point. The 32-pixel image is
// drawn in 16 points, and halving it would put a glyph edge that sits on an
// odd pixel on half a pixel, blurring the stroke: the glyph is drawn again
// instead, at its halved box rounded outward to whole pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/native/toolkit/icon.hpp"

namespace pellamy::desktop::native::toolkit::appkit {

inline constexpr std::uint32_t standard_side = Icon::side / 2;

// standard_side x standard_side RGBA pixels, rows top to bottom, black with the
// glyph as alpha, as a template image is. Empty for an image that is not a
// template, has no rule to redraw it by, or nothing drawn.
inline std::vector<std::uint8_t> standard_resolution_rgba(const Icon& icon) {
    if (icon.style() != IconStyle::Template || icon.rule() == nullptr) {
        return {};
    }
    // The glyph's box in the 32-pixel image, its far edges exclusive.
    std::uint32_t left = Icon::side;
    std::uint32_t top = Icon::side;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
    const auto rgba = icon.rgba();
    for (std::uint32_t y = 0; y < Icon::side; ++y) {
        for (std::uint32_t x = 0; x < Icon::side; ++x) {
            if (rgba[(std::size_t{y} * Icon::side + x) * 4 + 3] != 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (right == 0) {
        return {};
    }
    left /= 2;
    top /= 2;
    right = (right + 1) / 2;
    bottom = (bottom + 1) / 2;
    const std::uint32_t width = right - left;
    const std::uint32_t height = bottom - top;
    const std::vector<std::uint8_t> mask = icon.rule()(width, height);
    if (mask.size() != std::size_t{width} * height) {
        return {};
    }
    std::vector<std::uint8_t> pixels(std::size_t{standard_side} * standard_side * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t{top + y} * standard_side + left + x) * 4;
            pixels[at + 3] = mask[std::size_t{y} * width + x];
        }
    }
    return pixels;
}

}  // namespace pellamy::desktop::native::toolkit::appkit
