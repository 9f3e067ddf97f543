// The unit's card without a device: register words, hit packets, waveform segments and
// the routing of records between the cards of one read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HardDrive/USB30Unit/HardWare_USB30.h"
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "support/BlockStamps.h"
#include "support/Unpacked.h"
#include "usbsim/SimUsb30Unit.h"

namespace {

using usbsim::Usb30UnitHitPacket;
using usbsim::Usb30UnitSegment;

// SYSTEMTIME orders its fields year, month, day of week, day, hour, minute, second, millisecond,
// so the 15 is the seconds. A hit 5 ms into the run must therefore carry wSecond 15 and
// wMilliseconds 5.
constexpr SYSTEMTIME kStart{2026, 12, 1, 14, 9, 30, 15, 0};

TEST(Usb30UnitWords, ThresholdWordIsNeverBelowTheRequestedLevel)
{
    // The expected words follow volts = 10^((threshold + gain - 120) / 20) and counts = volts / 10
    // * 131071, rounded down, plus one. For 40 over 40 that is 0.01 V, 131.07 counts, word 132.
    // The 100 over 40 case lands on 131071 counts and still expects 131072, so plain rounding up
    // is not the rule. 0 over 0 gives 0.013 counts and word 1.
    struct Case {
        double threshold, gain;
        uint32_t word;
    };
    for (const Case& c : {Case{40, 40, 132}, Case{60, 60, 13108}, Case{100, 40, 131072}, Case{20, 40, 14},
                          Case{0, 0, 1}})
        EXPECT_EQ(Usb30UnitThresholdWord(c.threshold, c.gain), c.word) << c.threshold << " dB over " << c.gain;
}

TEST(Usb30UnitWords, DecimationAndChannelControl)
{
    // The divider is 40000 over the rate in kHz: 10000 gives 4 and 2000 gives 20. The full rate is
    // the exception, with 0 instead of 1.
    EXPECT_EQ(Usb30UnitDecimation(10000), 4u);
    EXPECT_EQ(Usb30UnitDecimation(40000), 0u);
    EXPECT_EQ(Usb30UnitDecimation(2000), 20u);

    // In these cases 0x80 follows WaveEnable and 0x40 a nonzero filter type. Bits 8 and 9 fall as
    // DigFilterLow rises: 100 and 250 give 3, 300 gives 2, 801 gives 1, 2000 gives 0. Bit 4 needs
    // hits enabled and a nonzero waveform threshold, and the low three bits stay 0 while waveforms
    // are off.
    struct Case {
        uint32_t wave, hit, waveThreshold, hitThreshold;
        int16_t digType;
        uint32_t digLow, word;
    };
    for (const Case& c : {
             Case{1, 1, 45, 45, 0, 100, 0x80 | 0x10 | 5 | (3 << 8)},
             Case{1, 1, 0, 45, 1, 300, 0x80 | 3 | 0x40 | (2 << 8)}, // threshold 0 clears bit 4
             Case{1, 0, 50, 45, 0, 801, 0x80 | 2 | (1 << 8)},
             Case{0, 1, 45, 45, 2, 2000, 0x10 | 0x40},
             Case{0, 0, 45, 45, 0, 250, 3 << 8},
         }) {
        CardChannelRecord r;
        r.WaveEnable = c.wave;
        r.ParamEnable = c.hit;
        r.SampleThreshold = c.waveThreshold;
        r.ParamThreashold = c.hitThreshold;
        r.DigFilterType = c.digType;
        r.DigFilterLow = c.digLow;
        EXPECT_EQ(Usb30UnitControlWord(r), c.word) << c.wave << c.hit << " " << c.waveThreshold << " " << c.digLow;
    }
}

TEST(Usb30UnitWords, CommandsPackAddressSubSelectorAndRegister)
{
    uint8_t bytes[8];
    uint32_t word, value;
    Usb30UnitReadCommand(3, 2, 0x108, bytes);
    std::memcpy(&word, bytes, 4);
    std::memcpy(&value, bytes + 4, 4);
    // Address 3 sits in the top byte, sub-selector 2 starts at bit 20 and the register fills the
    // low bits. The write command further down sets bit 16, which a read leaves clear.
    EXPECT_EQ(word, 0x03200108u);
    EXPECT_EQ(value, 0u);
    Usb30UnitWriteCommand(7, 0x112, 0xCAFE, bytes);
    std::memcpy(&word, bytes, 4);
    std::memcpy(&value, bytes + 4, 4);
    EXPECT_EQ(word, 0x07010112u);
    EXPECT_EQ(value, 0xCAFEu);
}

class Usb30UnitCardTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive.SetStartTime(kStart);
        // The numbers leave a gap, so code that took a card number for a position in a list would
        // fail here.
        for (int n : {0, 3}) {
            auto* card = static_cast<CHardWare_USB30*>(drive.CreateCard(nullptr, n));
            // No start runs in these tests, and an idle card delivers nothing from ParseData, so
            // the state is set by hand.
            card->CardState = CKEM_HardWare::kStateSampling;
            for (uint32_t c = 0; c < 2; ++c) {
                card->ChannelRecords()[c].SampleFreq = 10000; // one sample per 100-ns tick
                card->ChannelRecords()[c].ParamInterval = 300;
            }
            card->SetWaveLength(8);
        }
    }
    CHardWare_USB30& Card(int n) { return *static_cast<CHardWare_USB30*>(drive.GetCard(n)); }

    // One read as the data thread hands it to the card it names.
    void Parse(int cardNo, const std::vector<std::vector<uint8_t>>& records)
    {
        std::vector<uint8_t> bytes;
        for (const auto& r : records)
            bytes.insert(bytes.end(), r.begin(), r.end());
        // The copy has no bound of its own: the records of one call must fit the card's receive
        // buffer.
        std::memcpy(Card(cardNo).ReceiveBuffer(), bytes.data(), bytes.size());
        Card(cardNo).ParseData(nullptr, static_cast<uint32_t>(bytes.size()));
    }
    std::vector<HitRecord> Hits(int cardNo)
    {
        // Both channels of a card arrive through ParamFIFO[0]. Popping empties it, so a second
        // call returns only what was parsed since the first.
        std::vector<HitRecord> out;
        HitRecord h;
        while (Card(cardNo).ParamFIFO[0].Pop(&h))
            out.push_back(h);
        return out;
    }
    std::vector<std::vector<int16_t>> Waves(int cardNo, std::vector<WaveRecord>* headers = nullptr)
    {
        std::vector<std::vector<int16_t>> out;
        // The samples lie behind the record header, so the buffer needs the FIFO's item size;
        // sizeof(WaveRecord) would be too small.
        std::vector<uint8_t> item(Card(cardNo).WaveFIFO.ItemSize());
        auto* rec = reinterpret_cast<WaveRecord*>(item.data());
        while (Card(cardNo).WaveFIFO.Pop(rec)) {
            out.emplace_back(rec->Samples(), rec->Samples() + rec->sampleCount);
            // Only the header is copied, so Samples() must not be used on these entries. They are
            // appended, and a caller that reuses the vector has to clear it first.
            if (headers)
                headers->push_back(*rec);
        }
        return out;
    }

    CKEMDrive_USB30 drive;
};

