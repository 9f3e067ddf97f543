// The card parser on hand-made streams: hits, external parameters, triggered and
// streaming waveforms, packets split across transfers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "support/BlockStamps.h"
#include "support/Unpacked.h"
#include "usbsim/Usb30Packets.h"

namespace {

using namespace usbsim::usb30;

// SYSTEMTIME puts the day of the week third and the day fourth, so the time of day is
// 14:10:00.000. Wall clock checks count from it.
constexpr SYSTEMTIME kStart{2026, 12, 2, 1, 14, 10, 0, 0};

// Each test builds a byte stream with the packet helpers, passes it to the parser as one or more
// transfers, then drains the card's FIFOs and checks the records. Stamps in packets count 100 ns
// ticks, while records hold nanoseconds. Channels in records are numbered from 1 across cards:
// card x 4 + channel + 1, so channel 0 of card 5 is 21.
class CardParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive.SetStartTime(kStart);
        card = MakeCard(5);
    }

    // Sets the two things ParseData needs before it reads anything, a driver and the sampling
    // state. The card borrows the fixture's driver through a raw pointer, so it must not outlive
    // the fixture.
    std::unique_ptr<CHardWare_USB30_16Bit> MakeCard(int cardNo)
    {
        auto c = std::make_unique<CHardWare_USB30_16Bit>();
        c->Drive = &drive;
        c->CardNo = cardNo;
        c->CardState = CKEM_HardWare::kStateSampling;
        return c;
    }

    void Parse(const std::vector<uint8_t>& bytes) { card->ParseData(bytes.data(), static_cast<uint32_t>(bytes.size())); }

    // Empties the FIFO, so a second call returns only hits parsed since the first. Tests that
    // check for "nothing new" rely on this.
    std::vector<HitRecord> Hits(uint32_t fifo)
    {
        std::vector<HitRecord> out;
        HitRecord h;
        while (card->ParamFIFO[fifo].Pop(&h))
            out.push_back(h);
        return out;
    }

    // The samples follow the record header, so an item's size depends on the wave length and each
    // item is popped into a raw byte buffer. Set the wave length before parsing and leave it alone
    // until the waves are read.
    std::vector<std::vector<uint8_t>> Waves()
    {
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> item(card->WaveFIFO.ItemSize());
        while (card->WaveFIFO.Pop(reinterpret_cast<WaveRecord*>(item.data())))
            out.push_back(item);
        return out;
    }

    // The reference points into the item's bytes and is valid only while that vector lives.
    static const WaveRecord& Rec(const std::vector<uint8_t>& item) { return *reinterpret_cast<const WaveRecord*>(item.data()); }

    // Times are in 100 ns ticks: the peak comes 1 µs after the arrival and the end 100 µs after
    // it. At 10,000 kHz that is 1000 samples, which makes the sums easy to check by hand: mean
    // square 4,000,000 and mean absolute value 50.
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

    // Declared before the card because members are destroyed in reverse order: the card holds a
    // pointer to the driver and has to go first.
    CKEMDrive drive;
    std::unique_ptr<CHardWare_USB30_16Bit> card;
};

