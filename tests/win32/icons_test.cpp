/*
 * Builds .ico files byte by byte, writes them into the sandbox, runs extract_icon_png on them and
 * decodes the PNG data URL it returns back to RGBA for pixel comparison. The fixture hands
 * extract_icon_png a Ports bundle that points at its own file system, environment and icon
 * objects. Further tests check that a system program yields a visible 32x32 icon and that a
 * missing file yields no icon at all.
 */
#include "platform/win32/win32_icons.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/png.hpp"
#include "base/unicode.hpp"
#include "features/uninstaller/icon.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

constexpr std::uint32_t k_side = 32;  // the shell's large icon size

// Little-endian: low byte first.
void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}

// A one-image .ico file of 32x32 pixels, 32 bits each: `rgba` top-down, `transparent`
// marks the pixels whose AND-mask bit is set.
std::string ico_file(const std::vector<std::uint8_t>& rgba, const std::vector<bool>& transparent) {
    std::string image;
    // A BITMAPINFOHEADER follows: its size of 40, the width, and the height doubled because an
    // icon image stores the colour bitmap and then the AND mask.
    put32(image, 40);
    put32(image, k_side);
    put32(image, k_side * 2);  // colour and mask stacked
    // One plane and 32 bits per pixel come next. The six zero dwords are compression (none), image
    // size, the two resolutions, colours used and colours important.
    put16(image, 1);
    put16(image, 32);
    for (int i = 0; i < 6; ++i) put32(image, 0);
    // `row-- > 0` visits rows 31 down to 0, since bitmaps store the bottom row first.
    for (std::uint32_t row = k_side; row-- > 0;)  // bottom-up
        for (std::uint32_t x = 0; x < k_side; ++x) {
            const std::uint8_t* p = &rgba[(row * k_side + x) * 4];
            // Each pixel is written in BGRA order.
            image.push_back(static_cast<char>(p[2]));
            image.push_back(static_cast<char>(p[1]));
            image.push_back(static_cast<char>(p[0]));
            image.push_back(static_cast<char>(p[3]));
        }
    // The mask is also stored bottom-up at 1 bit per pixel. 32 pixels make 4 bytes, already a
    // multiple of 4, so rows need no padding.
    for (std::uint32_t row = k_side; row-- > 0;) {
        std::uint32_t bits = 0;
        for (std::uint32_t x = 0; x < k_side; ++x)
            if (transparent[row * k_side + x]) bits |= 1u << (31 - x);
        // Bytes go out from high to low, so the first byte holds pixels 0..7.
        for (int b = 3; b >= 0; --b) image.push_back(static_cast<char>((bits >> (b * 8)) & 0xFF));
    }
    // The ICONDIR header comes next: reserved 0, type 1 (icon), one image. Then one 16-byte
    // directory entry follows.
    std::string file;
    put16(file, 0);
    put16(file, 1);
    put16(file, 1);
    file.push_back(static_cast<char>(k_side));
    file.push_back(static_cast<char>(k_side));
    // Colour count 0 and reserved 0.
    file.push_back(0);
    file.push_back(0);
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(image.size()));
    // 22 is the image's offset: the 6-byte header plus the 16-byte entry.
    put32(file, 22);
    return file + image;
}

// Returns nullopt for no URL, a different prefix or an undecodable PNG. Base64 is decoded by
// shifting in 6 bits per character and emitting a byte once 8 are held. For example, "TW" gives 19
// and 22, and the top 8 of those 12 bits make 77, the letter M. Decoding stops at '=' or any
// character outside the alphabet.
std::optional<RgbaImage> decode_url(const std::optional<std::string>& url) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (!url || url->rfind(prefix, 0) != 0) return std::nullopt;
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : url->substr(prefix.size())) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(alphabet, c);
        if (c == '=' || at == nullptr) break;
        // Bits above those still unread are shifted out of the unsigned buffer and never looked at
        // again.
        buffer = (buffer << 6) | static_cast<unsigned>(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    auto image = decode_png_rgba(bytes);
    if (!image) return std::nullopt;
    return *image;
}

