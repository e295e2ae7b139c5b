#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/failure.hpp"
#include "desktop/native/toolkit/icon.hpp"

namespace pellamy::desktop::native::toolkit {

inline constexpr std::size_t monogram_size = 32;

// 32 x 32 RGBA pixels, rows top to bottom.
using MonogramPixels = std::array<std::uint8_t, monogram_size * monogram_size * 4>;

// The tray's "P" monogram: black strokes three pixels wide on a transparent
// ground, inside columns 8-23 and rows 9-23. The toolkit draws it as a template
// image, in the menu bar's own foreground colour.
MonogramPixels draw_monogram();

// The same letter filling a `width` x `height` mask (one alpha byte a pixel,
// rows top to bottom), its strokes as wide as the width allows: drawn again
// for each size a panel asks for, so that no size is a blurred scaling.
std::vector<std::uint8_t> draw_monogram_mask(std::uint32_t width, std::uint32_t height);

// The monogram as a template image, with the rule that redraws it at other sizes.
std::expected<Icon, core::Failure> monogram_icon();

}  // namespace pellamy::desktop::native::toolkit
