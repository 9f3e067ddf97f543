#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/SystemTime.h"

// Writes raw recordings of the USB 3.0 unit (".pra" and ".aed" behind a 72,732-byte
// header) for the replay tests.
namespace usbsim {

struct RawChannel {
    uint16_t mode = 2; // 0 waveforms, 1 hits, 2 both
    uint32_t gain = 40;
    uint32_t waveThreshold = 45;
    uint32_t hitThreshold = 40;
    uint16_t range = 1;
    uint16_t filterCode = 5;
    uint32_t hdt = 300;
    uint32_t preSamples = 256;
};

struct RawCard {
    int cardNo = 0;
    RawChannel channels[2];
};

struct RawRecordingPlan {
    uint32_t tag = 520;
    SYSTEMTIME start{2026, 11, 4, 19, 8, 15, 42, 0};
    uint32_t divider = 4;
    uint32_t lockout = 1000;
    uint32_t waveLength = 64;
    int16_t waveTrigMode = 1;
    uint32_t pdt = 50;
    int16_t digFilterType = 2;
    uint32_t digFilterLow = 100;
    uint32_t digFilterHigh = 400;
    std::vector<RawCard> cards;
    // Hits (channel 1-based, arrival in ns) and waveforms (channel, first sample in ns).
    struct Record {
        int32_t channel;
        uint64_t timeNs;
        // A hit's amplitude; below 0 it is 50 + the hit's index mod 10.
        double amplitudeDb = -1;
        double aslDb = 30.0;
    };
    std::vector<Record> hits;
    std::vector<Record> waves;
    bool writeHitFile = true;
    bool writeWaveFile = true;
    // The older USB 2.0 recordings: word 0 of a waveform holds the channel on the card in
    // bits 0-1 and the card in bits 2-7, and the samples are whole 32-bit values (by
    // usb20Sample, else RawSample).
    bool usb20 = false;
    int32_t (*usb20Sample)(int32_t channel, uint32_t i) = nullptr;
    // Bytes of a cut-off record after the last whole one, in both files.
    uint32_t tailBytes = 0;
};

// The i-th sample of a generated waveform of a channel (the low half of its raw word).
int16_t RawSample(int32_t channel, uint32_t i);

// Writes base + ".pra" and base + ".aed"; false when a file cannot be written.
bool WriteUsb30RawRecording(const std::string& base, const RawRecordingPlan& plan);

} // namespace usbsim
