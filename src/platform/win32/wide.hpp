// UTF-8 <-> UTF-16 at the Win32 boundary. wchar_t is 16 bits with MinGW and MSVC, so the
// project's char16_t conversions serve the W functions through a plain copy.
#pragma once

#include <string>
#include <string_view>

#include "base/unicode.hpp"

namespace qy::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

// Bad UTF-8 becomes U+FFFD.
inline std::wstring to_wide(std::string_view utf8) {
    const std::u16string u = text::utf8_to_utf16(utf8);
    return std::wstring(u.begin(), u.end());
}

// Lone surrogates become U+FFFD.
inline std::string from_wide(std::wstring_view wide) {
    const std::u16string u(wide.begin(), wide.end());
    return text::utf16_to_utf8(u);
}

inline bool wide_is_valid(std::wstring_view wide) {
    const std::u16string u(wide.begin(), wide.end());
    return text::utf16_is_valid(u);
}

}  // namespace qy::win32
