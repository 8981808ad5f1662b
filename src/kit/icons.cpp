/*
 * Rasterises the application mark from signed-distance shapes, and caches the 32 and 128 pixel
 * PNGs. draw_app_icon samples each pixel 4 x 4 times. Samples inside the rounded square count as
 * coverage, and those inside the ring or tail also push the pixel towards white. A failed PNG
 * encoding goes to fatal.
 */
#include "kit/icons.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"

namespace qy {
namespace {

// Signed distance to a rounded square of half-side `half` and corner radius `r`, centred.
float rounded_square(float px, float py, float half, float r) {
    // The result is negative inside, zero on the edge and positive outside; the corner circles sit
    // at half - r from the centre on each axis.
    float qx = std::fabs(px) - (half - r);
    float qy = std::fabs(py) - (half - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float segment(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    // t projects the point onto the segment and is clamped, so the ends act as round caps. Only
    // fixed segments with distinct ends are passed here, so the divisor is never zero.
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

std::string encode_or_die(const RgbaImage& image) {
    auto png = encode_png(image);
    if (!png) fatal("cannot encode the built-in icon: " + png.error());
    return std::move(png).value();
}

}  // namespace

RgbaImage draw_app_icon(std::uint32_t size) {
    RgbaImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
    constexpr int k_samples = 4;  // per axis, for smooth edges
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            float cover = 0, mark = 0;
            for (int sy = 0; sy < k_samples; ++sy) {
                for (int sx = 0; sx < k_samples; ++sx) {
                    // Unit coordinates in [-1, 1].
                    float u = ((static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / k_samples) / size) * 2 - 1;
                    float v = ((static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / k_samples) / size) * 2 - 1;
                    if (rounded_square(u, v, 0.94f, 0.36f) > 0) continue;
                    cover += 1;
                    // A band of half-width 0.11 around a circle of radius 0.44 centred at (0,
                    // -0.06), covering 0.33 to 0.55 from that centre.
                    float ring = std::fabs(std::sqrt(u * u + (v + 0.06f) * (v + 0.06f)) - 0.44f) - 0.11f;
                    float tail = segment(u, v, 0.18f, 0.22f, 0.52f, 0.58f) - 0.11f;
                    if (std::min(ring, tail) <= 0) mark += 1;
                }
            }
            if (cover == 0) continue;
            float n = k_samples * k_samples;
            // The gradient runs along the diagonal. For size 32, t is 0 at the top-left pixel and
            // 62 / 64 = 0.96875 at the bottom-right.
            float t = (static_cast<float>(x) + static_cast<float>(y)) / (2.0f * static_cast<float>(size));
            float r = 58 + (24 - 58) * t, g = 160 + (108 - 160) * t, b = 112 + (80 - 112) * t;
            float m = mark / cover;
            auto px = &image.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = static_cast<std::uint8_t>(std::lround(r + (255 - r) * m));
            px[1] = static_cast<std::uint8_t>(std::lround(g + (255 - g) * m));
            px[2] = static_cast<std::uint8_t>(std::lround(b + (255 - b) * m));
            // Alpha is the covered share of the 16 samples; for example, 8 covered samples give
            // 127.5, which rounds to 128.
            px[3] = static_cast<std::uint8_t>(std::lround(255 * cover / n));
        }
    }
    return image;
}

const std::string& tray_icon_png() {
    static const std::string png = encode_or_die(draw_app_icon(32));
    return png;
}

const std::string& window_icon_png() {
    static const std::string png = encode_or_die(draw_app_icon(128));
    return png;
}

}  // namespace qy
