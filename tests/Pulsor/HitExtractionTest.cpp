// Hit detection behind PulsorProc: thresholds, the timing windows, counts, the 30 ms cap,
// blocks and gaps, flushes.
#include "PulsorTestSupport.h"

using namespace pulsor_test;

namespace {

constexpr uint64_t kT0 = 5000000; // 5 ms, the start of the first block

} // namespace

TEST(PulsorDetection, QuietBlockGivesNoHit)
{
    Handle h = Open({MakeCfg(0, 1000, 1000)});
    std::vector<int32_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 2 ? 1 : -1) * (kThreshold80Db - 1);
    EXPECT_EQ(PulsorProc(h.get(), 0, kT0, block.data(), 0), 0);
    EXPECT_EQ(PulsorProc(h.get(), 0, 0, nullptr, 1), 0);
}

struct ThresholdCase {
    uint32_t paramDb;
    uint32_t preampDb;
    uint32_t gainCode;
    int32_t counts;
};

void PrintTo(const ThresholdCase& tc, std::ostream* os)
{
    *os << tc.paramDb << " + " << tc.preampDb << " dB, gain code " << tc.gainCode;
}

class PulsorThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// A sample exactly at +/-threshold opens a hit; one count less does not.
TEST_P(PulsorThreshold, ExactCountsOpenAHit)
{
    const ThresholdCase tc = GetParam();
    PulsorChannelCfg c = MakeCfg(3, 1000, 64);
    c.ParamThreshold = tc.paramDb;
    c.PreampGain = tc.preampDb;
    c.GainCode = tc.gainCode;
    Handle h = Open({c});
    for (int32_t value : {tc.counts - 1, -(tc.counts - 1), tc.counts, -tc.counts}) {
        ASSERT_EQ(PulsorStart(h.get(), nullptr), 0);
        std::vector<int32_t> block(64, 0);
        block[10] = value;
        EXPECT_EQ(PulsorProc(h.get(), 3, kT0, block.data(), 0), 0);
        const std::vector<Hit> hits = Flush(h.get(), 3);
        const bool opens = value == tc.counts || value == -tc.counts;
        ASSERT_EQ(hits.size(), opens ? 1u : 0u) << "sample " << value;
        if (opens) {
            EXPECT_EQ(hits[0].amplitude, static_cast<uint16_t>(tc.counts));
            EXPECT_EQ(hits[0].arrival, (kT0 + 10000) / 100);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decibels, PulsorThreshold,
                         ::testing::Values(ThresholdCase{40, 40, 0, 33},  // 80 dB
                                           ThresholdCase{20, 40, 0, 4},   // 60 dB
                                           ThresholdCase{0, 40, 0, 1},    // 40 dB
                                           ThresholdCase{40, 40, 8, 131}, // 92 dB
                                           ThresholdCase{40, 40, 2, 9},   // 68 dB
                                           ThresholdCase{40, 40, 5, 33},  // code 5: 0 dB
                                           ThresholdCase{200, 40, 0, INT32_MAX}), // beyond range
                         [](const auto& info) {
                             return std::to_string(info.param.paramDb + info.param.preampDb) +
                                    "dBGainCode" + std::to_string(info.param.gainCode);
                         });

struct ExcursionCase {
    int32_t third; // value of the third of five samples at 100
    uint16_t rise;
    uint64_t peakOffsetUs;
    int32_t absSum;
    int64_t squareSum;
};

void PrintTo(const ExcursionCase& tc, std::ostream* os)
{
    *os << "third sample " << tc.third;
}

class PulsorExcursion : public ::testing::TestWithParam<ExcursionCase> {};

// Five samples above threshold, then silence longer than HDT + HLT: one complete record.
TEST_P(PulsorExcursion, OneRecordWithItsParameters)
{
    const ExcursionCase tc = GetParam();
    Handle h = Open({MakeCfg(7, 1000, 1000)}); // 1 us per sample; HDT 100, HLT 200
    std::vector<int32_t> block(1000, 0);
    for (size_t i = 10; i < 15; ++i)
        block[i] = 100;
    block[12] = tc.third;
    const std::vector<Hit> hits = Proc(h.get(), 7, kT0, block);
    ASSERT_EQ(hits.size(), 1u);
    const Hit& hit = hits[0];
    EXPECT_EQ(hit.channel, 7);
    EXPECT_EQ(hit.arrival, (kT0 + 10000) / 100);
    EXPECT_EQ(hit.peak, (kT0 + tc.peakOffsetUs * 1000) / 100);
    EXPECT_EQ(hit.end, (kT0 + 15000) / 100); // back inside the band
    EXPECT_EQ(hit.amplitude, std::max(100, tc.third));
    EXPECT_EQ(hit.counts, 1);
    EXPECT_EQ(hit.rise, tc.rise);
    EXPECT_EQ(hit.absSum, tc.absSum);
    EXPECT_EQ(hit.squareSum, tc.squareSum);
}

INSTANTIATE_TEST_SUITE_P(FirstOrLaterPeak, PulsorExcursion,
                         ::testing::Values(ExcursionCase{100, 0, 10, 500, 50000},
                                           ExcursionCase{150, 1, 12, 550, 62500}),
                         [](const auto& info) { return "Rise" + std::to_string(info.param.rise); });

TEST(PulsorDetection, CountsAreTheLargerNumberOfCrossings)
{
    Handle h = Open({MakeCfg(0, 1000, 1000)});
    std::vector<int32_t> block(1000, 0);
    // + + + - - +(200) + + - - + + + : three positive, two negative excursions.
    const int32_t burst[] = {100, 100, 100, -100, -100, 200, 100, 100, -100, -100, 100, 100, 100};
    std::copy(std::begin(burst), std::end(burst), block.begin() + 20);
    const std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].counts, 3);
    EXPECT_EQ(hits[0].amplitude, 200);
    EXPECT_EQ(hits[0].rise, 2); // one positive and one negative crossing before the peak
    EXPECT_EQ(hits[0].peak, (kT0 + 25000) / 100);
}

