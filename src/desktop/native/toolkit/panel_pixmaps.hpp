#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "desktop/native/toolkit/icon.hpp"

namespace pellamy::desktop::native::toolkit {

// One square image as a status-notifier host draws it: ARGB32, each pixel's
// four bytes in network order (alpha first), rows top to bottom.
struct Pixmap {
    std::uint32_t side = 0;
    std::vector<std::uint8_t> argb;
    bool operator==(const Pixmap&) const = default;
};

// The sizes a template glyph with a rule is drawn at: panels pick the nearest
// to their icon box and scale it, so each common box gets one of its own.
inline constexpr std::array<std::uint32_t, 5> panel_icon_sides{16, 22, 24, 32, 48};

// Opaque colours of a template glyph on a panel, as 0xRRGGBB.
inline constexpr std::uint32_t glyph_colour = 0xffffff;
inline constexpr std::uint32_t outline_colour = 0x1c1c1c;

// The icon as a panel needs it. Hosts do not recolour pixmaps, so a template
// glyph, meant for the panel's foreground colour, is drawn light with a dark
// outline: one or the other stands out on light and dark panels alike. A glyph
// with a rule fills the height of each panel size but for its outline; without one,
// the 32 px image is outlined as it is. A colour image is passed on unchanged.
std::vector<Pixmap> panel_pixmaps(const Icon& icon);

}  // namespace pellamy::desktop::native::toolkit
