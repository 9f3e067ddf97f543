// The frequency side: spectrum features of hits and the block filter.
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "PulsorTestSupport.h"

using namespace pulsor_test;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Tail words of the spectrum layout (offsets 50 to 63).
constexpr size_t kPeakBin = 5;
constexpr size_t kCentroid = 6;
constexpr size_t kBandPower = 7;

// A tone at the given bin of the decimated window, placed on the samples the window takes
// (counted back from the last one); the others stay 0.
std::vector<int32_t> WindowTone(size_t length, uint32_t step, int bin, double amplitude)
{
    std::vector<int32_t> s(length, 0);
    for (size_t back = 0; back < length; back += step) {
        const double phase = kTwoPi * bin * static_cast<double>(back / step) / 1024.0;
        s[length - 1 - back] = static_cast<int32_t>(std::lround(amplitude * std::cos(phase)));
    }
    return s;
}

std::vector<int32_t> Tone(size_t length, uint32_t rateKHz, double kHz, double amplitude)
{
    std::vector<int32_t> s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<int32_t>(std::lround(amplitude * std::cos(kTwoPi * kHz * i / rateKHz)));
    return s;
}

double Rms(const std::vector<int32_t>& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// 120 dB: a threshold of 3274 counts, so tones below it open no hit.
PulsorChannelCfg QuietCfg(uint32_t channel, uint32_t rateKHz, uint32_t length)
{
    PulsorChannelCfg c = MakeCfg(channel, rateKHz, length);
    c.ParamThreshold = 80;
    c.HitDefTime = 20;
    c.PeakDefTime = 10;
    c.HitLockTime = 20;
    return c;
}

} // namespace

struct ToneCase {
    uint32_t rateKHz;
    uint32_t step;
    int bin;
};

void PrintTo(const ToneCase& tc, std::ostream* os)
{
    *os << tc.rateKHz << " kHz, step " << tc.step << ", bin " << tc.bin;
}

class PulsorSpectrum : public ::testing::TestWithParam<ToneCase> {};

// The window holds a pure tone when a hit completes: its peak bin, centroid and band power
// land on the tone's bin.
TEST_P(PulsorSpectrum, PureToneLandsOnItsBin)
{
    const ToneCase tc = GetParam();
    const double toneKHz = tc.bin * (static_cast<double>(tc.rateKHz) / tc.step) / 1024.0;
    const uint32_t centre = static_cast<uint32_t>(toneKHz);
    PulsorBand bands[5] = {
        {1, centre - 10, centre + 10}, // around the tone
        {1, 0, centre / 2},            // well below it
        {0, centre - 10, centre + 10}, // disabled
        {1, 100000, 200000},           // above the window's top frequency
        {1, 0, 100000},                // everything
    };
    PulsorChannelCfg c = QuietCfg(1, tc.rateKHz, 4096);
    c.SpectrumStep = tc.step;
    c.BandPowerOn = 1;
    c.BandCount = 5;
    c.Bands = bands;
    Handle h = Open({c}, true);

    std::vector<int32_t> tone = WindowTone(4096, tc.step, tc.bin, 3000.0);
    ASSERT_EQ(Proc(h.get(), 1, 0, tone).size(), 0u);
    std::vector<int32_t> spike(4096, 0);
    spike[0] = 5000;
    const uint64_t next = 4096ull * 1000000 / tc.rateKHz;
    const std::vector<Hit> hits = Proc(h.get(), 1, next, spike);
    ASSERT_EQ(hits.size(), 1u);
    const Hit& hit = hits[0];
    EXPECT_EQ(hit.tail[kPeakBin], tc.bin);
    EXPECT_NEAR(hit.tail[kCentroid], tc.bin * 64, 64);
    EXPECT_GE(hit.tail[kBandPower + 0], 32700);
    EXPECT_LE(hit.tail[kBandPower + 1], 1);
    EXPECT_EQ(hit.tail[kBandPower + 2], 0);
    EXPECT_EQ(hit.tail[kBandPower + 3], 0);
    EXPECT_GE(hit.tail[kBandPower + 4], 32700);
}

INSTANTIATE_TEST_SUITE_P(RatesAndSteps, PulsorSpectrum,
                         ::testing::Values(ToneCase{1000, 1, 256}, ToneCase{2000, 2, 256},
                                           ToneCase{2500, 1, 100}, ToneCase{4000, 4, 333}),
                         [](const auto& info) {
                             return std::to_string(info.param.rateKHz) + "kHzStep" +
                                    std::to_string(info.param.step) + "Bin" +
                                    std::to_string(info.param.bin);
                         });

