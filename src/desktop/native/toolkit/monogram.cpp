#include "desktop/native/toolkit/monogram.hpp"

#include <algorithm>

namespace pellamy::desktop::native::toolkit {
namespace {

// Where the letter goes: its box and stroke width, in pixels.
struct LetterBox {
    std::size_t left;
    std::size_t top;
    std::size_t width;
    std::size_t height;
    std::size_t stroke;
};

// Plots the letter by rule: `opaque(x, y)` for every pixel of a stroke.
template <typename Plot>
void draw_letter(const LetterBox& box, Plot opaque) {
    const auto fill = [&](std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
        for (std::size_t y = box.top + y0; y <= box.top + y1; ++y) {
            for (std::size_t x = box.left + x0; x <= box.left + x1; ++x) {
                opaque(x, y);
            }
        }
    };
    const std::size_t right = box.width - 1;
    const std::size_t bottom = box.height - 1;
    // The bowl closes a little below half the height (row 8 of 15 at 32 px).
    const std::size_t bowl_bottom = (bottom * 4 + 3) / 7;
    const std::size_t stroke = box.stroke;
    fill(0, 0, stroke - 1, bottom);                         // stem
    fill(0, 0, right, stroke - 1);                          // top bar
    fill(right - stroke + 1, 0, right, bowl_bottom);        // bowl side
    fill(0, bowl_bottom - stroke + 1, right, bowl_bottom);  // bowl base
}

}  // namespace

MonogramPixels draw_monogram() {
    MonogramPixels pixels{};
    draw_letter(
        {.left = 8, .top = 9, .width = 16, .height = 15, .stroke = 3},
        [&](std::size_t x, std::size_t y) { pixels[(y * monogram_size + x) * 4 + 3] = 255; });
    return pixels;
}

std::vector<std::uint8_t> draw_monogram_mask(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> mask(std::size_t{width} * height);
    // Three pixels in sixteen, as at 32 px; two at least, so the letter stays open.
    const std::size_t stroke = std::max<std::size_t>(2, (std::size_t{width} * 3 + 8) / 16);
    draw_letter({.left = 0, .top = 0, .width = width, .height = height, .stroke = stroke},
                [&](std::size_t x, std::size_t y) { mask[y * width + x] = 255; });
    return mask;
}

std::expected<Icon, core::Failure> monogram_icon() {
    return Icon::from_rgba(draw_monogram(), IconStyle::Template, draw_monogram_mask);
}

}  // namespace pellamy::desktop::native::toolkit
