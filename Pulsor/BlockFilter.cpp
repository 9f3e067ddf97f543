// The digital filter applied to whole blocks before detection. The design depends only on
// the channel's filter settings and rate, so it is made when the settings arrive and kept
// with the channel; a block then costs one overlap-save convolution.
#include <algorithm>
#include <cmath>

#include "PulsorHandle.h"

namespace pulsor {

namespace {

bool FilterWanted(const PulsorChannelCfg& c)
{
    return c.FilterOn != 0 && c.FilterType >= 1 && c.FilterType <= 4;
}

int32_t ToSample(double v)
{
    const double scaled = v * 32768.0;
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
    const size_t padded = f.conv.PaddedLength(c.WaveLength);
    if (h.filterPadded.size() < padded)
        h.filterPadded.resize(padded, 0.0);
    if (h.filterOut.size() < c.WaveLength)
        h.filterOut.resize(c.WaveLength, 0.0);
}

void FilterBlock(PulsorHandle& h, ChannelState& ch, int32_t* samples)
{
    const PulsorChannelCfg& c = ch.cfg;
    if (!FilterWanted(c) || !ch.filter.Matches(c))
        return;
    const OverlapSave& conv = ch.filter.conv;
    const size_t length = c.WaveLength;
    const size_t pad = static_cast<size_t>(conv.TapCount() - 1);
    if (h.filterPadded.size() < conv.PaddedLength(length) || h.filterOut.size() < length)
        return;
    double* padded = h.filterPadded.data();
    std::fill(padded, padded + pad, 0.0);
    for (size_t i = 0; i < length; ++i)
        padded[pad + i] = samples[i] / 32768.0;
    std::fill(padded + pad + length, padded + conv.PaddedLength(length), 0.0);

    // The filter is linear-phase: output i of the block sits half the taps further on.
    double* out = h.filterOut.data();
    conv.Run(padded, length, pad / 2, length, out);
    for (size_t i = 0; i < length; ++i)
        samples[i] = ToSample(out[i]);
}

} // namespace pulsor
