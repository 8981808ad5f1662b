// Wall-clock time from the system, and Sleep.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/clock.hpp"

namespace qy::win32 {

// FILETIME (100 ns ticks since 1601-01-01 UTC) as nanoseconds since the Unix epoch,
// saturated at the ends of the int64 range.
std::int64_t filetime_to_unix_ns(const FILETIME& ft);

class Win32Clock : public Clock {
public:
    std::int64_t now_unix_ns() override;
    void sleep_for(std::chrono::milliseconds duration) override;
    CivilTime local_time(std::int64_t unix_seconds) override;
};

}  // namespace qy::win32
