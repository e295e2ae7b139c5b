/*
 * Checks standard_resolution_rgba, which turns a 32-pixel template Icon into a
 * standard_side-square RGBA image by redrawing its glyph over the glyph's opaque box, halved
 * outward. opaque_box measures a result by scanning its alpha bytes, and square_icon builds inputs
 * whose opaque box is known exactly. The tests cover the monogram, exact box halving, and four
 * icons that each give an empty image.
 */
#include "desktop/native/toolkit/appkit/standard_resolution.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "desktop/native/toolkit/monogram.hpp"

namespace pellamy::desktop::native::toolkit::appkit {
namespace {

using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct Box {
    std::uint32_t left, top, right, bottom;  // far edges exclusive
    bool operator==(const Box&) const = default;
};

// Where the image is opaque; right == 0 when nowhere.
Box opaque_box(const std::vector<std::uint8_t>& rgba, std::uint32_t side) {
    // Starts inverted so the first opaque pixel sets every edge; with no opaque pixel it is
    // returned unchanged, so right stays 0.
    Box box{side, side, 0, 0};
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // Byte 3 of each four-byte pixel is alpha.
            if (rgba[(std::size_t{y} * side + x) * 4 + 3] != 0) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box;
}

std::vector<std::uint8_t> filled(std::uint32_t width, std::uint32_t height) {
    // Redraw rule handed to Icon::from_rgba: one byte per pixel of the asked size, all 255.
    return std::vector<std::uint8_t>(std::size_t{width} * height, 255);
}

// A 32-pixel template image opaque over `box`, redrawn by filling.
Icon square_icon(const Box& box) {
    // Starts fully transparent, so only the box gets alpha 255.
    std::vector<std::uint8_t> rgba(Icon::byte_count);
    for (std::uint32_t y = box.top; y < box.bottom; ++y) {
        for (std::uint32_t x = box.left; x < box.right; ++x) {
            rgba[(std::size_t{y} * Icon::side + x) * 4 + 3] = 255;
        }
    }
    auto icon = Icon::from_rgba(rgba, IconStyle::Template, filled);
    EXPECT_TRUE(icon.has_value());
    return *icon;
}

TEST(StandardResolution, TheMonogramIsRedrawnOnWholePixelsWhereHalvingPutsIt) {
    const auto icon = monogram_icon();
    ASSERT_TRUE(icon.has_value());
    const auto pixels = standard_resolution_rgba(*icon);
    ASSERT_THAT(pixels, SizeIs(std::size_t{standard_side} * standard_side * 4));

    // Columns 8-23 and rows 9-23 at 32 pixels: row 9 halves to 4.5, taken out to 4.
    EXPECT_EQ(opaque_box(pixels, standard_side), (Box{4, 4, 12, 12}));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0) << "black, as a template is";
        ASSERT_TRUE(pixels[i + 3] == 0 || pixels[i + 3] == 255) << "no half-covered pixel";
    }
}

TEST(StandardResolution, HalvesTheGlyphsBoxOutward) {
    struct Case {
        Box at_32;
        Box at_16;
    };
    // Left and top halve down, right and bottom halve up: {3,5,9,6} gives 1.5 to 1, 2.5 to 2, 4.5
    // to 5 and 3, so {1,2,5,3}; a one-pixel box at 31 becomes one pixel at 15.
    const std::array cases{
        Case{{8, 8, 24, 24}, {4, 4, 12, 12}},
        Case{{3, 5, 9, 6}, {1, 2, 5, 3}},
        Case{{0, 0, 32, 32}, {0, 0, 16, 16}},
        Case{{31, 31, 32, 32}, {15, 15, 16, 16}},
    };
    for (const auto& c : cases) {
        const auto pixels = standard_resolution_rgba(square_icon(c.at_32));
        EXPECT_EQ(opaque_box(pixels, standard_side), c.at_16)
            << c.at_32.left << "," << c.at_32.top << "-" << c.at_32.right << "," << c.at_32.bottom;
    }
}

TEST(StandardResolution, NothingToRedrawGivesNoImage) {
    const std::vector<std::uint8_t> clear(Icon::byte_count);
    const std::vector<std::uint8_t> opaque(Icon::byte_count, 255);
    const auto colour = Icon::from_rgba(opaque, IconStyle::Colour, filled);
    const auto no_rule = Icon::from_rgba(opaque, IconStyle::Template);
    const auto nothing_drawn = Icon::from_rgba(clear, IconStyle::Template, filled);
    const auto wrong_size =
        Icon::from_rgba(opaque, IconStyle::Template,
                        [](std::uint32_t, std::uint32_t) { return std::vector<std::uint8_t>(3); });
    // Each icon is accepted by from_rgba, yet none can be redrawn: a colour icon, one with no
    // redraw rule, one with no opaque pixel, and one whose rule returns 3 bytes rather than one
    // per pixel.
    for (const auto* icon : {&colour, &no_rule, &nothing_drawn, &wrong_size}) {
        ASSERT_TRUE(icon->has_value());
        EXPECT_THAT(standard_resolution_rgba(**icon), IsEmpty());
    }
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::appkit