// The offset added to the logarithm is 120 minus the preamplifier gain in dB. For the third case,
// 1000 counts on a 1 V range with 20 dB give 20 log10(1000 / 32768) + 100 = 69.69. A zero peak
// must give 0 dB, not the logarithm of zero.
TEST_F(CardParserTest, AmplitudeFollowsRangeAndPreampGain)
{
    struct Case {
        uint32_t gain;
        uint32_t preampDb;
        uint16_t peak;
        double db;
    } cases[] = {
        {0, 40, 32767, 99.9997}, // 20 log10(32767 x 10 / 32768) + 80
        {1, 40, 32767, 93.9791},
        {3, 20, 1000, 69.6902},
        {4, 40, 32767, 59.9997},
        {9, 40, 32767, 99.9997}, // unknown range index: 10 V
        {0, 40, 0, 0.0},
    };
    for (const Case& c : cases) {
        card->ChannelRecords()[1].Gain = c.gain;
        card->ChannelRecords()[1].IncrementDB = c.preampDb;
        HitPacket h = Hit(1, 5, 100);
        h.amplitude = c.peak;
        uint8_t packet[kPacket];
        PutHit(packet, h);
        // Rewrites the header word: the low two bits are the channel, the card number sits above
        // them and the kind bits stay 0. Card 5, channel 1 is 21 here and channel 22 in the
        // record.
        Put16(packet, 5 * 4 + 1);
        HitRecord out;
        ASSERT_EQ(card->BuildHitFromPacket(&out, packet), 1);
        EXPECT_NEAR(out.amplitudeDb, c.db, 1e-3) << "gain " << c.gain << " peak " << c.peak;
        EXPECT_EQ(out.channel, 22);
    }
}

TEST_F(CardParserTest, HitFieldsAndTimes)
{
    card->ChannelRecords()[0].SampleFreq = 10000; // kHz
    HitPacket h = Hit(0, 5, 123456789);
    std::vector<uint8_t> stream;
    AppendHitBlock(stream, &h, 1);
    Parse(stream);
    const std::vector<HitRecord> hits = Hits(0);
    ASSERT_EQ(hits.size(), 1u);
    const HitRecord& r = hits[0];
    EXPECT_EQ(r.channel, 21);
    EXPECT_EQ(r.arrivalNs, 12345678900u);
    EXPECT_EQ(tarq_test::Unpacked(r.arrivalUs), 12345678u);
    // Whole seconds are multiples of a millisecond, so dropping the leading 12 s leaves the
    // remainder unchanged: 678,900 ns.
    EXPECT_EQ(r.arrivalSubMsNs, 345678900u % 1000000u);
    EXPECT_EQ(r.peakNs, r.arrivalNs + 1000);
    EXPECT_EQ(r.endNs, r.arrivalNs + 100000);
    EXPECT_EQ(r.counts, 7);
    EXPECT_EQ(r.riseCounts, 2);
    // 12.345678900 s after 14:10:00.000
    EXPECT_EQ(r.wallClock.wMinute, 10);
    EXPECT_EQ(r.wallClock.wSecond, 12);
    EXPECT_EQ(r.wallClock.wMilliseconds, 345);
    // N = 10000 kHz x 100 µs = 1000 samples; 5 V range, 40 dB.
    const double g = 100.0;
    // The root mean square is 2000 counts, or about 3.05 mV at the preamplifier input. This
    // formula divides by 32767 while the energy and ASL divide by 32768; the tolerance is tight
    // enough to tell them apart.
    EXPECT_NEAR(r.rmsMv, std::sqrt(4e9 / 1000) * 5 / g / 32767 * 1000, 1e-9);
    EXPECT_NEAR(r.energy, 4e9 / 32768.0 / 32768.0 * 25 / g / g / 10 / 1000 * 100000, 1e-9);
    // The mean absolute value is 50000 / 1000 = 50 counts, which gives about 37.65 dB.
    EXPECT_NEAR(r.aslDb, 20 * std::log10(5 * 50.0 / 32768) + 80, 1e-9);
}

// An end of 0 means the packet carries no end time. Taken literally it would lie before the
// arrival and spoil the duration that the energy and averages are computed from, so the channel's
// ParamInterval stands in: 300 µs, or 300,000 ns.
TEST_F(CardParserTest, HitWithoutEndTimeLastsOneHitDefinitionTime)
{
    card->ChannelRecords()[2].ParamInterval = 300; // µs
    HitPacket h = Hit(2, 5, 1000);
    h.end = 0;
    std::vector<uint8_t> stream;
    AppendHitBlock(stream, &h, 1);
    Parse(stream);
    const std::vector<HitRecord> hits = Hits(2);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].endNs, hits[0].arrivalNs + 300000);
    EXPECT_EQ(HitDurationUs(hits[0]), 300u);
    EXPECT_TRUE(std::isfinite(hits[0].energy));
    EXPECT_LT(hits[0].energy, 1e6);
}

