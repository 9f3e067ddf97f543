#pragma once
#include <cstdint>

// Hit and waveform numbers are 32 bits and wrap in a long test (a week at 7,100 hits a
// second). They are compared by their distance from one another, never by value: the
// numbers compared lie within 2^31 of each other, as a store holds far fewer records at once.

// a comes before b.
constexpr bool SeqBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

// n is one of the count numbers from first on.
constexpr bool SeqWithin(uint32_t n, uint32_t first, uint64_t count)
{
    return uint32_t(n - first) < count;
}

// n is one of the count numbers from first on, or the one just past them.
constexpr bool SeqWithinOrNext(uint32_t n, uint32_t first, uint64_t count)
{
    return uint32_t(n - first) <= count;
}

// The numbers from `from` up to (not including) `to`; 0 when to comes before from.
constexpr uint32_t SeqDistance(uint32_t from, uint32_t to)
{
    return SeqBefore(to, from) ? 0 : to - from;
}

// cursor moved on by step numbers, but not past end.
constexpr uint32_t SeqStepTowards(uint32_t cursor, uint32_t step, uint32_t end)
{
    const uint32_t left = SeqDistance(cursor, end);
    return cursor + (step < left ? step : left);
}

constexpr uint32_t SeqLater(uint32_t a, uint32_t b)
{
    return SeqBefore(a, b) ? b : a;
}

constexpr uint32_t SeqEarlier(uint32_t a, uint32_t b)
{
    return SeqBefore(a, b) ? a : b;
}

// The numbers a new recording starts from: 0 and 0, unless the environment variable
// TARQ_FIRST_NUMBERS gives "hits,waves" (a test starts a recording just below the wrap).
struct FirstSequenceNumbers {
    uint32_t Hit = 0;
    uint32_t Wave = 0;
};
FirstSequenceNumbers FirstNumbersOfRecording();