// Single-sample excursions of alternating sign: a sample that leaves one excursion for the
// opposite one counts the crossing and opens the next excursion at once.
TEST(PulsorDetection, HitOpeningNegativeCountsOnlyItsOwnExcursions)
{
    Handle h = Open({MakeCfg(0, 1000, 3000)});
    std::vector<int32_t> block(3000, 0);
    const int32_t positiveFirst[] = {100, -100, 100, -100, 100};
    const int32_t negativeFirst[] = {-100, 100, -100, 100, -100};
    std::copy(std::begin(positiveFirst), std::end(positiveFirst), block.begin() + 10);
    std::copy(std::begin(negativeFirst), std::end(negativeFirst), block.begin() + 1000);
    block[2000] = -80;
    const std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].counts, 3);
    EXPECT_EQ(hits[1].counts, 3);
    EXPECT_EQ(hits[2].counts, 1);
    EXPECT_EQ(hits[2].amplitude, 80);
    EXPECT_EQ(hits[2].rise, 0);
}

// The HDT also runs while the signal sits beyond the threshold of the opposite polarity to
// the first crossing, so a long opposite excursion ends the hit where it left the first one.
TEST(PulsorDetection, HdtRunsThroughOppositeExcursions)
{
    for (int32_t sign : {1, -1}) {
        Handle h = Open({MakeCfg(0, 1000, 1000)}); // HDT 100, HLT 200 samples
        std::vector<int32_t> block(1000, 0);
        block[10] = sign * 100;
        for (size_t i = 11; i < 161; ++i)
            block[i] = -sign * 100;
        const std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
        ASSERT_EQ(hits.size(), 1u) << "sign " << sign;
        EXPECT_EQ(hits[0].end, (kT0 + 11000) / 100) << "sign " << sign;
        EXPECT_EQ(hits[0].absSum, 101 * 100) << "sign " << sign; // up to where the HDT ran out
    }
}

struct WindowCase {
    uint32_t rateKHz;
    uint32_t us;
    uint32_t samples; // the window the rate and time make
};

void PrintTo(const WindowCase& tc, std::ostream* os)
{
    *os << tc.us << " us at " << tc.rateKHz << " kHz";
}