// Channel 0 keeps the hits at 10 and 30, channel 1 the one at 20. A zero time ends only its own
// block: the parser still goes on to the second block, where each packet is dropped for a
// different reason.
TEST_F(CardParserTest, HitBlockEndsAtZeroTimeAndSkipsForeignAndIgnoredPackets)
{
    HitPacket three[3] = {Hit(0, 5, 10), Hit(1, 5, 20), Hit(0, 5, 30)};
    std::vector<uint8_t> stream;
    AppendHitBlock(stream, three, 3);
    // A packet after the zero time is not read.
    PutHit(stream.data() + 4 * kPacket, Hit(0, 5, 40));
    HitPacket other[3] = {Hit(0, 6, 50), Hit(0, 5, 60), Hit(0, 5, 70)};
    AppendHitBlock(stream, other, 3);
    // Only the header word is replaced, so the packet keeps its nonzero time and is rejected for
    // its kind, not taken as the end of the block.
    Put16(stream.data() + kBlock + kPacket, static_cast<uint16_t>((1u << 13) | (5u << 2))); // kind 001
    Put16(stream.data() + kBlock + 2 * kPacket, static_cast<uint16_t>((2u << 13) | (5u << 2))); // kind 010
    Parse(stream);
    EXPECT_EQ(Hits(0).size(), 2u);
    EXPECT_EQ(Hits(1).size(), 1u);
}

// Both cards are given the same table. The first card's external packet fills it, and hits built
// later by either card copy the values from it.
TEST_F(CardParserTest, ExternalParametersReachLaterHitsOfEveryCardOfTheDriver)
{
    int16_t table[CHardWare_USB30_16Bit::kExternalInputs] = {};
    auto second = MakeCard(6);
    card->SetExternalInputTable(table);
    second->SetExternalInputTable(table);

    std::vector<uint8_t> stream(kBlock, 0);
    // Full scale is 10 V over 32768 counts: 16384 gives 5 V, and 3277 gives 1.00009 V, hence the
    // looser tolerance. Group 1 fills inputs 4 to 7.
    const int16_t values[4] = {16384, -16384, 3277, 0};
    PutExternal(stream.data(), 1, 500, values);
    // The hit follows the external packet in the same block, so it must already carry the new
    // values.
    PutHit(stream.data() + kPacket, Hit(0, 5, 600));
    Parse(stream);

    // The parameter record goes to the FIFO of its channel: group 1 + channel bits 0.
    const std::vector<HitRecord> parameters = Hits(1);
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].channel, 2);
    EXPECT_EQ(parameters[0].aslDb, 0.0);
    EXPECT_EQ(tarq_test::Unpacked(parameters[0].endUs), tarq_test::Unpacked(parameters[0].arrivalUs));
    EXPECT_DOUBLE_EQ(parameters[0].params[4], 5.0);
    const std::vector<HitRecord> hits = Hits(0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_DOUBLE_EQ(hits[0].params[4], 5.0);
    EXPECT_DOUBLE_EQ(hits[0].params[5], -5.0);
    EXPECT_NEAR(hits[0].params[6], 1.0, 1e-3);

    std::vector<uint8_t> later;
    HitPacket h = Hit(3, 6, 700);
    AppendHitBlock(later, &h, 1);
    // The second card has parsed no external packet itself; its 5 V can only come from the shared
    // table.
    second->ParseData(later.data(), static_cast<uint32_t>(later.size()));
    HitRecord r;
    ASSERT_EQ(second->ParamFIFO[3].Pop(&r), 1);
    EXPECT_DOUBLE_EQ(r.params[4], 5.0);
    EXPECT_EQ(r.channel, 6 * 4 + 3 + 1);

    // A group above 2 changes nothing.
    std::vector<uint8_t> ignored(kBlock, 0);
    PutExternal(ignored.data(), 3, 800, values);
    Parse(ignored);
    EXPECT_TRUE(Hits(1).empty());
    EXPECT_TRUE(Hits(3).empty());
}

