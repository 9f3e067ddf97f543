// PulsorProc: the per-channel hit state machine. The detection state carries over from
// block to block, so a hit may open in one block and close several blocks later; the
// gaps between blocks count as silence.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PulsorHandle.h"

using namespace pulsor;

namespace {

constexpr uint64_t kNsPerMs = 1000000;
// Block stamps come from records timed in 100-ns units.
constexpr uint64_t kStampTickNs = 100;

uint32_t AddSaturated(uint32_t a, uint64_t b)
{
    const uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

uint32_t Magnitude(int32_t x)
{
    return x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
}

// Samples that fit in a span of ns at the given rate, without overflowing on long pauses.
uint64_t SamplesIn(uint64_t ns, uint32_t rateKHz)
{
    return ns / kNsPerMs * rateKHz + ns % kNsPerMs * rateKHz / kNsPerMs;
}

// The time of the n-th sample after a clock's origin, exact to the ns below it.
uint64_t SampleNs(uint64_t n, uint32_t rateKHz)
{
    return n / rateKHz * kNsPerMs + n % rateKHz * kNsPerMs / rateKHz;
}

struct BlockClock {
    uint64_t origin;
    uint64_t first; // samples from the origin to the block's first
    uint32_t rate;
    uint64_t At(size_t i) const { return origin + SampleNs(first + i, rate); }
};

void AddSegment(ChannelState& ch)
{
    ch.absSum += ch.segAbs;
    ch.squareSum += ch.segSquare;
    ch.samples = AddSaturated(ch.samples, ch.segSamples);
    ch.segAbs = 0;
    ch.segSquare = 0;
    ch.segSamples = 0;
}

// First sample at or beyond the threshold from pos on, or len.
size_t FindCrossing(const int32_t* s, size_t pos, size_t len, int32_t threshold)
{
    if (threshold <= 0)
        return pos;
    // Inside the band exactly when x + threshold - 1 lies in [0, 2 threshold - 2].
    const uint32_t bias = static_cast<uint32_t>(threshold) - 1u;
    const uint32_t span = 2u * static_cast<uint32_t>(threshold) - 2u;
    size_t i = pos;
    // Quiet stretches are most of the signal: test 16 samples at a time without branches.
    for (; i + 16 <= len; i += 16) {
        uint32_t out = 0;
        for (size_t k = 0; k < 16; ++k)
            out |= static_cast<uint32_t>(static_cast<uint32_t>(s[i + k]) + bias > span);
        if (out)
            break;
    }
    for (; i < len; ++i) {
        if (static_cast<uint32_t>(s[i]) + bias > span)
            return i;
    }
    return len;
}

void OpenHit(ChannelState& ch, int32_t x, uint64_t time)
{
    ch.absSum = 0;
    ch.squareSum = 0;
    ch.samples = 0;
    ch.rise = 0;
    ch.endTime = 0;
    ch.segAbs = 0;
    ch.segSquare = 0;
    ch.segSamples = 0;
    ch.posCross = 0;
    ch.negCross = 0;
    ch.hdtCount = 0;
    ch.latched = ch.threshold;
    ch.polarity = x >= ch.threshold ? 1 : -1;
    ch.state = ch.polarity > 0 ? kPositive : kNegative;
    ch.arrival = time;
    ch.peakTime = time;
    ch.peak = Magnitude(x);
    ch.pdtCount = 0;
    ch.peakFrozen = false;
}

// Bits set in a 16-bit mask, without relying on a population-count instruction.
uint32_t Count16(uint32_t v)
{
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return (v + (v >> 8)) & 0x1Fu;
}

// Running sums of magnitudes and squares over whole chunks of 16 samples, wrapping like the
// record's fields.
struct ChunkSums {
#if defined(__SSE2__)
    __m128i abs = _mm_setzero_si128();    // four 32-bit lanes
    __m128i square = _mm_setzero_si128(); // two 64-bit lanes

    uint32_t Abs() const
    {
        uint32_t lanes[4];
        std::memcpy(lanes, &abs, sizeof lanes);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    uint64_t Square() const
    {
        uint64_t lanes[2];
        std::memcpy(lanes, &square, sizeof lanes);
        return lanes[0] + lanes[1];
    }
#else
    uint32_t abs = 0;
    uint64_t square = 0;

    uint32_t Abs() const { return abs; }
    uint64_t Square() const { return square; }
#endif
};

// Zones of 16 samples against a threshold of at least 1, as masks with bit k for sample k:
// up at or above +threshold, down at or below -threshold. Adds the samples to the sums.
inline void Classify16(const int32_t* s, int32_t thr, ChunkSums& sums, uint32_t& up,
                       uint32_t& down)
{
    up = 0;
    down = 0;
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi32(thr - 1);
    const __m128i below = _mm_set1_epi32(1 - thr);
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * q));
        up |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, above))))
              << (4 * q);
        down |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, below))))
                << (4 * q);
        // |x| as an unsigned lane, so even -2^31 squares exactly in 64 bits.
        const __m128i sign = _mm_srai_epi32(v, 31);
        const __m128i mag = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
        const __m128i odd = _mm_srli_epi64(mag, 32);
        sums.abs = _mm_add_epi32(sums.abs, mag);
        sums.square = _mm_add_epi64(sums.square, _mm_mul_epu32(mag, mag));
        sums.square = _mm_add_epi64(sums.square, _mm_mul_epu32(odd, odd));
    }