class PulsorWindows : public ::testing::TestWithParam<WindowCase> {};

// HDT: a second excursion W - 1 quiet samples after the first joins the hit; after W quiet
// samples it opens a new one.
TEST_P(PulsorWindows, HitDefinitionTime)
{
    const WindowCase tc = GetParam();
    PulsorChannelCfg c = MakeCfg(0, tc.rateKHz, 3 * tc.samples + 100);
    c.HitDefTime = tc.us;
    c.HitLockTime = 0;
    c.PeakDefTime = tc.us;
    for (uint32_t quiet : {tc.samples - 1, tc.samples}) {
        Handle h = Open({c});
        std::vector<int32_t> block(c.WaveLength, 0);
        block[5] = 100;
        block[5 + 1 + quiet] = 100;
        std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
        const std::vector<Hit> rest = Flush(h.get(), 0);
        hits.insert(hits.end(), rest.begin(), rest.end());
        if (quiet < tc.samples) {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].counts, 2);
        } else {
            EXPECT_EQ(hits.size(), 2u);
        }
    }
}

// HLT: after the HDT has run out, excursions are ignored for HLT samples.
TEST_P(PulsorWindows, HitLockoutTime)
{
    const WindowCase tc = GetParam();
    PulsorChannelCfg c = MakeCfg(0, tc.rateKHz, 3 * tc.samples + 100);
    c.HitDefTime = 0; // lockout starts right after the first in-band sample
    c.HitLockTime = tc.us;
    for (uint32_t after : {tc.samples - 1, tc.samples}) {
        Handle h = Open({c});
        std::vector<int32_t> block(c.WaveLength, 0);
        block[5] = 100;
        block[7 + after] = 100; // the lockout begins at sample 7
        std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
        const std::vector<Hit> rest = Flush(h.get(), 0);
        hits.insert(hits.end(), rest.begin(), rest.end());
        EXPECT_EQ(hits.size(), after < tc.samples ? 1u : 2u) << "after " << after;
    }
}

// PDT: a larger sample still becomes the peak only while fewer than PDT samples have passed
// without a new peak (the opening sample counts as one).
TEST_P(PulsorWindows, PeakDefinitionTime)
{
    const WindowCase tc = GetParam();
    PulsorChannelCfg c = MakeCfg(0, tc.rateKHz, 3 * tc.samples + 100);
    c.PeakDefTime = tc.us;
    c.HitDefTime = 2 * tc.us;
    c.HitLockTime = 0;
    for (uint32_t quiet : {tc.samples - 2, tc.samples - 1}) {
        Handle h = Open({c});
        std::vector<int32_t> block(c.WaveLength, 0);
        block[5] = 100;
        block[6 + quiet] = 200;
        const std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].amplitude, quiet + 1 < tc.samples ? 200 : 100) << "quiet " << quiet;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndTimes, PulsorWindows,
                         ::testing::Values(WindowCase{1000, 2000, 2000},
                                           WindowCase{2500, 333, 832},
                                           WindowCase{2000, 50, 100}),
                         [](const auto& info) {
                             return std::to_string(info.param.rateKHz) + "kHz" +
                                    std::to_string(info.param.us) + "us";
                         });

// A signal above threshold for longer than 30 ms: the hit ends where its duration reaches
// 30 ms and the next one opens at that same sample.
TEST(PulsorDetection, HitLongerThanTheCapIsCutAndANewOneOpens)
{
    Handle h = Open({MakeCfg(0, 1000, 40000)}); // cap: 30000 samples
    std::vector<int32_t> block(40000, 100);
    const std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].arrival, kT0 / 100);
    EXPECT_EQ(hits[0].end, (kT0 + 29999000) / 100);
    EXPECT_EQ(hits[0].absSum, 30000 * 100);
    EXPECT_EQ(hits[0].counts, 0);
    const std::vector<Hit> rest = Flush(h.get(), 0);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].arrival, (kT0 + 29999000) / 100);
    EXPECT_EQ(rest[0].end, (kT0 + 40000000) / 100); // end of the last block
    EXPECT_EQ(rest[0].absSum, 10001 * 100);
}

