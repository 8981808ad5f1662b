#include "platform/win32/win32_icons.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace qy::win32 {
namespace {

// Only bounds the memory of one read; the logic applies the real size limit.
constexpr LONG k_max_read_side = 4096;

// The whole bitmap as 32-bit top-down blue-green-red-alpha rows; the size alone when the
// pixels cannot be read.
std::optional<IconBitmap> read_bitmap(HDC dc, HBITMAP bitmap) {
    if (bitmap == nullptr) return std::nullopt;
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof(info), &info) == 0) return std::nullopt;
    IconBitmap out;
    out.width = info.bmWidth > 0 ? static_cast<std::uint32_t>(info.bmWidth) : 0;
    out.height = info.bmHeight > 0 ? static_cast<std::uint32_t>(info.bmHeight) : 0;
    if (out.width == 0 || out.height == 0 || info.bmWidth > k_max_read_side || info.bmHeight > k_max_read_side)
        return out;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), out.pixels.data(), &bi, DIB_RGB_COLORS) !=
        info.bmHeight)
        out.pixels.clear();
    return out;
}

}  // namespace

std::optional<IconBitmaps> Win32Icons::file_icon(const std::string& path, std::int32_t index) {
    const std::wstring file = to_wide(path);
    // Large and small are asked for in separate calls: asked together, Wine hands back a
    // broken downscale of the large image as the small one.
    HICON icon = nullptr;
    if (ExtractIconExW(file.c_str(), index, &icon, nullptr, 1) == UINT_MAX) icon = nullptr;
    if (icon == nullptr && ExtractIconExW(file.c_str(), index, nullptr, &icon, 1) == UINT_MAX) icon = nullptr;
    if (icon == nullptr) {
        // The shell's own icon for the file; it wants COM on the calling thread (a thread
        // already set up in another mode is used as it is).
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        SHFILEINFOW shell{};
        if (SHGetFileInfoW(file.c_str(), 0, &shell, sizeof(shell), SHGFI_ICON) != 0) icon = shell.hIcon;
        if (SUCCEEDED(com)) CoUninitialize();
    }
    if (icon == nullptr) return std::nullopt;

    std::optional<IconBitmaps> out;
    ICONINFO info{};
    if (GetIconInfo(icon, &info)) {
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc != nullptr) {
            out.emplace();
            out->color = read_bitmap(dc, info.hbmColor);
            out->mask = read_bitmap(dc, info.hbmMask);
            DeleteDC(dc);
        }
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return out;
}

}  // namespace qy::win32
