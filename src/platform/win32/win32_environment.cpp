/*
 * Reads environment variables and resolves the shell's known folders to UTF-8 paths. known_folder
 * maps each KnownFolder to a folder id through folder_id and asks the shell through shell_folder,
 * except System, which comes from GetSystemDirectoryW through system_folder. Every wide result
 * passes through utf8_path, which refuses text that cannot become UTF-8. When the shell rejects
 * the id of the per-user programs folder, known_folder builds that path itself: from the
 * LOCALAPPDATA variable, or else from the local application data folder, joined with "Programs".
 */
#include "platform/win32/win32_environment.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// The folder ids, spelled out here so that the build needs no uuid library.
constexpr GUID folder_roaming_app_data = {0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr GUID folder_local_app_data = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr GUID folder_profile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
constexpr GUID folder_desktop = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID folder_documents = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
constexpr GUID folder_downloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
constexpr GUID folder_music = {0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
constexpr GUID folder_pictures = {0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
constexpr GUID folder_videos = {0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
constexpr GUID folder_programs = {0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
constexpr GUID folder_common_programs = {0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
constexpr GUID folder_start_menu = {0x625B53C3, 0xAB48, 0x4EC1, {0xBA, 0x1F, 0xA1, 0xEF, 0x41, 0x46, 0xFC, 0x19}};
constexpr GUID folder_common_start_menu = {0xA4115719, 0xD62E, 0x491D, {0xAA, 0x7C, 0xE7, 0x4B, 0x8B, 0xE3, 0xB0, 0x67}};
constexpr GUID folder_program_data = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
constexpr GUID folder_program_files = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
constexpr GUID folder_program_files_x86 = {0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
constexpr GUID folder_program_files_common = {0xF7F1ED05, 0x9F6D, 0x47A2, {0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66}};
constexpr GUID folder_program_files_common_x86 = {0xDE974D24, 0xD9C6, 0x4D3E, {0xBF, 0x91, 0xF4, 0x45, 0x51, 0x20, 0xB9, 0x17}};
constexpr GUID folder_windows = {0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
constexpr GUID folder_user_program_files = {0x5CD7AEE2, 0x2219, 0x4A67, {0xB8, 0x5D, 0x6C, 0x9C, 0xE1, 0x56, 0x60, 0xCB}};

// Returns null for System, which has no shell id and is served by system_folder instead.
// known_folder handles System before it dereferences the result, so the null never reaches
// shell_folder. The trailing return only covers values outside the enumeration.
const GUID* folder_id(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::RoamingAppData: return &folder_roaming_app_data;
        case KnownFolder::LocalAppData: return &folder_local_app_data;
        case KnownFolder::Profile: return &folder_profile;
        case KnownFolder::Desktop: return &folder_desktop;
        case KnownFolder::Documents: return &folder_documents;
        case KnownFolder::Downloads: return &folder_downloads;
        case KnownFolder::Music: return &folder_music;
        case KnownFolder::Pictures: return &folder_pictures;
        case KnownFolder::Videos: return &folder_videos;
        case KnownFolder::Programs: return &folder_programs;
        case KnownFolder::CommonPrograms: return &folder_common_programs;
        case KnownFolder::StartMenu: return &folder_start_menu;
        case KnownFolder::CommonStartMenu: return &folder_common_start_menu;
        case KnownFolder::ProgramData: return &folder_program_data;
        case KnownFolder::ProgramFiles: return &folder_program_files;
        case KnownFolder::ProgramFilesX86: return &folder_program_files_x86;
        case KnownFolder::ProgramFilesCommon: return &folder_program_files_common;
        case KnownFolder::ProgramFilesCommonX86: return &folder_program_files_common_x86;
        case KnownFolder::Windows: return &folder_windows;
        case KnownFolder::UserProgramFiles: return &folder_user_program_files;
        case KnownFolder::System: return nullptr;
    }
    return nullptr;
}

// Wide text with unpaired surrogates cannot convert losslessly, so it fails with
// ERROR_NO_UNICODE_TRANSLATION instead of yielding a mangled path.
Result<std::string, OsError> utf8_path(const std::wstring& wide) {
    if (!wide_is_valid(wide)) return err(os_error_from(ERROR_NO_UNICODE_TRANSLATION));
    return from_wide(wide);
}

Result<std::string, OsError> shell_folder(const GUID& id) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
    // The buffer is the caller's to free even when the call fails.
    const std::wstring wide = SUCCEEDED(hr) && path != nullptr ? std::wstring(path) : std::wstring();
    CoTaskMemFree(path);
    // The failure is reported only after the buffer is freed, so no return path leaves it
    // allocated.
    if (FAILED(hr)) return err(os_error_from_hresult(hr));
    return utf8_path(wide);
}

Result<std::string, OsError> system_folder() {
    // On success n excludes the terminator, so n < size means the text fit. E.g. a 300-character
    // folder with a 260-character buffer first returns 301, the buffer grows to 301, and the next
    // call returns 300.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const UINT n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n == 0) return err(last_os_error());
        if (n < buffer.size()) {
            buffer.resize(n);
            return utf8_path(buffer);
        }
        buffer.resize(n);  // too small: n is the size needed
    }
}

}  // namespace

std::optional<std::string> Win32Environment::variable(const std::string& name) {
    // Empty names, invalid UTF-8 and embedded NULs count as unset: the name would otherwise be cut
    // at the NUL and query a different variable.
    if (name.empty() || !text::is_valid_utf8(name) || name.find('\0') != std::string::npos) return std::nullopt;
    const std::wstring wide_name = to_wide(name);
    // Starts at 256 wide characters; the loop grows it to whatever size the call reports.
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty value also returns 0; only the last error tells it from an unset one.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
            // Success with a zero count means the variable exists but is empty, so an empty string
            // is returned rather than nullopt.
            value.clear();
            break;
        }
        // On success n excludes the terminator, so n < size means the whole value fit.
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        // Too small: n is the size needed, terminator included. The value may change between
        // the calls, hence the loop.
        value.resize(n);
    }
    // A value that cannot convert losslessly is reported as unset rather than altered.
    if (!wide_is_valid(value)) return std::nullopt;
    return from_wide(value);
}

Result<std::string, OsError> Win32Environment::known_folder(KnownFolder folder) {
    // System must be handled before folder_id is dereferenced, since its id is null.
    if (folder == KnownFolder::System) return system_folder();
    auto path = shell_folder(*folder_id(folder));
    // Older systems and Wine do not know the per-user programs folder (E_INVALIDARG); its
    // place is fixed below the local application data.
    if (!path && folder == KnownFolder::UserProgramFiles && path.error().code == static_cast<std::uint32_t>(E_INVALIDARG)) {
        // The variable is preferred. When it is unset or empty, the shell's local application data
        // folder is used instead, and a failure there is returned as it is.
        std::optional<std::string> local = variable("LOCALAPPDATA");
        if (!local || local->empty()) {
            auto known = shell_folder(folder_local_app_data);
            if (!known) return known;
            local = std::move(known).value();
        }
        return winpath::join(*local, "Programs");
    }
    // Any other failure, including E_INVALIDARG for the other folders, is passed on unchanged.
    return path;
}

}  // namespace qy::win32