// A spectrum step of 0 decimates as 1, whether the import or a later change brings it: a
// tone on bin 256 of the undecimated window (250 kHz at 1000 kHz) lands on its bin. The
// configuration reads back the 0 it was given.
TEST(PulsorSpectrum, AStepOfZeroDecimatesAsOneAndReadsBackAsGiven)
{
    PulsorBand band = {1, 240, 260};
    PulsorChannelCfg c = QuietCfg(1, 1000, 4096);
    c.SpectrumStep = 0;
    c.BandPowerOn = 1;
    c.BandCount = 1;
    c.Bands = &band;
    for (const bool byChange : {false, true}) {
        PulsorChannelCfg imported = c;
        if (byChange)
            imported.SpectrumStep = 4;
        Handle h = Open({imported}, true);
        if (byChange) {
            ASSERT_EQ(PulsorSetCfg(h.get(), &c, 1), 1);
        }
        std::vector<int32_t> tone = WindowTone(4096, 1, 256, 3000.0);
        ASSERT_EQ(Proc(h.get(), 1, 0, tone).size(), 0u);
        std::vector<int32_t> spike(4096, 0);
        spike[0] = 5000;
        const std::vector<Hit> hits = Proc(h.get(), 1, 4096000, spike);
        ASSERT_EQ(hits.size(), 1u) << byChange;
        EXPECT_EQ(hits[0].tail[kPeakBin], 256) << byChange;
        EXPECT_GE(hits[0].tail[kBandPower], 32700) << byChange;
        PulsorChannelCfg back{};
        ASSERT_EQ(PulsorGetCfg(h.get(), &back, 1), 1);
        std::free(back.Bands);
        EXPECT_EQ(back.SpectrumStep, 0u) << byChange;
    }
}

// Spectrum columns are computed only from a full window: before the first one they are 0,
// afterwards a hit with a partly filled window repeats the previous values.
TEST(PulsorSpectrum, PartlyFilledWindowRepeatsThePreviousFeatures)
{
    PulsorBand band = {1, 200, 300};
    PulsorChannelCfg c = QuietCfg(0, 1000, 512);
    c.BandPowerOn = 1;
    c.BandCount = 1;
    c.Bands = &band;
    Handle h = Open({c}, true);

    std::vector<int32_t> spike(512, 0);
    spike[0] = 5000;
    std::vector<int32_t> tone = WindowTone(512, 1, 256, 3000.0);
    std::vector<std::vector<int32_t>> blocks = {spike, tone, spike, spike};
    std::vector<Hit> hits;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<Hit> got = Proc(h.get(), 0, b * 512000, blocks[b]);
        hits.insert(hits.end(), got.begin(), got.end());
    }
    ASSERT_EQ(hits.size(), 3u);
    for (size_t k = kPeakBin; k < 12; ++k)
        EXPECT_EQ(hits[0].tail[k], 0) << "word " << k;
    EXPECT_EQ(hits[1].tail[kPeakBin], 256);
    EXPECT_GT(hits[1].tail[kBandPower], 0);
    EXPECT_EQ(hits[2].tail, hits[1].tail);
}

// A pause between blocks empties a partly filled window, so no spectrum joins samples from
// both sides of it.
TEST(PulsorSpectrum, PauseEmptiesAPartlyFilledWindow)
{
    for (uint64_t pauseNs : {0ull, 1000ull}) {
        Handle h = Open({QuietCfg(0, 1000, 512)}, true);
        std::vector<int32_t> tone = WindowTone(512, 1, 256, 3000.0);
        std::vector<int32_t> spike(512, 0);
        spike[0] = 5000;
        ASSERT_EQ(Proc(h.get(), 0, 0, tone).size(), 0u);
        ASSERT_EQ(Proc(h.get(), 0, 512000 + pauseNs, tone).size(), 0u);
        const std::vector<Hit> hits = Proc(h.get(), 0, 1024000 + pauseNs, spike);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].tail[kPeakBin], pauseNs ? 0 : 256) << "pause " << pauseNs;
    }
}

struct FilterCase {
    uint32_t type;
    uint32_t lowerKHz;
    uint32_t upperKHz;
    double toneKHz;
    bool passes;
};

