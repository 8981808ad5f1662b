// 8-bit RGBA images and their PNG form (stb).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qy {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, 4 bytes per pixel
    bool operator==(const RgbaImage&) const = default;
};

// Decodes any PNG to 8-bit RGBA; the error is the decoder's text.
Result<RgbaImage, std::string> decode_png_rgba(std::string_view png);
// Encodes as an RGBA PNG; the error is the encoder's text.
Result<std::string, std::string> encode_png(const RgbaImage& image);

}  // namespace qy