// The stream is one hit block, four waveform blocks, a five-block packet and one more hit block.
// The last hit is found only if the parser carries incomplete packets from one transfer to the
// next and steps over the five-block packet by its full size.
TEST_F(CardParserTest, TriggeredWaveSplitAcrossTransfersIsPushedOnceWhenComplete)
{
    card->SetWaveLength(1000); // 4 blocks per packet
    std::vector<int16_t> samples(1000);
    // A ramp from -3000 to 3993 with no repeated value, so a lost, repeated or swapped block shows
    // up in the comparison.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 7 - 3000);
    std::vector<uint8_t> stream;
    HitPacket h = Hit(0, 5, 5);
    AppendHitBlock(stream, &h, 1);
    AppendTriggeredWave(stream, 5, 2, 250000, samples.data(), 1000);
    AppendFiveBlockPacket(stream, 260000);
    HitPacket after = Hit(1, 5, 270000);
    AppendHitBlock(stream, &after, 1);
    ASSERT_EQ(stream.size(), 11u * kBlock);

    // Transfers of 3, 1, 1, 2 and 4 blocks: the waveform and the five-block packet span them.
    const uint32_t splits[] = {3, 1, 1, 2, 4};
    size_t at = 0;
    for (uint32_t blocks : splits) {
        std::vector<uint8_t> part(stream.begin() + at, stream.begin() + at + blocks * kBlock);
        Parse(part);
        at += blocks * kBlock;
        // The waveform ends with the fifth block of the stream. Until then no partial record may
        // reach the FIFO.
        if (at < 5 * kBlock) {
            EXPECT_EQ(card->WaveFIFO.Count(), 0u) << "after " << at / kBlock << " blocks";
        }
    }
    EXPECT_EQ(card->CarriedBlocks(), 0u);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const WaveRecord& w = Rec(waves[0]);
    EXPECT_EQ(w.sync, kWaveSync);
    EXPECT_EQ(w.channel, 5u * 4 + 2 + 1);
    EXPECT_EQ(w.sampleCount, 1000u);
    EXPECT_EQ(w.timeNs, 25000000u);
    EXPECT_EQ(w.dataFormat, card->ChannelRecords()[2].Gain + 2);
    EXPECT_EQ(w.recordKind, kWaveKindTriggered);
    EXPECT_EQ(std::vector<int16_t>(w.Samples(), w.Samples() + 1000), samples);
    EXPECT_EQ(Hits(0).size(), 1u);
    EXPECT_EQ(Hits(1).size(), 1u);
}