// The detection state carries over: feeding the same samples in blocks of any size gives
// exactly the records of one block.
TEST(PulsorDetection, BurstSplitOverManyBlocksGivesTheRecordsOfOneBlock)
{
    constexpr uint32_t kRate = 2000; // 500 ns per sample
    constexpr size_t kTotal = 96000;
    std::vector<int32_t> signal(kTotal, 0);
    AddNoise(signal, 20, 1);
    AddBurst(signal, 1000, 900, 13.3, 300);
    AddBurst(signal, 1600, -400, 9.1, 200); // a second burst inside the first hit's HDT
    AddBurst(signal, 9000, 5000, 17.0, 900);
    AddBurst(signal, 20000, 60, 25.0, 40);  // barely above threshold
    AddBurst(signal, 21000, -9000, 6.1, 1200); // opens negative, rings for some 7000 samples
    for (size_t i = 30000; i < 95000; ++i)  // longer than the 30 ms cap
        signal[i] += (i / 7) % 2 ? 300 : -300;

    auto run = [&](uint32_t blockLength) {
        PulsorChannelCfg c = MakeCfg(4, kRate, blockLength);
        c.HitDefTime = 200;
        c.PeakDefTime = 40;
        c.HitLockTime = 300;
        Handle h = Open({c});
        std::vector<Hit> all;
        std::vector<int32_t> block(blockLength);
        for (size_t at = 0; at < kTotal; at += blockLength) {
            std::copy(signal.begin() + at, signal.begin() + at + blockLength, block.begin());
            const std::vector<Hit> hits = Proc(h.get(), 4, kT0 + at * 500, block);
            all.insert(all.end(), hits.begin(), hits.end());
        }
        const std::vector<Hit> rest = Flush(h.get(), 4);
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };

    const std::vector<Hit> whole = run(kTotal);
    ASSERT_GE(whole.size(), 5u);
    for (uint32_t blockLength : {1u, 5u, 96u, 1000u, 6000u, 32000u})
        EXPECT_EQ(run(blockLength), whole) << "blocks of " << blockLength;
}

// At a rate whose sample period is no whole number of ns, blocks that follow each other are
// stamped to the ns below, or to the caller's 100-ns tick: a stamp off by less than one
// sample period, or by less than one tick where the period is shorter, is no gap, and the
// records are those of the signal given whole.
struct ContiguousRate {
    uint32_t kHz;
    uint32_t hdt, pdt, hlt; // µs
};

void PrintTo(const ContiguousRate& tc, std::ostream* os)
{
    *os << tc.kHz << " kHz";
}

class PulsorContiguousBlocks : public ::testing::TestWithParam<ContiguousRate> {};

