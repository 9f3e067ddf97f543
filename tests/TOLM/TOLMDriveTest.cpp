/*
 * Feeds hand-made records to the TOLM driver and checks when it stores them, in what order and
 * with which converted values. Feed takes a record from the shared pool, fills it as a device
 * would and passes it to OnServerEvent; the driver holds it back for sorting until the count
 * limit, the two-second rule or a stop sends it out. StopAndReopen then reads the hits back
 * through the same data file manager that wrote them. Start has to come before Feed, because it
 * sets the base second that the hit times count from. TearDown checks that the pool has its
 * records back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/TOLM/KEMDrive_TOLM.h"
#include "HardDrive/TOLM/TOLMRecordPool.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/SystemTime.h"
#include "support/RecordingEnvironment.h"
#include "support/Unpacked.h"

namespace {

constexpr int64_t kSecond = 1000000000LL;

// Notes the bus events the driver raises, with their values.
class EventLog {
public:
    // The hook holds this object's address, so the destructor has to remove it before the object
    // goes.
    EventLog() { g_ErrorEvent.Hook(this, &EventLog::OnEvent); }
    ~EventLog() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char*, intptr_t value, const char*, int) { events.emplace_back(code, int64_t(value)); }
    std::vector<std::pair<int, int64_t>> events;
};

// A nanosecond field as the devices deliver it: high half first.
uint64_t DeviceNs(uint64_t ns)
{
    // The high half goes to the lower address. For 123456789 the halves are 0 and 123456789, so a
    // little-endian machine reads the field as 123456789 shifted left by 32 bits until the driver
    // swaps it back.
    const uint32_t halves[2] = {uint32_t(ns >> 32), uint32_t(ns)};
    uint64_t field = 0;
    std::memcpy(&field, halves, sizeof field);
    return field;
}

// One hit in the units the device sends: ASL in volts, and end and peak as offsets from the
// arrival. The defaults come back from the store as 60 dB, an energy of 2.0, and times 300000 and
// 100000 ns after the arrival.
struct Hit {
    int32_t device = 1;
    int64_t atNs = 0; // from the test's base second
    int32_t counts = 1;
    double amplitudeDb = 50.0;
    double aslVolts = 0.001;
    double energy = 2000.0;
    uint64_t endOffsetNs = 300000;
    uint64_t peakOffsetNs = 100000;
};

class TOLMDriveTest : public dral1_test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        // Comes first because the paths below are built from the home folder it prepares.
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "SortedRun";
        g_SystemConfig.SaveFileMaxSize = 1;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        g_DataFileManager.SetDriverState(&state);
        IniCache::SetInt("TOLMCount", 2);
        IniCache::SetString("TOLM0", "7");
        IniCache::SetInt("Channel0", 3);
        IniCache::SetString("TOLM1", "west-8");
        IniCache::SetInt("Channel1", 5);
        // The pool is shared by the whole process, so TearDown compares with this starting count
        // and not with a fixed number.
        poolBefore = CMemoryPool::Records().ListedCount();
    }
    void TearDown() override
    {
        // A test that did not stop the drive itself still holds pending records; stopping returns
        // them before the pool is counted.
        if (drive.State() == 1)
            drive.StopSample();
        g_DataFileManager.CloseAll(1);
        // The globals point at members of this fixture, so they are cleared before those members
        // are destroyed.
        g_DataFileManager.SetDriverState(nullptr);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        EXPECT_EQ(CMemoryPool::Records().ListedCount(), poolBefore); // every record given back
        ProgramFolderTest::TearDown();
    }

    void Start()
    {
        ASSERT_EQ(drive.StartSample(), 1);
        // time() drops the fraction: a start at 10.7 s would read as 10, which lies before the
        // start, while 11 does not.
        base = std::time(nullptr) + 1; // at or after the driver's start time
    }

    void Feed(const Hit& h)
    {
        // The record passes to the driver with the call below, and the driver gives it back to the
        // pool once it is done with it.
        auto* record = static_cast<TOLMRecord*>(CMemoryPool::Records().Take());
        ASSERT_NE(record, nullptr);
        // Fields not set below then do not depend on what the pool slot held before.
        std::memset(record, 0, sizeof *record);
        record->device = h.device;
        HitRecord& hit = record->hit;
        // Whole seconds go into the wall clock and the rest into the nanosecond field: 2.5 s
        // becomes base + 2 and 500000000. A negative atNs would not split properly.
        SystemTimeFromTimeValue(time_t(base + h.atNs / kSecond), &hit.wallClock);
        hit.arrivalNs = DeviceNs(uint64_t(h.atNs % kSecond));
        hit.endNs = DeviceNs(h.endOffsetNs);
        hit.peakNs = DeviceNs(h.peakOffsetNs);
        hit.counts = h.counts;
        hit.amplitudeDb = h.amplitudeDb;
        // The field is named for dB but carries volts on the way in; the driver converts it when
        // it stores the hit.
        hit.aslDb = h.aslVolts;
        hit.energy = h.energy;
        drive.OnServerEvent(TOLM_SERVER::kInvokeRecord, reinterpret_cast<int64_t>(record));
    }

    // Stops and reads the recording back through the store.
    std::vector<HitRecord> StopAndReopen()
    {
        const std::string name = g_DataFileManager.GetCurrentFileName();
        drive.StopSample();
        std::vector<HitRecord> hits;
        // A recording that cannot be reopened gives an empty list, which the callers' size checks
        // then report.
        if (!g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, name, 1))
            return hits;
        uint32_t total = 0;
        // A recording may be spread over several file pairs, so their hit counts are added up.
        for (int i = 0; i < g_DataFileManager.GetPairCount(); ++i)
            total += g_DataFileManager.Pair(i).ParamCount;
        for (uint32_t at = 0; at < total;) {
            uint32_t count = total - at;
            HitRecord* view = g_DataFileManager.MapParamView(at, count, CKEMDataFileManager::kViewRead);
            // A count of zero would leave the position where it is and loop for ever.
            if (!view || count == 0)
                break;
            hits.insert(hits.end(), view, view + std::min(count, total - at));
            // The view may cover fewer hits than asked for, and the next round maps the rest; it
            // may not carry the position past the total.
            at += std::min(count, total - at);
            g_DataFileManager.UnmapView(view);
        }
        g_DataFileManager.CloseAll(1);
        return hits;
    }

    tarq_test::EmptyViewLayout layout;
    CKEMDrive_TOLM drive;
    tarq_test::DriveState state{drive};
    time_t base = 0;
    size_t poolBefore = 0;
};

TEST(TOLMConversion, AslAndAmplitude)
{
    // The values fit 20 * log10(volts / 1e-6): 1e-3 V is 1000 times the reference, hence 60 dB.
    // Zero and negative volts, which have no logarithm, give 0.
    const struct {
        double asl, db;
    } asl[] = {{0.0, 0.0}, {-1.0, 0.0}, {1e-6, 0.0}, {1e-3, 60.0}, {0.1, 100.0}};
    for (const auto& c : asl)
        EXPECT_NEAR(CKEMDrive_TOLM::AslVoltsToDb(c.asl), c.db, 1e-9) << c.asl;
    // Only the full 100 is replaced by 99.98; 99.99999 is above that value and still passes
    // unchanged.
    const struct {
        double in, out;
    } amplitude[] = {{100.0, 99.98}, {99.99999, 99.99999}, {99.5, 99.5}, {0.0, 0.0}};
    for (const auto& c : amplitude)
        EXPECT_DOUBLE_EQ(CKEMDrive_TOLM::ClampAmplitudeDb(c.in), c.out) << c.in;
}

TEST_F(TOLMDriveTest, NothingIsTakenUnlessSampling)
{
    auto* record = static_cast<TOLMRecord*>(CMemoryPool::Records().Take());
    drive.OnServerEvent(TOLM_SERVER::kInvokeRecord, reinterpret_cast<int64_t>(record));
    EXPECT_EQ(drive.PendingCount(), 0u);
    // The driver did not take the record, so it still belongs to the test; without this the pool
    // check in TearDown would fail.
    CMemoryPool::Records().GiveBack(record);
}

TEST_F(TOLMDriveTest, ABurstOfThirtyLeavesTwentyNine)
{
    Start();
    // The hits are 1 microsecond apart, far inside the two-second window, so only the count limit
    // can send one out.
    for (int i = 0; i < 29; ++i)
        Feed({.atNs = i * 1000});
    EXPECT_EQ(drive.PendingCount(), 29u);
    Feed({.atNs = 29 * 1000});
    // The thirtieth record reached the limit and the oldest was stored, which leaves 29 pending
    // and moves the next sequence to 1.
    EXPECT_EQ(drive.PendingCount(), 29u);
    EXPECT_EQ(drive.NextHitSequence(), 1u);
    for (int i = 30; i < 100; ++i) {
        Feed({.atNs = i * 1000});
        ASSERT_LE(drive.PendingCount(), 29u);
    }
    // 100 fed less 29 still held makes 71 stored.
    EXPECT_EQ(drive.NextHitSequence(), 71u);
}

TEST_F(TOLMDriveTest, RecordsTwoSecondsOlderThanTheNewestAreStored)
{
    Start();
    Feed({.atNs = 0});
    Feed({.atNs = kSecond / 2});
    Feed({.atNs = 2 * kSecond - 1}); // the first is still 1 ns short
    EXPECT_EQ(drive.PendingCount(), 3u);
    Feed({.atNs = 2 * kSecond});     // exactly 2 s after the first
    EXPECT_EQ(drive.PendingCount(), 3u);
    EXPECT_EQ(drive.NextHitSequence(), 1u);
    Feed({.atNs = kSecond / 4});     // late, but only 1.75 s behind the newest
    EXPECT_EQ(drive.PendingCount(), 4u);
    Feed({.atNs = 5 * kSecond});     // everything else is now 2 s older
    EXPECT_EQ(drive.PendingCount(), 1u);
    Feed({.atNs = kSecond});         // a straggler 4 s behind goes out at once
    EXPECT_EQ(drive.PendingCount(), 1u);

    const std::vector<HitRecord> hits = StopAndReopen();
    ASSERT_EQ(hits.size(), 7u);
    // Stored when due, not re-sorted afterwards: the straggler follows the flushed ones.
    const int64_t first = int64_t(hits[0].arrivalNs);
    // Times relative to the first hit, so the expected values do not depend on when the test runs.
    std::vector<int64_t> at;
    for (const HitRecord& h : hits)
        at.push_back(int64_t(h.arrivalNs) - first);
    // The 5 s hit comes last because it was still pending at the stop, whereas the 1 s straggler
    // had already gone out.
    EXPECT_EQ(at, (std::vector<int64_t>{0, kSecond / 4, kSecond / 2, 2 * kSecond - 1, 2 * kSecond, kSecond,
                                        5 * kSecond}));
}

TEST_F(TOLMDriveTest, StopWritesEveryRecordSortedWithConvertedValues)
{
    EventLog bus;
    Start();
    // Out of order within the hold window, two on the same time, every device kind.
    std::vector<Hit> input;
    // 7919 shares no factor with 25, so the products visit each of the 25 slots once, out of
    // order: 0, 19, 13 and so on. Slots are 40 ms apart, so the latest hit lies 0.96 s after the
    // earliest.
    for (int i = 0; i < 25; ++i)
        input.push_back({.device = 7 + i % 3, .atNs = int64_t((i * 7919) % 25) * 40000000 + 123456789, .counts = i});
    input.push_back({.device = 7, .atNs = 123456789, .counts = 100});
    // Shares slot 5 with counts 20, since 20 * 7919 leaves 5 when divided by 25.
    input.push_back({.device = 9, .atNs = 5 * 40000000 + 123456789, .counts = 101, .amplitudeDb = 100.0,
                     .aslVolts = 0.0, .energy = 5000.0});
    for (const Hit& h : input)
        Feed(h);
    // 27 records within one second reach neither the limit of 30 nor the two-second age, so it is
    // the stop that writes them.
    EXPECT_EQ(drive.PendingCount(), input.size());

    const std::vector<HitRecord> hits = StopAndReopen();
    ASSERT_EQ(hits.size(), input.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].sequence, i);
        if (i > 0) {
            EXPECT_LE(hits[i - 1].arrivalNs, hits[i].arrivalNs);
        }
    }
    // Equal keys keep their arrival order: counts 0 came before 100.
    EXPECT_EQ(hits[0].counts, 0);
    EXPECT_EQ(hits[1].counts, 100);

    const HitRecord& first = hits[0];
    // The arrival is 123456789 ns into its second: 456789 is what remains below the millisecond,
    // and 456 is the microsecond part of that.
    EXPECT_EQ(first.arrivalSubMsNs, 456789u);
    EXPECT_EQ(first.arrivalUsLow, 456u);
    EXPECT_EQ(tarq_test::Unpacked(first.arrivalUs), first.arrivalNs / 1000);
    // End and peak were sent as offsets and are stored as absolute times, with the arrival added.
    EXPECT_EQ(first.endNs - first.arrivalNs, 300000u);
    EXPECT_EQ(first.peakNs - first.arrivalNs, 100000u);
    EXPECT_EQ(first.endUs, first.endNs / 1000);
    EXPECT_EQ(first.peakUs, first.peakNs / 1000);
    EXPECT_NEAR(first.aslDb, 60.0, 1e-9);
    EXPECT_DOUBLE_EQ(first.energy, 2.0);
    EXPECT_EQ(first.arrivalNs % 1000000000, 123456789u);

    const auto special = std::find_if(hits.begin(), hits.end(), [](const HitRecord& h) { return h.counts == 101; });
    ASSERT_NE(special, hits.end());
    EXPECT_DOUBLE_EQ(special->amplitudeDb, 99.98);
    EXPECT_DOUBLE_EQ(special->aslDb, 0.0);
    EXPECT_DOUBLE_EQ(special->energy, 5.0);

    // Device 7 is configured as "7"; "west-8" is not the name of device 8, which gets the
    // next channel, and device 9 the one after.
    for (const HitRecord& h : hits) {
        // Works the device out again from the counts given above: 0 to 24 cycle through 7, 8 and
        // 9, while 100 was sent by device 7 and 101 by device 9.
        const int device = 7 + (h.counts >= 100 ? (h.counts == 100 ? 0 : 2) : h.counts % 3);
        // Channels 3 and 5 are configured, so unnamed devices go on from 6: device 8 gets 6 and
        // device 9 gets 7.
        const int expected = device == 7 ? 3 : device == 8 ? 6 : 7;
        EXPECT_EQ(h.channel, expected) << "counts " << h.counts;
    }
    EXPECT_NE(std::find(bus.events.begin(), bus.events.end(), std::make_pair(int(kEventDeviceCount), int64_t(0))),
              bus.events.end());
    EXPECT_NE(LogText().find("排序版"), std::string::npos);
}

TEST_F(TOLMDriveTest, ServerCodesElevenAndTwelve)
{
    EventLog bus;
    Start();
    int kept = 0;
    // The list is shared by the process, so the test looks for one more entry instead of a fixed
    // number.
    const size_t before = CMemoryPool::Kept().ListedCount();
    drive.OnServerEvent(TOLM_SERVER::kInvokeKeep, reinterpret_cast<int64_t>(&kept));
    EXPECT_EQ(CMemoryPool::Kept().ListedCount(), before + 1);
    drive.OnServerEvent(TOLM_SERVER::kInvokeDeviceCount, 4);
    EXPECT_NE(std::find(bus.events.begin(), bus.events.end(), std::make_pair(int(kEventDeviceCount), int64_t(4))),
              bus.events.end());
}

TEST(TOLMDriveRegistry, CreatableByClassName)
{
    // Registration has to come first, since Create finds the class by its name.
    ASSERT_EQ(RegisterKEMDrive_TOLM(), 1);
    std::unique_ptr<CKEMDrive> drive = GetClassRegistry().Create<CKEMDrive>("CKEMDrive_TOLM");
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->GetRuntimeClassName(), "CKEMDrive_TOLM");
    EXPECT_EQ(drive->CountActiveCards(), 1);
}

} // namespace
