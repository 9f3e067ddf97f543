#pragma once
#include <cstdint>

// A stored 16-bit sample word as a physical value, by the record's data-format code:
// codes 7, 100 and 101 are plain signed words, every other code a 13-bit mantissa with a
// 3-bit exponent. The float-then-double order of each row is part of the result.
float SampleToValue(int16_t sample, int16_t dataFormat, double ratio);

// The ratio sample values of a channel are divided by: its preamplifier gain in dB as a
// factor, 1 for no gain.
double ChannelRatioOfGain(uint32_t incrementDb);

// A signed value with |x| <= 32767 as a mantissa-and-exponent word; read back with codes
// 0 or 2 it gives x / 32768.
uint16_t CompressSample(int x);

// Polar angle of (x, y) on a circle of radius r, in [0, 2 pi), from x / r and the sign of y.
float AngleFromCosine(double x, double y, double r);
