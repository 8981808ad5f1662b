#include "platform/win32/win32_error.hpp"

#include <optional>
#include <string>

#include "base/unicode.hpp"
#include "platform/win32/wide.hpp"

namespace qy::win32 {
namespace {

std::optional<std::string> system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (buffer == nullptr) return std::nullopt;
    std::string message = from_wide(std::wstring_view(buffer, length));
    LocalFree(buffer);
    // System messages end in CR LF, sometimes after a blank.
    message = std::string(text::trim_end(message));
    if (message.empty()) return std::nullopt;
    return message;
}

// A code the system has no text for still needs a message in front of "(os error N)".
constexpr const char* unknown_error = "Unknown error";

}  // namespace

OsError last_os_error() { return os_error_from(GetLastError()); }

OsError os_error_from(DWORD code) {
    auto message = system_message(code);
    return OsError{code, message ? std::move(*message) : unknown_error};
}

OsError os_error_from_hresult(HRESULT hr) {
    auto message = system_message(static_cast<DWORD>(hr));
    if (!message && HRESULT_FACILITY(hr) == FACILITY_WIN32) message = system_message(HRESULT_CODE(hr));
    return OsError{static_cast<std::uint32_t>(hr), message ? std::move(*message) : unknown_error};
}

}  // namespace qy::win32
