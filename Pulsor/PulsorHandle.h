#pragma once
// What lives behind a PulsorHandle: the per-channel detection states, the channel map, the
// parameter request and the output area. Everything a call works with, filter scratch
// included, belongs to the handle, so separate handles never share memory.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Pulsor.h"
#include "SignalToolkit.h"

namespace pulsor {

enum DetectState : int32_t {
    kIdle = 1,
    kPositive = 2,       // at or above +threshold
    kAfterPositive = 3,  // inside the band after a positive excursion
    kNegative = 4,       // at or below -threshold
    kAfterNegative = 5,  // inside the band after a negative excursion
    kLockout = 6,
    kComplete = 7,
};

constexpr int kParamIdCount = 39;
constexpr int kSpectrumSize = 1024;
constexpr int kBandsEvaluated = 5;
constexpr uint64_t kMaxHitNs = 30000000;        // 30 ms
constexpr uint64_t kFlushIdleNs = 200000000;    // 200 ms
constexpr int kFilterLength = 100;              // design length; gives 99 taps

// The block filter of one channel, designed once for the settings it was made from.
struct FilterDesign {
    bool valid = false;
    uint32_t type = 0;
    uint32_t upper = 0;
    uint32_t lower = 0;
    uint32_t sampleRate = 0;
    DirectConvolution conv;

    bool Matches(const PulsorChannelCfg& c) const
    {
        return valid && type == c.FilterType && upper == c.FilterUpper &&
               lower == c.FilterLower && sampleRate == c.SampleRate;
    }
};

struct ChannelState {
    // Block times, ns.
    uint64_t prevBlockEnd = 0;
    uint64_t blockStart = 0;
    uint64_t blockEnd = 0;
    // The sample clock: the time of a block that opened it and the samples since.
    uint64_t clockOrigin = 0;
    uint64_t clockSamples = 0;
    bool clockSet = false;

    PulsorChannelCfg cfg{};
    std::vector<PulsorBand> bands;

    int32_t state = kIdle;
    int32_t polarity = 1;      // sign of the hit's first crossing
    int32_t threshold = 0;     // ADC counts
    int32_t latched = 0;       // threshold of the current hit
    uint32_t peak = 0;         // magnitude

    uint32_t hdt = 0;          // windows in samples
    uint32_t pdt = 0;
    uint32_t hlt = 0;

    uint32_t hdtCount = 0;
    uint32_t pdtCount = 0;
    uint32_t lockCount = 0;
    uint32_t posCross = 0;
    uint32_t negCross = 0;

    // Current hit. Sums wrap like the record's fields; kept unsigned so wrapping is defined.
    uint64_t arrival = 0;
    uint64_t peakTime = 0;
    uint64_t endTime = 0;
    uint32_t rise = 0;
    uint32_t absSum = 0;
    uint64_t squareSum = 0;
    uint32_t samples = 0;

    // Current segment.
    uint32_t segAbs = 0;
    uint64_t segSquare = 0;
    uint32_t segSamples = 0;

    int32_t centroidBin = 0;
    int32_t peakBin = 0;
    std::array<int32_t, kBandsEvaluated> bandPower{};

    bool peakFrozen = false;

    std::unique_ptr<double[]> window; // kSpectrumSize values once started with spectrum on
    uint32_t fill = 0;
    uint32_t feedPos = 0;

    FilterDesign filter;

    // The decimation step of the spectrum window. The configuration keeps the step as given;
    // a step of 0 would divide the band edges by zero and never advance the feed, so it
    // decimates as 1.
    uint32_t SpectrumStep() const { return cfg.SpectrumStep != 0 ? cfg.SpectrumStep : 1; }
};

} // namespace pulsor

struct PulsorHandle {
    std::vector<pulsor::ChannelState> channels;
    std::array<int32_t, PULSOR_MAX_CHANNELS> channelMap;

    std::vector<uint32_t> requestIds;
    std::vector<uint32_t> requestOffsets;
    int32_t requestSize = 0;
    std::array<int32_t, pulsor::kParamIdCount> requestPos;

    const int16_t* extParams = nullptr;

    uint32_t capacity = 0;
    std::unique_ptr<PulsorHitParams[]> output;
    // The installed output layout: the spectrum variant of the record's tail. Set only by an
    // accepted request.
    bool spectrum = false;

    // Working storage of this handle: the filter's zero-padded block and its outputs, and
    // the spectrum transform with its tables.
    std::vector<double> filterPadded;
    std::vector<double> filterOut;
    std::vector<double> spectrumScratch;
    pulsor::FftPlan spectrumPlan;

    PulsorHandle()
    {
        channelMap.fill(-1);
        requestPos.fill(-1);
    }
};

namespace pulsor {

// The state of a configured channel, or null for a number outside 0..127 or not configured.
inline ChannelState* LookupChannel(PulsorHandle* h, int32_t channel)
{
    if (!h || channel < 0 || channel >= PULSOR_MAX_CHANNELS)
        return nullptr;
    const int32_t index = h->channelMap[channel];
    return index < 0 ? nullptr : &h->channels[static_cast<size_t>(index)];
}

// Detection settings derived from a record: threshold and windows.
void ApplyDetectionSettings(ChannelState& ch);

// Brings the channel's cached filter design and the handle's scratch up to date.
void PrepareFilter(PulsorHandle& h, ChannelState& ch);

// Filters one block in place.
void FilterBlock(PulsorHandle& h, ChannelState& ch, int32_t* samples);

// Puts the channel back to idle with empty per-hit results.
void ResetDetection(ChannelState& ch);

} // namespace pulsor