#else
    for (int k = 0; k < 16; ++k) {
        const int32_t x = s[k];
        up |= static_cast<uint32_t>(x >= thr) << k;
        down |= static_cast<uint32_t>(x <= -thr) << k;
        sums.abs += Magnitude(x);
        sums.square += static_cast<uint64_t>(static_cast<int64_t>(x) * x);
    }
#endif
}

// Runs states 2 to 5 from pos; returns where the scan goes on. Leaves the state at 6 or 7
// when the hit ends inside the block, otherwise at the end of the block.
//
// The state follows from the zone of the last sample (above, inside or below the band) and,
// inside the band, from the excursion last left. Sums do not depend on the state, so the
// segment simply grows until the hit ends. Once the peak is frozen and the hit definition
// time is more than 16 samples away, 16 samples at a time are classified in vector
// registers and only their crossings are looked at. Times are worked out once per call.
size_t RunActive(ChannelState& ch, const int32_t* s, size_t pos, size_t len,
                 const BlockClock& clock, uint64_t maxSamples)
{
    constexpr size_t kNone = SIZE_MAX;
    constexpr size_t kChunk = 16;
    const int32_t thr = ch.latched;
    const int32_t negThr = -thr;
    const int first = ch.polarity > 0 ? 1 : -1;
    const uint32_t pdt = ch.pdt;
    const uint64_t hdt = ch.hdt;

    int zone = ch.state == kPositive ? 1 : ch.state == kNegative ? -1 : 0;
    bool leftPositive = ch.state != kAfterNegative;
    uint32_t posCross = ch.posCross;
    uint32_t negCross = ch.negCross;
    uint32_t hdtCount = ch.hdtCount;
    uint32_t pdtCount = ch.pdtCount;
    uint32_t peak = ch.peak;
    bool frozen = ch.peakFrozen;
    uint32_t segAbs = ch.segAbs;
    uint64_t segSquare = ch.segSquare;
    size_t endAt = kNone;
    size_t peakAt = kNone;
    ChunkSums chunkSums;

    // The sample at which the hit reaches its maximum duration, or len.
    const uint64_t counted = static_cast<uint64_t>(ch.samples) + ch.segSamples;
    const uint64_t toCap = counted >= maxSamples ? 0 : maxSamples - counted - 1;
    const size_t capAt = toCap < len - pos ? pos + static_cast<size_t>(toCap) : len;

    enum { kBlockEnd, kHdtOver, kCapped } outcome = kBlockEnd;
    size_t i = pos;
    while (i < len) {
        if (frozen && thr > 0 && i + kChunk <= capAt &&
            static_cast<uint64_t>(hdtCount) + kChunk < hdt) {
            uint32_t up = 0;
            uint32_t down = 0;
            Classify16(s + i, thr, chunkSums, up, down);
            const uint32_t wasUp = (up << 1 | (zone > 0 ? 1u : 0u)) & 0xFFFFu;
            const uint32_t wasDown = (down << 1 | (zone < 0 ? 1u : 0u)) & 0xFFFFu;
            const uint32_t leftUp = wasUp & ~up;
            const uint32_t leftDown = wasDown & ~down;
            const uint32_t counting = ~(first > 0 ? up : down) & 0xFFFFu;
            const uint32_t exits = leftUp | leftDown;
            if (exits) {
                posCross += Count16(leftUp);
                negCross += Count16(leftDown);
                const int last = 31 - __builtin_clz(exits);
                endAt = i + static_cast<size_t>(last);
                leftPositive = leftUp > leftDown; // the higher bit is the later exit
                hdtCount = Count16(counting >> last);
            } else {
                hdtCount += Count16(counting);
            }
            zone = (up >> 15) ? 1 : (down >> 15) ? -1 : 0;
            i += kChunk;
            continue;
        }

        const int32_t x = s[i];
        const bool above = x >= thr;
        const bool below = x <= negThr;
        int z = above ? 1 : below ? -1 : 0;
        if (above && below) {
            // Only with a threshold of 0: the sample stays in its excursion, and from the
            // band goes the way opposite to the excursion last left.
            z = zone != 0 ? zone : leftPositive ? -1 : 1;
        }
        if (zone != 0 && z != zone) {
            if (zone > 0)
                ++posCross;
            else
                ++negCross;
            leftPositive = zone > 0;
            hdtCount = 0;
            endAt = i;
        }
        zone = z;

        const uint32_t mag = Magnitude(x);
        if (!frozen) {
            if (z != 0 && mag > peak) {
                peak = mag;
                peakAt = i;
                pdtCount = 0;
                if (z > 0)
                    ch.rise = negCross > posCross ? negCross : posCross + 1;
                else
                    ch.rise = posCross > negCross ? posCross : negCross + 1;
            } else if (++pdtCount >= pdt) {
                frozen = true;
            }
        }
        segAbs += mag;
        segSquare += static_cast<uint64_t>(static_cast<int64_t>(x) * x);

        if (i == capAt) {
            outcome = kCapped; // the next hit may open at this same sample
            break;
        }
        ++i;
        if (zone != first && ++hdtCount >= hdt) {
            outcome = kHdtOver;
            break;
        }
    }

    const size_t processed = (outcome == kCapped ? i + 1 : i) - pos;
    ch.segAbs = segAbs + chunkSums.Abs();
    ch.segSquare = segSquare + chunkSums.Square();
    ch.segSamples += static_cast<uint32_t>(processed);
    ch.posCross = posCross;
    ch.negCross = negCross;
    ch.hdtCount = hdtCount;
    ch.pdtCount = pdtCount;
    ch.peak = peak;
    ch.peakFrozen = frozen;
    if (peakAt != kNone)
        ch.peakTime = clock.At(peakAt);
    if (endAt != kNone)
        ch.endTime = clock.At(endAt);

    switch (outcome) {
    case kCapped:
        AddSegment(ch);
        ch.endTime = clock.At(i);
        ch.state = kComplete;
        break;
    case kHdtOver:
        AddSegment(ch);
        ch.lockCount = 0;
        ch.state = kLockout;
        break;
    default:
        ch.state = zone > 0 ? kPositive : zone < 0 ? kNegative
                                                   : leftPositive ? kAfterPositive : kAfterNegative;
        break;
    }
    return i;
}

