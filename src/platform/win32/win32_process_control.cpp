/*
 * Wraps Win32 process calls for the process control port: a toolhelp snapshot of every process
 * with its parent id and image name, termination that refuses ids 0 and 4 and any process the
 * system marks critical, and thin pass-throughs to the Restart Manager. The Restart Manager
 * methods return the raw Win32 code instead of a Result. A session runs in order: rm_start_session
 * yields the handle, rm_register_files adds paths, rm_get_list reports users (and the size needed,
 * for a retry with more room), and rm_end_session closes it.
 */
#include "platform/win32/win32_process_control.hpp"

#include <windows.h>
#include <restartmanager.h>
#include <tlhelp32.h>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// A fixed-size UTF-16 field up to its first zero unit.
template <std::size_t N>
std::string field_text(const WCHAR (&field)[N]) {
    // Stops at N when no zero unit is found, so a field filled to its end is taken whole instead
    // of read past it.
    std::size_t n = 0;
    while (n < N && field[n] != 0) ++n;
    return from_wide(std::wstring_view(field, n));
}

}  // namespace

std::uint32_t Win32ProcessControl::own_pid() { return GetCurrentProcessId(); }

Result<std::vector<ProcessEntry>, OsError> Win32ProcessControl::snapshot() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return err(last_os_error());
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // The same entry struct is reused by each call, so each record is copied out before the next
    // step.
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry))
        out.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID, field_text(entry.szExeFile)});
    // Read before CloseHandle, which could overwrite it; a walk that ends normally leaves
    // ERROR_NO_MORE_FILES.
    const DWORD code = GetLastError();
    CloseHandle(snap);
    // An error after at least one entry still returns the partial list.
    if (out.empty() && code != ERROR_NO_MORE_FILES) return err(os_error_from(code));
    return out;
}

Status<OsError> Win32ProcessControl::terminate(std::uint32_t pid, std::uint32_t exit_code) {
    // The System process and critical processes (csrss, wininit, lsass, ...) are never
    // ended: ending one stops the machine, and everything unsaved with it.
    if (pid == 0 || pid == 4) return err(os_error_from(ERROR_ACCESS_DENIED));
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // Retried with the terminate right alone when the pair of rights is refused.
    if (process == nullptr) process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (process == nullptr) return err(last_os_error());
    using IsCriticalFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up once at run time; where kernel32 lacks IsProcessCritical the pointer is null and
    // the critical check is skipped.
    static const auto is_critical = reinterpret_cast<IsCriticalFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsProcessCritical")));
    BOOL critical = FALSE;
    if (is_critical != nullptr && is_critical(process, &critical) && critical) {
        CloseHandle(process);
        return err(os_error_from(ERROR_ACCESS_DENIED));
    }
    const BOOL ended = TerminateProcess(process, exit_code);
    // Taken before CloseHandle so the reported code is the one from TerminateProcess.
    const DWORD code = GetLastError();
    CloseHandle(process);
    if (!ended) return err(os_error_from(code));
    return ok_unit;
}

std::uint32_t Win32ProcessControl::rm_start_session(std::uint32_t& session) {
    // Holds the key plus its terminator; only the numeric handle is passed back.
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    DWORD handle = 0;
    const DWORD rc = RmStartSession(&handle, 0, key);
    session = handle;
    return rc;
}

std::uint32_t Win32ProcessControl::rm_register_files(std::uint32_t session, const std::vector<std::string>& paths) {
    std::vector<std::wstring> wide;
    wide.reserve(paths.size());
    for (const auto& p : paths) wide.push_back(to_wide(p));
    std::vector<LPCWSTR> pointers;
    pointers.reserve(wide.size());
    for (const auto& w : wide) pointers.push_back(w.c_str());
    // The pointers stay valid because wide is not changed after they are taken; no processes or
    // services are registered.
    return RmRegisterResources(session, static_cast<UINT>(pointers.size()), pointers.data(), 0, nullptr, 0, nullptr);
}

RmListAnswer Win32ProcessControl::rm_get_list(std::uint32_t session, std::uint32_t capacity) {
    RmListAnswer answer;
    std::vector<RM_PROCESS_INFO> room(capacity);  // value-initialised: zeroed
    UINT needed = 0;
    UINT count = capacity;
    DWORD reasons = 0;
    // With capacity 0 a null array is passed, so the call only reports how many entries are
    // needed.
    answer.code = RmGetList(session, &needed, &count, capacity == 0 ? nullptr : room.data(), &reasons);
    answer.needed = needed;
    // Records are kept only on success; e.g. capacity 2 with 5 users gives ERROR_MORE_DATA, needed
    // 5 and no records.
    if (answer.code == ERROR_SUCCESS)
        for (UINT i = 0; i < count && i < room.size(); ++i)
            answer.records.push_back(RmProcessRecord{room[i].Process.dwProcessId, field_text(room[i].strAppName),
                                                     field_text(room[i].strServiceShortName)});
    return answer;
}

void Win32ProcessControl::rm_end_session(std::uint32_t session) { RmEndSession(session); }

}  // namespace qy::win32
