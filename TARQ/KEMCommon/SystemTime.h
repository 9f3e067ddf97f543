#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>

// The 16-byte wall-clock record stored in hits, waveforms and recording headers.
#pragma pack(push, 1)
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
#pragma pack(pop)
static_assert(sizeof(SYSTEMTIME) == 16);

// -1, 0 or 1: year, month, day, hour, minute, second, milliseconds; the weekday is ignored.
int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b);

// out = start + ns in local time. An invalid start leaves out unchanged.
void AddNanosecondsToSystemTime(SYSTEMTIME* out, const SYSTEMTIME* start, uint64_t ns);

// out = in - ns in local time. An invalid input leaves out unchanged.
void SubtractNsFromSystemTime(SYSTEMTIME* out, const SYSTEMTIME* in, uint64_t ns);

// The calendar time value of a local date and time (milliseconds ignored); 0 before 1900.
time_t ToLocalTimeValue(const SYSTEMTIME& t);

// The local date and time (with weekday, milliseconds 0) of a calendar time value; false
// when it cannot be converted.
bool SystemTimeFromTimeValue(time_t value, SYSTEMTIME* out);

// The local date and time now, with milliseconds. It dates things only: the PC's clock may be
// set back or forward at any moment, so no duration is measured with it.
SYSTEMTIME LocalSystemTimeNow();

namespace system_time {

// Where LocalSystemTimeNow reads the PC's clock; tests step it. nullptr restores the
// system clock.
using WallClockSource = std::chrono::system_clock::time_point (*)();
void SetWallClockSource(WallClockSource source);

} // namespace system_time