TEST_F(Usb30UnitCardTest, HitPacketBecomesAHitOfTheUnitWideChannel)
{
    Card(3).ChannelRecords()[1].IncrementDB = 46; // not a whole number of 20-dB steps
    // Amplitude word: mantissa 1000, exponent 2 -> 4000, / 4 -> 1000.
    const int16_t amplitude = static_cast<int16_t>((1000 << 3) | 2);
    Parse(3, {Usb30UnitHitPacket(3, 1, 50000, 53000, amplitude, 30000, 9000000000ull)});
    const std::vector<HitRecord> hits = Hits(3);
    ASSERT_EQ(hits.size(), 1u);
    const HitRecord& h = hits[0];
    // Unit-wide numbers start at 1 with two channels to a card: 3 * 2 + 1 + 1 = 8.
    EXPECT_EQ(h.channel, 8);
    EXPECT_EQ(h.arrivalNs, 5000000u);
    EXPECT_EQ(tarq_test::Unpacked(h.arrivalUs), 5000u);
    EXPECT_EQ(h.endNs, 5300000u);
    // Peak time, counts and rise counts are no arguments of the call above; the packet builder
    // supplies them, with the peak 10 ticks after the arrival.
    EXPECT_EQ(h.peakNs, 5001000u);
    EXPECT_EQ(h.counts, 12);
    EXPECT_EQ(h.riseCounts, 3);
    // 1000 counts are 0.0763 V on a 10 V scale of 131071. Adding 120 refers the level to 1 µV and
    // subtracting 46 removes the gain, which leaves about 51.65 dB.
    EXPECT_NEAR(h.amplitudeDb, 20 * std::log10(1000 * 10.0 / 131071) + 120 - 46, 1e-9);
    // 300 µs at 10 MHz: 3000 samples.
    const double rms = std::sqrt(9000000000.0 / 3000) * 10 / std::pow(10.0, 46 / 20.0) / 32767 * 1000;
    EXPECT_NEAR(h.rmsMv, rms, 1e-9);
    // The square sum averages to 1732 counts, about 2.65 mV before the gain. Squared, divided by
    // 10000 and multiplied by the 300000 ns duration, this gives about 210.6.
    EXPECT_NEAR(h.energy, rms * rms / 10000 * 300000, 1e-6);
    EXPECT_NEAR(h.aslDb, 20 * std::log10(30000 / 3000.0 * 10 / 32768) + 120 - 46, 1e-9);
    EXPECT_EQ(h.wallClock.wSecond, 15);
    EXPECT_EQ(h.wallClock.wMilliseconds, 5);
}