// Carries a pending hit across the time between the previous block and this one.
void AdjustForGap(ChannelState& ch, bool flush, uint64_t maxSamples)
{
    const int64_t gap = static_cast<int64_t>(ch.blockStart - ch.prevBlockEnd);
    const uint32_t rate = ch.cfg.SampleRate;
    if (ch.state == kLockout) {
        if (flush || gap < 0) {
            ch.state = kComplete;
            return;
        }
        ch.lockCount = AddSaturated(ch.lockCount, SamplesIn(static_cast<uint64_t>(gap), rate));
        if (ch.lockCount >= ch.hlt)
            ch.state = kComplete;
        return;
    }
    if (ch.state < kPositive || ch.state > kAfterNegative)
        return;
    if (flush) {
        ch.endTime = ch.blockEnd;
        AddSegment(ch);
        ch.state = kComplete;
        return;
    }
    // A block stamped before the previous one ended (another recording's clock, or samples
    // already seen) continues nothing: the hit ends with the samples it had.
    if (gap < 0) {
        ch.endTime = ch.prevBlockEnd;
        AddSegment(ch);
        ch.state = kComplete;
        return;
    }
    if (gap == 0)
        return;
    ch.endTime = ch.prevBlockEnd;
    AddSegment(ch);
    const uint64_t g = SamplesIn(static_cast<uint64_t>(gap), rate);
    ch.hdtCount = AddSaturated(ch.hdtCount, g);
    ch.samples = AddSaturated(ch.samples, g > 0 ? g - 1 : 0);
    const uint64_t d = ch.samples;
    if (d >= maxSamples && ch.hdtCount < ch.hdt) {
        ch.samples = static_cast<uint32_t>(std::min<uint64_t>(maxSamples, UINT32_MAX));
        ch.endTime = ch.arrival + kMaxHitNs;
        ch.state = kComplete;
    } else if (d >= maxSamples && d - maxSamples < ch.hdtCount - ch.hdt) {
        ch.state = kComplete; // the definition time ran out before the cap
    } else if (ch.hdtCount < ch.hdt) {
        ch.state = kAfterPositive;
    } else {
        ch.lockCount = ch.hdtCount - ch.hdt;
        ch.state = ch.lockCount >= ch.hlt ? kComplete : kLockout;
    }
}

