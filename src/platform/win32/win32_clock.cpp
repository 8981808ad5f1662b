#include "platform/win32/win32_clock.hpp"

#include <limits>

namespace qy::win32 {
namespace {

constexpr std::int64_t unix_epoch_in_filetime = 116444736000000000;  // 1970-01-01 in 100 ns ticks

using SystemTimeFn = void(WINAPI*)(LPFILETIME);

// GetSystemTimePreciseAsFileTime exists from Windows 8 on; the build targets Windows 7, so it
// is looked up at run time, with the coarse clock as the fallback.
SystemTimeFn precise_system_time() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    FARPROC proc = GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime");
    return reinterpret_cast<SystemTimeFn>(reinterpret_cast<void*>(proc));
}

}  // namespace

std::int64_t filetime_to_unix_ns(const FILETIME& ft) {
    const std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    if (ticks > static_cast<std::uint64_t>(max)) return max;
    const std::int64_t since_unix = static_cast<std::int64_t>(ticks) - unix_epoch_in_filetime;
    if (since_unix > max / 100) return max;
    if (since_unix < min / 100) return min;
    return since_unix * 100;
}

std::int64_t Win32Clock::now_unix_ns() {
    static const SystemTimeFn precise = precise_system_time();
    FILETIME ft;
    if (precise != nullptr)
        precise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    return filetime_to_unix_ns(ft);
}

void Win32Clock::sleep_for(std::chrono::milliseconds duration) {
    // Sleep(INFINITE) would never return: wait in chunks below it.
    constexpr std::int64_t chunk = INFINITE - 1;
    std::int64_t left = duration.count();
    if (left <= 0) return;
    while (left > 0) {
        const std::int64_t now = left < chunk ? left : chunk;
        Sleep(static_cast<DWORD>(now));
        left -= now;
    }
}

CivilTime Win32Clock::local_time(std::int64_t unix_seconds) {
    // FILETIME ticks are 100 ns since 1601; the system's own conversion applies the time
    // zone rules that were in force at that moment.
    const std::int64_t ticks = (unix_seconds + 11644473600LL) * 10000000LL;
    FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    SYSTEMTIME utc_st{}, local_st{};
    if (!FileTimeToSystemTime(&utc, &utc_st) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc_st, &local_st))
        local_st = utc_st;
    return CivilTime{local_st.wYear, local_st.wMonth, local_st.wDay, local_st.wHour, local_st.wMinute, local_st.wSecond};
}

}  // namespace qy::win32