// A block's place in the record comes from its time stamp, not from its order of arrival. The
// position is the number of samples filled in the open record, and returns to 0 when a record is
// completed exactly or with a surplus.
TEST_F(CardParserTest, StreamingRecordsFillFromBlocksAndZeroGaps)
{
    struct Case {
        uint32_t length;
        std::vector<uint32_t> sampleOffsets; // of each block from the record start
        size_t records;
        uint32_t position;
    } cases[] = {
        // 4 blocks of 252 samples: 1008 copied, 1000 kept.
        {1000, {0, 252, 504, 756}, 1, 0},
        // A block 600 samples in while 252 are filled: zeros up to the end, samples at 600.
        {2000, {0, 600}, 0, 852},
        // A block beyond the record closes it and opens the next.
        {1000, {0, 1500}, 1, 252},
    };
    for (const Case& c : cases) {
        // A fresh card for each case, so that a half-filled record from the case before cannot
        // leak in.
        card = MakeCard(5);
        card->ChannelRecords()[1].IsStreaming = 1;
        card->ChannelRecords()[1].SampleFreq = 1000; // kHz: one sample per µs
        card->SetWaveLength(c.length);
        std::vector<uint8_t> stream;
        for (size_t b = 0; b < c.sampleOffsets.size(); ++b) {
            // Each block is filled with its own number from 1, so zeros can only come from gaps.
            // At one sample per µs a sample offset is 10 ticks.
            std::vector<int16_t> samples(kStreamSamples, static_cast<int16_t>(b + 1));
            AppendStreamBlock(stream, 5, 1, 10000 + c.sampleOffsets[b] * 10ull, samples.data());
        }
        Parse(stream);
        const auto waves = Waves();
        ASSERT_EQ(waves.size(), c.records) << "length " << c.length;
        EXPECT_EQ(card->AssemblyPosition(1), c.position) << "length " << c.length;
        // Picks out the first case alone; the third also has length 1000 and one record but ends
        // at position 252.
        if (c.length == 1000 && c.records == 1 && c.position == 0) {
            const WaveRecord& w = Rec(waves[0]);
            EXPECT_EQ(w.sampleCount, 1000u);
            EXPECT_EQ(w.Samples()[0], 1);
            EXPECT_EQ(w.Samples()[999], 4);
            EXPECT_EQ(w.channel, 5u * 4 + 1 + 1);
        }
    }
}

// Above 10,000 kHz a sample period is shorter than a stamp tick: blocks that follow each
// other, stamped to the tick below, still fill the record without a gap.
TEST_F(CardParserTest, StreamingBlocksStampedToTheTickFollowOnAtEveryRate)
{
    for (uint32_t rate : tarq_test::kRatesAboveTheTick) {
        card = MakeCard(5);
        card->ChannelRecords()[0].IsStreaming = 1;
        card->ChannelRecords()[0].SampleFreq = rate;
        // Eight blocks fill the record exactly. At 16,000 kHz, for example, a block lasts 157.5
        // ticks; a stamp of 157 works out to sample 251.2 instead of 252, which must not shift the
        // block or open a gap.
        card->SetWaveLength(8 * kStreamSamples);
        std::vector<uint8_t> stream;
        for (uint32_t b = 0; b < 8; ++b) {
            std::vector<int16_t> samples(kStreamSamples, static_cast<int16_t>(b + 1));
            AppendStreamBlock(stream, 5, 0, tarq_test::BlockStamp100ns(b, kStreamSamples, rate), samples.data());
        }
        Parse(stream);
        const auto waves = Waves();
        ASSERT_EQ(waves.size(), 1u) << rate << " kHz";
        const int16_t* s = Rec(waves[0]).Samples();
        for (uint32_t i = 0; i < 8 * kStreamSamples; ++i)
            ASSERT_EQ(s[i], static_cast<int16_t>(i / kStreamSamples + 1)) << rate << " kHz, sample " << i;
    }
}

// Unlike a hit packet, a streaming block stamped 0 is valid data: the first block here starts the
// record.
TEST_F(CardParserTest, StreamingGapLeavesZerosBeforeTheLateBlock)
{
    card->ChannelRecords()[0].IsStreaming = 1;
    card->ChannelRecords()[0].SampleFreq = 1000;
    card->SetWaveLength(2000);
    std::vector<uint8_t> stream;
    std::vector<int16_t> ones(kStreamSamples, 1), twos(kStreamSamples, 2), threes(kStreamSamples, 3);
    AppendStreamBlock(stream, 5, 0, 0, ones.data());
    AppendStreamBlock(stream, 5, 0, 6000, twos.data()); // sample 600
    // Five blocks from sample 852; the last starts at 1860 and would run to 2111, so its surplus
    // is cut at 2000 and the record closes.
    for (uint32_t at = 852; at < 2000; at += kStreamSamples)
        AppendStreamBlock(stream, 5, 0, at * 10ull, threes.data());
    Parse(stream);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const int16_t* s = Rec(waves[0]).Samples();
    EXPECT_EQ(s[251], 1);
    EXPECT_EQ(s[252], 0);
    EXPECT_EQ(s[599], 0);
    EXPECT_EQ(s[600], 2);
    EXPECT_EQ(s[851], 2);
    EXPECT_EQ(s[852], 3);
    EXPECT_EQ(s[1999], 3);
}

