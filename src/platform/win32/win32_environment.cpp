#include "platform/win32/win32_environment.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "base/unicode.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// The folder ids, spelled out here so that the build needs no uuid library.
constexpr GUID folder_roaming_app_data = {0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr GUID folder_local_app_data = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

}  // namespace

std::optional<std::string> Win32Environment::variable(const std::string& name) {
    if (name.empty() || !text::is_valid_utf8(name) || name.find('\0') != std::string::npos) return std::nullopt;
    const std::wstring wide_name = to_wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty value also returns 0; only the last error tells it from an unset one.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
            value.clear();
            break;
        }
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        // Too small: n is the size needed, terminator included. The value may change between
        // the calls, hence the loop.
        value.resize(n);
    }
    if (!wide_is_valid(value)) return std::nullopt;
    return from_wide(value);
}

Result<std::string, OsError> Win32Environment::known_folder(KnownFolder folder) {
    const GUID& id = folder == KnownFolder::RoamingAppData ? folder_roaming_app_data : folder_local_app_data;
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
    // The buffer is the caller's to free even when the call fails.
    const std::wstring wide = SUCCEEDED(hr) && path != nullptr ? std::wstring(path) : std::wstring();
    CoTaskMemFree(path);
    if (FAILED(hr)) return err(os_error_from_hresult(hr));
    if (!wide_is_valid(wide)) return err(os_error_from(ERROR_NO_UNICODE_TRANSLATION));
    return from_wide(wide);
}

}  // namespace qy::win32
