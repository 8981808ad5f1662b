/*
 * Decodes PNG bytes to 8-bit RGBA and encodes RGBA back to PNG, using stb_image and
 * stb_image_write compiled into this file as static functions, with only the PNG decoder and no
 * stdio. Decoding always asks stb for four channels, whatever the file stores. Encoding collects
 * stb's output in a std::string through a callback. Both report failure as error text instead of
 * throwing.
 */
#include "base/png.hpp"

#include <climits>
#include <cstring>

// The implementations stay private to this file, so another user of stb cannot clash.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qy {

Result<RgbaImage, std::string> decode_png_rgba(std::string_view png) {
    // stb takes the length as int, so longer inputs are refused before the cast.
    if (png.size() > static_cast<std::size_t>(INT_MAX)) return err(std::string("image too large"));
    int w = 0, h = 0, channels = 0;
    // The final 4 asks stb for RGBA whatever the file holds; `channels` receives the file's own
    // count and is not used afterwards.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                          &w, &h, &channels, 4);
    if (!data) {
        const char* reason = stbi_failure_reason();
        return err(std::string(reason ? reason : "cannot decode image"));
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    // With four channels requested the buffer is exactly w*h*4 bytes; widening to size_t before
    // multiplying keeps the product from overflowing int. The copy lets the stb buffer be freed at
    // once.
    image.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return image;
}

Result<std::string, std::string> encode_png(const RgbaImage& image) {
    // The row stride width*4 is passed as int, hence width at most INT_MAX/4; the buffer must
    // match the size exactly, e.g. 3x2 needs 24 bytes.
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 || image.height > INT_MAX ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return err(std::string("invalid image dimensions"));
    std::string out;
    // stb may call this several times; each chunk is appended in order to `out`.
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    int ok = stbi_write_png_to_func(sink, &out, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                    image.pixels.data(), static_cast<int>(image.width * 4));
    if (!ok) return err(std::string("PNG encoding failed"));
    return out;
}

}  // namespace qy
