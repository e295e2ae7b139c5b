/*
 * Checks panel_pixmaps, which turns an Icon into square ARGB pixmaps. A colour image passes
 * through as one 32-pixel pixmap, with alpha moved ahead of red, green and blue. A template image
 * without a rule becomes one pixmap at its own size: its visible pixels are drawn in glyph_colour
 * and ringed by outline_colour. The monogram icon is drawn at five sizes, each filled by the
 * letter inside its outline.
 */
#include "desktop/native/toolkit/panel_pixmaps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "desktop/native/toolkit/monogram.hpp"

namespace pellamy::desktop::native::toolkit {
namespace {

using ::testing::ElementsAre;

// Only pixel (1,0) is visible, so any other coloured pixel must come from the conversion.
Icon one_coloured_pixel(IconStyle style) {
    std::vector<std::uint8_t> rgba(Icon::byte_count);
    // The second pixel: red 10, green 20, blue 30, alpha 200.
    rgba[4] = 10;
    rgba[5] = 20;
    rgba[6] = 30;
    rgba[7] = 200;
    return Icon::from_rgba(rgba, style).value();
}

std::uint32_t rgb_at(const Pixmap& pixmap, std::size_t x, std::size_t y) {
    const std::uint8_t* pixel = &pixmap.argb[(y * pixmap.side + x) * 4];
    // Byte 0 is alpha in ARGB. A fully transparent pixel reads as 0 whatever its colour bytes; any
    // other pixel gives its 24-bit RGB.
    return pixel[0] == 0 ? 0 : (std::uint32_t{pixel[1]} << 16) | (pixel[2] << 8) | pixel[3];
}

TEST(PanelPixmaps, ColourImagesPassWithAlphaFirst) {
    const auto pixmaps = panel_pixmaps(one_coloured_pixel(IconStyle::Colour));
    ASSERT_EQ(pixmaps.size(), 1U);
    EXPECT_EQ(pixmaps[0].side, 32U);
    // The first pixel stays all zero. The second's RGBA 10, 20, 30, 200 is reordered to 200, 10,
    // 20, 30.
    EXPECT_THAT(std::vector(pixmaps[0].argb.begin(), pixmaps[0].argb.begin() + 8),
                ElementsAre(0, 0, 0, 0, 200, 10, 20, 30));
}

TEST(PanelPixmaps, TemplateWithoutARuleIsOutlinedAtItsOwnSize) {
    const auto pixmaps = panel_pixmaps(one_coloured_pixel(IconStyle::Template));
    ASSERT_EQ(pixmaps.size(), 1U);
    const auto& pixmap = pixmaps[0];
    // The one visible pixel takes the glyph colour, not its own RGB.
    EXPECT_EQ(rgb_at(pixmap, 1, 0), glyph_colour);
    using Point = std::pair<std::size_t, std::size_t>;
    // Its neighbours to the left, to the right and in the row below form the outline. There is no
    // row above y 0.
    for (const auto& [x, y] : {Point{0, 0}, Point{2, 0}, Point{0, 1}, Point{1, 1}, Point{2, 1}}) {
        EXPECT_EQ(rgb_at(pixmap, x, y), outline_colour) << x << "," << y;
    }
    // Pixels two steps away stay transparent, so the outline is one pixel thick here.
    EXPECT_EQ(rgb_at(pixmap, 3, 0), 0U);
    EXPECT_EQ(rgb_at(pixmap, 1, 2), 0U);
}

// Every size the glyph is drawn at: only its two colours, the letter filling
// the height but for the outline, and the outline wrapping it all round.
TEST(PanelPixmaps, RuledGlyphFillsEverySizeWithItsOutline) {
    const auto pixmaps = panel_pixmaps(monogram_icon().value());
    std::vector<std::uint32_t> sides;
    for (const auto& pixmap : pixmaps) {
        SCOPED_TRACE(pixmap.side);
        sides.push_back(pixmap.side);
        ASSERT_EQ(pixmap.argb.size(), std::size_t{pixmap.side} * pixmap.side * 4);
        // The outline is 2 pixels thick from side 40 up. Of the sizes listed below, only 48 gets
        // it.
        const std::size_t outline = pixmap.side >= 40 ? 2 : 1;
        std::size_t left = pixmap.side, right = 0, top = pixmap.side, bottom = 0;
        for (std::size_t y = 0; y < pixmap.side; ++y) {
            for (std::size_t x = 0; x < pixmap.side; ++x) {
                const auto rgb = rgb_at(pixmap, x, y);
                ASSERT_TRUE(rgb == 0 || rgb == glyph_colour || rgb == outline_colour);
                if (rgb == glyph_colour) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        // The letter touches the top and bottom rows just inside the outline, so it fills the
        // height.
        EXPECT_EQ(top, outline);
        EXPECT_EQ(bottom, pixmap.side - 1 - outline);
        // For example, side 22 with outline 1 needs the letter to be at least (22 - 2) * 9 / 10 =
        // 18 pixels wide.
        EXPECT_GE(right - left + 1, (pixmap.side - 2 * outline) * 9 / 10);
        for (std::size_t step = 1; step <= outline; ++step) {
            // Every pixel up to outline steps beyond the letter's extremes must be
            // outline-coloured.
            EXPECT_EQ(rgb_at(pixmap, left - step, top), outline_colour);
            EXPECT_EQ(rgb_at(pixmap, left, top - step), outline_colour);
            EXPECT_EQ(rgb_at(pixmap, right + step, top), outline_colour);
            EXPECT_EQ(rgb_at(pixmap, left, bottom + step), outline_colour);
        }
    }
    EXPECT_THAT(sides, ElementsAre(16, 22, 24, 32, 48));
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit
