#pragma once
#include <cstdint>

class WaveOffsetIndex;

// Builds the offset index of an opened waveform file of length bytes whose first record is
// numbered firstNumber, over at most count records, and returns the positions it holds. The
// records are placed by their own numbers past damage; a damaged position is kept, marked,
// so that readers refuse it and the records behind it keep their numbers.
uint32_t IndexWaveFile(int fd, uint64_t length, uint32_t firstNumber, uint32_t count, WaveOffsetIndex& index);
