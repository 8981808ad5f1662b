// Calendar dates from Unix times by plain arithmetic: no locale, time zone or C library.
#pragma once

#include <cstdint>

namespace qy {

struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const CivilTime&) const = default;
};

// The proleptic Gregorian date and time of a Unix time, in UTC.
CivilTime civil_from_unix(std::int64_t unix_seconds);

}  // namespace qy
