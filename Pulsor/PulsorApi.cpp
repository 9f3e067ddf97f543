// The exported configuration and lifecycle functions. PulsorProc lives in HitExtraction.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PulsorHandle.h"

using namespace pulsor;

namespace {

// Size of each parameter id in a requested layout; 0: ignored.
constexpr uint8_t kParamSize[kParamIdCount] = {
    2, 6, 6, 6, 2, 2, 2, 2, 2, 2,  // 0..9
    4, 4, 4, 4, 4, 8, 2, 2, 2, 2,  // 10..19
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 20..29
    2, 2, 2, 2, 2, 2, 4, 2, 4,     // 30..38
};

// Codes without a case of their own, such as 0, 1 and 5, add no gain.
int32_t GainDb(uint32_t code)
{
    switch (code) {
    case 2: return -12;
    case 3: return -9;
    case 4: return -6;
    case 6: return 6;
    case 7: return 9;
    case 8: return 12;
    default: return 0;
    }
}

// A rate in kHz times a time in microseconds counts thousandths of a sample, so 5000 kHz and 200
// us give 1000 samples. Fractions are cut off.
uint32_t WindowSamples(uint32_t rateKHz, uint32_t us)
{
    // Two 32-bit factors can overflow 32 bits, so the product is formed in 64 and the result held
    // at the largest count.
    const uint64_t n = static_cast<uint64_t>(rateKHz) * us / 1000;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// A rate of 0 would divide every time and window by zero.
bool UsableRecord(const PulsorChannelCfg& c)
{
    return c.SampleRate != 0;
}

// Copies the caller's band entries into the channel; a null table counts as none.
void TakeBands(ChannelState& ch, const PulsorChannelCfg& src, bool keep)
{
    if (keep && src.BandCount > 0 && src.Bands)
        ch.bands.assign(src.Bands, src.Bands + src.BandCount);
    else
        ch.bands.clear();
    // The struct copy brings the caller's pointer along. It is replaced by null so the channel
    // never refers to memory it does not own, and the count follows the vector.
    ch.cfg = src;
    ch.cfg.BandCount = static_cast<uint32_t>(ch.bands.size());
    ch.cfg.Bands = nullptr;
}

} // namespace

namespace pulsor {

// Adds threshold, preamplifier gain and coded gain in dB and turns the sum into ADC counts. With
// 40 + 40 + 0 dB the exponent is 4, 10000 * 32737 / 10000000 is 32.737, and the threshold becomes
// 33. The latched threshold of a hit in progress is left alone.
void ApplyDetectionSettings(ChannelState& ch)
{
    const PulsorChannelCfg& c = ch.cfg;
    const int64_t total = static_cast<int64_t>(static_cast<int32_t>(c.ParamThreshold)) +
                          static_cast<int32_t>(c.PreampGain) + GainDb(c.GainCode);
    const float exponent = static_cast<float>(total) / 20.0f;
    const double counts =
        std::ceil(std::pow(10.0, static_cast<double>(exponent)) * 32737.0 / 10000000.0);
    // Clamped before the cast, because converting a double outside the int32_t range is undefined.
    ch.threshold = counts >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(counts);
    ch.hdt = WindowSamples(c.SampleRate, c.HitDefTime);
    ch.pdt = WindowSamples(c.SampleRate, c.PeakDefTime);
    ch.hlt = WindowSamples(c.SampleRate, c.HitLockTime);
}

// Clears the detection state only. Settings, bands, block times and the sample clock stay, so
// PulsorStart resets the last two itself.
void ResetDetection(ChannelState& ch)
{
    ch.state = kIdle;
    ch.polarity = 1;
    ch.latched = 0;
    ch.peak = 0;
    ch.hdtCount = ch.pdtCount = ch.lockCount = 0;
    ch.posCross = ch.negCross = 0;
    ch.arrival = ch.peakTime = ch.endTime = 0;
    ch.rise = 0;
    ch.absSum = 0;
    ch.squareSum = 0;
    ch.samples = 0;
    ch.segAbs = 0;
    ch.segSquare = 0;
    ch.segSamples = 0;
    ch.peakFrozen = false;
    ch.feedPos = 0;
}

} // namespace pulsor

extern "C" {

PULSOR_API PulsorHandle* PulsorCreate(void)
{
    return new (std::nothrow) PulsorHandle();
}

// Lays out one output record: each known id goes to the next multiple of its own size, and the
// total must equal the caller's recordSize. Ids 0, 10 and 15 (2, 4 and 8 bytes) land at offsets 0,
// 4 and 8 and need a recordSize of 16.
PULSOR_API int32_t PulsorSelectParam(PulsorHandle* h, const uint32_t* ids, int32_t count,
                                     int32_t recordSize)
{
    if (!h)
        return -1;
    try {
        // The old positions go first, so even a refused call drops the previous request.
        h->requestPos.fill(-1);
        if (static_cast<size_t>(count) != h->requestIds.size() || count < 0) {
            h->requestIds.clear();
            h->requestOffsets.clear();
        }
        if (count == 0)
            return 0;
        if (count < 0 || !ids)
            return -1;
        h->requestIds.clear();
        h->requestOffsets.clear();
        h->requestIds.reserve(count);
        h->requestOffsets.reserve(count);

        // The records keep the installed layout until a request is accepted.
        bool spectrum = false;
        uint32_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t id = ids[i];
            const uint32_t size = id < kParamIdCount ? kParamSize[id] : 0;
            if (size == 0)
                continue;
            offset = (offset + size - 1) / size * size;
            // For a repeated id the last position wins, though each occurrence takes its own
            // space.
            h->requestPos[id] = static_cast<int32_t>(h->requestIds.size());
            h->requestIds.push_back(id);
            h->requestOffsets.push_back(offset);
            offset += size;
            if (id >= 16 && id <= 22)
                spectrum = true;
        }
        h->requestSize = static_cast<int32_t>((offset + 7) / 8 * 8);
        if (h->requestSize != recordSize)
            return -1;
        // PulsorStart allocates the spectrum storage from this flag, so a request that turns it on
        // has to be followed by a start.
        h->spectrum = spectrum;
        return 0;
    } catch (...) {
        return -1;
    }
}

// Replaces the whole channel set; a count of 0 leaves no channel configured. The records keep the
// caller's order, and channelMap leads from channel number to index.
PULSOR_API int32_t PulsorImportCfg(PulsorHandle* h, const PulsorChannelCfg* cfg, int32_t count)
{
    if (!h || count < 0 || (count > 0 && !cfg))
        return -1;
    // Refuse the whole import before touching the running configuration.
    for (int32_t j = 0; j < count; ++j) {
        if (cfg[j].Channel >= PULSOR_MAX_CHANNELS || !UsableRecord(cfg[j]))
            return -1;
    }
    try {
        for (ChannelState& ch : h->channels) {
            ch.bands.clear();
            ch.window.reset();
        }
        // With an unchanged count the states are reused, their cached filter designs included;
        // otherwise they are built afresh.
        if (static_cast<size_t>(count) != h->channels.size()) {
            h->channels.clear();
            h->channels.shrink_to_fit();
            h->channels.resize(count);
        }
        h->channelMap.fill(-1);
        for (int32_t j = 0; j < count; ++j) {
            ChannelState& ch = h->channels[j];
            // If two records name the same channel, the later one takes the map entry and the
            // earlier is no longer reachable by number.
            h->channelMap[cfg[j].Channel] = j;
            ResetDetection(ch);
            TakeBands(ch, cfg[j], cfg[j].BandPowerOn != 0);
            ApplyDetectionSettings(ch);
            PrepareFilter(*h, ch);
        }
        return 0;
    } catch (...) {
        // A failure midway leaves nothing configured. The map must be emptied with the vector, or
        // LookupChannel would index into missing states.
        h->channels.clear();
        h->channelMap.fill(-1);
        return -1;
    }
}

// Fills up to n records and returns how many. The incoming BandCount and Bands are read, so they
// must be initialised: a nonzero count has to come with a malloc'ed table, which the caller owns
// and finally frees.
PULSOR_API int32_t PulsorGetCfg(PulsorHandle* h, PulsorChannelCfg* cfg, int32_t n)
{
    if (!h || !cfg || n <= 0)
        return 0;
    const int32_t m = std::min<int32_t>(n, static_cast<int32_t>(h->channels.size()));
    for (int32_t i = 0; i < m; ++i) {
        const ChannelState& ch = h->channels[i];
        PulsorChannelCfg& dst = cfg[i];
        const uint32_t count = static_cast<uint32_t>(ch.bands.size());
        PulsorBand* table = dst.Bands;
        // A table of the right length is reused. If the caller brings 3 entries and the channel
        // has 5, the old table is freed and a new one allocated.
        if (dst.BandCount != count) {
            if (dst.BandCount != 0)
                std::free(dst.Bands);
            table = count ? static_cast<PulsorBand*>(std::malloc(count * sizeof(PulsorBand)))
                          : nullptr;
        }
        dst = ch.cfg;
        dst.Bands = table;
        // Without a table the record reports no bands, and the call goes on to the next record.
        if (count && !table)
            dst.BandCount = 0;
        else if (count)
            std::memcpy(table, ch.bands.data(), count * sizeof(PulsorBand));
    }
    return m;
}

// Records are matched to channels by position, not by their Channel field. Detection state is not
// reset, so a hit in progress continues. Of three records whose second has a rate of 0, two are
// applied and 2 is returned; after an exception the earlier ones stay applied.
PULSOR_API int32_t PulsorSetCfg(PulsorHandle* h, const PulsorChannelCfg* cfg, int32_t n)
{
    if (!h || !cfg || n <= 0)
        return 0;
    const int32_t m = std::min<int32_t>(n, static_cast<int32_t>(h->channels.size()));
    int32_t applied = 0;
    try {
        for (int32_t i = 0; i < m; ++i) {
            if (!UsableRecord(cfg[i]))
                continue;
            ChannelState& ch = h->channels[i];
            TakeBands(ch, cfg[i], true);
            ApplyDetectionSettings(ch);
            PrepareFilter(*h, ch);
            ++applied;
        }
    } catch (...) {
        return -1;
    }
    return applied;
}

// Only the extParams pointer is stored, so the caller's array must outlive its use by the handle.
PULSOR_API int32_t PulsorStart(PulsorHandle* h, const int16_t* extParams)
{
    if (!h)
        return -1;
    try {
        h->output.reset();
        // Capacity stays 0 until everything is in place, so after a failed start PulsorGetParam
        // copies nothing.
        h->capacity = 0;
        h->output.reset(new PulsorHitParams[PULSOR_OUTPUT_CAPACITY]());
        if (h->spectrum) {
            h->spectrumScratch.assign(2 * kSpectrumSize, 0.0);
            if (h->spectrumPlan.Size() != kSpectrumSize && !h->spectrumPlan.Build(kSpectrumSize))
                return -1;
        }
        for (ChannelState& ch : h->channels) {
            ResetDetection(ch);
            ch.prevBlockEnd = ch.blockStart = ch.blockEnd = 0;
            ch.clockOrigin = ch.clockSamples = 0;
            ch.clockSet = false;
            if (h->spectrum) {
                ch.fill = 0;
                if (!ch.window)
                    ch.window.reset(new double[kSpectrumSize]());
            }
        }
        h->capacity = PULSOR_OUTPUT_CAPACITY;
        h->extParams = extParams;
        return 0;
    } catch (...) {
        for (ChannelState& ch : h->channels)
            ch.window.reset();
        h->output.reset();
        h->capacity = 0;
        return -1;
    }
}

PULSOR_API int32_t PulsorStop(PulsorHandle*)
{
    return 0;
}

// Returns the number of records copied, limited by max and the capacity, not the number of hits.
// Records not written since the start are still zero.
PULSOR_API int32_t PulsorGetParam(PulsorHandle* h, uint32_t max, PulsorHitParams* dest)
{
    if (!h || !dest || !h->output)
        return 0;
    const uint32_t n = std::min(max, h->capacity);
    std::memcpy(dest, h->output.get(), static_cast<size_t>(n) * sizeof(PulsorHitParams));
    return static_cast<int32_t>(n);
}

PULSOR_API int32_t PulsorCleanup(PulsorHandle* h)
{
    delete h;
    return 0;
}

// Flushes a channel once its last block ended more than 200 ms ago. With blockEnd at 1000000000, a
// nowNs of 1200000000 still returns 0 and one nanosecond more calls PulsorProc without samples.
PULSOR_API int32_t PulsorFlushIfTimeout(PulsorHandle* h, int32_t channel, uint64_t nowNs)
{
    const ChannelState* ch = LookupChannel(h, channel);
    if (!ch)
        return -1;
    if (ch->blockEnd + kFlushIdleNs < nowNs)
        return PulsorProc(h, channel, 0, nullptr, 1);
    return 0;
}

} // extern "C"
