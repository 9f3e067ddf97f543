/*
 * Checks the filtering of waveform records and the arithmetic around it against a stored reference
 * vector and hand-worked numbers. Tests that need samples build the record's bytes with Record and
 * read them through AsRecord, then pass the result to FilterRecord or AutoGainFactor. The checks
 * of settings, transform size and dragging take plain values and need no record, apart from the
 * half rate, which reads a bare WaveRecord. The tests share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Vexcalc/Goldens.h"
#include "WaveRecords.h"
#include "WaveView/FilteredWave.h"

using wave::DigitalFilterSettings;
using wave::FilteredZoom;

namespace {

std::vector<unsigned char> Record(const std::vector<int32_t>& samples, uint32_t rate, uint16_t format)
{
    std::vector<unsigned char> bytes =
        wave_test::MakeWave(0, 1, uint32_t(samples.size()), rate, [&](uint32_t i) { return samples[i]; });
    // Set after the samples are stored, so the words stay as given and only the way they are read
    // changes.
    wave_test::Header(bytes).dataFormat = format;
    return bytes;
}

// The bytes must outlive the use of the record; a temporary vector lasts until the end of the full
// expression, which is enough for a call that returns a value.
const WaveRecord& AsRecord(const std::vector<unsigned char>& bytes) { return *wave_test::AsRecord(bytes); }

} // namespace

TEST(FilteredWave, ChirpThroughTheDefaultFilterMatchesTheReferenceFromFilterIndex50)
{
    // The reference is numpy.convolve(x, scipy.signal.firls(101, ...))[50:2098] of the
    // view's defaults on a 2048-sample chirp sampled at 10,000 kHz.
    const DigitalFilterSettings defaults;
    EXPECT_EQ(defaults, (DigitalFilterSettings{1, 100, 525, 825, 725, 725}));
    int records = 0;
    // Layout of ints: sample count, order, type, lp, ls, rate, then the samples from index 6.
    for (const auto& r : vexcalc_test::GoldenReader::load()) {
        if (r.tag != "filteredwave")
            continue;
        ++records;
        const int n = r.ints[0];
        ASSERT_EQ(r.ints.size(), size_t(6 + n));
        // The reference carries no hp or hs, so these come from the defaults and the comparison
        // below really tests the other four.
        const DigitalFilterSettings s{r.ints[2], r.ints[1], r.ints[3], defaults.hp, r.ints[4], defaults.hs};
        ASSERT_EQ(s, defaults);
        const auto bytes = Record(std::vector<int32_t>(r.ints.begin() + 6, r.ints.end()), uint32_t(r.ints[5]), 7);
        std::vector<double> y;
        wave::FilterRecord(AsRecord(bytes), s, 1.0, y);
        ASSERT_EQ(y.size(), size_t(2048));
        // The tolerance is relative to the reference's peak; the check that the peak exceeds 0.1
        // keeps an all-zero reference from passing.
        double scale = 0.0;
        for (double v : r.values)
            scale = std::max(scale, std::fabs(v));
        ASSERT_GT(scale, 0.1);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], r.values[i], 1e-9 * scale) << "at " << i;
    }
    // With no matching record the loop would check nothing and pass, so the count is tested too.
    EXPECT_EQ(records, 1) << "reference vectors (TARQ_SOURCE_DIR?)";
}

TEST(FilteredWave, ValuesAreDividedByTheChannelRatioAndAnEmptyRecordGivesNothing)
{
    // Without a design the values pass through: word 16384 read with format 7 is 0.5 V, and
    // a 40 dB preamplifier (ratio 100) makes it 5 mV.
    const auto bytes = Record({16384, -8192}, 10000, 7);
    std::vector<double> y;
    DigitalFilterSettings none;
    none.type = 0;
    wave::FilterRecord(AsRecord(bytes), none, 100.0, y);
    ASSERT_EQ(y.size(), 2u);
    // The conversion gives single precision.
    EXPECT_FLOAT_EQ(float(y[0]), 0.005f);
    EXPECT_FLOAT_EQ(float(y[1]), -0.0025f);
    const auto empty = Record({}, 10000, 7);
    // y still holds the two values of the call before, so this also shows that old output is
    // cleared.
    wave::FilterRecord(AsRecord(empty), DigitalFilterSettings{}, 1.0, y);
    EXPECT_TRUE(y.empty());
}

TEST(FilteredWave, ParameterCheckNamesTheFirstRuleBroken)
{
    struct Case {
        int type, order;
        double lp, hp, ls, hs, half;
        int message;
    };
    // A message of 0 means accepted. Orders 10 and 1000 are the inclusive limits, while equal band
    // edges, or an edge equal to half the rate, are refused. With lp 1100, ls 900 and half 1000
    // the result is 593, not 696: the order of the edges is reported before the limit.
    const Case cases[] = {
        {1, 9, 900, 0, 1100, 0, 2000, 343},      {1, 1001, 900, 0, 1100, 0, 2000, 343},
        {1, 10, 900, 0, 1100, 0, 2000, 0},       {1, 1000, 900, 0, 1100, 0, 2000, 0},
        {0, 100, 900, 0, 1100, 0, 2000, 341},    {5, 100, 900, 0, 1100, 0, 2000, 341},
        {1, 100, 1000, 0, 1000, 0, 2000, 593},   {1, 100, 900, 0, 2000, 0, 2000, 696},
        {1, 100, 900, 0, 1100, 0, 1000, 696},    {1, 100, 1100, 0, 900, 0, 1000, 593},
        {1, 100, 0, 0, 1100, 0, 2000, 593},      {2, 100, 1100, 0, 900, 0, 2000, 0},
        {2, 100, 900, 0, 1100, 0, 2000, 594},    {3, 100, 700, 1300, 600, 1400, 2000, 0},
        {3, 100, 700, 1300, 600, 2000, 2000, 696}, {3, 100, 700, 600, 1300, 1400, 2000, 596},
        {4, 100, 600, 1400, 700, 1300, 2000, 0},
        {4, 100, 600, 1300, 700, 1400, 2000, 344},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wave::CheckFilterSettings(c.type, c.order, c.lp, c.hp, c.ls, c.hs, c.half), c.message)
            << c.type << " " << c.order << " " << c.lp << " " << c.ls << " " << c.half;
}

TEST(FilteredWave, ResponseTransformAndNyquist)
{
    EXPECT_EQ(wave::ResponseTransformSize(101), 128);
    EXPECT_EQ(wave::ResponseTransformSize(128), 128);
    EXPECT_EQ(wave::ResponseTransformSize(3), 4);
    // Sizes round up to a power of two, but never below 4, even for no coefficients.
    EXPECT_EQ(wave::ResponseTransformSize(0), 4);
    // Without a record a fixed 2000 stands in; with one, an odd rate is halved downwards, 10001 to
    // 5000.
    EXPECT_EQ(wave::HalfRate(nullptr), 2000);
    WaveRecord w{};
    w.sampleRate = 10001;
    EXPECT_EQ(wave::HalfRate(&w), 5000);
}

TEST(FilteredWave, AutoGainPutsThePeakAt60PercentOfHalfTheStrip)
{
    // -16384 with format 7 is -0.5 V: 0.6 / 0.5.
    const auto bytes = Record({100, -16384, 2000}, 10000, 7);
    // The peak is the largest magnitude, so the negative sample decides and the positive 2000 does
    // not.
    const auto gain = wave::AutoGainFactor(AsRecord(bytes), 1.0);
    ASSERT_TRUE(gain.has_value());
    EXPECT_FLOAT_EQ(*gain, 1.2f);
    // A silent or empty record has no peak to divide by, so no factor is returned.
    EXPECT_FALSE(wave::AutoGainFactor(AsRecord(Record({0, 0}, 10000, 7)), 1.0));
    EXPECT_FALSE(wave::AutoGainFactor(AsRecord(Record({}, 10000, 7)), 1.0));
}

TEST(FilteredWave, RubberBandZoomsResetsOrRefuses)
{
    // One strip 100..700 x 50..450 showing 2000 samples.
    const std::vector<wave::StripBox> strips{{100, 50, 700, 450}};
    const std::vector<FilteredZoom> zooms{{1.0f, 0, 40.0f}};
    const std::vector<uint32_t> counts{2000};
    // Right to left: every strip back to the whole waveform at factor 1.
    EXPECT_EQ(wave::FilteredDrag({400, 100}, {300, 110}, strips, zooms, counts), (FilteredZoom{1.0f, 0, 1.0f}));
    // Taller than wide: the factor grows by area height / dy = 400 / 200.
    EXPECT_EQ(wave::FilteredDrag({200, 100}, {250, 300}, strips, zooms, counts), (FilteredZoom{1.0f, 0, 80.0f}));
    // Wider than tall: zoom = area width / dx = (680 - 125) / 111 = 5; the first sample shown
    // is the one under the band's start: (300 - 100) / (598 / 2000) = 668.9.
    EXPECT_EQ(wave::FilteredDrag({300, 100}, {411, 110}, strips, zooms, counts), (FilteredZoom{5.0f, 668, 40.0f}));
    // A zoom beyond 100 changes nothing, nor does a click or a start in the margin.
    EXPECT_FALSE(wave::FilteredDrag({300, 100}, {304, 100}, strips, zooms, counts));
    // The new zoom multiplies the current one: 555 / 12 = 46.25 alone would be allowed, but times
    // 10 it passes 100.
    EXPECT_FALSE(wave::FilteredDrag({300, 100}, {312, 101}, std::vector<wave::StripBox>{{100, 50, 700, 450}},
                                    std::vector<FilteredZoom>{{10.0f, 0, 40.0f}}, counts));
    // The band's area starts 25 pixels inside the strip, at x 125, so 110 lies in the margin.
    EXPECT_FALSE(wave::FilteredDrag({110, 100}, {300, 110}, strips, zooms, counts));
}
