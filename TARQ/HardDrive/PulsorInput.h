#pragma once
#include <cstdint>

// Pulsor's input value of a stored 16-bit sample word: the physical value of the record's
// data-format code in steps of 1/32768 (1/131072 for code 1), rounded by adding one half
// and cutting towards zero, held within the int32 range.
int32_t PulsorInputOf(int16_t word, uint16_t dataFormat);

// in[0..n) as PulsorInputOf gives each, into out[0..n); the same values, a block of words
// at a time.
void ConvertToPulsorInput(const int16_t* in, uint32_t n, uint16_t dataFormat, int32_t* out);

struct WaveRecord;

// Whether a block Pulsor was configured for (length samples) takes the record whole: a
// longer record is cut to it, and a recording whose settings rows do not describe its
// waveforms then gives hits of nothing but the zeros before the signal.
bool WaveFitsBlock(const WaveRecord& wave, uint32_t length);
