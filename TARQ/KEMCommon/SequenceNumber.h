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

// n lies from first to last, both included, where all three are counted from base (the first
// number a recording holds): bounds typed by a user keep their order across the wrap, and a
// last bound before the first one holds nothing. A bound below base by value and in order
// keeps its plain meaning: a first one starts with the recording, a last one ends before it.
constexpr bool SeqFromTo(uint32_t n, uint32_t first, uint32_t last, uint32_t base)
{
    const auto below = [base](uint32_t bound) { return bound < base && SeqBefore(bound, base); };
    if (below(last))
        return false;
    const uint32_t from = below(first) ? 0 : first - base;
    const uint32_t at = n - base;
    return from <= at && at <= uint32_t(last - base);
}

constexpr uint32_t SeqLater(uint32_t a, uint32_t b)
{
    return SeqBefore(a, b) ? b : a;
}

constexpr uint32_t SeqEarlier(uint32_t a, uint32_t b)
{
    return SeqBefore(a, b) ? a : b;
}

// A 64-bit count of numbers moved on to the 32-bit number n, which lies within 2^31 of the
// count's own low 32 bits: it keeps counting where the numbers wrap, back as well as forth,
// and never goes below n itself.
constexpr uint64_t SeqContinue(uint64_t count, uint32_t n)
{
    const int64_t step = static_cast<int32_t>(n - static_cast<uint32_t>(count));
    const int64_t next = static_cast<int64_t>(count) + step;
    return next < 0 ? n : static_cast<uint64_t>(next);
}

// The numbers a new recording starts from: 0 and 0, unless the environment variable
// TARQ_FIRST_NUMBERS gives "hits,waves" (a test starts a recording just below the wrap).
struct FirstSequenceNumbers {
    uint32_t Hit = 0;
    uint32_t Wave = 0;
};
FirstSequenceNumbers FirstNumbersOfRecording();
