/*
 * Converts a Unix time to a UTC date and time. It splits the time into whole days and seconds of
 * the day, then maps the day count onto March-based years within 400-year cycles.
 */
#include "base/civil_time.hpp"

namespace qy {
namespace {
// Rounds toward negative infinity: floor_div(-1, 86400) is -1, not 0, so times before 1970 land on
// the previous day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

CivilTime civil_from_unix(std::int64_t unix_seconds) {
    const std::int64_t days = floor_div(unix_seconds, 86'400);
    const std::int64_t sod = unix_seconds - days * 86'400;
    // Days since 1970-01-01 to a civil date (the era-based algorithm: 400-year cycles).
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const std::int64_t mp = (5 * doy + 2) / 153;                                     // March = 0
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Tracing -1: days is -1, doy is 305 and mp is 9, giving day 31, month 12 and year 1969. The
    // remaining sod of 86399 gives 23:59:59.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Years here start in March, so January and February belong to the next calendar year.
    return CivilTime{static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day, static_cast<int>(sod / 3600),
                     static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60)};
}

}  // namespace qy
