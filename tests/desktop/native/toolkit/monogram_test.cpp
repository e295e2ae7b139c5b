#include "desktop/native/toolkit/monogram.hpp"

#include <gtest/gtest.h>

namespace pellamy::desktop::native::toolkit {
namespace {

TEST(Monogram, OpaqueBlackGlyphInsideItsBoxOnly) {
    const MonogramPixels pixels = draw_monogram();
    std::size_t opaque = 0;
    for (std::size_t y = 0; y < monogram_size; ++y) {
        for (std::size_t x = 0; x < monogram_size; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const std::uint8_t* pixel = &pixels[(y * monogram_size + x) * 4];
            EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
            ASSERT_TRUE(pixel[3] == 0 || pixel[3] == 255);
            const bool in_box = x >= 8 && x <= 23 && y >= 9 && y <= 23;
            if (!in_box) {
                EXPECT_EQ(pixel[3], 0);
            }
            opaque += pixel[3] == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(opaque, 0u);
}

TEST(Monogram, StrokesAreThreePixelsWide) {
    const MonogramPixels pixels = draw_monogram();
    const auto alpha = [&](std::size_t x, std::size_t y) {
        return pixels[(y * monogram_size + x) * 4 + 3];
    };
    // Across the stem at the foot of the letter: transparent, three opaque, transparent.
    EXPECT_EQ(alpha(7, 22), 0);
    EXPECT_EQ(alpha(8, 22) & alpha(9, 22) & alpha(10, 22), 255);
    EXPECT_EQ(alpha(11, 22), 0);
    // Down through the top bar in the middle: transparent, three opaque, transparent.
    EXPECT_EQ(alpha(16, 8), 0);
    EXPECT_EQ(alpha(16, 9) & alpha(16, 10) & alpha(16, 11), 255);
    EXPECT_EQ(alpha(16, 12), 0);
}

// Drawn again for each panel size: crisp, with strokes of one width, the
// bowl open inside and the letter reaching every edge of its mask.
TEST(Monogram, MaskAtEveryPanelSizeKeepsTheLettersShape) {
    for (const std::uint32_t height : {14U, 20U, 22U, 30U, 44U}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        const std::uint32_t width = (height * 15 + 8) / 16;
        const auto mask = draw_monogram_mask(width, height);
        ASSERT_EQ(mask.size(), std::size_t{width} * height);
        const auto opaque = [&](std::size_t x, std::size_t y) {
            return mask[y * width + x] == 255;
        };
        for (const std::uint8_t alpha : mask) {
            ASSERT_TRUE(alpha == 0 || alpha == 255);
        }
        const auto run = [&](std::size_t x, std::size_t y, std::size_t dx, std::size_t dy) {
            std::size_t length = 0;
            for (; x < width && y < height && opaque(x, y); x += dx, y += dy) {
                ++length;
            }
            return length;
        };
        const std::size_t stem = run(0, height - 1, 1, 0);
        EXPECT_GE(stem, 2U);
        EXPECT_EQ(run(width / 2, 0, 0, 1), stem);        // top bar
        EXPECT_EQ(run(width - stem, stem, 1, 0), stem);  // bowl side, below the bar
        EXPECT_FALSE(opaque(width - stem - 1, stem));
        EXPECT_FALSE(opaque(width / 2, stem));        // inside the bowl
        EXPECT_FALSE(opaque(width - 1, height - 1));  // the open foot
        EXPECT_TRUE(opaque(width - 1, 0));
        EXPECT_TRUE(opaque(0, height - 1));
    }
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit
