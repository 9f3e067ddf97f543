// The USB 2.0 card parser on hand-made streams: hit conversion, hit blocks, external
// parameters, triggered and streamed waveforms, packets carried across transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "support/BlockStamps.h"
#include "support/Unpacked.h"
#include "usbsim/Usb20Packets.h"

namespace {

using namespace usbsim::usb20;

// Seconds and milliseconds are zero, so the wall clock of a hit shows its offset directly: an
// arrival at 12.3456789 s gives second 12 and millisecond 345.
constexpr SYSTEMTIME kStart{2026, 12, 2, 1, 14, 10, 0, 0};

// Drives the parser without a device: tests build byte streams, feed them through Parse and empty
// the card's FIFOs with Hits and Waves. Card 3 has the global channel indexes 6 and 7, reported as
// channels 7 and 8.
class Usb20ParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive.SetStartTime(kStart);
        card = std::make_unique<CHardWare_USB16Bit>();
        card->Drive = &drive;
        card->CardNo = 3;
        // ParseData yields no hits from an idle card, so the state has to be set before a test
        // feeds bytes.
        card->CardState = CKEM_HardWare::kStateSampling;
    }

    // Hands the bytes over as the data thread does: through the receive buffer, in
    // transfers of at most the given size.
    void Parse(const std::vector<uint8_t>& bytes, size_t transfer = CHardWare_USB16Bit::kReceiveBytes)
    {
        // Each round overwrites the receive buffer from its start, so a packet cut by the end of a
        // transfer survives only if the parser has kept its blocks.
        for (size_t at = 0; at < bytes.size(); at += transfer) {
            const size_t n = std::min(transfer, bytes.size() - at);
            std::memcpy(card->ReceiveBuffer(), bytes.data() + at, n);
            card->ParseData(nullptr, static_cast<uint32_t>(n));
        }
    }

    // Empties the FIFO of one card position, so a second call returns just the hits that came in
    // between.
    std::vector<HitRecord> Hits(uint32_t fifo)
    {
        std::vector<HitRecord> out;
        HitRecord h;
        while (card->ParamFIFO[fifo].Pop(&h))
            out.push_back(h);
        return out;
    }

    // Records are kept as raw bytes because the samples follow the fixed part and their number
    // depends on SetWaveLength. The item size is asked for on every call, since a new length
    // changes it.
    std::vector<std::vector<uint8_t>> Waves()
    {
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> item(card->WaveFIFO.ItemSize());
        while (card->WaveFIFO.Pop(reinterpret_cast<WaveRecord*>(item.data())))
            out.push_back(item);
        return out;
    }

    // Views the bytes in place: the reference is good only while the item it came from lives.
    static const WaveRecord& Rec(const std::vector<uint8_t>& item)
    {
        return *reinterpret_cast<const WaveRecord*>(item.data());
    }

    // Times are in ticks of 100 ns: the peak lies 10 ticks (1 µs) and the end 1000 ticks (100 µs)
    // after the arrival.
    static HitPacket Hit(uint32_t channel, uint32_t cardNo, uint64_t arrival)
    {
        HitPacket h;
        h.channel = channel;
        h.cardNo = cardNo;
        h.arrival = arrival;
        h.amplitude = 1000;
        h.peak = arrival + 10;
        h.end = arrival + 1000;
        h.counts = 7;
        h.riseCounts = 2;
        h.sumAbs = 50000;
        h.sumSquares = 4000000000ull;
        return h;
    }

    // Neighbouring samples differ by one, so a lost, doubled or shifted sample shows up in a
    // comparison.
    static std::vector<int16_t> Ramp(size_t n, int16_t from)
    {
        std::vector<int16_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<int16_t>(from + static_cast<int16_t>(i));
        return v;
    }

    // Declared before the card, which holds a pointer to it, so that the card is destroyed first.
    CKEMDrive drive;
    std::unique_ptr<CHardWare_USB16Bit> card;
};