void ComputeSpectralFeatures(PulsorHandle& h, ChannelState& ch)
{
    double* m = ch.window.get();
    MagnitudeSpectrum(m, m, h.spectrumPlan, nullptr, h.spectrumScratch.data());
    constexpr int kBins = kSpectrumSize / 2;
    double best = 0.0;
    int32_t peakBin = 0;
    double power = 0.0;
    double moment = 0.0;
    for (int k = 1; k < kBins; ++k) {
        if (m[k] > best) {
            best = m[k];
            peakBin = k;
        }
        const double p = m[k] * m[k];
        power += p;
        moment += k * p;
    }
    ch.peakBin = peakBin;
    ch.centroidBin = power > 0.0 ? static_cast<int32_t>(moment / power) : 0;

    const size_t bands = std::min<size_t>(ch.bands.size(), kBandsEvaluated);
    const float top = static_cast<float>(ch.cfg.SampleRate) * 0.5f /
                      static_cast<float>(ch.SpectrumStep());
    for (size_t b = 0; b < bands; ++b) {
        const PulsorBand& band = ch.bands[b];
        if (!band.Enabled)
            continue;
        if (!(power > 0.0)) {
            ch.bandPower[b] = 0;
            continue;
        }
        const int first = band.Lower > top ? kBins : static_cast<int>(band.Lower * 511.0 / top);
        const int last = band.Upper > top ? kBins - 1 : static_cast<int>(band.Upper * 511.0 / top);
        double sum = 0.0;
        for (int k = first; k <= last; ++k)
            sum += m[k] * m[k];
        ch.bandPower[b] = static_cast<int32_t>(sum / power * 32768.0);
    }
    ch.fill = 0;
}

void Put48(uint32_t& low, uint16_t& high, uint64_t value)
{
    low = static_cast<uint32_t>(value);
    high = static_cast<uint16_t>(value >> 32);
}

void WriteRecord(const PulsorHandle& h, const ChannelState& ch, int32_t channel,
                 PulsorHitParams& out)
{
    PulsorHitParams r;
    std::memset(&r, 0, sizeof r);
    r.Channel = static_cast<uint16_t>(channel);
    uint32_t low = 0;
    uint16_t high = 0;
    Put48(low, high, ch.arrival / 100);
    r.ArrivalLow = low;
    r.ArrivalHigh = high;
    Put48(low, high, ch.peakTime / 100);
    r.PeakLow = low;
    r.PeakHigh = high;
    Put48(low, high, ch.endTime / 100);
    r.EndLow = low;
    r.EndHigh = high;
    r.Amplitude = static_cast<uint16_t>(ch.peak);
    r.RiseCounts = static_cast<uint16_t>(ch.rise);
    r.Counts = static_cast<uint16_t>(std::max(ch.posCross, ch.negCross));
    r.AbsSum = static_cast<int32_t>(ch.absSum);
    r.SquareSum = static_cast<int64_t>(ch.squareSum);

    uint16_t ext[PULSOR_EXT_PARAMS] = {};
    if (h.extParams) {
        for (int k = 0; k < PULSOR_EXT_PARAMS; ++k)
            ext[k] = static_cast<uint16_t>(h.extParams[k]);
    }
    for (int k = 0; k < 5; ++k)
        r.ExtParam[k] = ext[k];
    if (h.spectrum) {
        r.Tail.Spectrum.PeakBin = static_cast<uint16_t>(ch.peakBin);
        r.Tail.Spectrum.Centroid = static_cast<uint16_t>(static_cast<int32_t>(ch.centroidBin * 64.0));
        for (int k = 0; k < kBandsEvaluated; ++k)
            r.Tail.Spectrum.BandPower[k] = static_cast<uint16_t>(ch.bandPower[k]);
    } else {
        for (int k = 0; k < 7; ++k)
            r.Tail.ExtParam[k] = ext[5 + k];
    }
    std::memcpy(&out, &r, sizeof r);
}

void CompleteHit(PulsorHandle& h, ChannelState& ch, int32_t channel, uint32_t& written)
{
    AddSegment(ch);
    if (h.spectrum && ch.window && ch.fill == kSpectrumSize &&
        h.spectrumScratch.size() >= 2 * kSpectrumSize && h.spectrumPlan.Size() == kSpectrumSize)
        ComputeSpectralFeatures(h, ch);
    if (written < h.capacity) {
        WriteRecord(h, ch, channel, h.output[written]);
        ++written;
    }
    ch.arrival = ch.peakTime = ch.endTime = 0;
    ch.rise = 0;
    ch.absSum = 0;
    ch.squareSum = 0;
    ch.samples = 0;
    ch.peakFrozen = false;
    ch.state = kIdle;
}

