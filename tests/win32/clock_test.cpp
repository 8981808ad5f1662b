/*
 * Checks Win32Clock against the C runtime clock, checks its sleep against its own readings, and
 * checks filetime_to_unix_ns against tick counts whose Unix nanoseconds are known, including
 * values beyond the int64 range.
 */
#include "platform/win32/win32_clock.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <vector>

namespace qy::win32 {
namespace {

// Splits a 64-bit count of 100 ns ticks into the low and high DWORDs of a FILETIME.
FILETIME filetime(std::uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

TEST(Win32ClockTest, NowAgreesWithTheCRuntimeClock) {
    Win32Clock clock;
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = clock.now_unix_ns();
    const std::int64_t after = std::time(nullptr);
    // time() truncates to whole seconds, so now must lie in the half-open range from before
    // seconds to after plus one second.
    EXPECT_GE(now, before * 1'000'000'000);
    EXPECT_LT(now, (after + 1) * 1'000'000'000);
}

TEST(Win32ClockTest, SleepWaitsAtLeastTheDuration) {
    Win32Clock clock;
    const std::int64_t start = clock.now_unix_ns();
    clock.sleep_for(std::chrono::milliseconds(50));
    // Timer granularity can end a wait a little early, never much.
    EXPECT_GE(clock.now_unix_ns() - start, 40'000'000);
}

TEST(Win32ClockTest, FiletimeBecomesUnixNanoseconds) {
    SYSTEMTIME y2k38{2038, 1, 2, 19, 3, 14, 8, 0};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&y2k38, &ft));
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        FILETIME ft;
        std::int64_t ns;
    };
    const std::vector<Case> cases = {
        {filetime(116444736000000000), 0},
        {filetime(116444736000000001), 100},
        {ft, 2147483648LL * 1'000'000'000},
        // int64 nanoseconds reach from 1677 to 2262: times outside are held at the ends.
        {filetime(0), min},
        {filetime(~std::uint64_t{0}), max},
    };
    // The first case fixes the Unix epoch at tick 116444736000000000, one more tick adds 100 ns,
    // and the SYSTEMTIME case must come out as 2^31 seconds.
    for (const auto& c : cases) EXPECT_EQ(filetime_to_unix_ns(c.ft), c.ns);
}

}  // namespace
}  // namespace qy::win32