// Checks the conversion formulas on their own, without ParseData. With 34 dB of gain a peak of
// 1000 gives 20 log10(0.305) + 86, about 75.7 dB; a peak of zero gives 0 dB instead of the
// logarithm of zero.
TEST_F(Usb20ParserTest, HitConversionFollowsPreampGainAndDuration)
{
    struct Case {
        uint32_t incrementDb;
        uint16_t peak;
        uint64_t endTicks; // 0: none
        double amplitudeDb;
        double samples;    // duration in samples at 2000 kHz
        uint64_t durationNs;
    } cases[] = {
        {40, 32767, 1000, 20 * std::log10(32767 * 10.0 / 32768) + 80, 200, 100000},
        {34, 1000, 1000, 20 * std::log10(1000 * 10.0 / 32768) + 86, 200, 100000},
        {40, 0, 1000, 0.0, 200, 100000},
        // No end time: one hit definition time (300 µs) for duration and energy.
        {40, 500, 0, 20 * std::log10(500 * 10.0 / 32768) + 80, 600, 300000},
    };
    for (const Case& c : cases) {
        CardChannelRecord& rec = card->ChannelRecords()[1];
        rec.IncrementDB = c.incrementDb;
        rec.SampleFreq = 2000;
        // In microseconds; it stands in for the duration when the packet has no end time: 300 µs
        // are 600 samples at 2000 kHz.
        rec.ParamInterval = 300;
        HitPacket h = Hit(1, 3, 5000);
        h.amplitude = c.peak;
        h.end = c.endTicks == 0 ? 0 : h.arrival + c.endTicks;
        uint8_t packet[kPacket];
        PutHit(packet, h);
        // BuildHitFromPacket takes a global index in the first word, not the kind, card and
        // channel bits that ParseData is fed: 3 x 2 + 1 = 7, whose settings are in record 1.
        Put16(packet, 7); // global channel index 7: card position 1
        HitRecord out;
        ASSERT_EQ(card->BuildHitFromPacket(&out, packet), 1);
        EXPECT_EQ(out.channel, 8);
        EXPECT_NEAR(out.amplitudeDb, c.amplitudeDb, 1e-9) << c.incrementDb << " " << c.peak;
        EXPECT_EQ(out.endNs - out.arrivalNs, c.durationNs);
        EXPECT_EQ(HitDurationUs(out), c.durationNs / 1000);
        // With 200 samples the root of 4e9 / 200 is 4472 counts, and at 40 dB that is about 13.65
        // mV. Full scale is 32767 here but 32768 for the amplitude and the ASL; the tolerance is
        // tight enough to tell them apart.
        const double rms = std::sqrt(4e9 / c.samples) * 10 / std::pow(10.0, c.incrementDb / 20.0) / 32767 * 1000;
        EXPECT_NEAR(out.rmsMv, rms, 1e-9);
        EXPECT_NEAR(out.energy, rms * rms / 10000 * double(c.durationNs), 1e-6);
        // The mean of the absolute values, 50000 / 200 = 250 counts, goes through the same decibel
        // formula as the peak and gives about 57.7 dB at 40 dB of gain.
        EXPECT_NEAR(out.aslDb, 20 * std::log10(50000 / c.samples * 10 / 32768) + 120 - c.incrementDb, 1e-9);
    }
}

// 123456789 ticks are 12345678900 ns. The microsecond fields drop the fraction, and the rest below
// a millisecond is 678900 ns.
TEST_F(Usb20ParserTest, HitTimesAndWallClock)
{
    HitPacket h = Hit(0, 3, 123456789);
    std::vector<uint8_t> stream;
    AppendHitBlock(stream, &h, 1);
    Parse(stream);
    const std::vector<HitRecord> hits = Hits(0);
    ASSERT_EQ(hits.size(), 1u);
    const HitRecord& r = hits[0];
    EXPECT_EQ(r.channel, 7); // card 3, channel 0
    EXPECT_EQ(r.arrivalNs, 12345678900u);
    EXPECT_EQ(tarq_test::Unpacked(r.arrivalUs), 12345678u);
    EXPECT_EQ(r.arrivalUsLow, 12345678u);
    EXPECT_EQ(r.arrivalSubMsNs, 678900u);
    EXPECT_EQ(r.peakUs, r.arrivalUs + 1);
    EXPECT_EQ(r.endUs, r.arrivalUs + 100);
    EXPECT_EQ(r.counts, 7);
    EXPECT_EQ(r.riseCounts, 2);
    EXPECT_EQ(r.wallClock.wSecond, 12);
    EXPECT_EQ(r.wallClock.wMilliseconds, 345);
}

TEST_F(Usb20ParserTest, BuildHitRefusesWhatItCannotConvert)
{
    uint8_t packet[kPacket];
    PutHit(packet, Hit(0, 3, 100));
    HitRecord out;
    // Global indexes run from 0 to 127, so 128 is the first one refused and 127 the last one
    // taken.
    Put16(packet, 128);
    EXPECT_EQ(card->BuildHitFromPacket(&out, packet), 0);
    Put16(packet, 127);
    EXPECT_EQ(card->BuildHitFromPacket(&out, packet), 1);
    EXPECT_EQ(card->BuildHitFromPacket(nullptr, packet), 0);
    EXPECT_EQ(card->BuildHitFromPacket(&out, nullptr), 0);
    // Comes last, because no packet converts once the card has no drive.
    card->Drive = nullptr;
    EXPECT_EQ(card->BuildHitFromPacket(&out, packet), 0);
}

// Three hits remain of eight packets: arrivals 10 and 60 on channel 0 and 20 on channel 1. An
// ignored kind is passed over without ending its block, or the hit at 60 would be lost.
TEST_F(Usb20ParserTest, HitBlockEndsAtZeroTimeAndDropsIgnoredKindsAndHighChannels)
{
    HitPacket first[4] = {Hit(0, 3, 10), Hit(1, 3, 20), Hit(0, 3, 30), Hit(0, 3, 35)};
    first[2].arrival = 0; // ends the block: the fourth packet is not read
    std::vector<uint8_t> stream;
    AppendHitBlock(stream, first, 4);
    HitPacket second[4] = {Hit(0, 3, 40), Hit(1, 3, 50), Hit(0, 3, 60), Hit(0, 63, 70)};
    AppendHitBlock(stream, second, 4);
    Put16(stream.data() + kBlock, static_cast<uint16_t>((1u << 13) | (3u << 2)));                 // kind 001
    Put16(stream.data() + kBlock + kPacket, static_cast<uint16_t>((2u << 13) | (3u << 2) | 1u)); // kind 010
    // 63 x 2 + 2 = 128, one above the highest index.
    Put16(stream.data() + kBlock + 3 * kPacket, static_cast<uint16_t>((63u << 2) | 2u));          // index 128
    Parse(stream);
    EXPECT_EQ(Hits(0).size(), 2u);
    EXPECT_EQ(Hits(1).size(), 1u);
}

