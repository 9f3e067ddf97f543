// The frequency side: spectrum features of hits and the block filter.
#include <algorithm>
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
