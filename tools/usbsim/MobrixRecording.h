#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/SystemTime.h"

// Writes recordings of the portable two-channel instrument (".pra" and ".aed" behind a
// 216-byte settings header) for the replay tests.
namespace usbsim {

struct MobrixHit {
    uint16_t channel0 = 0; // channel - 1
    uint64_t arrivalTicks = 0; // 100 ns
    uint32_t peak = 1000;      // converter counts
    uint64_t peakTicks = 0;
    uint64_t endTicks = 0;
    uint16_t riseCounts = 3;
    uint16_t counts = 9;
    uint32_t energySum = 5000;
    int64_t squareSum = 2000000;
    int16_t params[10] = {};
    int16_t numberLow = 0;
    int16_t numberHigh = 0;
};

struct MobrixPlan {
    uint8_t rateCode = 2;   // 4000 kHz
    uint8_t lengthCode = 0; // 256 samples
    uint8_t gain = 40;
    uint32_t hdt = 300;
    uint32_t hlt = 1000;
    uint32_t preSamples = 64;
    uint32_t waveOn = 1;
    uint8_t waveThreshold = 45;
    uint32_t hitOn = 1;
    uint8_t hitThreshold = 40;
    uint8_t digFilterType = 3;
    uint16_t digFilterHigh = 400;
    uint16_t digFilterLow = 100;
    uint8_t filterCode = 6;
    SYSTEMTIME start{2026, 3, 2, 17, 9, 30, 5, 250};
    std::vector<MobrixHit> hits;
    std::vector<uint64_t> waveTicks; // first sample of each waveform, 100 ns
    // The header's length in the files: shorter makes a cut-off header.
    uint32_t headerBytes = 216;
    // Bytes of a cut-off record after the last whole one, in both files.
    uint32_t tailBytes = 0;
};

// The samples of a waveform length code, as the instrument writes them.
uint32_t MobrixWaveLength(uint8_t code);
// The i-th sample of every generated waveform.
int16_t MobrixSample(uint32_t i);
// Writes base + ".pra" and base + ".aed"; false when a file cannot be written.
bool WriteMobrixRecording(const std::string& base, const MobrixPlan& plan);

} // namespace usbsim