TEST_F(Usb20ParserTest, ExternalParametersBecomeRecordsAndFillLaterHits)
{
    // With both switches on, a hit carries the latest external values and takes its spectrum
    // figures from the tail of its packet.
    card->ExParam.ExParamEnable = 1;
    card->ExParam.Spectrum.FFTEnable = 1;
    std::vector<uint8_t> stream(kBlock, 0);
    // 2048 counts stand for 10, so this group reads 10, -10, 5 and 0.
    const int16_t group0[4] = {2048, -2048, 1024, 0};
    const int16_t group1[4] = {409, 7, 7, 7};
    PutExternal(stream.data(), 0, 500, group0);
    PutExternal(stream.data() + kPacket, 1, 600, group1);
    // Replaces the header PutExternal wrote, to give the packet channel bits of its own.
    Put16(stream.data() + kPacket, static_cast<uint16_t>((3u << 13) | (1u << 2) | 2u)); // group 1, channel bits 2
    PutExternal(stream.data() + 2 * kPacket, 3, 650, group1);                            // no such group
    // Last in the block on purpose: a hit takes the external values received before it.
    HitPacket h = Hit(1, 3, 700);
    h.tail[0] = 150;   // peak frequency
    h.tail[1] = 6400;  // centroid x 64
    h.tail[2] = 65535; // first partial power
    PutHit(stream.data() + 3 * kPacket, h);
    Parse(stream);

    // Group 1 with channel bits 2 is channel 7, FIFO 0; group 0 channel 1, FIFO 0 too.
    const std::vector<HitRecord> fifo0 = Hits(0);
    ASSERT_EQ(fifo0.size(), 2u);
    EXPECT_EQ(fifo0[0].channel, 1);
    EXPECT_EQ(fifo0[1].channel, 7);
    // An external record is a moment, not a burst: peak and end equal the arrival, and there is no
    // level.
    EXPECT_EQ(tarq_test::Unpacked(fifo0[1].endUs), tarq_test::Unpacked(fifo0[1].arrivalUs));
    EXPECT_EQ(tarq_test::Unpacked(fifo0[1].peakUs), tarq_test::Unpacked(fifo0[1].arrivalUs));
    EXPECT_EQ(fifo0[1].aslDb, 0.0);
    // Its inputs 1 to 4 hold group 0, 5 to 8 group 1.
    EXPECT_DOUBLE_EQ(fifo0[1].params[0], 10.0);
    EXPECT_DOUBLE_EQ(fifo0[1].params[1], -10.0);
    EXPECT_DOUBLE_EQ(fifo0[1].params[4], 409 * 10.0 / 2048);

    // The hit came in on another channel than the external packets, yet it holds both groups: the
    // values are kept for the card, not per channel. The centroid is 6400 / 64 = 100, and a full
    // word of partial power reads as 100.
    const std::vector<HitRecord> hits = Hits(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].channel, 8);
    EXPECT_DOUBLE_EQ(hits[0].params[0], 10.0);
    EXPECT_DOUBLE_EQ(hits[0].params[2], 5.0);
    EXPECT_DOUBLE_EQ(hits[0].params[4], 409 * 10.0 / 2048);
    EXPECT_DOUBLE_EQ(hits[0].params[hit_fft_slot::kPeakFrequencyBin], 150.0);
    EXPECT_DOUBLE_EQ(hits[0].params[hit_fft_slot::kCentroidBins], 100.0);
    EXPECT_NEAR(hits[0].params[hit_fft_slot::kPartialPowerFirst], 100.0, 1e-4);
}

TEST_F(Usb20ParserTest, TriggeredWaveformSplitAcrossTransfersIsPushedOnce)
{
    card->ChannelRecords()[1].SampleFreq = 5000;
    // The 86 blocks of the stream arrive as 60 and 26: the first transfer ends after 59 blocks of
    // the waveform, the second brings the other 20.
    card->SetWaveLength(20000); // 79 blocks: more than one transfer of 60
    const std::vector<int16_t> samples = Ramp(20000, -5000);
    std::vector<uint8_t> stream;
    HitPacket h = Hit(0, 3, 10);
    AppendHitBlock(stream, &h, 1);
    AppendTriggeredWave(stream, 3, 1, 777, samples.data(), 20000);
    // Has to be stepped over by its full five blocks, or the hit behind it would not be found.
    AppendFiveBlockPacket(stream, 800);
    AppendHitBlock(stream, &h, 1);
    Parse(stream);
    EXPECT_EQ(Hits(0).size(), 2u);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const WaveRecord& w = Rec(waves[0]);
    EXPECT_EQ(w.sync, kWaveSync);
    EXPECT_EQ(w.channel, 8u);
    EXPECT_EQ(w.sampleCount, 20000u);
    EXPECT_EQ(w.timeNs, 77700u);
    EXPECT_EQ(w.sampleRate, 5000u);
    EXPECT_EQ(w.recordKind, kWaveKindTriggered);
    EXPECT_EQ(w.dataFormat, 0);
    EXPECT_EQ(std::memcmp(w.Samples(), samples.data(), samples.size() * 2), 0);
    EXPECT_EQ(card->CarriedBlocks(), 0u);
}