TEST_P(PulsorContiguousBlocks, GiveTheRecordsOfTheWholeSignal)
{
    constexpr size_t kTotal = 26000;
    std::vector<int32_t> signal(kTotal, 0);
    AddNoise(signal, 20, 3);
    for (size_t k = 0; k < 28; ++k) // hits of every size, some inside the last one's HDT
        AddBurst(signal, 300 + k * 700 + (k % 3) * 97, (k % 2 ? -1.0 : 1.0) * double(60 + k * 131 % 2000),
                 5.1 + double(k % 7), 15.0 + double(k * 17 % 90));
    for (size_t i = 17000; i < 19000; ++i)
        signal[i] += (i / 3) % 2 ? 300 : -300;
    // Every hit is over long before the last 4095 samples, so a last block padded with
    // silence changes no record.
    struct Stamps {
        const char* name;
        uint64_t tick; // ns
    };
    const ContiguousRate r = GetParam();
    const uint32_t rate = r.kHz;
    auto run = [&](uint32_t blockLength, uint64_t tick) {
        PulsorChannelCfg c = MakeCfg(4, rate, blockLength);
        c.HitDefTime = r.hdt;
        c.PeakDefTime = r.pdt;
        c.HitLockTime = r.hlt;
        Handle h = Open({c});
        std::vector<Hit> all;
        std::vector<int32_t> block(blockLength, 0);
        for (size_t at = 0; at < kTotal; at += blockLength) {
            const size_t n = std::min<size_t>(blockLength, kTotal - at);
            std::fill(block.begin(), block.end(), 0);
            std::copy(signal.begin() + at, signal.begin() + at + n, block.begin());
            const uint64_t start = kT0 + at * 1000000 / rate;
            const std::vector<Hit> hits = Proc(h.get(), 4, start / tick * tick, block);
            all.insert(all.end(), hits.begin(), hits.end());
        }
        const std::vector<Hit> rest = Flush(h.get(), 4);
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const std::vector<Hit> whole = run(kTotal, 1);
    ASSERT_GE(whole.size(), 20u) << rate << " kHz";
    for (const Stamps& stamps : {Stamps{"ns", 1}, Stamps{"100-ns ticks", 100}}) {
        // Every length up to 256, then every 11th up to the longest block, 4095.
        for (uint32_t blockLength = 1; blockLength <= 4095; blockLength += blockLength < 256 ? 1 : 11) {
            ASSERT_EQ(run(blockLength, stamps.tick), whole)
                << rate << " kHz, blocks of " << blockLength << ", stamps in " << stamps.name;
        }
    }
}

// The windows stay near 180, 60 and 240 samples, so the hits are the same at every rate;
// above 10,000 kHz a sample period is shorter than a 100-ns tick.
INSTANTIATE_TEST_SUITE_P(Rates, PulsorContiguousBlocks,
                         ::testing::Values(ContiguousRate{3000, 60, 20, 80}, ContiguousRate{3333, 60, 20, 80},
                                           ContiguousRate{12500, 15, 5, 20}, ContiguousRate{20000, 9, 3, 12},
                                           ContiguousRate{25000, 7, 2, 10}),
                         [](const auto& info) { return std::to_string(info.param.kHz) + "kHz"; });

TEST(PulsorDetection, FlushClosesWhatIsPending)
{
    PulsorChannelCfg c = MakeCfg(2, 1000, 100); // HDT 100, HLT 200 samples
    struct Case {
        const char* name;
        size_t excursionAt; // where a 5-sample excursion starts; 100: none
        size_t records;
        uint64_t endUs;     // end time of the record, from the block start
    };
    // A hit still open ends with the last block received.
    for (const Case& tc : {Case{"idle", 100, 0, 0}, Case{"in excursion", 97, 1, 100},
                           Case{"in band", 50, 1, 100}}) {
        Handle h = Open({c});
        std::vector<int32_t> block(100, 0);
        for (size_t i = tc.excursionAt; i < std::min<size_t>(tc.excursionAt + 5, 100); ++i)
            block[i] = 100;
        EXPECT_EQ(PulsorProc(h.get(), 2, kT0, block.data(), 0), 0) << tc.name;
        const std::vector<Hit> hits = Flush(h.get(), 2);
        ASSERT_EQ(hits.size(), tc.records) << tc.name;
        if (tc.records) {
            EXPECT_EQ(hits[0].end, (kT0 + tc.endUs * 1000) / 100) << tc.name;
        }
    }

    // During the lockout: HDT already over, the flush writes the record at once.
    c.HitDefTime = 10;
    Handle h = Open({c});
    std::vector<int32_t> block(100, 0);
    block[5] = 100;
    EXPECT_EQ(PulsorProc(h.get(), 2, kT0, block.data(), 0), 0);
    const std::vector<Hit> hits = Flush(h.get(), 2);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].end, (kT0 + 6000) / 100);
}

TEST(PulsorDetection, FlushIfTimeoutWaitsTwoHundredMilliseconds)
{
    Handle h = Open({MakeCfg(1, 1000, 100)});
    std::vector<int32_t> block(100, 0);
    block[98] = 100;
    ASSERT_EQ(PulsorProc(h.get(), 1, kT0, block.data(), 0), 0);
    const uint64_t blockEnd = kT0 + 100000;
    EXPECT_EQ(PulsorFlushIfTimeout(h.get(), 1, blockEnd + 200000000), 0);
    EXPECT_EQ(PulsorFlushIfTimeout(h.get(), 1, blockEnd + 200000001), 1);
    EXPECT_EQ(PulsorFlushIfTimeout(h.get(), 1, blockEnd + 300000000), 0); // nothing left
    EXPECT_EQ(PulsorFlushIfTimeout(h.get(), 2, blockEnd + 300000000), -1);
}

