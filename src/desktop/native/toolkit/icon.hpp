#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/failure.hpp"

namespace pellamy::desktop::native::toolkit {

// A template image is drawn in the menu bar's own foreground colour; only its
// alpha channel counts.
enum class IconStyle : std::uint8_t { Colour, Template };

// Draws a template image's glyph again, filling a width x height alpha mask:
// toolkits that need other sizes redraw it crisply instead of scaling it.
using GlyphRule = std::vector<std::uint8_t> (*)(std::uint32_t width, std::uint32_t height);

// The menu-bar icon's image: 32 × 32 pixels, RGBA, rows top to bottom. Kept
// both raw (for toolkits that take pixels) and as PNG (for those that take a file).
class Icon {
public:
    static constexpr std::uint32_t side = 32;
    static constexpr std::size_t byte_count = std::size_t{side} * side * 4;

    static std::expected<Icon, core::Failure> from_rgba(std::span<const std::uint8_t> rgba,
                                                        IconStyle style, GlyphRule rule = nullptr);

    std::span<const std::uint8_t> rgba() const { return rgba_; }
    std::span<const std::uint8_t> png() const { return png_; }
    IconStyle style() const { return style_; }
    // None when the image is all there is.
    GlyphRule rule() const { return rule_; }

private:
    Icon(std::vector<std::uint8_t> rgba, std::vector<std::uint8_t> png, IconStyle style,
         GlyphRule glyph_rule)
        : rgba_(std::move(rgba)), png_(std::move(png)), style_(style), rule_(glyph_rule) {}

    std::vector<std::uint8_t> rgba_;
    std::vector<std::uint8_t> png_;
    IconStyle style_;
    GlyphRule rule_;
};

}  // namespace pellamy::desktop::native::toolkit
