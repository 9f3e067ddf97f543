#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "HitFileFixture.h"
#include "RatingEngine.h"

using namespace gradmoor_test;

namespace {

// Every parameter in some rule. Level 3: AMP and Power; level 2: Ringdown >= 50 and Duration
// >= 1000, then RMS and Risetime; level 1: ASL, then RisingRingdown. The rules tried before
// the matching one leave their held conditions in the text.
GradmoorDataFile EveryParameter()
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = 3;
    data.StrengthLevels[2].RuleCount = 1;
    data.StrengthLevels[2].Rules[0] = StrengthRule{2, {0, 2, -1, -1, -1, -1, -1, -1}, 0, {80, 500}};
    data.StrengthLevels[1].RuleCount = 2;
    data.StrengthLevels[1].Rules[0] = StrengthRule{2, {4, 3, -1, -1, -1, -1, -1, -1}, 0, {50, 1000}};
    data.StrengthLevels[1].Rules[1] = StrengthRule{2, {7, 6, -1, -1, -1, -1, -1, -1}, 0, {1.5, 20}};
    data.StrengthLevels[0].RuleCount = 2;
    data.StrengthLevels[0].Rules[0] = StrengthRule{1, {1, -1, -1, -1, -1, -1, -1, -1}, 0, {30}};
    data.StrengthLevels[0].Rules[1] = StrengthRule{1, {5, -1, -1, -1, -1, -1, -1, -1}, 0, {-5}};
    data.Activity = ActivityBlock{1, {2, 0, 0, 0}};
    data.StatisticsTime = 20;
    return data;
}

struct Quantities {
    double amplitude, energy, rms, asl;
    int32_t counts, riseCounts;
    uint64_t durationUs, riseUs; // peak before the arrival: a wrapped difference
    SYSTEMTIME wallClock;
};

HitRecord Made(uint32_t n, const Quantities& q)
{
    HitRecord h = Hit(n, n * kSecond, q.amplitude, q.durationUs);
    h.energy = q.energy;
    h.rmsMv = q.rms;
    h.aslDb = q.asl;
    h.counts = q.counts;
    h.riseCounts = q.riseCounts;
    h.peakUs = h.arrivalUs + q.riseUs;
    h.wallClock = q.wallClock;
    return h;
}

} // namespace

// The entries kept by the engine give back the level, time and text that rating the hit
// into a full period entry gives, in both languages, with the log's text the same.
TEST(RatingResults, KeptEntriesGiveBackWhatTheRatingWrote)
{
    const SYSTEMTIME usual{2026, 12, 1, 14, 10, 0, 5, 250};
    const SYSTEMTIME odd{65535, 65535, 9, 40, 99, 64, 61, 1000}; // fields past the packed widths
    const Quantities cases[] = {
        {85.25, 0.6, 0.1, 10, 0, 0, 10, 0, usual},              // level 3
        {85.25, 0.4, 0.1, 10, 60, 0, 900, 0, usual},            // AMP held, then Ringdown; ASL fails: level 1 by -5
        {12.0, 0.0001, 2.0625, 31.0005, 70, 2, 1500, 30, odd},  // level 2 by its first rule
        {12.0, 0.0, 1.6, 10, 10, 0, 20, uint64_t(-7), usual},   // wrapped Risetime: level 2 by its second rule
        {-0.0004, -1e-9, 0, 29.9995, -3, -9, 0, 0, usual},      // nothing holds
        {1e300, 1e12, 7.0, 1e-320, INT32_MIN, INT32_MAX, UINT64_MAX, 1, odd}, // level 3, huge and tiny values
    };
    for (int language : {0, 1}) {
        SetGradmoorLanguage(language);
        std::vector<std::string> logged;
        CRatingEngine engine(EveryParameter(), [&](std::string_view line, int source) {
            if (source == CRatingEngine::kLineRated)
                logged.emplace_back(line.substr(line.find("]: ") + 3, line.rfind(", 强度: ") - line.find("]: ") - 3));
        });
        PeriodResult period;
        std::string text;
        engine.Start(Made(0, cases[0]));
        for (uint32_t n = 0; n < std::size(cases); ++n) {
            const HitRecord hit = Made(n, cases[n]);
            RateStrength(EveryParameter(), hit, period, text);
            engine.RateHit(hit);
        }
        engine.Finish();

        const CRatingResults& kept = engine.Results();
        ASSERT_EQ(kept.EntryCount(), period.StrengthEntries.size());
        ASSERT_EQ(logged.size(), period.StrengthEntries.size());
        for (size_t e = 0; e < period.StrengthEntries.size(); ++e) {
            const RatingEntry& want = period.StrengthEntries[e];
            const RatingEntry got = kept.Entry(e);
            EXPECT_EQ(got.Kind, 1);
            EXPECT_EQ(got.Level, want.Level) << e;
            EXPECT_EQ(got.Arrival, want.Arrival) << e;
            EXPECT_EQ(std::memcmp(&got.WallClock, &want.WallClock, sizeof(SYSTEMTIME)), 0) << e;
            EXPECT_EQ(kept.Text(e), period.Text(want)) << e;
            EXPECT_EQ(logged[e], period.Text(want)) << e;
        }
        // Levels 3, 1, 2, 2, 3: the two rules of level 2 and a condition that held before a
        // later rule matched are all in there.
        ASSERT_EQ(period.StrengthEntries.size(), 5u);
        EXPECT_EQ(kept.Level(1), 1);
        EXPECT_EQ(kept.Level(3), 2);
    }
    SetGradmoorLanguage(0);
    // The English texts of the cases above, as printf writes them.
    CRatingEngine engine(EveryParameter(), nullptr);
    engine.Start(Made(0, cases[1]));
    engine.RateHit(Made(1, cases[1]));
    engine.RateHit(Made(3, cases[3]));
    EXPECT_EQ(engine.Results().Text(0), "AMP: 85.250, Ringdown: 60, RisingRingdown: 0, ");
    EXPECT_EQ(engine.Results().Text(1), "RMS: 1.600, Risetime: -7, ");
}

// Values are written as "%.3f" writes them: ties of the exact binary value, signs of zero,
// numbers beyond the whole-number range of a double, and a sweep over many magnitudes.
TEST(RatingResults, ValuesAreWrittenAsPrintfWritesThem)
{
    std::vector<double> values = {0.0,       -0.0,     0.0625,   -0.0625,    0.0005,    1.0005,   2.675,
                                  0.9995,    999.9995, 1e-320,   -0.0004999, 4503599627.370496,
                                  1e15 + 0.5, 9007199254.7409915, 1e22,   -1e300,    std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(56);
    for (int i = 0; i < 200000; ++i) {
        const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 70) - 20);
        const double v = magnitude * std::uniform_real_distribution<double>(-1.0, 1.0)(random);
        values.push_back(v);
        // Thousandths and the doubles either side of a rounding half.
        const double half = (std::floor(v * 1000.0) + 0.5) / 1000.0;
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e300));
    }
    SetGradmoorLanguage(0);
    char want[400];
    for (double v : values) {
        std::string text;
        AppendRatingSlot(text, 0, std::bit_cast<uint64_t>(v));
        std::snprintf(want, sizeof want, "AMP: %.3f, ", v);
        ASSERT_EQ(text, want) << v;
    }
}
