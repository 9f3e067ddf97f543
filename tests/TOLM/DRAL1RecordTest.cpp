/*
 * Checks the path of a DRAL1 frame from raw bytes to finished records. The first tests decode
 * payloads and fill records directly, with no device map. The DeviceMapTest cases cover how a
 * device id becomes a channel and survives the ini file. The BuilderTest cases then join the two:
 * Feed wraps a payload in a frame, the record builder decodes it, finds the channel in the map,
 * holds the record back and hands it to a Sink that copies it. Time in those tests comes from a
 * fake counter, so ages change only when a test moves it, and the first usable timestamp after
 * Begin becomes the zero of later arrival times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DriverFixture.h"
#include "HardDrive/TOLM/DRAL1Payload.h"
#include "HardDrive/TOLM/DRAL1RecordBuilder.h"
#include "HardDrive/TOLM/TOLMChannel.h"
#include "KEMCommon/IniCache.h"
#include "Platform/TickCount.h"
#include "netdevice/NetDevice.h"

namespace {

using netdevice::Bytes;
using namespace DRAL1;

// 2026-12-14 06:00:00 UTC
constexpr int64_t kEpochS = 1797228000;
// About 1.8e18, which still fits a signed 64-bit integer (limit about 9.2e18), so nanoseconds
// since 1970 need no wider type.
constexpr int64_t kEpochNs = kEpochS * 1000000000LL;

netdevice::HitValues Values()
{
    netdevice::HitValues v;
    v.amplitudeDb = 71.5;
    // Sent as a thousandfold value: 2500.0 on the wire has to come out as an energy of 2.5 in the
    // record.
    v.energyX1000 = 2500.0;
    v.rms = 0.25;
    v.asl = 33.0;
    v.riseTimeUs = 40;
    v.riseCounts = 6;
    v.durationUs = 900;
    v.counts = 21;
    return v;
}

TEST(DRAL1Payload, FormsAndLengthChecks)
{
    // The marked form takes nanoseconds and the plain form microseconds, hence the division by
    // 1000 wherever a plain payload is built.
    const Bytes marked = netdevice::MarkedHitPayload(kEpochNs, Values());
    const Bytes plain = netdevice::PlainHitPayload(kEpochNs / 1000, Values());
    // The two forms treat surplus bytes differently: one extra byte spoils a plain payload, while
    // a marked one may be longer than needed but not shorter.
    Bytes plain53 = plain;
    plain53.push_back(0);
    const Bytes shortMarked(marked.begin(), marked.end() - 1);
    Bytes longMarked = marked;
    longMarked.push_back(7);

    struct Case {
        const char* name;
        // A reference, so the payloads above must outlive the table; the temporaries have names
        // for that reason.
        const Bytes& payload;
        PayloadForm form;
    } hits[] = {{"marked", marked, PayloadForm::Marked},     {"plain", plain, PayloadForm::Plain},
                {"plain 53", plain53, PayloadForm::Bad},      {"marked 59", shortMarked, PayloadForm::Bad},
                {"marked 61", longMarked, PayloadForm::Marked}};
    for (const Case& c : hits) {
        HitPayload hit;
        EXPECT_EQ(DecodeHit(c.payload.data(), int32_t(c.payload.size()), &hit), c.form) << c.name;
    }

    const std::vector<int16_t> three{1, -2, 3};
    Bytes markedWave = netdevice::MarkedWavePayload(kEpochNs, three);
    Bytes plainWave = netdevice::PlainWavePayload(kEpochNs / 1000, three);
    // Two bytes are one 16-bit sample, so the header still announces three samples while the data
    // holds two.
    Bytes truncated(markedWave.begin(), markedWave.end() - 2);
    // A sample count above what a frame may carry, with a length that matches it.
    Bytes tooMany = netdevice::MarkedWavePayload(kEpochNs, {});
    const int32_t n = kMaxFrameSamples + 1;
    // The sample count sits at byte 12 of the 32-byte marked header. It is patched and the payload
    // then grown to 32 + 2n bytes, so the length check passes and the limit on the count has to
    // refuse the frame.
    std::memcpy(tooMany.data() + 12, &n, 4);
    tooMany.resize(32 + 2 * size_t(n));
    // A well-formed header with no samples is refused as well, so later code need not handle an
    // empty waveform.
    Bytes zero = netdevice::PlainWavePayload(kEpochNs / 1000, {});

    struct WaveCase {
        const char* name;
        const Bytes& payload;
        PayloadForm form;
    } waves[] = {{"marked", markedWave, PayloadForm::Marked}, {"plain", plainWave, PayloadForm::Plain},
                 {"short", truncated, PayloadForm::Bad},       {"131056", tooMany, PayloadForm::Bad},
                 {"none", zero, PayloadForm::Bad}};
    for (const WaveCase& c : waves) {
        WavePayload wave;
        EXPECT_EQ(DecodeWave(c.payload.data(), int32_t(c.payload.size()), &wave), c.form) << c.name;
    }
}

TEST(DRAL1Payload, HitFieldsOfBothForms)
{
    // The extra 5000 ns keep the base off a whole second, so a mix-up between time since the base
    // and time within the device's second shows in the results.
    const int64_t base = kEpochNs + 5000;            // the first frame's time
    const int64_t device = base + 1234567891234LL;  // 1234.567891234 s later
    HitPayload marked, plain;
    const Bytes m = netdevice::MarkedHitPayload(device, Values());
    const Bytes p = netdevice::PlainHitPayload(device / 1000, Values());
    ASSERT_EQ(DecodeHit(m.data(), int32_t(m.size()), &marked), PayloadForm::Marked);
    ASSERT_EQ(DecodeHit(p.data(), int32_t(p.size()), &plain), PayloadForm::Plain);

    SYSTEMTIME wall;
    // 1234 s are 20 min 34 s, and 5,000 + 567,891,234 ns make 567,896,234 ns, so 06:00:00 becomes
    // 06:20:34.567.
    ASSERT_TRUE(LocalCalendarTime(marked.seconds, marked.Milliseconds(), &wall)); // TZ=UTC
    EXPECT_EQ(wall.wYear, 2026);
    EXPECT_EQ(wall.wMonth, 12);
    EXPECT_EQ(wall.wDay, 14);
    EXPECT_EQ(wall.wHour, 6);
    EXPECT_EQ(wall.wMinute, 20);
    EXPECT_EQ(wall.wSecond, 34);
    EXPECT_EQ(wall.wMilliseconds, 567);
    EXPECT_EQ(wall.wDayOfWeek, 0);

    HitRecord r;
    bool clamped = false;
    FillHitRecord(marked, base, 7, wall, &r, &clamped);
    EXPECT_FALSE(clamped);
    EXPECT_EQ(r.sequence, 0u);
    EXPECT_EQ(r.arrivalNs, 1234567891234ULL);
    // Both times are cut to whole microseconds before they are subtracted, which gives
    // 1,234,567,891 here.
    EXPECT_EQ(uint64_t{r.arrivalUs}, uint64_t(device / 1000 - base / 1000));
    // The device's 567,896,234 ns within its second: 567 ms and 896,234 ns.
    EXPECT_EQ(r.arrivalUsLow, 567u);
    EXPECT_EQ(r.arrivalSubMsNs, 896234u);
    EXPECT_EQ(r.channel, 7);
    EXPECT_DOUBLE_EQ(r.amplitudeDb, 71.5);
    EXPECT_DOUBLE_EQ(r.energy, 2.5);
    EXPECT_DOUBLE_EQ(r.rmsMv, 0.25);
    EXPECT_DOUBLE_EQ(r.aslDb, 33.0);
    EXPECT_EQ(r.counts, 21);
    EXPECT_EQ(r.riseCounts, 6);
    EXPECT_EQ(r.endUs, r.arrivalUs + 900);
    EXPECT_EQ(r.peakUs, r.arrivalUs + 40);
    EXPECT_EQ(r.endNs, r.arrivalNs + 900000);
    // The peak is given in microseconds alone; its nanosecond field stays 0 for both forms.
    EXPECT_EQ(r.peakNs, 0u);
    EXPECT_EQ(0, std::memcmp(&r.wallClock, &wall, sizeof wall));
    for (double v : r.params)
        EXPECT_EQ(v, 0.0);

    // The plain form counts in µs and sends no rise counts.
    ASSERT_TRUE(LocalCalendarTime(plain.seconds, plain.Milliseconds(), &wall));
    EXPECT_EQ(wall.wMilliseconds, 567);
    FillHitRecord(plain, base, 3, wall, &r, &clamped);
    // The plain form has lost the last 234 ns, so the expected time is cut to whole microseconds
    // first: 1,234,567,891,000 ns.
    EXPECT_EQ(r.arrivalNs, uint64_t(device / 1000 * 1000 - base));
    // Arrival 1,234,567,891 µs: its low 32 bits, and (891 mod 100) x 1000.
    EXPECT_EQ(uint64_t{r.arrivalUs}, 1234567891u);
    EXPECT_EQ(r.arrivalUsLow, 1234567891u);
    EXPECT_EQ(r.arrivalSubMsNs, 91000u);
    // With no rise counts on the wire, the record takes the hit's counts, 21, instead of the 6 set
    // in Values.
    EXPECT_EQ(r.riseCounts, 21);
    EXPECT_EQ(r.endNs, r.endUs * 1000);
    EXPECT_EQ(r.peakUs, r.arrivalUs + 40);
    EXPECT_EQ(r.peakNs, 0u);

    // A device whose clock is behind the base does not wrap to a huge time.
    FillHitRecord(marked, device + 1, 7, wall, &r, &clamped);
    // The base is 1 ns later than the hit, so the difference is -1. It becomes 0 and the flag
    // reports it; the end is then simply the duration, 900 µs.
    EXPECT_TRUE(clamped);
    EXPECT_EQ(r.arrivalNs, 0u);
    EXPECT_EQ(uint64_t{r.arrivalUs}, 0u);
    EXPECT_EQ(r.endUs, 900u);
}

TEST(DRAL1Payload, SegmentsAreTimedAndShortLastOneIsCentred)
{
    // Offsets in 64 bits, also below 1 MHz where whole MHz would be 0.
    EXPECT_EQ(SegmentOffsetNs(0, 1000, 500), 0);
    // Arguments are segment index, samples per segment and rate in kHz: 1000 samples at 500 kHz
    // last 2 ms, or 2,000,000 ns.
    EXPECT_EQ(SegmentOffsetNs(1, 1000, 500), 2000000);
    EXPECT_EQ(SegmentOffsetNs(3, 6000, 10000), 1800000);
    // The sample position alone is about 1.7e10, beyond 32 bits, and at 1 kHz each sample adds
    // another million nanoseconds.
    EXPECT_EQ(SegmentOffsetNs(131054, 131056, 1), int64_t(131054) * 131056 * 1000000);
    // 1000 samples at 3 MHz last 333.33 µs: segments start on whole microseconds.
    EXPECT_EQ(SegmentOffsetNs(1, 1000, 3000), 333000);
    EXPECT_EQ(SegmentOffsetNs(2, 1000, 3000), 666000);
    EXPECT_EQ(SegmentOffsetNs(1, 6000, 7000), 857000);
    // The count rounds up, so 25 samples in tens need a third, partly filled segment, while
    // exactly 30 do not get an empty fourth.
    EXPECT_EQ(SegmentCount(25, 10), 3);
    EXPECT_EQ(SegmentCount(30, 10), 3);
    EXPECT_EQ(SegmentCount(1, 131056), 1);

    std::vector<int16_t> samples(25);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i + 1);
    const Bytes payload = netdevice::MarkedWavePayload(kEpochNs + 999, samples);
    WavePayload wave;
    ASSERT_EQ(DecodeWave(payload.data(), int32_t(payload.size()), &wave), PayloadForm::Marked);

    // A wave record has its samples directly behind its header, so it needs a buffer sized for the
    // sample count; a plain WaveRecord variable would have no room for them.
    std::vector<uint8_t> buffer(WaveRecordSize(10));
    auto* rec = reinterpret_cast<WaveRecord*>(buffer.data());
    // SYSTEMTIME puts the day of the week between month and day, so the 0 is the weekday and 14
    // the day.
    const SYSTEMTIME wall{2026, 12, 0, 14, 6, 0, 0, 0};
    bool clamped = false;
    // Segment 2 begins after 20 samples, which at 2000 kHz is 10,000 ns; with the 999 ns of the
    // payload's own time the record must read 10,999 ns.
    FillWaveSegment(wave, 2, 10, 2000, kEpochNs + 999 + SegmentOffsetNs(2, 10, 2000), kEpochNs, 4, wall, rec,
                    &clamped);
    EXPECT_EQ(rec->sync, kWaveSync);
    EXPECT_EQ(rec->channel, 4u);
    EXPECT_EQ(rec->sampleCount, 10u);
    EXPECT_EQ(rec->timeNs, 999u + 10000u);
    EXPECT_EQ(rec->sampleRate, 2000u);
    EXPECT_EQ(rec->recordKind, 1);
    EXPECT_EQ(rec->dataFormat, 101);
    const std::vector<int16_t> third(rec->Samples(), rec->Samples() + 10);
    // Five samples are left for ten places. The five free places split into two zeros before and
    // three after, and sampleCount still says 10.
    EXPECT_EQ(third, (std::vector<int16_t>{0, 0, 21, 22, 23, 24, 25, 0, 0, 0}));
    // The same buffer is used again, so a full segment must overwrite the zeros left by the padded
    // one.
    FillWaveSegment(wave, 1, 10, 2000, 0, 0, 4, wall, rec, &clamped);
    EXPECT_EQ(rec->Samples()[0], 11);
    EXPECT_EQ(rec->Samples()[9], 20);
}

class DeviceMapTest : public dral1_test::ProgramFolderTest {};

// An exact match wins wherever it stands in the list. Failing that, the first entry whose name
// contains the id is taken, so the order of the configuration matters.
TEST_F(DeviceMapTest, ExactNameFirstThenContainingNameInConfigOrder)
{
    IniCache::SetInt("TOLMCount", 4);
    const char* names[] = {"xxAB12yy", "AB12", "CD34-west", "QCD34"};
    const int channels[] = {5, 2, 9, 3};
    for (int i = 0; i < 4; ++i) {
        IniCache::SetString("TOLM" + std::to_string(i), names[i]);
        IniCache::SetInt("Channel" + std::to_string(i), channels[i]);
    }
    CTOLMChannel map;
    map.Load();
    EXPECT_EQ(map.Highest(), 9);
    EXPECT_EQ(map.Lookup("AB12"), 2); // exact, though an earlier name contains it
    EXPECT_EQ(map.Lookup("CD34"), 9); // first containing name
    // An unknown id gets the highest channel plus one, 9 + 1 = 10, and keeps it: the next unknown
    // id gets 11, and asking again still gives 10.
    EXPECT_EQ(map.Lookup("ZZ99"), 10);
    EXPECT_EQ(map.Lookup("YY00"), 11);
    EXPECT_EQ(map.Lookup("ZZ99"), 10);
    EXPECT_EQ(IniCache::GetInt("TOLMCount"), 4); // learnt devices stay in memory

    // Loading starts from the configuration again and forgets learnt devices, so the same id is
    // once more the first unknown one and gets 10.
    map.Load();
    EXPECT_EQ(map.Entries().size(), 4u);
    EXPECT_EQ(map.Lookup("ZZ99"), 10);
}

TEST_F(DeviceMapTest, SaveAndLoadKeepOrderAndLaterDuplicateWins)
{
    CTOLMChannel map;
    map.Set("B", 4);
    map.Set("A", 1);
    // Setting a known name changes its channel in place: B keeps the first position and Highest
    // follows to 6.
    map.Set("B", 6);
    map.Save();
    EXPECT_EQ(IniCache::GetInt("TOLMCount"), 2);
    EXPECT_EQ(IniCache::GetString("TOLM0"), "B");
    EXPECT_EQ(IniCache::GetInt("Channel0"), 6);
    EXPECT_EQ(IniCache::GetString("TOLM1"), "A");

    CTOLMChannel loaded;
    loaded.Load();
    ASSERT_EQ(loaded.Entries().size(), 2u);
    EXPECT_EQ(loaded.Entries()[0].name, "B");
    EXPECT_EQ(loaded.Highest(), 6);
}

TEST_F(DeviceMapTest, MapReadBackFromTheFileEqualsTheMapWritten)
{
    CTOLMChannel map;
    EXPECT_TRUE(map.Set("west-AAAA", 3));
    // A leading space would not survive the ini file, so the entry is refused and its channel 4
    // stays free; the first unknown id below receives it.
    EXPECT_FALSE(map.Set(" padded", 4));
    // Ids from the wire; those the file cannot hold get a channel of their own, unsaved.
    const char* ids[] = {"BBBB", " CC ", "DD  ", "\tEE1", "F\nF1", "GG\r\n", "H=;]"};
    std::vector<int32_t> channels;
    for (const char* id : ids)
        channels.push_back(map.Lookup(id));
    EXPECT_EQ(channels, (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(map.Lookup(" CC "), 5);
    // The length is given because a string built from the literal alone would end at the first
    // NUL.
    const std::string padded("I\0\0\0", 4); // a NUL is held like any other byte
    EXPECT_EQ(map.Lookup(padded), 11);

    // Three steps are needed: the map writes to the ini cache, the cache to disk, and the cache is
    // reloaded from disk. Without the last, the comparison would see memory and miss what the file
    // format loses.
    map.Save();
    ASSERT_EQ(IniCache::Save(), 1);
    IniCache::Load((home / "Config.Ini").string());
    CTOLMChannel loaded;
    loaded.Load();
    // The four are west-AAAA, BBBB, H=;] and the id with NULs. Ids that cannot be stored are
    // absent from Entries() too, so the indexes of both maps agree.
    ASSERT_EQ(loaded.Entries().size(), 4u);
    for (size_t i = 0; i < loaded.Entries().size(); ++i) {
        EXPECT_EQ(loaded.Entries()[i].name, map.Entries()[i].name);
        EXPECT_EQ(loaded.Entries()[i].channel, map.Entries()[i].channel);
    }
    EXPECT_EQ(loaded.Entries()[2].name, "H=;]");
    EXPECT_EQ(loaded.Lookup("BBBB"), 4);
    EXPECT_EQ(loaded.Lookup(padded), 11);

    const std::string log = LogText();
    EXPECT_NE(log.find("20 70 61 64 64 65 64"), std::string::npos) << log; // " padded"
    EXPECT_NE(log.find("channel for this run: 5, id: 20 43 43 20"), std::string::npos) << log;
    // Ids are logged as hex bytes, so a line feed inside one appears as 0A and cannot split the
    // log line.
    EXPECT_NE(log.find("id: 46 0A 46 31"), std::string::npos) << log;
}

// Keeps what the builder completes.
class Sink : public IRecordSink {
public:
    void StoreHit(HitRecord& hit) override { hits.push_back(hit); }
    // The reference covers the header, but the samples follow it in memory, so the copy takes the
    // given number of bytes; copying a WaveRecord by value would lose them.
    void StoreWave(WaveRecord& wave, size_t bytes) override
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&wave);
        waves.emplace_back(p, p + bytes);
    }
    const WaveRecord& Wave(size_t i) const { return *reinterpret_cast<const WaveRecord*>(waves[i].data()); }
    std::vector<HitRecord> hits;
    std::vector<std::vector<uint8_t>> waves;
};

int64_t g_FakeCounter = 0;
int64_t FakeCounter()
{
    return g_FakeCounter;
}

class BuilderTest : public dral1_test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // At 1000 counts per second one step of g_FakeCounter is one millisecond.
        platform::SetTickCounterSource(&FakeCounter, 1000);
        g_FakeCounter = 1000000;
        // The tests send "A1__", which is merely contained in this name, so every such frame also
        // exercises the containing-name match. "B2__" matches exactly.
        map.Set("DEV-A1__", 1);
        map.Set("B2__", 2);
        map.Set("ZZ__", 200);
        ASSERT_EQ(builder.CreatePools(), 1);
        // 10000 is the rate in kHz and 100 the samples per wave record, so a full record spans 10
        // µs.
        builder.Begin(10000, 100);
    }
    void TearDown() override
    {
        // The tick source is global and would otherwise stay in force for tests that run later.
        platform::SetTickCounterSource(nullptr, 0);
        ProgramFolderTest::TearDown();
    }
    // Kind 0 carries a hit and kind 1 a waveform.
    void Feed(const char* id, int32_t kind, const Bytes& payload)
    {
        const Bytes frame = netdevice::MakeFrame(id, kind, payload);
        builder.OnFrame(frame.data());
    }

    Sink sink;
    CTOLMChannel map;
    // Declared last because it is built from the sink and the map. It works on that same map, so
    // entries set afterwards in SetUp count and devices it learns are visible to the tests.
    CRecordBuilder builder{sink, map};
};

// A's hits lie at 0, 2, 4 ... µs and B's at 1, 3, 5 ... µs, but B's arrive 20 at a time after A's.
// In sorted order hit i is therefore at i x 1000 ns, even ones from channel 1 and odd ones from
// channel 2.
TEST_F(BuilderTest, HitsOfTwoDevicesLeaveInTimeOrderOnceHeldBackOrFlushed)
{
    // Two devices whose times cross: A at even µs, B at odd µs, B sent in blocks late.
    for (int block = 0; block < 10; ++block) {
        for (int i = 0; i < 20; ++i)
            Feed("A1__", 0, netdevice::MarkedHitPayload(kEpochNs + (block * 20 + i) * 2000, Values()));
        for (int i = 0; i < 20; ++i)
            Feed("B2__", 0, netdevice::PlainHitPayload((kEpochNs + (block * 20 + i) * 2000 + 1000) / 1000, Values()));
    }
    // Not completed early: exactly what exceeds the hold-back went out.
    EXPECT_EQ(builder.PendingHits(), CRecordBuilder::kHitHoldBack - 1);
    // The hold-back is 90 hits: reaching it releases one and leaves 89 waiting, so 311 of the 400
    // are out before the flush.
    EXPECT_EQ(sink.hits.size(), 400u - 89u);
    builder.CompleteAll();
    ASSERT_EQ(sink.hits.size(), 400u);
    for (size_t i = 0; i < sink.hits.size(); ++i) {
        EXPECT_EQ(sink.hits[i].arrivalNs, i * 1000) << i;
        EXPECT_EQ(sink.hits[i].channel, i % 2 ? 2 : 1) << i;
    }
    EXPECT_EQ(builder.BaseTimeNs(), kEpochNs);
}

TEST_F(BuilderTest, EqualTimesKeepArrivalOrder)
{
    for (int i = 0; i < 3; ++i) {
        netdevice::HitValues v = Values();
        // The counts serve as a label for the order of sending. The middle hit comes from the
        // other device, so ordering by channel would show.
        v.counts = i;
        Feed(i == 1 ? "B2__" : "A1__", 0, netdevice::MarkedHitPayload(kEpochNs, v));
    }
    builder.CompleteAll();
    ASSERT_EQ(sink.hits.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sink.hits[size_t(i)].counts, i);
}

TEST_F(BuilderTest, PendingHitsAndWaveformsCompleteByAge)
{
    Feed("A1__", 0, netdevice::MarkedHitPayload(kEpochNs, Values()));
    Feed("A1__", 1, netdevice::MarkedWavePayload(kEpochNs, std::vector<int16_t>(50, 1)));
    // Age is measured from when a record reached the builder, not from the device time, so moving
    // the counter makes the second hit 1000 ms younger although its timestamp is just 10 ns later.
    g_FakeCounter += 1000;
    Feed("A1__", 0, netdevice::MarkedHitPayload(kEpochNs + 10, Values()));
    builder.CompleteByAge(GetTickCountMs());
    EXPECT_TRUE(sink.hits.empty());

    g_FakeCounter += 2000; // the first records are 3000 ms old now
    builder.CompleteByAge(GetTickCountMs());
    EXPECT_EQ(sink.hits.size(), 1u);
    EXPECT_EQ(sink.waves.size(), 1u);
    // The second hit is 2000 ms old here and must wait; one more second brings it to the 3000 ms
    // at which the first one left.
    EXPECT_EQ(builder.PendingHits(), 1);
    g_FakeCounter += 1000;
    builder.CompleteByAge(GetTickCountMs());
    EXPECT_EQ(sink.hits.size(), 2u);
}

TEST_F(BuilderTest, LongWaveformsSplitIntoRecordsOfTheConfiguredLength)
{
    std::vector<int16_t> samples(250);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i);
    Feed("B2__", 1, netdevice::MarkedWavePayload(kEpochNs, samples));
    // A plain waveform only makes its device known.
    Feed("NEW1", 1, netdevice::PlainWavePayload(kEpochNs / 1000, samples));
    builder.CompleteAll();
    // 250 samples in hundreds give three records, none from the plain waveform. The last has 50
    // samples for 100 places, so 25 zeros stand on either side and samples 200 to 249 fill places
    // 25 to 74.
    ASSERT_EQ(sink.waves.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(sink.waves[k].size(), WaveRecordSize(100));
        EXPECT_EQ(sink.Wave(k).timeNs, k * 10000); // 100 samples at 10 MHz
        EXPECT_EQ(sink.Wave(k).channel, 2u);
    }
    const int16_t* last = sink.Wave(2).Samples();
    EXPECT_EQ(last[24], 0);
    EXPECT_EQ(last[25], 200);
    EXPECT_EQ(last[74], 249);
    EXPECT_EQ(last[75], 0);
    // One above 200, the highest channel set in SetUp.
    EXPECT_EQ(map.Lookup("NEW1"), 201);
}

TEST_F(BuilderTest, BadFramesAndChannelsOutsideTheTablesAreLoggedAndDropped)
{
    Bytes plain53 = netdevice::PlainHitPayload(kEpochNs / 1000, Values());
    plain53.push_back(0x5B);
    Feed("A1__", 0, plain53);
    Feed("ZZ__", 0, netdevice::MarkedHitPayload(kEpochNs, Values())); // channel 200
    Bytes shortMarked = netdevice::MarkedHitPayload(kEpochNs, Values());
    // Cut well below the 60 bytes a marked hit needs.
    shortMarked.resize(40);
    Feed("A1__", 0, shortMarked);
    builder.CompleteAll();
    EXPECT_TRUE(sink.hits.empty());

    const std::string log = LogText();
    EXPECT_NE(log.find("A5 A5 A5 A5"), std::string::npos) << log;
    // Every line about a frame names the driver, whose work it is.
    for (const char* text : {"异常：", "ZZ__ -> 200"}) {
        const size_t at = log.find(text);
        ASSERT_NE(at, std::string::npos) << text << "\n" << log;
        // Cuts out the whole log line around the match. On the first line rfind finds nothing and
        // returns npos; adding 1 wraps it to 0, the start of the log.
        const size_t begin = log.rfind('\n', at) + 1;
        const std::string line = log.substr(begin, log.find('\n', at) - begin);
        EXPECT_NE(line.find("HardDrive/TOLM/KEMDrive_DRAL1"), std::string::npos) << line;
    }
}

TEST_F(BuilderTest, DeviceBehindTheBaseIsClampedAndLogged)
{
    // This hit arrives first and sets the base, so the second, 5 ms earlier, would have a negative
    // arrival time. It is set to 0 instead, and its end stays near 900 µs rather than wrapping to
    // a huge number.
    Feed("A1__", 0, netdevice::MarkedHitPayload(kEpochNs + 5000000, Values()));
    Feed("B2__", 0, netdevice::MarkedHitPayload(kEpochNs, Values()));
    builder.CompleteAll();
    ASSERT_EQ(sink.hits.size(), 2u);
    EXPECT_EQ(sink.hits[0].arrivalNs, 0u);
    EXPECT_EQ(sink.hits[1].arrivalNs, 0u);
    EXPECT_LT(sink.hits[1].endUs, 1000000u);
    EXPECT_NE(LogText().find("设备时间早于起始时间"), std::string::npos);
}

// Frames a damaged device sent: none of them may give a hit a value no hit can have.
TEST_F(BuilderTest, DamagedHitFramesGiveNoImpossibleValues)
{
    // Returns a patched copy and leaves the original intact, so the calls can be nested. The size
    // written is that of the value's type, which is why callers spell out int32_t and use doubles;
    // memcpy allows any offset.
    const auto at = [](Bytes payload, size_t offset, auto value) {
        std::memcpy(payload.data() + offset, &value, sizeof value);
        return payload;
    };
    const Bytes marked = netdevice::MarkedHitPayload(kEpochNs + 250000000, Values()); // 06:00:00.250
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The doubles of a marked hit stand at bytes 12, 20, 28 and 36; each gets a NaN or an
    // infinity.
    Bytes notNumbers = at(at(marked, 12, nan), 20, inf);
    notNumbers = at(at(notNumbers, 28, -inf), 36, nan);
    // Byte 52 holds the duration, 20 the energy times 1000 and 44 the rise time.
    Bytes backwards = at(at(marked, 52, int32_t{-900}), 20, -1500.0);
    backwards = at(backwards, 44, int32_t{-40});

    struct Case {
        const char* name;
        Bytes payload;
        bool kept;
    } cases[] = {
        {"-1 ns within the second", at(marked, 8, int32_t{-1}), false},
        {"2e9 ns within the second", at(marked, 8, int32_t{2000000000}), false},
        {"plain -1 us within the second", at(netdevice::PlainHitPayload(kEpochNs / 1000, Values()), 4, int32_t{-1}), false},
        {"values that are no number", notNumbers, true},
        {"negative duration, rise time and energy", backwards, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again clears the base time, so the first usable hit of each case sets its own.
        builder.Begin(10000, 100);
        // Cleared at the start of a round, not at its end, so the last case's hit is still there
        // for the checks after the loop.
        sink.hits.clear();
        Feed("A1__", 0, c.payload);
        builder.CompleteAll();
        ASSERT_EQ(sink.hits.size(), c.kept ? 1u : 0u);
        if (!c.kept) {
            EXPECT_EQ(builder.BaseTimeNs(), 0) << "a dropped hit gives no base time";
            continue;
        }
        const HitRecord& h = sink.hits[0];
        // Packed fields are compared as copies (unary plus).
        EXPECT_EQ(+h.arrivalUsLow, 250u);
        EXPECT_EQ(+h.arrivalSubMsNs, 0u);
        EXPECT_EQ(+h.wallClock.wMilliseconds, 250);
        for (double v : {h.amplitudeDb, h.energy, h.rmsMv, h.aslDb})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(+h.energy, 0.0);
        EXPECT_GE(+h.endUs, +h.arrivalUs);
        EXPECT_GE(+h.endNs, +h.arrivalNs);
        EXPECT_GE(+h.peakUs, +h.arrivalUs);
    }
    // The last one: the hit ends where it arrives, with no energy; counts come through.
    EXPECT_EQ(+sink.hits[0].endUs, +sink.hits[0].arrivalUs);
    EXPECT_EQ(+sink.hits[0].energy, 0.0);
    EXPECT_EQ(+sink.hits[0].counts, 21);
    EXPECT_DOUBLE_EQ(+sink.hits[0].amplitudeDb, 71.5);

    const std::string log = LogText();
    EXPECT_NE(log.find("秒内时间超出范围，丢弃数据: A1__ -> -1"), std::string::npos) << log;
    EXPECT_NE(log.find("A1__ -> 2000000000"), std::string::npos) << log;
}

// Hits that are dropped still pass through the device map, and the first one with a
// usable time fixes the base time like any other frame.
TEST_F(BuilderTest, DroppedHitsMakeTheirDeviceKnownAndMayGiveTheBaseTime)
{
    // Removes channel 200 along with the rest, so new devices are numbered on from 1.
    map.Clear();
    map.Set("A1__", 1);
    map.Set("OFF_", -5);
    Bytes badTime = netdevice::MarkedHitPayload(kEpochNs, Values());
    const int32_t minusOne = -1;
    std::memcpy(badTime.data() + 8, &minusOne, sizeof minusOne);
    Feed("NEW1", 0, badTime);                                        // dropped: no time
    Feed("OFF_", 0, netdevice::MarkedHitPayload(kEpochNs, Values())); // dropped: channel -5
    Feed("NEW2", 0, netdevice::MarkedHitPayload(kEpochNs + 1500000000, Values()));
    builder.CompleteAll();

    // The first frame has no usable time, so the base comes from the OFF_ hit although that one is
    // dropped for its channel.
    EXPECT_EQ(builder.BaseTimeNs(), kEpochNs);
    ASSERT_EQ(sink.hits.size(), 1u);
    // NEW1 took channel 2 when its bad hit came in, which leaves 3 for NEW2. Had the dropped frame
    // skipped the map, NEW2 would have 2.
    EXPECT_EQ(sink.hits[0].channel, 3);
    EXPECT_EQ(sink.hits[0].arrivalNs, 1500000000u);
    EXPECT_EQ(uint64_t{sink.hits[0].arrivalUs}, 1500000u);
    EXPECT_EQ(map.Lookup("NEW1"), 2);
}

TEST_F(BuilderTest, WaveformBefore1970KeepsItsMillisecondsWithinTheSecond)
{
    // 1969-12-31 23:59:59.750: 0.25 s before the epoch.
    Feed("B2__", 1, netdevice::MarkedWavePayload(-250000000, std::vector<int16_t>(10, 1)));
    builder.CompleteAll();
    ASSERT_EQ(sink.waves.size(), 1u);
    const SYSTEMTIME& wall = sink.Wave(0).wallClock;
    EXPECT_EQ(wall.wYear, 1969);
    EXPECT_EQ(wall.wSecond, 59);
    // -0.25 s has to split into second -1 plus 750 ms. Division that rounds toward zero would give
    // second 0 and -250 ms, which no calendar field can hold.
    EXPECT_EQ(wall.wMilliseconds, 750);
}

} // namespace
