/*
 * Feeds hand-built device frames and 64-byte library records straight into one card and checks the
 * hits and waveforms that come out. Frames go through Feed() into the card's parser, which queues
 * hits in ParamFIFO[0] and waveforms in WaveFIFO; Hits() and Waves() empty those queues, so a
 * second call sees just what came since. Library records skip the queues, as BuildHit() fills a
 * HitRecord directly. The drive must be in state 1 for frames to be parsed, and wave length and
 * channel settings must be set before the frame that relies on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMCommon/WaveRecord.h"
#include "support/Unpacked.h"
#include "wlandevice/WLanDevice.h"

namespace {

using wlandevice::Bytes;
using wlandevice::HitEntry;
using wlandevice::Section;

// A driver that samples, with one card for the device at 127.0.0.51 (slot 0, device 1).
class CardTest : public testing::Test {
protected:
    // State 1 is sampling; without it the card would still be identified by a frame but would
    // queue nothing, as FramesAreOnlyParsedWhileSampling shows.
    void SetUp() override
    {
        card = new CHardWare_WLan;
        card->AddressText = "127.0.0.51";
        drive.CreateCard(card, 0);
        drive.SetState(1);
    }
    void TearDown() override { drive.SetState(0); }

    // One call stands for one chunk off the stream. The card keeps an unfinished frame between
    // calls, so a test may split the bytes wherever it likes.
    void Feed(const Bytes& bytes) { card->ParseData(bytes.data(), uint32_t(bytes.size())); }

    // Call this before Feed(): the length decides how the sections of the next frame are read.
    void UseWaveLength(uint32_t samples)
    {
        card->WaveLength = samples;
        card->SetWaveLength(samples);
    }

    // Pops until the FIFO is empty, so calling it inside an EXPECT also discards those hits for
    // later checks.
    std::vector<HitRecord> Hits()
    {
        std::vector<HitRecord> hits;
        HitRecord h;
        while (card->ParamFIFO[0].Pop(&h))
            hits.push_back(h);
        return hits;
    }

    // Each waveform as its header and samples, as many as the FIFO item holds.
    std::vector<std::vector<uint8_t>> Waves()
    {
        std::vector<std::vector<uint8_t>> waves;
        // Sized from the FIFO's present item size, as Pop() gets no length and writes a whole item
        // into the buffer.
        std::vector<uint8_t> item(card->WaveFIFO.ItemSize());
        while (card->WaveFIFO.Pop(reinterpret_cast<WaveRecord*>(item.data())))
            waves.push_back(item);
        return waves;
    }

    // Times are counts of 10 ns: an arrival of 100 is 1 µs. The peak of 3277 out of 32768 is about
    // 1 V at a 10 V range. Tests give each hit its own counts value to recognise it by in the
    // output.
    static HitEntry Hit(uint64_t arrival, uint16_t counts)
    {
        HitEntry h;
        h.arrival = arrival;
        h.duration = 50000; // 500 µs
        h.peakOffset = 1000;
        h.riseBase = 100;
        h.counts = counts;
        h.energySum = 4000000;
        h.peak = 3277;
        return h;
    }

    CKEMDrive_WLan drive;
    CHardWare_WLan* card = nullptr;
};

TEST_F(CardTest, FirstFrameIdentifiesTheCardAndJunkAndSplitsAreHandled)
{
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateConnected);
    const Bytes one = wlandevice::MakeFrame(1, {wlandevice::HitSection({Hit(100, 1)}), {}, {}, {}});
    const Bytes two = wlandevice::MakeFrame(1, {wlandevice::HitSection({Hit(200, 2), Hit(300, 3)}), {}, {}, {}});
    Bytes stream = {0x00, 0x52, 0x13, 0x57}; // junk, with a lone half of the sync word
    stream.insert(stream.end(), one.begin(), one.end());
    stream.insert(stream.end(), two.begin(), two.end());

    // 3000 bytes stop inside the first frame, so nothing may come out yet. The next chunk ends one
    // byte short of the second frame, which must wait for that byte while the first frame's hit is
    // delivered.
    Feed(Bytes(stream.begin(), stream.begin() + 3000));
    EXPECT_TRUE(Hits().empty());
    Feed(Bytes(stream.begin() + 3000, stream.end() - 1));
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateIdentified);
    EXPECT_EQ(card->DataPort.load(), 5002u);
    EXPECT_EQ(Hits().size(), 1u) << "the second frame lacks its last byte";
    Feed(Bytes(stream.end() - 1, stream.end()));
    const auto hits = Hits();
    // Just the second frame's two hits are left, as the check before the last byte already popped
    // the first one.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].counts, 2);
    EXPECT_EQ(hits[1].counts, 3);
    EXPECT_EQ(drive.FramesReceived(), 2u);
}

TEST_F(CardTest, FramesOfAnotherDeviceNumberAreRefused)
{
    // Card 0 belongs to device 1. The neighbour 2, the values 0 and 65, and the largest word must
    // each be counted as refused, and none may identify the card.
    for (uint32_t device : {0u, 2u, 65u, 0xFFFFFFFFu})
        Feed(wlandevice::MakeFrame(device, {wlandevice::HitSection({Hit(100, 1)}), {}, {}, {}}));
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateConnected);
    EXPECT_EQ(card->RejectedFrames.load(), 4u);
    EXPECT_TRUE(Hits().empty());
}

TEST_F(CardTest, FramesAreOnlyParsedWhileSampling)
{
    drive.SetState(0);
    Feed(wlandevice::MakeFrame(1, {wlandevice::HitSection({Hit(100, 1)}), {}, {}, {}}));
    // Identification does not depend on sampling, so the frame still moves the card on from
    // connected, yet it is not counted as received by the drive.
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateIdentified);
    EXPECT_TRUE(Hits().empty());
    EXPECT_EQ(drive.FramesReceived(), 0u);
}

TEST_F(CardTest, DescriptorsChooseWhatEachSectionHolds)
{
    HitEntry other = Hit(500, 9);
    // A hit of another kind is passed over without being counted as rejected, whereas a channel
    // out of range is counted; hence two rejected records at the end and not three.
    other.kind = 15;
    HitEntry quiet = Hit(600, 4);
    quiet.peak = 0; // amplitude word below 65536
    HitEntry outside = Hit(700, 5);
    outside.channel = 200;
    HitEntry none = Hit(800, 6);
    none.channel = 0;
    Section stop;
    stop.descriptor = 13;
    // Descriptor 13 ends the frame for the parser: the valid hit section behind it, whose hit has
    // counts 7, must not show up.
    stop.body.assign(1016, 0);
    Feed(wlandevice::MakeFrame(1, {wlandevice::HitSection({Hit(100, 1), other, quiet, outside, none}), stop,
                                   wlandevice::HitSection({Hit(900, 7)}), {}}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 2u) << "kind 15 skipped, channels 200 and 0 dropped, section 2 after the stop ignored";
    EXPECT_EQ(hits[0].counts, 1);
    EXPECT_EQ(hits[0].channel, 1);
    EXPECT_GT(tarq_test::Unpacked(hits[0].amplitudeDb), 0.0);
    EXPECT_EQ(hits[1].counts, 4);
    // The quiet hit is kept, with an amplitude of 0 dB in place of the logarithm of zero.
    EXPECT_EQ(tarq_test::Unpacked(hits[1].amplitudeDb), 0.0);
    EXPECT_EQ(card->RejectedRecords.load(), 2u);
}

// With 498 samples a waveform fits one section, so a frame yields four. With 1000 it spans two, so
// sections 0 and 2 start one each; with 2000 it takes the whole frame and yields one.
TEST_F(CardTest, WaveLengthDecidesWhichSectionsAreWaveforms)
{
    auto samples = [](int16_t first, size_t n) {
        std::vector<int16_t> s(n, 0);
        s[0] = first;
        return s;
    };
    const struct {
        uint32_t length;
        std::vector<int16_t> firsts;
    } cases[] = {{498, {1000, 2000, 3000, 4000}}, {1000, {1000, 3000}}, {2000, {1000}}};
    for (const auto& c : cases) {
        UseWaveLength(c.length);
        // Each section holds what fits; the card reads the length it was given.
        const size_t fit = c.length == 2000 ? 2000 : 498;
        Feed(wlandevice::MakeFrame(1, {wlandevice::WaveSection(1, 100, samples(1000, fit)),
                                       wlandevice::WaveSection(1, 200, samples(2000, 498)),
                                       wlandevice::WaveSection(1, 300, samples(3000, 498)),
                                       wlandevice::WaveSection(1, 400, samples(4000, 498))}));
        const auto waves = Waves();
        ASSERT_EQ(waves.size(), c.firsts.size()) << c.length;
        for (size_t k = 0; k < waves.size(); ++k) {
            const auto& w = *reinterpret_cast<const WaveRecord*>(waves[k].data());
            EXPECT_EQ(w.sync, kWaveSync);
            EXPECT_EQ(w.channel, 1u);
            EXPECT_EQ(w.sampleCount, c.length);
            EXPECT_EQ(w.sampleRate, 10000u);
            EXPECT_EQ(w.recordKind, 1);
            EXPECT_EQ(w.dataFormat, 0);
            // Sample 0 alone is compared, since at length 1000 a section was given just 498
            // samples of its own. 1000 is stored as 1000 * 8 + 2 = 8002.
            EXPECT_EQ(w.Samples()[0], int16_t(uint16_t(c.firsts[k]) << 3 | 2)) << c.length << " " << k;
        }
    }
}

// A stored sample has a 13-bit signed value above a 3-bit scale code: 2 means times 1, 3 times 2,
// 4 times 4 and 5 times 8. The inputs sit on both sides of the limits; 4095 still fits unscaled,
// while 5000 becomes 2500 with code 3, so 2500 * 8 + 3 = 20003.
TEST_F(CardTest, SamplesAreStoredCompressed)
{
    UseWaveLength(498);
    const std::vector<int16_t> in = {1000, 5000, -1000, 10000, 20000, -32768, 0, 4095};
    Feed(wlandevice::MakeFrame(1, {wlandevice::WaveSection(1, 123456, in), {}, {}, {}}));
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const auto& w = *reinterpret_cast<const WaveRecord*>(waves[0].data());
    // 123456 counts of 10 ns are 1234560 ns.
    EXPECT_EQ(w.timeNs, 1234560u);
    // 20000 is 2500 * 8 and -32768 is -4096 * 8, the lowest value 13 bits can hold, so the full
    // 16-bit range has a code. The negative values are multiplied by 8 rather than shifted.
    const uint16_t expected[] = {8002, 20003, uint16_t((-1000 * 8) | 2), uint16_t((2500 << 3) | 4),
                                 uint16_t((2500 << 3) | 5), uint16_t((-4096 * 8) | 5), 2, uint16_t((4095 << 3) | 2)};
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(uint16_t(w.Samples()[i]), expected[i]) << i;
}

TEST_F(CardTest, WaveformNeverClaimsMoreThanTheFrameHolds)
{
    UseWaveLength(3000);
    std::vector<int16_t> in(2100, 7); // the frame cuts it at 2028
    Feed(wlandevice::MakeFrame(1, {wlandevice::WaveSection(1, 0, in), {}, {}, {}}));
    const auto waves = Waves();
    ASSERT_EQ(waves.size(), 1u);
    const auto& w = *reinterpret_cast<const WaveRecord*>(waves[0].data());
    // The count is cut to what the frame can hold, though the card was set to 3000. The rest of
    // the item must read as zeros, so no leftover bytes pass for samples.
    EXPECT_EQ(w.sampleCount, wlan::kMaxSectionSamples);
    EXPECT_EQ(w.Samples()[wlan::kMaxSectionSamples - 1], int16_t(7 << 3 | 2));
    for (uint32_t i = wlan::kMaxSectionSamples; i < 3000; ++i)
        ASSERT_EQ(w.Samples()[i], 0) << i;
}

TEST_F(CardTest, HitTimesNeverRunBackwards)
{
    card->ChannelRecords()[0].ParamInterval = 300; // HDT of 300 µs is taken off the end
    HitEntry shortHit = Hit(1000000, 1);           // arrival 10 ms
    shortHit.duration = 100;                       // 1 µs
    // The peak lies 500 µs after an arrival whose hit lasts 1 µs. Less the 300 µs HDT the end
    // would fall 299 µs before the arrival, so both end and peak are pulled back to it.
    shortHit.peakOffset = 50000;
    HitEntry longHit = Hit(2000000, 2);
    longHit.duration = 100000; // 1 ms
    longHit.riseBase = 100;
    Feed(wlandevice::MakeFrame(1, {wlandevice::HitSection({shortHit, longHit}), {}, {}, {}}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].arrivalNs, 10000000u);
    EXPECT_EQ(hits[0].endNs, hits[0].arrivalNs);
    EXPECT_EQ(hits[0].peakNs, hits[0].arrivalNs);
    EXPECT_EQ(HitDurationUs(hits[0]), 0u);

    const HitRecord& h = hits[1];
    EXPECT_EQ(h.arrivalNs, 20000000u);
    EXPECT_EQ(tarq_test::Unpacked(h.arrivalUs), 20000u);
    EXPECT_EQ(h.arrivalSubMsNs, 0u);
    // The long hit keeps 1 ms - 300 µs = 700 µs, so it ends at 20.7 ms.
    EXPECT_EQ(h.endNs, 20000000u + 1000000u - 300000u);
    EXPECT_EQ(h.endUs, h.endNs / 1000);
    EXPECT_GE(h.peakNs, h.arrivalNs);
    EXPECT_LE(h.peakNs, h.endNs);
    // Rise counts: base x (0.10 .. 0.29) + 1.
    EXPECT_GE(h.riseCounts, 11);
    EXPECT_LE(h.riseCounts, 30);
    // 3277 of 32768 at a 10 V range with 40 dB gain.
    EXPECT_NEAR(h.amplitudeDb, 20.0 * std::log10(3277.0 * 10.0 / 32768.0) + 80.0, 1e-9);
    EXPECT_GT(h.rmsMv, 0.0);
    EXPECT_GT(h.aslDb, 0.0);
}

// BuildHit() reads fields at fixed offsets in a record whose times count 100 ns, ten times coarser
// than the device's frames: 1000 is 100 µs. Channels are stored from zero, so 4 becomes channel 5.
// The helpers use memcpy because 32-bit fields sit at offsets such as 2 and 10, which are not
// aligned.
TEST_F(CardTest, BuildHitConvertsLibraryRecords)
{
    uint8_t record[64] = {};
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(record + at, &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(record + at, &v, 4); };
    put16(0, 4);           // channel 5
    put32(2, 1000);        // arrival 100 µs
    put16(8, 3277);        // peak amplitude
    put32(10, 1200);       // peak 120 µs
    put32(16, 6000);       // end 600 µs
    put16(22, 3);          // rise counts
    put16(24, 17);         // counts
    // 2048 is 10 V and the inputs are signed, so -1024 is -5 V. Input n lies at 40 + 2 * (n - 1),
    // which puts input 6 at 50.
    put16(40, 2048);       // external input 1: 10 V
    put16(50, uint16_t(-1024)); // external input 6: -5 V
    HitRecord hit;
    ASSERT_EQ(card->BuildHit(&hit, record), 1);
    EXPECT_EQ(hit.channel, 5);
    EXPECT_EQ(hit.arrivalNs, 100000u);
    EXPECT_EQ(hit.peakNs, 120000u);
    EXPECT_EQ(hit.endNs, 600000u);
    EXPECT_EQ(hit.endUs, 600u);
    EXPECT_EQ(hit.counts, 17);
    EXPECT_EQ(hit.riseCounts, 3);
    EXPECT_DOUBLE_EQ(hit.params[0], 10.0);
    EXPECT_DOUBLE_EQ(hit.params[5], -5.0);

    // 127 is the last stored channel accepted and gives 128; one more makes BuildHit() return 0.
    put16(0, 127);
    EXPECT_EQ(card->BuildHit(&hit, record), 1);
    EXPECT_EQ(hit.channel, 128);
    put16(0, 128);
    EXPECT_EQ(card->BuildHit(&hit, record), 0);
}

// A recorded end before the arrival ends the hit at its arrival, as the device's own hits do:
// no time runs backwards and the energy, over a span of 0, is 0.
TEST_F(CardTest, AnEndBeforeTheArrivalEndsTheHitAtItsArrival)
{
    CardChannelRecord& settings = card->ChannelRecords()[0];
    settings.SampleFreq = 1000; // kHz
    settings.IncrementDB = 40;
    settings.ParamInterval = 300; // HDT, µs
    uint8_t record[64] = {};
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(record + at, &v, 4); };
    put32(2, 1000);     // arrival 100 µs
    put32(16, 600);     // end 60 µs
    put32(32, 4000000); // energy sum
    HitRecord recorded;
    ASSERT_EQ(card->BuildHit(&recorded, record), 1);

    // Arrival 100 µs, 260 µs long less the HDT of 300: an end at 60 µs.
    HitEntry entry = Hit(10000, 1);
    entry.duration = 26000;
    entry.energySum = 4000000;
    Feed(wlandevice::MakeFrame(1, {wlandevice::HitSection({entry}), {}, {}, {}}));
    const auto live = Hits();
    ASSERT_EQ(live.size(), 1u);

    // Both sources go through the same checks, so a change to the clamping in one path alone fails
    // here. The energy sum is not zero in either, which shows that the empty span makes the energy
    // 0.
    for (const HitRecord& h : {recorded, live[0]}) {
        EXPECT_EQ(h.arrivalNs, 100000u);
        EXPECT_EQ(h.endNs, 100000u);
        EXPECT_EQ(tarq_test::Unpacked(h.endUs), 100u);
        EXPECT_EQ(HitDurationUs(h), 0u);
        EXPECT_EQ(h.energy, 0.0);
    }
}

// ASL from the library's sum over the hit's samples, and from the device's energy; a hit
// without either stores 0, not log10(0).
TEST_F(CardTest, AslOfAHitWithoutLevelIsZero)
{
    CardChannelRecord& settings = card->ChannelRecords()[0];
    settings.SampleFreq = 1000; // kHz
    settings.IncrementDB = 40;
    uint8_t record[64] = {};
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(record + at, &v, 4); };
    put32(2, 1000);  // arrival 100 us
    put32(16, 6000); // end 600 us: 500 samples at 1 MHz
    struct Case {
        uint32_t aslSum;
        double aslDb;
    };
    // A mean of 3277 of 32768 at a 10 V range is 1.00006 V: 0.0005 dB above 80 with 40 dB gain.
    for (const Case& c : {Case{0, 0.0}, Case{500 * 3277, 20.0 * std::log10(10.0 * 3277.0 / 32768.0) + 80.0}}) {
        // The sum is divided by the 500 samples of the hit, so 500 * 3277 is a mean of 3277. A sum
        // of 0 must give 0 and not minus infinity.
        put32(26, c.aslSum);
        HitRecord hit;
        ASSERT_EQ(card->BuildHit(&hit, record), 1);
        EXPECT_DOUBLE_EQ(hit.aslDb, c.aslDb) << c.aslSum;
    }

    HitEntry quiet = Hit(1000000, 1);
    quiet.energySum = 0;
    HitEntry unasked = Hit(2000000, 1);
    // With aslFlag cleared the hit still has energy, and the expected level is 0.001, which tells
    // it apart from the 0 of a hit with no energy.
    unasked.aslFlag = 0;
    Feed(wlandevice::MakeFrame(1, {wlandevice::HitSection({quiet, unasked}), {}, {}, {}}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].rmsMv, 0.0);
    EXPECT_EQ(hits[0].aslDb, 0.0);
    EXPECT_EQ(hits[1].aslDb, 0.001);
}

// The energy sum is signed on the wire; a damaged frame may carry a negative one, which
// has no root. The hit keeps no energy and nothing that is not a number.
TEST_F(CardTest, NegativeEnergySumGivesAHitWithoutEnergy)
{
    HitEntry small = Hit(1000000, 1);
    small.energySum = -4000000;
    HitEntry lowest = Hit(2000000, 2);
    // The lowest 64-bit value has no positive counterpart, so code that merely negated the sum
    // would overflow on it.
    lowest.energySum = INT64_MIN;
    Feed(wlandevice::MakeFrame(1, {wlandevice::HitSection({small, lowest}), {}, {}, {}}));
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 2u);
    for (const HitRecord& h : hits) {
        EXPECT_EQ(h.rmsMv, 0.0) << h.counts;
        EXPECT_EQ(h.energy, 0.0) << h.counts;
        EXPECT_EQ(h.aslDb, 0.0) << h.counts;
        EXPECT_TRUE(std::isfinite(h.amplitudeDb)) << h.counts;
        for (double p : h.params)
            EXPECT_TRUE(std::isfinite(p)) << h.counts;
    }
}

// The address picks the slot: .51 is slot 0, so .53 is slot 2, and with one channel per card that
// card answers for channel 3. An address before the range, an empty one and a null card are
// refused and leave the table unchanged.
TEST_F(CardTest, CardsComeByAddressAndChannel)
{
    EXPECT_EQ(drive.FindOrCreateCard("127.0.0.51"), card);
    CHardWare_WLan* second = drive.FindOrCreateCard("127.0.0.53");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->CardNo, 2);
    EXPECT_EQ(drive.GetCardByChannel(3), second);
    EXPECT_EQ(drive.GetCardByChannel(65), nullptr);
    EXPECT_EQ(drive.FindOrCreateCard("127.0.0.5"), nullptr);
    EXPECT_EQ(drive.FindOrCreateCard(""), nullptr);
    EXPECT_EQ(drive.CreateCard(nullptr, 5), nullptr);

    DriveProperty count;
    ASSERT_EQ(drive.GetProperty(0, 0, &count), 1);
    // Cards are counted, not slots up to the highest: slot 1 is empty between the two.
    EXPECT_EQ(std::get<int64_t>(count), 2);
    EXPECT_EQ(drive.GetProperty(2, 7, &count), 0) << "no card in slot 7";
    EXPECT_EQ(drive.SendCommand(7, 10, 1024, 4), 0);
}

TEST_F(CardTest, OneDatagramMayCarrySeveralReplies)
{
    card->CardState = CHardWare_WLan::kStateIdentified;
    ASSERT_TRUE(drive.StartScript(std::make_unique<CWLAN_CP_RefreshCard>(), 0));
    EXPECT_FALSE(drive.StartScript(std::make_unique<CWLAN_CP_SetParam>(), 0)) << "one script per device";

    auto reply = [](uint8_t type, uint16_t reg, uint32_t value, uint16_t cardNo) {
        wlandevice::Command c;
        c.type = type;
        c.reg = reg;
        c.value = value;
        c.cardNo = cardNo;
        return wlandevice::EncodeCommand(c);
    };
    Bytes two = reply(11, 0, 0, 0);
    const Bytes second = reply(13, 112, 13826, 0);
    two.insert(two.end(), second.begin(), second.end());
    two.push_back(0x53); // a stray byte is no record

    drive.OnCommandDatagram(two.data(), two.size(), "127.0.0.52", 5001); // not the card's device
    drive.OnCommandDatagram(two.data(), two.size(), "127.0.0.51", 5002); // not its command port
    EXPECT_EQ(drive.RepliesReceived(), 0u);
    // Two datagrams with two records each make four refusals. The stray byte at the end of each
    // adds none.
    EXPECT_EQ(drive.RepliesRefused(), 4u);

    drive.OnCommandDatagram(two.data(), two.size(), "127.0.0.51", 5001);
    EXPECT_EQ(drive.RepliesReceived(), 2u);
    EXPECT_TRUE(drive.HasScript(0));
    // The first datagram answered two steps of the script at once; these three answer the rest, in
    // the order the script asks. Register 127 supplies DeviceWord, and the answer for 119 ends the
    // script with the card ready.
    const Bytes third = reply(13, 113, 17248389, 0);
    const Bytes fourth = reply(13, 127, 0x2A, 0);
    const Bytes fifth = reply(13, 119, 0, 0);
    for (const Bytes* r : {&third, &fourth, &fifth})
        drive.OnCommandDatagram(r->data(), r->size(), "127.0.0.51", 5001);
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateReady);
    EXPECT_EQ(card->DeviceWord.load(), 0x2Au);
    EXPECT_FALSE(drive.HasScript(0)) << "done, no longer running";
}

} // namespace
