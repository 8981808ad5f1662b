#include "platform/win32/win32_launcher.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "base/command_line.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {

Status<OsError> Win32Launcher::start_detached(const std::string& program, const std::vector<std::string>& args) {
    const std::wstring app = to_wide(program);
    std::wstring line = to_wide(join_windows_command_line(program, args));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // No handles inherited: a browser that lives on must not hold our pipes open.
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return err(last_os_error());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok_unit;
}

Status<OsError> Win32Launcher::open_url(const std::string& url) {
    const std::wstring file = to_wide(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the call may come from a thread that ends soon after; NO_UI: errors are
    // answered to the page, not shown in a box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Some handlers are COM objects; the shell wants the calling thread initialised. A
    // thread already set up in another mode is used as it is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const BOOL opened = ShellExecuteExW(&info);
    const OsError failure = opened ? OsError{} : last_os_error();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!opened) return err(failure);
    return ok_unit;
}

Result<std::string, OsError> Win32Launcher::own_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return err(last_os_error());
        if (n < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            path.resize(n);
            return from_wide(path);
        }
        if (path.size() >= 32768) return err(os_error_from(ERROR_INSUFFICIENT_BUFFER));
        path.resize(path.size() * 2);
    }
}

Status<OsError> Win32Launcher::shell_start(const std::string& verb, const std::string& program,
                                           const std::vector<std::string>& args) {
    std::string params;
    for (const auto& a : args) {
        if (!params.empty()) params += ' ';
        params += quote_windows_arg(a);
    }
    const std::wstring wverb = to_wide(verb);
    const std::wstring file = to_wide(program);
    const std::wstring wparams = to_wide(params);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the calling worker may end soon after; the elevation prompt is the only UI.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = wverb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = params.empty() ? nullptr : wparams.c_str();
    info.nShow = SW_SHOWNORMAL;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const BOOL started = ShellExecuteExW(&info);
    OsError failure;
    if (!started) {
        failure = last_os_error();
        // Some failures only show in hInstApp (a value of 32 or less).
        if (failure.code == 0)
            failure = os_error_from(static_cast<DWORD>(reinterpret_cast<INT_PTR>(info.hInstApp)));
    }
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started) return err(failure);
    return ok_unit;
}

}  // namespace qy::win32
