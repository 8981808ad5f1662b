// Clock port: wall-clock time and waiting, so that retries and log times are testable.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/civil_time.hpp"

namespace qy {

class Clock {
public:
    virtual ~Clock() = default;
    // Current UTC time in nanoseconds since the Unix epoch.
    virtual std::int64_t now_unix_ns() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
    // The local civil time of a Unix time (the system's time zone rules).
    virtual CivilTime local_time(std::int64_t unix_seconds) = 0;
};

}  // namespace qy
