/*
 * Builds the tray icon from the drawn monogram as a template image with its mask.
 */
#include "desktop/native/tray_image.hpp"

#include "desktop/native/monogram.hpp"

namespace pellamy::desktop::native {

std::expected<Icon, Error> make_icon() {
    return Icon::from_rgba(draw_monogram(), IconStyle::Template, draw_monogram_mask);
}

}  // namespace pellamy::desktop::native