TEST_F(CardParserTest, WaveLengthIsClampedToTheAssemblySlots)
{
    card->SetWaveLength(500000);
    EXPECT_EQ(card->WaveLength(), CHardWare_USB30_16Bit::kSlotSamples);
    EXPECT_EQ(card->ChannelRecords()[3].SampleLength, CHardWare_USB30_16Bit::kSlotSamples);
    EXPECT_EQ(card->WaveFIFO.ItemSize(), WaveRecordSize(CHardWare_USB30_16Bit::kSlotSamples));
    // The streaming flag has to be set before SetWaveLength, because the limit depends on it.
    // Streaming keeps one block of the slot free, since the last block of a record may run past
    // its end.
    card->ChannelRecords()[0].IsStreaming = 1;
    card->SetWaveLength(131056);
    EXPECT_EQ(card->WaveLength(), CHardWare_USB30_16Bit::kSlotSamples - kStreamSamples);

    // A full-length streaming record is assembled without writing past its slot.
    card->ChannelRecords()[0].SampleFreq = 1000;
    std::vector<uint8_t> stream;
    std::vector<int16_t> samples(kStreamSamples, 9);
    for (uint32_t at = 0; at < card->WaveLength(); at += kStreamSamples)
        AppendStreamBlock(stream, 5, 0, at * 10ull, samples.data());
    Parse(stream);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(Rec(waves[0]).Samples()[card->WaveLength() - 1], 9);
}

// With two channels, a waveform for channel 3 makes the parser give up the rest of the transfer,
// so the valid hit behind it is lost too. Nothing of it is carried over to the next transfer.
TEST_F(CardParserTest, WaveOfAChannelOutsideTheCardEndsTheTransfer)
{
    card->SetChannelCount(2);
    card->SetWaveLength(100);
    std::vector<uint8_t> stream;
    std::vector<int16_t> samples(100, 1);
    AppendTriggeredWave(stream, 5, 3, 10, samples.data(), 100);
    HitPacket h = Hit(0, 5, 20);
    AppendHitBlock(stream, &h, 1);
    Parse(stream);
    EXPECT_EQ(card->WaveFIFO.Count(), 0u);
    EXPECT_TRUE(Hits(0).empty());
    // The next transfer is parsed normally.
    std::vector<uint8_t> next;
    AppendHitBlock(next, &h, 1);
    Parse(next);
    EXPECT_EQ(Hits(0).size(), 1u);
}

