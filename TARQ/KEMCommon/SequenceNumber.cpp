/*
 * Takes the starting hit and waveform numbers from the environment, both or neither.
 */
#include "KEMCommon/SequenceNumber.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

FirstSequenceNumbers FirstNumbersOfRecording()
{
    FirstSequenceNumbers first;
    const char* text = std::getenv("TARQ_FIRST_NUMBERS");
    if (text == nullptr)
        return first;
    const char* end = text + std::strlen(text);
    uint32_t hit = 0;
    uint32_t wave = 0;
    const auto h = std::from_chars(text, end, hit);
    if (h.ec != std::errc() || h.ptr == end || *h.ptr != ',')
        return first;
    const auto w = std::from_chars(h.ptr + 1, end, wave);
    if (w.ec != std::errc() || w.ptr != end)
        return first;
    // Set only after both parsed: "5,", "5, 6" or a number above 32 bits leaves 0 and 0.
    first.Hit = hit;
    first.Wave = wave;
    return first;
}