// Time between blocks counts as silence: a short gap keeps the hit open, a gap longer than
// HDT + HLT closes it at the start of the next call with the previous block's end. A block
// stamped before the previous one (a recording merged from two, its times starting again
// 16.8 s earlier) continues no hit either: its excursion is a hit of its own.
TEST(PulsorDetection, GapsBetweenBlocksCountAsSilence)
{
    struct Case {
        int64_t gapUs;
        size_t recordsInSecondCall;
        uint16_t counts;
    };
    const uint64_t start = kT0 + 16800000000ull; // of the first block
    // A pause of 2^32 - 9 samples brings the HDT count (9 at the end of the first block) to
    // 2^32: it must read as over, not wrap around to a hit still open.
    for (const Case& tc : {Case{50, 0, 2}, Case{1000, 1, 1}, Case{4294967287, 1, 1}, Case{-16800100, 1, 1}}) {
        Handle h = Open({MakeCfg(0, 1000, 100)}); // HDT 100, HLT 200 samples
        std::vector<int32_t> first(100, 0);
        first[90] = 100;
        ASSERT_EQ(Proc(h.get(), 0, start, first).size(), 0u);
        std::vector<int32_t> second(100, 0);
        second[0] = 100;
        const std::vector<Hit> hits = Proc(h.get(), 0, uint64_t(int64_t(start) + 100000 + tc.gapUs * 1000), second);
        ASSERT_EQ(hits.size(), tc.recordsInSecondCall) << "gap " << tc.gapUs;
        std::vector<Hit> all = hits;
        const std::vector<Hit> rest = Flush(h.get(), 0);
        all.insert(all.end(), rest.begin(), rest.end());
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all[0].counts, tc.counts) << "gap " << tc.gapUs;
        if (tc.recordsInSecondCall) {
            EXPECT_EQ(hits[0].end, (start + 100000) / 100);
            // The second excursion is a hit of its own, at the second block's start.
            ASSERT_EQ(all.size(), 2u) << "gap " << tc.gapUs;
            EXPECT_EQ(all[1].arrival, uint64_t(int64_t(start) + 100000 + tc.gapUs * 1000) / 100);
        }
    }
}

// More hits completing in one call than the output area holds: the excess is dropped.
TEST(PulsorDetection, OutputAreaHoldsTwoHundredThousandRecords)
{
    PulsorChannelCfg c = MakeCfg(0, 1000, 500000);
    c.HitDefTime = 0;
    c.HitLockTime = 0;
    Handle h = Open({c});
    std::vector<int32_t> block(500000, 0);
    for (size_t i = 0; i < block.size(); i += 2)
        block[i] = 100; // a hit every two samples
    ASSERT_EQ(PulsorProc(h.get(), 0, kT0, block.data(), 0), PULSOR_OUTPUT_CAPACITY);
    std::vector<PulsorHitParams> out(300000);
    EXPECT_EQ(PulsorGetParam(h.get(), 300000, out.data()), PULSOR_OUTPUT_CAPACITY);
    EXPECT_EQ(ToHit(out[PULSOR_OUTPUT_CAPACITY - 1]).arrival,
              (kT0 + 2 * (PULSOR_OUTPUT_CAPACITY - 1) * 1000ull) / 100);
}

// The caller's external values are read when each record is written.
TEST(PulsorDetection, RecordsCarryTheExternalValuesOfTheirMoment)
{
    int16_t ext[12];
    for (int k = 0; k < 12; ++k)
        ext[k] = static_cast<int16_t>(100 * (k + 1));
    ext[11] = -2;
    Handle h = Open({MakeCfg(0, 1000, 1000)}, false, ext);
    std::vector<int32_t> block(1000, 0);
    block[10] = 100;
    std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
    ASSERT_EQ(hits.size(), 1u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(hits[0].tail[k], static_cast<uint16_t>(ext[k])) << "input " << k + 1;
    ext[0] = 7;
    hits = Proc(h.get(), 0, kT0 + 1000000, block);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].tail[0], 7);
}
