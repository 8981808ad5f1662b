// Icons port: the icon the shell shows for a file, as raw 32-bit pixels, so that the
// conversion to an image (alpha from the mask, channel order, PNG) lives in the logic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qy {

// One bitmap of an icon at its own size: 4 bytes per pixel in blue-green-red-alpha order,
// rows top-down. `pixels` is empty when the bitmap could not be read.
struct IconBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const IconBitmap&) const = default;
};

// The two bitmaps of an icon. A monochrome icon has no colour bitmap; its mask is twice
// as tall (AND mask on top, XOR mask below).
struct IconBitmaps {
    std::optional<IconBitmap> color;
    std::optional<IconBitmap> mask;
    bool operator==(const IconBitmaps&) const = default;
};

class Icons {
public:
    virtual ~Icons() = default;
    // The icon at `index` of `path` (a negative index is a resource id), else the icon
    // the shell shows for the file; none when neither gives one. Every handle obtained is
    // released before the call returns.
    virtual std::optional<IconBitmaps> file_icon(const std::string& path, std::int32_t index) = 0;
};

}  // namespace qy
