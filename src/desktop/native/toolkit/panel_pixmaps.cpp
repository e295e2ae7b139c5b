/*
 * Turns an Icon into the ARGB pixmaps a status-notifier panel draws. A colour icon only has its
 * bytes reordered. A template glyph becomes an alpha mask, either redrawn by its rule at each
 * panel size or taken from its own alpha. Each mask is then painted light where opaque and dark on
 * transparent pixels within the outline width of it; the rest stays transparent.
 */
#include "desktop/native/toolkit/panel_pixmaps.hpp"

#include <algorithm>

namespace pellamy::desktop::native::toolkit {
namespace {

// One byte a pixel, rows top to bottom, on a square of `side` pixels.
struct Mask {
    std::uint32_t side;
    std::vector<std::uint8_t> alpha;

    // Coordinates outside the square read as empty, so near_glyph may probe past the edges; alpha
    // of 128 or more counts as glyph.
    bool at(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < side && y < side &&
               alpha[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)] >= 128;
    }
};

// Thick enough to read at a glance, thin enough to leave the letter open.
std::uint32_t outline_width(std::uint32_t side) {
    // Of the panel sizes, only 48 reaches 40 and gets a 2 px outline.
    return side >= 40 ? 2 : 1;
}

// The rule's letter as tall as the square less the outline above and below,
// 15 wide for 16 tall, centred: panels size icons by their height.
Mask redrawn(GlyphRule rule, std::uint32_t side) {
    const std::uint32_t inset = outline_width(side);
    const std::uint32_t height = side - 2 * inset;
    // For side 16: inset 1, height 14, width (210 + 8) / 16 = 13, left 1, so the letter fills
    // columns 1-13 and rows 1-14, leaving room for the outline.
    const std::uint32_t width = (height * 15 + 8) / 16;
    const std::uint32_t left = (side - width) / 2;
    // copy_n reads width * height bytes from it, row by row.
    const auto letter = rule(width, height);
    Mask mask{side, std::vector<std::uint8_t>(std::size_t{side} * side)};
    for (std::uint32_t y = 0; y < height; ++y) {
        std::copy_n(letter.begin() + std::ptrdiff_t{y} * width, width,
                    mask.alpha.begin() + std::ptrdiff_t{inset + y} * side + left);
    }
    return mask;
}

Mask alpha_of(const Icon& icon) {
    Mask mask{Icon::side, {}};
    const auto rgba = icon.rgba();
    // Starting at byte 3 and stepping by 4 picks each pixel's alpha.
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        mask.alpha.push_back(rgba[i]);
    }
    return mask;
}

// Searches a square around (x, y), so outline corners are filled too.
bool near_glyph(const Mask& glyph, std::int64_t x, std::int64_t y, std::int64_t reach) {
    for (std::int64_t dy = -reach; dy <= reach; ++dy) {
        for (std::int64_t dx = -reach; dx <= reach; ++dx) {
            if (glyph.at(x + dx, y + dy)) {
                return true;
            }
        }
    }
    return false;
}

void put(std::vector<std::uint8_t>& argb, std::size_t pixel, std::uint32_t rgb) {
    argb[pixel * 4] = 255;
    argb[pixel * 4 + 1] = static_cast<std::uint8_t>(rgb >> 16);
    argb[pixel * 4 + 2] = static_cast<std::uint8_t>(rgb >> 8);
    argb[pixel * 4 + 3] = static_cast<std::uint8_t>(rgb);
}

Pixmap outlined(const Mask& glyph) {
    const auto reach = static_cast<std::int64_t>(outline_width(glyph.side));
    Pixmap pixmap{glyph.side, std::vector<std::uint8_t>(std::size_t{glyph.side} * glyph.side * 4)};
    for (std::int64_t y = 0; y < glyph.side; ++y) {
        for (std::int64_t x = 0; x < glyph.side; ++x) {
            const auto pixel =
                static_cast<std::size_t>(y) * glyph.side + static_cast<std::size_t>(x);
            if (glyph.at(x, y)) {
                put(pixmap.argb, pixel, glyph_colour);
            } else if (near_glyph(glyph, x, y, reach)) {
                put(pixmap.argb, pixel, outline_colour);
            }
        }
    }
    return pixmap;
}

Pixmap as_argb(const Icon& icon) {
    const auto rgba = icon.rgba();
    Pixmap pixmap{Icon::side, std::vector<std::uint8_t>(rgba.size())};
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // The alpha byte moves to the front and the colour bytes shift one place.
        pixmap.argb[i] = rgba[i + 3];
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(i), 3,
                    pixmap.argb.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return pixmap;
}

}  // namespace

std::vector<Pixmap> panel_pixmaps(const Icon& icon) {
    if (icon.style() == IconStyle::Colour) {
        return {as_argb(icon)};
    }
    if (icon.rule() == nullptr) {
        return {outlined(alpha_of(icon))};
    }
    std::vector<Pixmap> pixmaps;
    // One pixmap for each side, in the order of panel_icon_sides.
    for (const std::uint32_t side : panel_icon_sides) {
        pixmaps.push_back(outlined(redrawn(icon.rule(), side)));
    }
    return pixmaps;
}

}  // namespace pellamy::desktop::native::toolkit