void PrintTo(const FilterCase& tc, std::ostream* os)
{
    *os << "type " << tc.type << ", " << tc.lowerKHz << " to " << tc.upperKHz << " kHz, tone "
        << tc.toneKHz << " kHz";
}

class PulsorFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PulsorFilter, PassesItsBandAndStopsTheRest)
{
    const FilterCase tc = GetParam();
    PulsorChannelCfg c = QuietCfg(0, 1000, 4096);
    c.FilterOn = 1;
    c.FilterType = tc.type;
    c.FilterLower = tc.lowerKHz;
    c.FilterUpper = tc.upperKHz;
    Handle h = Open({c});
    const std::vector<int32_t> in = Tone(4096, 1000, tc.toneKHz, 2000.0);
    std::vector<int32_t> out = in;
    ASSERT_EQ(PulsorProc(h.get(), 0, 0, out.data(), 0), 0);
    const double gain = Rms(out, 200, 3896) / Rms(in, 200, 3896);
    if (tc.passes) {
        EXPECT_NEAR(gain, 1.0, 0.1);
    } else {
        EXPECT_LT(gain, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, PulsorFilter,
    ::testing::Values(FilterCase{1, 0, 100, 20, true}, FilterCase{1, 0, 100, 300, false},
                      FilterCase{2, 100, 0, 300, true}, FilterCase{2, 100, 0, 20, false},
                      FilterCase{3, 100, 200, 150, true}, FilterCase{3, 100, 200, 20, false},
                      FilterCase{3, 100, 200, 350, false}, FilterCase{4, 100, 200, 150, false},
                      FilterCase{4, 100, 200, 20, true}, FilterCase{4, 100, 200, 350, true},
                      // A high-pass corner at 0 passes everything rather than breaking down.
                      FilterCase{2, 0, 0, 20, true}, FilterCase{2, 0, 0, 300, true}),
    [](const auto& info) {
        return "Type" + std::to_string(info.param.type) + "From" +
               std::to_string(info.param.lowerKHz) + "Tone" +
               std::to_string(static_cast<int>(info.param.toneKHz)) +
               (info.param.passes ? "Passes" : "Stopped");
    });

TEST(PulsorFilterSettings, UnknownTypeOrFilterOffLeavesSamplesAlone)
{
    for (auto [on, type] : {std::pair<uint32_t, uint32_t>{1, 9}, {0, 1}}) {
        PulsorChannelCfg c = QuietCfg(0, 1000, 1024);
        c.FilterOn = on;
        c.FilterType = type;
        c.FilterUpper = 50;
        Handle h = Open({c});
        const std::vector<int32_t> in = Tone(1024, 1000, 300, 3000.0);
        std::vector<int32_t> out = in;
        ASSERT_EQ(PulsorProc(h.get(), 0, 0, out.data(), 0), 0);
        EXPECT_EQ(out, in) << "on " << on << " type " << type;
    }
}

// Filtered values beyond the sample range saturate instead of wrapping around.
TEST(PulsorFilterSettings, OvershootSaturates)
{
    PulsorChannelCfg c = QuietCfg(0, 1000, 1024);
    c.FilterOn = 1;
    c.FilterType = 1;
    c.FilterUpper = 100;
    Handle h = Open({c});
    std::vector<int32_t> block(1024, INT32_MAX);
    ASSERT_GE(PulsorProc(h.get(), 0, 0, block.data(), 0), 0);
    EXPECT_EQ(*std::max_element(block.begin(), block.end()), INT32_MAX);
    EXPECT_GT(*std::min_element(block.begin(), block.end()), 0);
}

// The design is kept with the channel: the same block filters the same way every time, and
// new filter settings take effect at once.
TEST(PulsorFilterSettings, KeptDesignFollowsSettingChanges)
{
    PulsorChannelCfg c = QuietCfg(0, 1000, 2048);
    c.FilterOn = 1;
    c.FilterType = 1;
    c.FilterUpper = 100;
    Handle h = Open({c});
    const std::vector<int32_t> in = Tone(2048, 1000, 200, 3000.0);
    std::vector<int32_t> first = in;
    std::vector<int32_t> second = in;
    ASSERT_EQ(PulsorProc(h.get(), 0, 0, first.data(), 0), 0);
    ASSERT_EQ(PulsorProc(h.get(), 0, 2048000, second.data(), 0), 0);
    EXPECT_EQ(first, second);
    EXPECT_LT(Rms(first, 200, 1848), 0.05 * Rms(in, 200, 1848));

    c.FilterUpper = 300;
    ASSERT_EQ(PulsorSetCfg(h.get(), &c, 1), 1);
    std::vector<int32_t> third = in;
    ASSERT_EQ(PulsorProc(h.get(), 0, 4096000, third.data(), 0), 0);
    EXPECT_NEAR(Rms(third, 200, 1848) / Rms(in, 200, 1848), 1.0, 0.1);
}

// Two handles filtering and extracting on two threads at once give exactly what each gives
// alone: no working storage is shared between handles.
TEST(PulsorFilterSettings, HandlesRunIndependentlyOnTwoThreads)
{
    std::vector<int32_t> signal(64 * 1024, 0);
    AddNoise(signal, 30, 7);
    for (size_t at = 500; at + 4000 < signal.size(); at += 5123)
        AddBurst(signal, at, 2000.0 + static_cast<double>(at % 3000), 6.7, 400);

    auto run = [&signal](uint32_t type) {
        PulsorChannelCfg c = MakeCfg(0, 1000, 1024);
        c.FilterOn = 1;
        c.FilterType = type;
        c.FilterLower = 50;
        c.FilterUpper = 250;
        Handle h = Open({c}, true);
        std::vector<Hit> hits;
        std::vector<int32_t> filtered;
        std::vector<int32_t> block(1024);
        for (size_t at = 0; at < signal.size(); at += 1024) {
            std::copy(signal.begin() + at, signal.begin() + at + 1024, block.begin());
            const std::vector<Hit> got = Proc(h.get(), 0, at * 1000, block);
            hits.insert(hits.end(), got.begin(), got.end());
            filtered.insert(filtered.end(), block.begin(), block.end());
        }
        return std::make_pair(hits, filtered);
    };

    const auto aloneA = run(3);
    const auto aloneB = run(1);
    ASSERT_FALSE(aloneA.first.empty());
    ASSERT_NE(aloneA.second, aloneB.second);
    for (int round = 0; round < 3; ++round) {
        std::pair<std::vector<Hit>, std::vector<int32_t>> a, b;
        std::thread ta([&] { a = run(3); });
        std::thread tb([&] { b = run(1); });
        ta.join();
        tb.join();
        EXPECT_EQ(a, aloneA);
        EXPECT_EQ(b, aloneB);
    }
}

namespace {

PulsorChannelCfg FilterCfg(uint32_t channel, uint32_t length, uint32_t type)
{
    PulsorChannelCfg c = QuietCfg(channel, 1000, length);
    c.FilterOn = 1;
    c.FilterType = type;
    c.FilterLower = 60;
    c.FilterUpper = 220;
    return c;
}

// The 99 taps of a filter as the library applies them: the response to an impulse of 2^30
// counts, read back to about 1e-9.
std::vector<double> ImpulseResponse(uint32_t type)
{
    Handle h = Open({FilterCfg(0, 256, type)});
    std::vector<int32_t> block(256, 0);
    block[128] = 1 << 30;
    EXPECT_GE(PulsorProc(h.get(), 0, 0, block.data(), 0), 0);
    // Output i = sum of taps[k] x[i + 49 - k], so the impulse at 128 gives taps[k] at 177 - k.
    std::vector<double> taps(99);
    for (size_t k = 0; k < taps.size(); ++k)
        taps[k] = block[177 - k] / 1073741824.0;
    return taps;
}

} // namespace

// Every block is the convolution with the taps, delayed by 49, with zeros beyond both ends of
// the block, whatever its length and whatever longer block the same handle filtered before.
TEST(PulsorFilterConvolution, BlockIsTheConvolutionWithZerosBeyondItsEnds)
{
    const std::vector<uint32_t> lengths = {1000, 100, 33, 31, 1};
    for (uint32_t type = 1; type <= 4; ++type) {
        const std::vector<double> taps = ImpulseResponse(type);
        std::vector<PulsorChannelCfg> cfgs;
        for (size_t ch = 0; ch < lengths.size(); ++ch)
            cfgs.push_back(FilterCfg(static_cast<uint32_t>(ch), lengths[ch], type));
        Handle h = Open(cfgs);
        for (size_t ch = 0; ch < lengths.size(); ++ch) {
            std::vector<int32_t> in(lengths[ch], 0);
            AddNoise(in, 20000, static_cast<uint32_t>(ch + 10 * type));
            std::vector<int32_t> out = in;
            ASSERT_GE(PulsorProc(h.get(), static_cast<int32_t>(ch), 0, out.data(), 0), 0);
            int worst = 0;
            for (size_t i = 0; i < in.size(); ++i) {
                double sum = 0.0;
                for (size_t k = 0; k < taps.size(); ++k) {
                    const ptrdiff_t at = static_cast<ptrdiff_t>(i + 49) - static_cast<ptrdiff_t>(k);
                    if (at >= 0 && at < static_cast<ptrdiff_t>(in.size()))
                        sum += taps[k] * in[static_cast<size_t>(at)];
                }
                worst = std::max(worst, std::abs(out[i] - static_cast<int32_t>(sum)));
            }
            EXPECT_LE(worst, 1) << "type " << type << " length " << lengths[ch];
        }
    }
}

// Hits of a band-pass filtered signal, as this filter has always produced them: the records
// must not move when the convolution is computed another way.
TEST(PulsorFilterConvolution, RecordsOfAFilteredSignalStayAsTheyWere)
{
    std::vector<int32_t> signal(64 * 1024, 0);
    AddNoise(signal, 30, 11);
    for (size_t at = 700; at + 4000 < signal.size(); at += 6151)
        AddBurst(signal, at, 1500.0 + static_cast<double>(at % 5000), 7.3, 350);

    struct Expected {
        uint64_t arrival, peak, end;
        uint16_t amplitude, rise, counts;
        int32_t absSum;
        int64_t squareSum;
        uint16_t peakBin, centroid;
    };
    const std::vector<Expected> expected = {
        {6540, 7040, 24350, 2206, 7, 209, 484115, 413647915, 140, 8960},
        {32400, 32400, 32410, 33, 0, 1, 728, 8828, 140, 8960},
        {68040, 68550, 86360, 3391, 10, 230, 738237, 961378895, 140, 8960},
        {89850, 89850, 89860, 36, 0, 1, 1078, 17246, 140, 8960},
        {130000, 130060, 151380, 4549, 2, 240, 991656, 1737486760, 140, 8960},
        {191060, 191570, 211940, 5711, 9, 259, 1250326, 2740627824, 140, 8960},
        {238980, 238980, 238990, 34, 0, 1, 916, 13266, 157, 8832},
        {252610, 253080, 268170, 1813, 5, 201, 395106, 278360896, 140, 8960},
        {273690, 273700, 273710, 39, 1, 1, 834, 13024, 140, 8960},
        {314080, 314590, 332950, 2973, 8, 231, 652263, 746816205, 140, 8960},
        {375590, 376100, 394170, 4129, 8, 241, 904987, 1443765589, 140, 8960},
        {397440, 397440, 397450, 33, 0, 1, 767, 9583, 140, 8960},
        {433430, 433430, 433440, 33, 0, 1, 876, 12678, 186, 8832},
        {437100, 437610, 457720, 5310, 10, 253, 1161585, 2368300123, 140, 8960},
        {468280, 468280, 468290, 33, 0, 1, 660, 8422, 140, 8960},
        {498590, 499120, 519740, 6474, 9, 263, 1414796, 3510226976, 140, 8896},
        {560120, 560630, 578260, 2583, 8, 220, 563803, 560741241, 140, 8960},
    };

    PulsorChannelCfg c = MakeCfg(0, 1000, 1000);
    c.FilterOn = 1;
    c.FilterType = 3;
    c.FilterLower = 60;
    c.FilterUpper = 220;
    Handle h = Open({c}, true);
    std::vector<Hit> hits;
    std::vector<int32_t> block(1000);
    for (size_t at = 0; at + block.size() <= signal.size(); at += block.size()) {
        std::copy(signal.begin() + at, signal.begin() + at + block.size(), block.begin());
        const std::vector<Hit> got = Proc(h.get(), 0, at * 1000, block);
        hits.insert(hits.end(), got.begin(), got.end());
    }
    std::vector<Hit> want;
    for (const Expected& e : expected) {
        Hit w{};
        w.arrival = e.arrival;
        w.peak = e.peak;
        w.end = e.end;
        w.amplitude = e.amplitude;
        w.rise = e.rise;
        w.counts = e.counts;
        w.absSum = e.absSum;
        w.squareSum = e.squareSum;
        w.tail[kPeakBin] = e.peakBin;
        w.tail[kCentroid] = e.centroid;
        want.push_back(w);
    }
    EXPECT_EQ(hits, want);
}
