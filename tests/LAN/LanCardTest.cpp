/*
 * Feeds hand-built device blocks straight into a card's ParseData and checks the hit and waveform
 * records that come out of its FIFOs. No socket or thread takes part: a test sets the card number
 * and channel settings, calls Parse, then drains the results with Hits or Waves. The parser keeps
 * state between calls, so several tests split a unit over two Parse calls or build one streamed
 * record from several blocks. Draining empties the FIFOs, so each later check sees just what was
 * parsed since the last drain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/LAN/HardWare_Lan.h"
#include "landevice/LanDevice.h"
#include "support/BlockStamps.h"
#include "support/Unpacked.h"

namespace {

using landevice::Bytes;
using landevice::HitEntry;

// SYSTEMTIME puts the day of the week third, so this is 14 December 2026, a Monday (1), at
// 06:00:00.000. The wall clock of a hit is this start plus its arrival time.
constexpr SYSTEMTIME kStart{2026, 12, 1, 14, 6, 0, 0, 0};

// Times are in counts of 100 ns: the end lies 5000 counts (500 µs) and the peak 100 counts (10 µs)
// after the arrival. The tests' expected levels are worked out from these fixed sums, so changing
// one here shifts them.
HitEntry Hit(uint32_t device, uint32_t channel, uint64_t arrival, uint16_t kind = landevice::kHitKind)
{
    HitEntry e;
    e.code = landevice::EntryCode(kind, device, channel);
    e.arrival = arrival;
    e.end = arrival + 5000;
    e.peak = arrival + 100;
    e.amplitude = 3277;
    e.counts = 17;
    e.riseCounts = 4;
    e.energySum = 4000000000ull;
    e.aslSum = 6000000;
    for (int i = 0; i < 12; ++i)
        e.inputs[i] = int16_t(100 + i);
    return e;
}

// The pattern repeats after 1000 samples, which keeps long waveforms within int16_t while a
// shifted or missing block still shows up as wrong values.
std::vector<int16_t> Ramp(size_t n, int16_t from)
{
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(from + int16_t(i % 1000));
    return s;
}

class LanCardTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive.SetStartTime(kStart);
        card.Drive = &drive;
        card.CardNo = 0;
        // 40 dB is a voltage factor of 100; it is the 100 in the energy and RMS formulas and the
        // 40 taken off in the ASL formula below.
        for (uint32_t k = 0; k < 4; ++k)
            card.ChannelRecords()[k].IncrementDB = 40;
    }

    void Parse(const Bytes& bytes) { card.ParseData(bytes.data(), uint32_t(bytes.size())); }

    // Drains the FIFOs one after another, so hits come back in arrival order within a FIFO but not
    // across them. Calling it twice gives an empty second result.
    std::vector<HitRecord> Hits()
    {
        std::vector<HitRecord> hits;
        HitRecord h;
        for (auto& fifo : card.ParamFIFO)
            while (fifo.Pop(&h))
                hits.push_back(h);
        return hits;
    }

    // The length of a wave record depends on SetWaveLength, so the buffer is sized from the FIFO
    // and not from WaveRecord. Call this before changing the wave length if older records still
    // matter.
    std::vector<std::vector<uint8_t>> Waves()
    {
        std::vector<std::vector<uint8_t>> waves;
        std::vector<uint8_t> item(card.WaveFIFO.ItemSize());
        while (card.WaveFIFO.Pop(reinterpret_cast<WaveRecord*>(item.data())))
            waves.push_back(item);
        return waves;
    }

    // The reference points into the vector's bytes, so that vector must outlive it.
    static const WaveRecord& AsWave(const std::vector<uint8_t>& bytes) { return *reinterpret_cast<const WaveRecord*>(bytes.data()); }

    // Declared before the card, which keeps a pointer to it, so the drive is destroyed after the
    // card.
    CKEMDrive drive;
    CHardWare_Lan card{"127.0.0.1"};
};

TEST_F(LanCardTest, HitEntryBecomesAHitWithTheDeviceChannelNumbering)
{
    card.CardNo = 2;
    card.ChannelRecords()[3].Gain = 1; // 5 V range
    Parse(landevice::HitBlock({Hit(2, 3, 12345)}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 1u);
    const HitRecord& h = hits[0];
    EXPECT_EQ(h.channel, 4 * 2 + 3 + 1);
    EXPECT_EQ(h.arrivalNs, 1234500u);
    EXPECT_EQ(tarq_test::Unpacked(h.arrivalUs), 1234u);
    EXPECT_EQ(h.arrivalUsLow, 1234u);
    // The part of the arrival below a whole millisecond: 1234500 ns less 1000000 ns. The whole
    // millisecond appears in the wall clock below.
    EXPECT_EQ(h.arrivalSubMsNs, 234500u);
    EXPECT_EQ(h.endNs, 1734500u);
    EXPECT_EQ(h.peakNs, 1244500u);
    EXPECT_EQ(h.endUs, 1734u);
    EXPECT_EQ(h.peakUs, 1244u);
    EXPECT_EQ(h.counts, 17);
    EXPECT_EQ(h.riseCounts, 4);
    // On the 5 V range 3277 / 32768 x 5 V is about 0.5 V; divided by the gain of 100 that is
    // 5000.3 µV, or 73.98 dB above 1 µV.
    EXPECT_NEAR(h.amplitudeDb, 73.97993, 1e-3);
    // The 500 µs of this hit count as 5000 samples: sqrt(4e9 / 5000) x 5 / 100 / 32767 x 1000 =
    // 1.3648 mV. The ASL uses the same count: 20 x log10(5 x (6000000 / 5000) / 32768) + 120 - 40
    // = 65.254 dB.
    EXPECT_NEAR(h.rmsMv, 1.364829, 1e-5);
    EXPECT_NEAR(h.energy, 0.0931323, 1e-6);
    EXPECT_NEAR(h.aslDb, 65.254026, 1e-4);
    EXPECT_EQ(h.wallClock.wHour, 6);
    EXPECT_EQ(h.wallClock.wSecond, 0);
    EXPECT_EQ(h.wallClock.wMilliseconds, 1);
    for (double p : h.params)
        EXPECT_EQ(p, 0.0) << "wired-LAN hits carry no external inputs";
}

TEST_F(LanCardTest, AHitWithoutAUsableEndLastsOneHdtAndNoAslSumGivesZero)
{
    CardChannelRecord& ch = card.ChannelRecords()[0];
    ch.Gain = 0; // 10 V range
    ch.SampleFreq = 1000;
    ch.ParamInterval = 300;
    HitEntry noEnd = Hit(0, 0, 12345);
    noEnd.end = 0;
    noEnd.aslSum = 0;
    HitEntry endsBefore = Hit(0, 0, 12345);
    endsBefore.end = 12000;
    // Both entries must fall back to the same duration, one because its end is 0 and one because
    // its end (12000) lies before its arrival (12345). A plain subtraction of the second pair
    // would wrap in unsigned arithmetic.
    for (const HitEntry& e : {noEnd, endsBefore}) {
        Parse(landevice::HitBlock({e}));
        const auto hits = Hits();
        ASSERT_EQ(hits.size(), 1u);
        const HitRecord& h = hits[0];
        // 300 µs after the arrival at 1234.5 µs; at 1 MHz that is 300 samples.
        EXPECT_EQ(h.endNs, 1534500u);
        EXPECT_EQ(h.endUs, 1534u);
        // 4e9 x 10² / (32768² x 100² x 10 x 300) x 300000 ns
        EXPECT_NEAR(h.energy, 3.7252903, 1e-6);
        // sqrt(4e9 / 300) x 10 / 100 / 32767 x 1000
        EXPECT_NEAR(h.rmsMv, 11.143784, 1e-5);
        const double asl = e.aslSum == 0 ? 0.0 : 20 * std::log10(10 * (6000000 / 300.0) / 32768) + 120 - 40;
        EXPECT_NEAR(h.aslDb, asl, 1e-9);
    }
}

TEST_F(LanCardTest, RangeFactorFollowsTheChannelGain)
{
    struct Case {
        uint32_t gain;
        double amplitude;
    };
    // The amplitude stays at 3277, a tenth of full scale, so each result shows the range alone:
    // 10, 5, 2, 1 and 0.1 V for gains 0 to 4. For 2 V it is 2000.1 µV, or 66.02 dB. Gain 9 has no
    // range of its own and gives the 10 V result.
    for (const Case& c : {Case{0, 80.00053}, Case{1, 73.97993}, Case{2, 66.02113}, Case{3, 60.00053}, Case{4, 40.00053},
                          Case{9, 80.00053}}) {
        card.ChannelRecords()[0].Gain = c.gain;
        Parse(landevice::HitBlock({Hit(0, 0, 100)}));
        const auto hits = Hits();
        ASSERT_EQ(hits.size(), 1u) << c.gain;
        EXPECT_NEAR(hits[0].amplitudeDb, c.amplitude, 1e-3) << c.gain;
    }
}

TEST_F(LanCardTest, BlockYieldsOnlyHitsOfThisDeviceUpToTheFirstEmptyEntry)
{
    card.CardNo = 1;
    // Kinds 001, 010 and 011 and another device's hits are skipped; entry 6 has no time
    // and ends the block, so entry 7 is never read.
    Parse(landevice::HitBlock({Hit(1, 0, 10), Hit(1, 1, 11, 1), Hit(1, 2, 12, 2), Hit(1, 3, 13, 3), Hit(0, 0, 14),
                               Hit(1, 2, 15, 4), Hit(1, 1, 0), Hit(1, 3, 17)}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].channel, 5);
    EXPECT_EQ(hits[0].arrivalNs, 1000u);
    // This is the entry of kind 4 on channel 2: 4 x 1 + 2 + 1 = 7. The kind must match as well as
    // the device, since three entries of device 1 are skipped for their kind.
    EXPECT_EQ(hits[1].channel, 7);
    EXPECT_EQ(hits[1].arrivalNs, 1500u);
}

TEST_F(LanCardTest, ChannelsAbove128AreRefused)
{
    card.CardNo = 32; // 4 x 32 + 1 = 129
    Parse(landevice::HitBlock({Hit(32, 0, 10)}));
    EXPECT_TRUE(Hits().empty());
    card.SetWaveLength(100);
    Parse(landevice::WaveUnit(32, 0, 10, Ramp(100, 1)));
    EXPECT_TRUE(Waves().empty());

    card.CardNo = 31; // 125 .. 128 are still channels
    Parse(landevice::HitBlock({Hit(31, 3, 10)}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].channel, 128);
}

TEST_F(LanCardTest, WaveUnitArrivingInTwoPartsIsWrittenOnce)
{
    card.SetWaveLength(2000);
    card.ChannelRecords()[2].Gain = 3;
    card.ChannelRecords()[2].SampleFreq = 2000;
    const std::vector<int16_t> samples = Ramp(2000, -500);
    // 2000 samples take 4000 bytes, so with its header the unit fills eight blocks of 512 bytes.
    // The time needs more than 32 bits, which would expose a truncated stamp.
    const Bytes unit = landevice::WaveUnit(5, 2, 0x123456789AULL, samples);
    ASSERT_EQ(unit.size(), 8u * 512u);

    Parse(Bytes(unit.begin(), unit.begin() + 5 * 512));
    EXPECT_TRUE(Waves().empty());
    EXPECT_EQ(card.ParserMode(), 1u);
    EXPECT_EQ(card.KeptBlocks(), 5u);
    // The rest comes with a hit block behind it.
    Bytes rest(unit.begin() + 5 * 512, unit.end());
    const Bytes hit = landevice::HitBlock({Hit(0, 1, 50)});
    rest.insert(rest.end(), hit.begin(), hit.end());
    Parse(rest);

    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const WaveRecord& w = AsWave(waves[0]);
    EXPECT_EQ(w.sync, kWaveSync);
    // The device number 5 comes from the unit, although the card's own number is 0; hits, in
    // contrast, are dropped when the two differ. Gain and sample rate still come from this card's
    // channel 2.
    EXPECT_EQ(w.channel, 2u + 4u * 5u + 1u);
    EXPECT_EQ(w.sampleCount, 2000u);
    EXPECT_EQ(w.timeNs, 100u * 0x123456789AULL);
    EXPECT_EQ(w.sampleRate, 2000u);
    EXPECT_EQ(w.recordKind, 1);
    EXPECT_EQ(w.dataFormat, 5) << "gain 3 + 2";
    EXPECT_EQ(std::memcmp(w.Samples(), samples.data(), 2 * samples.size()), 0);
    EXPECT_EQ(card.ParserMode(), 0u);
    EXPECT_EQ(card.KeptBlocks(), 0u);
    EXPECT_EQ(Hits().size(), 1u);
}

TEST_F(LanCardTest, FiveBlockUnitIsConsumedWithoutRecords)
{
    const Bytes five = landevice::FiveBlockUnit();
    Parse(Bytes(five.begin(), five.begin() + 2 * 512));
    EXPECT_EQ(card.ParserMode(), 2u);
    // The remaining three blocks must be counted off exactly: one too many would swallow the hit
    // block behind them, one too few would read the unit's tail as a new block.
    Bytes rest(five.begin() + 2 * 512, five.end());
    const Bytes hit = landevice::HitBlock({Hit(0, 0, 50)});
    rest.insert(rest.end(), hit.begin(), hit.end());
    Parse(rest);
    EXPECT_EQ(card.ParserMode(), 0u);
    EXPECT_EQ(Hits().size(), 1u);
    EXPECT_TRUE(Waves().empty());
}

// Above 10,000 kHz a sample period is shorter than a stamp tick: blocks that follow each
// other, stamped to the tick below, still fill the record without a gap.
TEST_F(LanCardTest, StreamedBlocksStampedToTheTickFollowOnAtEveryRate)
{
    for (uint32_t rate : tarq_test::kRatesAboveTheTick) {
        card.SetWaveLength(8 * 252);
        CardChannelRecord& ch = card.ChannelRecords()[1];
        ch.IsStreaming = 1;
        ch.SampleFreq = rate;
        // At 25,000 kHz, for instance, 252 samples last 100.8 counts. A stamp cut to 100 would
        // place the second block at sample 250, over the end of the first, so the parser has to
        // tolerate up to a tick of rounding.
        for (uint32_t b = 0; b < 8; ++b)
            Parse(landevice::StreamBlock(0, 1, tarq_test::BlockStamp100ns(b, 252, rate),
                                         std::vector<int16_t>(252, static_cast<int16_t>(b + 1))));
        const auto waves = Waves();
        ASSERT_EQ(waves.size(), 1u) << rate << " kHz";
        const int16_t* s = AsWave(waves[0]).Samples();
        for (uint32_t i = 0; i < 8 * 252; ++i)
            ASSERT_EQ(s[i], static_cast<int16_t>(i / 252 + 1)) << rate << " kHz, sample " << i;
    }
}

TEST_F(LanCardTest, StreamedChannelFillsRecordsFromConsecutiveBlocks)
{
    card.SetWaveLength(1000);
    CardChannelRecord& ch = card.ChannelRecords()[1];
    ch.IsStreaming = 1;
    ch.SampleFreq = 1000; // 1 MHz: 252 samples take 252 µs = 2520 counts of 100 ns
    const uint64_t t0 = 1000;
    for (int i = 0; i < 4; ++i)
        Parse(landevice::StreamBlock(0, 1, t0 + 2520 * uint64_t(i), Ramp(252, int16_t(1 + 252 * i))));
    auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u) << "pushed after the fourth block: 1008 samples came, 1000 kept";
    const WaveRecord& w = AsWave(waves[0]);
    EXPECT_EQ(w.channel, 2u);
    EXPECT_EQ(w.sampleCount, 1000u);
    EXPECT_EQ(w.timeNs, 100 * t0);
    EXPECT_EQ(w.Samples()[0], 1);
    EXPECT_EQ(w.Samples()[252], 253);
    EXPECT_EQ(w.Samples()[999], int16_t(1 + 999 % 1000));

    // A gap inside the record is zero-filled; a block past its end closes it and opens the
    // next record.
    const uint64_t t1 = 100000;
    // This block has to open a fresh record at t1. The eight samples left over from the fourth
    // block above must not have started one, or two waves would be popped below.
    Parse(landevice::StreamBlock(0, 1, t1, Ramp(252, 1)));
    Parse(landevice::StreamBlock(0, 1, t1 + 5000, Ramp(252, 1))); // 500 samples in
    Parse(landevice::StreamBlock(0, 1, t1 + 20000, Ramp(252, 7))); // 2000 samples in: next record
    waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const WaveRecord& gap = AsWave(waves[0]);
    EXPECT_EQ(gap.timeNs, 100 * t1);
    EXPECT_EQ(gap.Samples()[251], 252);
    EXPECT_EQ(gap.Samples()[252], 0);
    EXPECT_EQ(gap.Samples()[499], 0);
    EXPECT_EQ(gap.Samples()[500], 1);
    EXPECT_EQ(gap.Samples()[751], 252);
    EXPECT_EQ(gap.Samples()[752], 0);
    EXPECT_EQ(gap.Samples()[999], 0);
    // The block that closed it begins the next one.
    for (int i = 1; i < 4; ++i)
        Parse(landevice::StreamBlock(0, 1, t1 + 20000 + 2520 * uint64_t(i), Ramp(252, 1)));
    waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(AsWave(waves[0]).timeNs, 100 * (t1 + 20000));
    EXPECT_EQ(AsWave(waves[0]).Samples()[0], 7);
}

TEST_F(LanCardTest, AStreamedBlockMonthsAfterTheRecordClosesIt)
{
    card.SetWaveLength(1000);
    CardChannelRecord& ch = card.ChannelRecords()[1];
    ch.IsStreaming = 1;
    ch.SampleFreq = 2000;
    Parse(landevice::StreamBlock(0, 1, 1000, Ramp(252, 1)));
    // 2^47 counts of 100 ns (163 days) at 2 MHz: about 2.8e19 samples on.
    const uint64_t later = 1000 + (uint64_t{1} << 47);
    Parse(landevice::StreamBlock(0, 1, later, Ramp(252, 9)));
    auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(AsWave(waves[0]).timeNs, 100000u);
    EXPECT_EQ(AsWave(waves[0]).Samples()[251], 252);
    EXPECT_EQ(AsWave(waves[0]).Samples()[252], 0);
    EXPECT_EQ(AsWave(waves[0]).Samples()[999], 0);
    // The late block opened the next record.
    for (int i = 1; i < 4; ++i)
        Parse(landevice::StreamBlock(0, 1, later + 1260 * uint64_t(i), Ramp(252, 1)));
    waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(AsWave(waves[0]).timeNs, 100 * later);
    EXPECT_EQ(AsWave(waves[0]).Samples()[0], 9);
}

TEST_F(LanCardTest, WaveLengthsOutsideTheRecordAreRefused)
{
    card.SetWaveLength(300);
    // One value below and one above the accepted range of 1 to 131056. A refused length must leave
    // both the FIFO's item size and the channel's SampleLength at 300, since the two have to
    // agree.
    for (uint32_t n : {0u, 131057u}) {
        card.SetWaveLength(n);
        EXPECT_EQ(card.WaveFIFO.ItemSize(), WaveRecordSize(300)) << n;
        EXPECT_EQ(card.ChannelRecords()[0].SampleLength, 300u) << n;
    }
    card.SetWaveLength(131056);
    EXPECT_EQ(card.WaveFIFO.ItemSize(), WaveRecordSize(131056));

    // A channel length written past SetWaveLength does not match the FIFO's records: the
    // unit is dropped rather than stored cut short.
    card.SetWaveLength(300);
    card.ChannelRecords()[0].SampleLength = 600;
    Parse(landevice::WaveUnit(0, 0, 10, Ramp(600, 1)));
    EXPECT_TRUE(Waves().empty());
    card.ChannelRecords()[0].SampleLength = 300;
    Parse(landevice::WaveUnit(0, 0, 10, Ramp(300, 1)));
    EXPECT_EQ(Waves().size(), 1u);
}

} // namespace
