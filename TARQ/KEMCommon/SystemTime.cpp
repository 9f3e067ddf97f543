/*
 * Converts between broken-down local time and time_t, and builds on that to shift, compare and
 * read times. Shifts work in whole seconds through the platform's local-time rules, so calendar
 * rollover and daylight saving are settled there, while milliseconds, which time_t cannot hold,
 * are carried or borrowed separately. The current time comes from a replaceable clock source
 * shared by all threads.
 */
#include "KEMCommon/SystemTime.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

std::chrono::system_clock::time_point SystemClockNow()
{
    return std::chrono::system_clock::now();
}

// Never null: SetWallClockSource turns null into the system clock, so readers call it unchecked.
std::atomic<system_time::WallClockSource> g_wallClock{&SystemClockNow};

bool IsConvertible(const SYSTEMTIME& t)
{
    // The day is not checked against the month; mktime rolls 31 April over to 1 May.
    return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour < 24 &&
           t.wMinute < 60 && t.wSecond < 60;
}

} // namespace

time_t ToLocalTimeValue(const SYSTEMTIME& t)
{
    if (t.wYear < 1900)
        return 0;
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_isdst = -1; // let the platform decide on daylight saving
    return mktime(&tm);
}

bool SystemTimeFromTimeValue(time_t value, SYSTEMTIME* out)
{
    std::tm tm{};
    if (localtime_r(&value, &tm) == nullptr)
        return false;
    out->wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    out->wDay = static_cast<uint16_t>(tm.tm_mday);
    out->wHour = static_cast<uint16_t>(tm.tm_hour);
    out->wMinute = static_cast<uint16_t>(tm.tm_min);
    out->wSecond = static_cast<uint16_t>(tm.tm_sec);
    out->wMilliseconds = 0;
    return true;
}

// Gives 1, -1 or 0 from the first field that differs, most significant first; wDayOfWeek is left
// out.
int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    const uint16_t left[] = {a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, a.wMilliseconds};
    const uint16_t right[] = {b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond, b.wMilliseconds};
    for (int i = 0; i < 7; ++i) {
        if (left[i] != right[i])
            return left[i] > right[i] ? 1 : -1;
    }
    return 0;
}

void AddNanosecondsToSystemTime(SYSTEMTIME* out, const SYSTEMTIME* start, uint64_t ns)
{
    if (out == nullptr || start == nullptr)
        return;
    uint64_t seconds = ns / 1000000000ULL;
    const uint64_t msPart = ns / 1000000ULL - seconds * 1000;
    // Carry: 700 ms plus 1,500,000,000 ns has msPart 500, so seconds goes from 1 to 2 and 200 ms
    // remain.
    if (start->wMilliseconds + msPart >= 1000)
        ++seconds;
    if (!IsConvertible(*start))
        return;
    const SYSTEMTIME in = *start; // out may alias start
    const time_t base = ToLocalTimeValue(in);
    if (!SystemTimeFromTimeValue(base + static_cast<time_t>(seconds), out))
        return;
    // Must follow the conversion, which zeroes the milliseconds.
    out->wMilliseconds = static_cast<uint16_t>((in.wMilliseconds + ns / 1000000ULL) % 1000);
}

void SubtractNsFromSystemTime(SYSTEMTIME* out, const SYSTEMTIME* in, uint64_t ns)
{
    if (out == nullptr || in == nullptr)
        return;
    uint64_t seconds = ns / 1000000000ULL;
    const uint64_t msPart = (ns / 1000000ULL) % 1000;
    uint64_t ms = in->wMilliseconds;
    // Borrow: 200 ms minus 1,500,000,000 ns takes 2 seconds off and leaves 1200 - 500 = 700 ms.
    if (msPart > ms) {
        ++seconds;
        ms += 1000;
    }
    const uint16_t newMs = static_cast<uint16_t>(ms - msPart);
    if (!IsConvertible(*in))
        return;
    const SYSTEMTIME src = *in;
    const time_t base = ToLocalTimeValue(src);
    SystemTimeFromTimeValue(base - static_cast<time_t>(seconds), out);
    out->wMilliseconds = newMs;
}

SYSTEMTIME LocalSystemTimeNow()
{
    // One reading supplies both seconds and milliseconds, so they cannot straddle a second
    // boundary.
    const auto now = g_wallClock.load(std::memory_order_relaxed)();
    const time_t secs = std::chrono::system_clock::to_time_t(now);
    SYSTEMTIME t{};
    SystemTimeFromTimeValue(secs, &t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    t.wMilliseconds = static_cast<uint16_t>(ms.count());
    return t;
}

namespace system_time {

void SetWallClockSource(WallClockSource source)
{
    g_wallClock = source != nullptr ? source : &SystemClockNow;
}

} // namespace system_time