// Hits are filtered by card number but waveforms are not: they keep the number in their own
// packet. The waveform of card 63 is dropped without ending the transfer, so the packets after it
// still arrive, in stream order.
TEST_F(CardParserTest, WavesOfAnotherCardNumberAreKeptUnderItsChannel)
{
    card->ChannelRecords()[1].IsStreaming = 1;
    card->ChannelRecords()[1].SampleFreq = 1000;
    card->SetWaveLength(100); // one block per triggered waveform
    std::vector<int16_t> samples(kStreamSamples, 4);
    std::vector<uint8_t> stream;
    // Card 63 would make channel 63 x 4 + 3 = 255; cards 6 and 0 are others of the chassis.
    AppendTriggeredWave(stream, 63, 2, 10, samples.data(), 100);
    // One block holds 252 samples, more than the record length of 100, so it completes exactly one
    // record.
    AppendStreamBlock(stream, 6, 1, 20, samples.data());
    HitPacket hits[2] = {Hit(0, 5, 30), Hit(0, 6, 31)};
    AppendHitBlock(stream, hits, 2);
    AppendTriggeredWave(stream, 5, 2, 40, samples.data(), 100);
    AppendTriggeredWave(stream, 0, 3, 50, samples.data(), 100);
    Parse(stream);
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 3u);
    EXPECT_EQ(Rec(waves[0]).channel, 6u * 4 + 1 + 1);
    EXPECT_EQ(Rec(waves[0]).timeNs, 2000u);
    EXPECT_EQ(Rec(waves[1]).channel, 5u * 4 + 2 + 1);
    EXPECT_EQ(Rec(waves[1]).timeNs, 4000u);
    EXPECT_EQ(Rec(waves[2]).channel, 0u * 4 + 3 + 1);
    EXPECT_EQ(Rec(waves[2]).timeNs, 5000u);
    EXPECT_EQ(Hits(0).size(), 1u) << "another card's hit is still dropped";

    // A card numbered beyond channel 128 keeps none of its waveforms, as none of its hits.
    card = MakeCard(40);
    card->SetWaveLength(100);
    std::vector<uint8_t> high;
    // Card 40, channel 0 would be channel 161.
    AppendTriggeredWave(high, 40, 0, 10, samples.data(), 100);
    Parse(high);
    EXPECT_EQ(card->WaveFIFO.Count(), 0u);
}

// The idle state and the missing driver are tried one at a time. The single check at the end
// covers both, as a hit let through by either would still be in the FIFO.
TEST_F(CardParserTest, NothingIsParsedUnlessSamplingWithADriver)
{
    std::vector<uint8_t> stream;
    HitPacket h = Hit(0, 5, 20);
    AppendHitBlock(stream, &h, 1);
    card->CardState = CKEM_HardWare::kStateIdle;
    Parse(stream);
    card->CardState = CKEM_HardWare::kStateSampling;
    card->Drive = nullptr;
    Parse(stream);
    EXPECT_TRUE(Hits(0).empty());
}

// BuildHit and BuildHitFromPacket read the same packet but scale it differently: the replay path
// lifts a negative ASL to 0 and takes partial powers as parts of 32768, the live path keeps the
// ASL and divides by 65535.
TEST_F(CardParserTest, ReplayHitsClampAslAndScalePartialPowersTo32768)
{
    card->ExParam.Spectrum.FFTEnable = 1;
    HitPacket h = Hit(1, 0, 100);
    h.sumAbs = 1; // an ASL far below 0 dB
    h.tail[0] = 120;        // peak frequency
    h.tail[1] = 64 * 150;   // centroid x 64
    h.tail[2] = 16384;      // partial power 1
    uint8_t packet[kPacket];
    PutHit(packet, h);
    HitRecord replay, live;
    ASSERT_EQ(card->BuildHit(&replay, packet), 1);
    // The packet names card 0 while the card is number 5, and a record is still built: foreign
    // hits are dropped in ParseData, not here.
    ASSERT_EQ(card->BuildHitFromPacket(&live, packet), 1);
    EXPECT_EQ(replay.aslDb, 0.0);
    EXPECT_LT(live.aslDb, 0.0);
    EXPECT_DOUBLE_EQ(replay.params[hit_fft_slot::kPeakFrequencyBin], 120.0);
    EXPECT_DOUBLE_EQ(replay.params[hit_fft_slot::kCentroidBins], 150.0);
    // 16384 / 32768 is 50 %, while the live path makes about 25 % of the same word.
    EXPECT_DOUBLE_EQ(replay.params[hit_fft_slot::kPartialPowerFirst], 50.0);
    EXPECT_NEAR(live.params[hit_fft_slot::kPartialPowerFirst], 16384 * 100.0 / 65535, 1e-12);

    // The replay path reads the header word as a channel number from 0, so 127 is the last one
    // accepted.
    Put16(packet, 128); // channel 129
    EXPECT_EQ(card->BuildHit(&replay, packet), 0);
}

} // namespace
