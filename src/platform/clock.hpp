// Clock port: wall-clock time and waiting, so that retries and log times are testable.
#pragma once

#include <chrono>
#include <cstdint>

namespace qy {

class Clock {
public:
    virtual ~Clock() = default;
    // Current UTC time in nanoseconds since the Unix epoch.
    virtual std::int64_t now_unix_ns() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

}  // namespace qy