class Win32IconsTest : public test_support::SandboxTest {
protected:
    Win32FileSystem fs;
    Win32Environment env;
    Win32Icons icons;
    Ports ports() {
        Ports p;
        p.fs = &fs;
        p.env = &env;
        p.icons = &icons;
        return p;
    }
    // The ASSERT only leaves this helper on failure; the calling test keeps running.
    void write(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(fs.write_file(path(relative), bytes));
    }
};

// Alpha as stored, including a transparent corner and half-transparent pixels.
TEST_F(Win32IconsTest, IconWithAlphaComesBackPixelExact) {
    // The top-left 8x8 corner is fully transparent with zero colour. The other pixels alternate
    // alpha 255 and 128 by the parity of x + y. Colours reach at most 31 * 8 = 248.
    std::vector<std::uint8_t> rgba(k_side * k_side * 4);
    for (std::uint32_t y = 0; y < k_side; ++y)
        for (std::uint32_t x = 0; x < k_side; ++x) {
            std::uint8_t* p = &rgba[(y * k_side + x) * 4];
            const std::uint8_t alpha = x < 8 && y < 8 ? 0 : (x + y) % 2 ? 128 : 255;
            if (alpha != 0) {
                p[0] = 200;
                p[1] = static_cast<std::uint8_t>(y * 8);
                p[2] = static_cast<std::uint8_t>(x * 8);
            }
            p[3] = alpha;
        }
    // With the mask all clear, alpha alone decides what shows. The exact comparison also demands
    // colours survive at alpha 128 without premultiplication loss.
    write("alpha.ico", ico_file(rgba, std::vector<bool>(k_side * k_side, false)));
    auto image = decode_url(extract_icon_png(ports(), path("alpha.ico"), 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, (RgbaImage{k_side, k_side, rgba}));
}

// No alpha channel: the AND mask decides what shows.
TEST_F(Win32IconsTest, IconWithoutAlphaTakesItsMask) {
    std::vector<std::uint8_t> rgba(k_side * k_side * 4);
    std::vector<bool> transparent(k_side * k_side);
    for (std::uint32_t i = 0; i < k_side * k_side; ++i) {
        // The left half of each row (x < 16) is marked transparent in the mask.
        transparent[i] = (i % k_side) < k_side / 2;
        // Only R, G and B are set; every alpha byte stays 0, so the image carries no alpha
        // channel.
        if (!transparent[i]) rgba[i * 4] = 90, rgba[i * 4 + 1] = 60, rgba[i * 4 + 2] = 30;
    }
    write("mask.ico", ico_file(rgba, transparent));
    auto image = decode_url(extract_icon_png(ports(), path("mask.ico"), 0));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, k_side);
    ASSERT_EQ(image->height, k_side);
    for (std::uint32_t i = 0; i < k_side * k_side; ++i) {
        // A set mask bit must come back as alpha 0 and a clear one as alpha 255. Only red is
        // checked for colour.
        ASSERT_EQ(image->pixels[i * 4 + 3], transparent[i] ? 0 : 255) << i;
        if (!transparent[i]) {
            ASSERT_EQ(image->pixels[i * 4], 90) << i;
        }
    }
}

TEST_F(Win32IconsTest, ProgramOfThePrefix) {
    auto windows = env.known_folder(KnownFolder::System);
    ASSERT_TRUE(windows);
    const std::string program = *windows + "\\notepad.exe";
    // Win32Icons::file_icon must give a 32-pixel colour bitmap for notepad.exe, and the PNG path
    // must agree on that width.
    auto bitmaps = icons.file_icon(program, 0);
    ASSERT_TRUE(bitmaps);
    ASSERT_TRUE(bitmaps->color);
    EXPECT_EQ(bitmaps->color->width, k_side);
    auto image = decode_url(extract_icon_png(ports(), program, 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, k_side);
    bool visible = false;
    // Alpha sits at every fourth byte starting from index 3. One non-zero alpha is enough to count
    // the icon as visible.
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) visible = visible || image->pixels[i] != 0;
    EXPECT_TRUE(visible);
}

TEST_F(Win32IconsTest, MissingFileHasNoIcon) {
    // A missing file yields nullopt from both calls, not an error.
    EXPECT_EQ(icons.file_icon(path("missing.exe"), 0), std::nullopt);
    EXPECT_EQ(extract_icon_png(ports(), path("missing.exe"), 0), std::nullopt);
}

}  // namespace
}  // namespace qy::win32
