// The program's own two pictures, drawn in code: the tray icon (32 x 32) and the main
// window's icon (128 x 128), both RGBA PNGs. The tray picture is also what
// `kit_set_tray_color` tints.
#pragma once

#include <cstdint>
#include <string>

#include "base/png.hpp"

namespace qy {

// The mark at any size: a green gradient rounded square with a white ring and tail.
RgbaImage draw_app_icon(std::uint32_t size);

const std::string& tray_icon_png();    // 32 x 32
const std::string& window_icon_png();  // 128 x 128

}  // namespace qy