// Keeps the decimated tail of the recent samples for the next hit's spectrum.
void FeedSpectrum(ChannelState& ch, const int32_t* s, size_t len)
{
    double* w = ch.window.get();
    const size_t step = ch.SpectrumStep();
    const size_t p = ch.feedPos;
    if (!w || p >= len)
        return;
    const size_t k = (len - p + step - 1) / step;
    if (k >= kSpectrumSize) {
        for (size_t j = 0; j < kSpectrumSize; ++j)
            w[kSpectrumSize - 1 - j] = s[len - 1 - j * step];
        ch.fill = kSpectrumSize;
    } else if (ch.fill + k > kSpectrumSize) {
        const size_t shift = ch.fill + k - kSpectrumSize;
        std::memmove(w, w + shift, (ch.fill - shift) * sizeof(double));
        for (size_t j = 0; j < k; ++j)
            w[kSpectrumSize - 1 - j] = s[len - 1 - j * step];
        ch.fill = kSpectrumSize;
    } else {
        for (size_t j = 0; j < k; ++j)
            w[ch.fill + j] = s[p + j * step];
        ch.fill += static_cast<uint32_t>(k);
    }
}

} // namespace

extern "C" PULSOR_API int32_t PulsorProc(PulsorHandle* h, int32_t channel, uint64_t startNs,
                                         int32_t* samples, uint8_t flush)
{
    ChannelState* found = LookupChannel(h, channel);
    if (!found)
        return -1;
    ChannelState& ch = *found;
    const PulsorChannelCfg& c = ch.cfg;
    const size_t len = c.WaveLength;
    if (!flush && !samples && len > 0)
        return -1;

    size_t pos = 0;
    if (!flush) {
        ch.prevBlockEnd = ch.blockEnd;
        // A block stamped within one sample period of where the previous one ended, or
        // within one stamp tick where a period is shorter, follows it without a gap: the
        // difference is the rounding of the stamps, not time without samples, and its
        // samples keep the clock of the ones before.
        const uint64_t off = startNs > ch.blockEnd ? startNs - ch.blockEnd : ch.blockEnd - startNs;
        const bool withinPeriod = off < kNsPerMs && off * c.SampleRate < kNsPerMs;
        const bool follows = ch.clockSet && (withinPeriod || off < kStampTickNs);
        if (!follows) {
            ch.clockOrigin = startNs;
            ch.clockSamples = 0;
            ch.clockSet = true;
        }
        ch.blockStart = ch.clockOrigin + SampleNs(ch.clockSamples, c.SampleRate);
        ch.blockEnd = ch.clockOrigin + SampleNs(ch.clockSamples + len, c.SampleRate);
        // A partly filled window must not join samples across a pause; a full one stays.
        if (h->spectrum && ch.blockStart > ch.prevBlockEnd && ch.fill < kSpectrumSize)
            ch.fill = 0;
        ch.feedPos = 0;
        if (c.FilterOn)
            FilterBlock(*h, ch, samples);
    } else {
        ch.feedPos = static_cast<uint32_t>(len);
        pos = len;
    }

    const uint64_t maxSamples = static_cast<uint64_t>(c.SampleRate) * 30;
    AdjustForGap(ch, flush != 0, maxSamples);

    const BlockClock clock{ch.clockOrigin, ch.clockSamples, c.SampleRate};
    if (!flush)
        ch.clockSamples += len;
    uint32_t written = 0;
    for (;;) {
        if (ch.state == kIdle) {
            const size_t i = FindCrossing(samples, pos, len, ch.threshold);
            if (i >= len)
                break;
            OpenHit(ch, samples[i], clock.At(i));
            pos = i;
        } else if (ch.state >= kPositive && ch.state <= kAfterNegative) {
            pos = RunActive(ch, samples, pos, len, clock, maxSamples);
            if (ch.state <= kAfterNegative)
                break;
        } else if (ch.state == kLockout) {
            const uint32_t r = ch.lockCount >= ch.hlt ? 0 : ch.hlt - ch.lockCount;
            if (pos + r < len) {
                pos += r;
                ch.state = kComplete;
            } else {
                ch.lockCount = AddSaturated(ch.lockCount, len - pos);
                break;
            }
        } else {
            CompleteHit(*h, ch, channel, written);
        }
    }

    if (h->spectrum)
        FeedSpectrum(ch, samples, len);
    return static_cast<int32_t>(written);
}
