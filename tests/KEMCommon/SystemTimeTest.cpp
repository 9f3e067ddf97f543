/*
 * Checks adding nanoseconds to a SYSTEMTIME, subtracting them and comparing two times, mostly
 * where a carry or borrow crosses several fields. Expected values are built by T and compared
 * through ExpectTime, which relies on CompareSystemTime ignoring the weekday.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "KEMCommon/SystemTime.h"

namespace {

// The third field is the weekday and is left at 0, so a time built here must not be compared on
// it. The casts are needed because braces do not allow narrowing from int.
SYSTEMTIME T(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return SYSTEMTIME{uint16_t(y), uint16_t(mo), 0, uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s), uint16_t(ms)};
}

class SystemTimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fixed zone keeps the machine's own offset and clock changes out of the results; tzset
        // makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

void ExpectTime(const SYSTEMTIME& got, const SYSTEMTIME& want)
{
    EXPECT_EQ(CompareSystemTime(got, want), 0)
        << got.wYear << "-" << got.wMonth << "-" << got.wDay << " " << got.wHour << ":" << got.wMinute << ":"
        << got.wSecond << "." << got.wMilliseconds;
}

} // namespace

TEST_F(SystemTimeTest, AddAcrossSecondHourDayMonthAndYear)
{
    // In the first case 900 ms + 150 ms = 1050 ms, giving one second more and 50 ms. The last case
    // adds 999999 ns beyond the hour, which is less than a millisecond and is dropped.
    struct Case {
        SYSTEMTIME start;
        uint64_t ns;
        SYSTEMTIME want;
    } cases[] = {
        {T(2026, 12, 14, 12, 0, 0, 900), 150000000ULL, T(2026, 12, 14, 12, 0, 1, 50)},
        {T(2026, 12, 14, 12, 0, 0, 900), 3600000000000ULL, T(2026, 12, 14, 13, 0, 0, 900)},
        {T(2026, 12, 31, 23, 59, 59, 500), 600000000ULL, T(2027, 1, 1, 0, 0, 0, 100)},
        {T(2028, 2, 28, 23, 59, 59, 999), 1000000ULL, T(2028, 2, 29, 0, 0, 0, 0)},
        {T(2026, 4, 30, 23, 0, 0, 0), 3600000000000ULL + 999999ULL, T(2026, 5, 1, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SYSTEMTIME out{};
        AddNanosecondsToSystemTime(&out, &c.start, c.ns);
        ExpectTime(out, c.want);
    }
    SYSTEMTIME out{};
    const SYSTEMTIME start = T(2026, 12, 31, 23, 59, 59, 500);
    AddNanosecondsToSystemTime(&out, &start, 600000000ULL);
    EXPECT_EQ(out.wDayOfWeek, 5); // 1 January 2027 is a Friday
}

TEST_F(SystemTimeTest, InvalidInputLeavesOutputUnchanged)
{
    const SYSTEMTIME keep = T(2000, 1, 2, 3, 4, 5, 6);
    // Each entry has just one field outside its range, so every limit is tested by itself.
    for (const SYSTEMTIME& bad : {T(2026, 0, 1, 0, 0, 0, 0), T(2026, 13, 1, 0, 0, 0, 0), T(2026, 1, 0, 0, 0, 0, 0),
                                  T(2026, 1, 32, 0, 0, 0, 0), T(2026, 1, 1, 24, 0, 0, 0), T(2026, 1, 1, 0, 60, 0, 0),
                                  T(2026, 1, 1, 0, 0, 60, 0)}) {
        SYSTEMTIME out = keep;
        AddNanosecondsToSystemTime(&out, &bad, 1000);
        ExpectTime(out, keep);
        SubtractNsFromSystemTime(&out, &bad, 1000);
        ExpectTime(out, keep);
    }
    AddNanosecondsToSystemTime(nullptr, &keep, 1);
    SubtractNsFromSystemTime(nullptr, &keep, 1);
}

TEST_F(SystemTimeTest, SubtractAcrossBoundaries)
{
    // The first case borrows through every field up to the year: 100 ms - 200 ms leaves 900 ms of
    // the second before. The last one subtracts exactly one day.
    struct Case {
        SYSTEMTIME in;
        uint64_t ns;
        SYSTEMTIME want;
    } cases[] = {
        {T(2027, 1, 1, 0, 0, 0, 100), 200000000ULL, T(2026, 12, 31, 23, 59, 59, 900)},
        {T(2028, 3, 1, 0, 0, 0, 0), 1000000000ULL, T(2028, 2, 29, 23, 59, 59, 0)},
        {T(2026, 12, 14, 12, 30, 0, 500), 500000000ULL, T(2026, 12, 14, 12, 30, 0, 0)},
        {T(2026, 12, 14, 12, 30, 0, 500), 86400000000000ULL, T(2026, 12, 13, 12, 30, 0, 500)},
    };
    for (const Case& c : cases) {
        SYSTEMTIME out{};
        SubtractNsFromSystemTime(&out, &c.in, c.ns);
        ExpectTime(out, c.want);
    }
}

TEST_F(SystemTimeTest, CompareIgnoresTheWeekday)
{
    SYSTEMTIME a = T(2026, 12, 14, 1, 2, 3, 4);
    SYSTEMTIME b = a;
    b.wDayOfWeek = 6;
    EXPECT_EQ(CompareSystemTime(a, b), 0);
    b.wMilliseconds = 5;
    EXPECT_EQ(CompareSystemTime(a, b), -1);
    EXPECT_EQ(CompareSystemTime(b, a), 1);
    b = a;
    b.wYear = 2025;
    b.wMonth = 12;
    EXPECT_EQ(CompareSystemTime(a, b), 1); // year before month
}