// Channel bits 2 name no channel of a two-channel card. The packet is still passed over by its
// length, so the waveform behind it is found.
TEST_F(Usb20ParserTest, WaveformsOfChannelsTheCardLacksAreDropped)
{
    card->SetWaveLength(100);
    const std::vector<int16_t> samples = Ramp(100, 0);
    std::vector<uint8_t> stream;
    AppendTriggeredWave(stream, 3, 2, 10, samples.data(), 100);
    AppendTriggeredWave(stream, 3, 0, 20, samples.data(), 100);
    Parse(stream);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(Rec(waves[0]).channel, 7u);
}

// A block is placed in its record by its time stamp, not by its turn, which is how losses are
// noticed.
TEST_F(Usb20ParserTest, StreamedWaveformsAssembleFillGapsAndRollOver)
{
    CardChannelRecord& rec = card->ChannelRecords()[0];
    rec.IsStreaming = 1;
    rec.SampleFreq = 2000; // 240 samples = 120 µs = 1200 ticks
    card->SetWaveLength(1000);
    auto block = [](uint64_t index, int16_t from) {
        std::vector<uint8_t> out;
        const std::vector<int16_t> s = Ramp(kStream20Samples, from);
        AppendStream20Block(out, 3, 0, index * 1200, s.data());
        return out;
    };
    std::vector<uint8_t> stream;
    for (uint64_t k = 0; k < 5; ++k) {
        const auto b = block(k, static_cast<int16_t>(k * 240));
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Parse(stream);
    auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u); // after the fifth block: 1200 taken, 1000 kept
    const WaveRecord& w = Rec(waves[0]);
    EXPECT_EQ(w.sampleCount, 1000u);
    EXPECT_EQ(w.timeNs, 0u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(w.Samples()[i], i) << i;
    // The 200 samples beyond the record are discarded, so the next block begins a new record at
    // its own time.
    EXPECT_EQ(card->AssemblyPosition(0), 0u);

    // Block 1 of the next record is lost: its samples read as zero.
    stream.clear();
    // Blocks 5, 7, 8 and 9 cover samples 0 to 239 and 480 to 1199, which completes the 1000.
    for (uint64_t k : {5, 7, 8, 9}) {
        const auto b = block(k, 1);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Parse(stream);
    waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const WaveRecord& gap = Rec(waves[0]);
    EXPECT_EQ(gap.timeNs, 5 * 120000u);
    EXPECT_EQ(gap.Samples()[239], 240);
    EXPECT_EQ(gap.Samples()[240], 0);
    EXPECT_EQ(gap.Samples()[479], 0);
    EXPECT_EQ(gap.Samples()[480], 1);

    // A gap past the record's end closes it with zeros and starts a new one.
    stream.clear();
    // Block 20 lies 2400 samples after block 10, outside the record of 1000. It becomes the start
    // of the next one, which then stands at 240.
    for (uint64_t k : {10, 20}) {
        const auto b = block(k, 1);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Parse(stream);
    waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(Rec(waves[0]).timeNs, 10 * 120000u);
    EXPECT_EQ(Rec(waves[0]).Samples()[240], 0);
    EXPECT_EQ(Rec(waves[0]).Samples()[999], 0);
    EXPECT_EQ(card->AssemblyPosition(0), 240u);
}

// Above 10,000 kHz a sample period is shorter than a stamp tick: blocks that follow each
// other, stamped to the tick below, still fill the record without a gap.
TEST_F(Usb20ParserTest, StreamedBlocksStampedToTheTickFollowOnAtEveryRate)
{
    for (uint32_t rate : tarq_test::kRatesAboveTheTick) {
        card->ChannelRecords()[0].IsStreaming = 1;
        card->ChannelRecords()[0].SampleFreq = rate;
        // Exactly eight blocks long: a gap wrongly seen between two of them would leave zeros or
        // push samples out of the record.
        card->SetWaveLength(8 * kStream20Samples);
        std::vector<uint8_t> stream;
        for (uint32_t b = 0; b < 8; ++b) {
            // Every sample holds its block number plus one, so zero can only be filling.
            std::vector<int16_t> samples(kStream20Samples, static_cast<int16_t>(b + 1));
            AppendStream20Block(stream, 3, 0, tarq_test::BlockStamp100ns(b, kStream20Samples, rate), samples.data());
        }
        Parse(stream);
        const auto waves = Waves();
        ASSERT_EQ(waves.size(), 1u) << rate << " kHz";
        const int16_t* s = Rec(waves[0]).Samples();
        for (uint32_t i = 0; i < 8 * kStream20Samples; ++i)
            ASSERT_EQ(s[i], static_cast<int16_t>(i / kStream20Samples + 1)) << rate << " kHz, sample " << i;
    }
}

// The requested 500000 samples are cut to the slot size, and the channel records and the FIFO item
// size follow the cut value.
TEST_F(Usb20ParserTest, WaveLengthIsBoundedByTheAssemblySlotAndResetsTheParseState)
{
    card->SetWaveLength(500000);
    EXPECT_EQ(card->WaveLength(), CHardWare_USB16Bit::kSlotSamples);
    EXPECT_EQ(card->ChannelRecords()[1].SampleLength, CHardWare_USB16Bit::kSlotSamples);
    EXPECT_EQ(card->WaveFIFO.ItemSize(), WaveRecordSize(CHardWare_USB16Bit::kSlotSamples));

    // A longest streamed record fills its slot exactly and no further.
    card->ChannelRecords()[0].IsStreaming = 1;
    card->ChannelRecords()[0].SampleFreq = 2000;
    std::vector<uint8_t> stream;
    const std::vector<int16_t> s = Ramp(kStream20Samples, 9);
    // Rounded up, so the last block may reach past the slot; the surplus must not be stored.
    const uint32_t blocks = (CHardWare_USB16Bit::kSlotSamples + kStream20Samples - 1) / kStream20Samples;
    for (uint64_t k = 0; k < blocks; ++k)
        AppendStream20Block(stream, 3, 0, k * 1200, s.data());
    Parse(stream);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    // Each block repeats the values 9 to 248, so sample i reads 9 + i % 240.
    EXPECT_EQ(Rec(waves[0]).Samples()[CHardWare_USB16Bit::kSlotSamples - 1], 9 + (CHardWare_USB16Bit::kSlotSamples - 1) % 240);

    // A half-carried waveform is forgotten by a new length.
    card->ChannelRecords()[0].IsStreaming = 0;
    card->SetWaveLength(20000);
    std::vector<uint8_t> partial;
    const std::vector<int16_t> samples = Ramp(20000, 0);
    AppendTriggeredWave(partial, 3, 0, 5, samples.data(), 20000);
    // Leaves 10 of the waveform's 79 blocks, which the parser must hold until the rest comes.
    partial.resize(10 * kBlock);
    Parse(partial);
    EXPECT_EQ(card->CarriedBlocks(), 10u);
    // The length is the same as before, so it is the call itself that clears the carried blocks,
    // not a change of value.
    card->SetWaveLength(20000);
    EXPECT_EQ(card->CarriedBlocks(), 0u);
}

// Uses the kind of block that gives a hit while sampling, so the idle state alone accounts for the
// empty FIFO.
TEST_F(Usb20ParserTest, NothingIsParsedWhenTheCardIsNotSampling)
{
    HitPacket h = Hit(0, 3, 10);
    std::vector<uint8_t> stream;
    AppendHitBlock(stream, &h, 1);
    card->CardState = CKEM_HardWare::kStateIdle;
    Parse(stream);
    EXPECT_TRUE(Hits(0).empty());
}

} // namespace