TEST_F(Usb30UnitCardTest, AHitWithoutEndLastsOneHdtAndAZeroAmplitudeWordGivesZero)
{
    Parse(0, {Usb30UnitHitPacket(0, 0, 1000, 2000, 0x7FF0, 10, 100), Usb30UnitHitPacket(0, 1, 4000, 0, 0, 10, 100)});
    const std::vector<HitRecord> hits = Hits(0);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_GT(tarq_test::Unpacked(hits[0].amplitudeDb), 0);
    EXPECT_EQ(hits[1].channel, 2);
    // Zero has no logarithm, so 0 dB is expected where the formula would give minus infinity.
    EXPECT_EQ(tarq_test::Unpacked(hits[1].amplitudeDb), 0);
    // An end tick of 0 means no end was sent: the arrival at 4000 ticks is 400000 ns, and the 300
    // µs of ParamInterval are added.
    EXPECT_EQ(hits[1].endNs, 400000u + 300000u);
    EXPECT_EQ(hits[1].endUs, 700u);
}

TEST_F(Usb30UnitCardTest, RecordsOfOtherCardsAreHandedOnAndBadOnesEndTheRead)
{
    auto beyond = Usb30UnitHitPacket(0, 0, 9, 0, 0, 0, 0);
    const uint32_t word64 = 64u << 21;
    std::memcpy(beyond.data(), &word64, 4);
    auto cut = Usb30UnitHitPacket(0, 0, 7, 0, 0, 0, 0);
    cut.resize(20);
    Parse(0, {Usb30UnitHitPacket(0, 0, 1, 0, 0, 0, 0), Usb30UnitHitPacket(3, 0, 2, 0, 0, 0, 0),
              Usb30UnitHitPacket(5, 0, 3, 0, 0, 0, 0), // no card 5: skipped
              Usb30UnitSegment(3, 1, 10, {1, 2, 3, 4, 5, 6, 7, 8}, false), Usb30UnitHitPacket(0, 1, 4, 0, 0, 0, 0),
              cut});
    // Ticks 1 and 4 arrive. The record for the absent card 5 is stepped over, whereas the one cut
    // to 20 bytes yields no hit.
    EXPECT_EQ(Hits(0).size(), 2u);
    const std::vector<HitRecord> other = Hits(3);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].channel, 7);
    std::vector<WaveRecord> headers;
    EXPECT_EQ(Waves(3, &headers), (std::vector<std::vector<int16_t>>{{1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(headers[0].channel, 8u);

    Parse(0, {Usb30UnitHitPacket(0, 0, 1, 0, 0, 0, 0), beyond, Usb30UnitHitPacket(0, 0, 2, 0, 0, 0, 0)});
    // The parse stops at the bad record and does not look for the next one, so the well-formed hit
    // behind it is lost too.
    EXPECT_EQ(Hits(0).size(), 1u);
}

TEST_F(Usb30UnitCardTest, SegmentsAssembleIntoWaveforms)
{
    std::vector<WaveRecord> headers;
    // Without gaps: pushed when 8 samples are in.
    Parse(0, {Usb30UnitSegment(0, 0, 100, {1, 2, 3, 4}, false), Usb30UnitSegment(0, 0, 104, {5, 6, 7, 8}, false)});
    // At one sample per tick the stamps count samples, so the segment at 104 follows directly on
    // the four samples from 100.
    EXPECT_EQ(Waves(0, &headers), (std::vector<std::vector<int16_t>>{{1, 2, 3, 4, 5, 6, 7, 8}}));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].sync, kWaveSync);
    EXPECT_EQ(headers[0].channel, 1u);
    EXPECT_EQ(headers[0].timeNs, 10000u);
    EXPECT_EQ(headers[0].sampleRate, 10000u);
    EXPECT_EQ(headers[0].recordKind, 1);
    EXPECT_EQ(headers[0].dataFormat, 1);

    // Marked last: ends early, the rest zero.
    Parse(0, {Usb30UnitSegment(0, 1, 200, {9, 9}, true)});
    EXPECT_EQ(Waves(0), (std::vector<std::vector<int16_t>>{{9, 9, 0, 0, 0, 0, 0, 0}}));

    // A gap inside the waveform is zero-filled; a segment beyond its end closes it and
    // starts the next one.
    Parse(0, {Usb30UnitSegment(0, 0, 300, {1, 2}, false), Usb30UnitSegment(0, 0, 304, {3, 4}, false),
              Usb30UnitSegment(0, 0, 320, {5, 6}, false)});
    EXPECT_EQ(Waves(0), (std::vector<std::vector<int16_t>>{{1, 2, 0, 0, 3, 4, 0, 0}}));
    // Tick 320 lies 20 samples after the start at 300, beyond the length of 8, so these two
    // samples already belong to the next waveform.
    EXPECT_EQ(Card(0).FillPosition(0), 2u);

    // A segment longer than the room left is cut at the record's end.
    Parse(0, {Usb30UnitSegment(0, 0, 322, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, false)});
    // This continues the waveform left open by the previous call. Its six free places take six of
    // the ten samples; the other four are dropped and do not start a new record.
    EXPECT_EQ(Waves(0), (std::vector<std::vector<int16_t>>{{5, 6, 7, 7, 7, 7, 7, 7}}));
    EXPECT_EQ(Card(0).FillPosition(0), 0u);
}

// Above 10,000 kHz a sample period is shorter than a stamp tick: segments that follow each
// other, stamped to the tick below, still fill the waveform without a gap.
TEST_F(Usb30UnitCardTest, SegmentsStampedToTheTickFollowOnAtEveryRate)
{
    for (uint32_t rate : tarq_test::kRatesAboveTheTick) {
        Card(0).ChannelRecords()[0].SampleFreq = rate;
        Card(0).SetWaveLength(48);
        std::vector<std::vector<uint8_t>> segments;
        std::vector<int16_t> expected;
        // Eight blocks of 6 samples fill the length of 48 exactly, so no partial waveform is
        // carried into the next rate. At 40000 kHz, for example, a tick holds 4 samples: the
        // second block starts at sample 6 but is stamped with tick 1, which reads as sample 4.
        for (uint32_t b = 0; b < 8; ++b) {
            const std::vector<int16_t> samples(6, static_cast<int16_t>(b + 1));
            segments.push_back(Usb30UnitSegment(0, 0, tarq_test::BlockStamp100ns(b, 6, rate), samples, false));
            expected.insert(expected.end(), samples.begin(), samples.end());
        }
        Parse(0, segments);
        EXPECT_EQ(Waves(0), std::vector<std::vector<int16_t>>{expected}) << rate << " kHz";
    }
}

TEST_F(Usb30UnitCardTest, ASegmentMonthsAfterItsWaveformClosesIt)
{
    // 2^47 ticks of 100 ns (163 days) at 10 MHz: about 1.4e20 samples on.
    const uint64_t later = 100 + (uint64_t{1} << 47);
    // The distance needs more than 32 bits. Cut to 32 bits, 2^47 becomes 0 and the second segment
    // would seem to start where the first one did.
    Parse(0, {Usb30UnitSegment(0, 0, 100, {1, 2, 3, 4}, false), Usb30UnitSegment(0, 0, later, {5, 6, 7, 8}, false)});
    std::vector<WaveRecord> headers;
    EXPECT_EQ(Waves(0, &headers), (std::vector<std::vector<int16_t>>{{1, 2, 3, 4, 0, 0, 0, 0}}));
    EXPECT_EQ(Card(0).FillPosition(0), 4u);
    Parse(0, {Usb30UnitSegment(0, 0, later + 4, {9, 9, 9, 9}, false)});
    headers.clear();
    EXPECT_EQ(Waves(0, &headers), (std::vector<std::vector<int16_t>>{{5, 6, 7, 8, 9, 9, 9, 9}}));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].timeNs, 100 * later);
}

TEST_F(Usb30UnitCardTest, NothingIsParsedUnlessTheCardSamples)
{
    // The packet is well formed and SetUp had the card sampling, so the state alone accounts for
    // the empty queue.
    Card(0).CardState = CKEM_HardWare::kStateIdle;
    Parse(0, {Usb30UnitHitPacket(0, 0, 1, 0, 0, 0, 0)});
    EXPECT_TRUE(Hits(0).empty());
}

} // namespace
