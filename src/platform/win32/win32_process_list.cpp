/*
 * Collects up to max_ids process ids with K32EnumProcesses, then opens each one and reads its full
 * image path. A process that is gone or refuses the query is skipped without error, and when more
 * processes run than max_ids, the rest are dropped silently. With max_ids 0 the enumeration is
 * skipped and the list is empty.
 */
#include "platform/win32/win32_process_list.hpp"

#include <windows.h>
#include <psapi.h>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// Capacity in UTF-16 units of the one name buffer reused for every process.
constexpr DWORD k_image_units = 1024;

}  // namespace

Result<std::vector<RunningProcess>, OsError> Win32ProcessList::list_processes(std::size_t max_ids) {
    std::vector<DWORD> ids(max_ids);
    DWORD filled = 0;
    if (!ids.empty() && !K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &filled))
        return err(last_os_error());
    // The count comes back in bytes; e.g. 40 bytes filled gives 10 ids.
    ids.resize(filled / sizeof(DWORD));

    std::vector<RunningProcess> out;
    out.reserve(ids.size());
    std::wstring name(k_image_units, L'\0');
    for (DWORD pid : ids) {
        if (pid == 0) continue;
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!h) continue;  // gone, or not ours to look at
        // Reset each time, since the call overwrites it with the length written.
        DWORD units = k_image_units;
        const BOOL queried = QueryFullProcessImageNameW(h, 0, name.data(), &units);
        CloseHandle(h);
        if (!queried) continue;
        out.push_back({pid, from_wide(std::wstring_view(name.data(), units))});
    }
    return out;
}

}  // namespace qy::win32
