// The digital filter applied to whole blocks before detection. The design depends only on
// the channel's filter settings and rate, so it is made when the settings arrive and kept
// with the channel; a block then costs one direct convolution.
#include <algorithm>
#include <cmath>

#include "PulsorHandle.h"

namespace pulsor {

namespace {

bool FilterWanted(const PulsorChannelCfg& c)
{
    return c.FilterOn != 0 && c.FilterType >= 1 && c.FilterType <= 4;
}

// Samples go into the convolution as they are, not divided by 32768: scaling by a power of
// two commutes exactly with every rounding, so the result is the same and two passes over
// the block are saved.
int32_t ToSample(double scaled)
{
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

} // namespace

void PrepareFilter(PulsorHandle& h, ChannelState& ch)
{
    const PulsorChannelCfg& c = ch.cfg;
    if (!FilterWanted(c))
        return;
    FilterDesign& f = ch.filter;
    if (!f.Matches(c)) {
        const double upper = c.FilterUpper * 1000.0;
        const double lower = c.FilterLower * 1000.0;
        double e1 = 0, e2 = 0, e3 = 0, e4 = 0;
        switch (c.FilterType) {
        case 1: e1 = e2 = upper; break;
        case 2: e1 = e2 = lower; break;
        default:
            e1 = e2 = lower;
            e3 = e4 = upper;
            break;
        }
        int error = 0; // an unusable design still filters, as corners are the caller's affair
        const std::vector<double> taps = DesignByBandType(
            kFilterLength, static_cast<int>(c.FilterType), e1, e2, e3, e4,
            c.SampleRate * 1000.0, &error);
        f.valid = !taps.empty() && f.conv.Prepare(taps);
        f.type = c.FilterType;
        f.upper = c.FilterUpper;
        f.lower = c.FilterLower;
        f.sampleRate = c.SampleRate;
    }
    if (!f.valid)
        return;
    const size_t input = f.conv.InputLength(c.WaveLength);
    if (h.filterPadded.size() < input)
        h.filterPadded.resize(input, 0.0);
    const size_t output = DirectConvolution::OutputLength(c.WaveLength);
    if (h.filterOut.size() < output)
        h.filterOut.resize(output, 0.0);
}

void FilterBlock(PulsorHandle& h, ChannelState& ch, int32_t* samples)
{
    const PulsorChannelCfg& c = ch.cfg;
    if (!FilterWanted(c) || !ch.filter.Matches(c))
        return;
    const DirectConvolution& conv = ch.filter.conv;
    const size_t length = c.WaveLength;
    const size_t input = conv.InputLength(length);
    if (h.filterPadded.size() < input || h.filterOut.size() < conv.OutputLength(length))
        return;
    // The filter is linear-phase: output i of the block sits half the taps further on, so
    // the block goes in behind that many zeros, and zeros follow it up to a whole pass.
    const size_t delay = static_cast<size_t>(conv.TapCount() - 1) / 2;
    double* padded = h.filterPadded.data();
    std::fill(padded, padded + delay, 0.0);
    for (size_t i = 0; i < length; ++i)
        padded[delay + i] = samples[i];
    std::fill(padded + delay + length, padded + input, 0.0);

    double* out = h.filterOut.data();
    conv.Run(padded, length, out);
    for (size_t i = 0; i < length; ++i)
        samples[i] = ToSample(out[i]);
}

} // namespace pulsor
