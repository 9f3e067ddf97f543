/*
 * Exercises how CKEMDriveManager picks, reuses, replaces and releases live and replay drivers,
 * with fake drivers standing in for the real classes. ScopedFakeDrivers decides which class names
 * can be created, so leaving a name out forces a fallback. Ownership is followed through
 * FakeDrive's counts of destroyed and living objects: the manager and the tests share each driver,
 * and it dies with its last holder. The later tests join the manager to the global objects and
 * switch drivers while another thread uses them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventRecorder.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "support/FakeDrive.h"

using tarq_test::FakeDrive;
using tarq_test::ScopedFakeDrivers;

namespace {

const std::vector<std::string> kAllDrivers(kDriverClassNames.begin(), kDriverClassNames.end());

// Reloads the ini cache around each test, since it is shared by the whole program and a SampleMode
// set by one test would otherwise steer the next.
class DriveManagerTest : public ::testing::Test {
protected:
    void SetUp() override { IniCache::Load(""); }
    void TearDown() override { IniCache::Load(""); }

    // Gives a plain pointer that owns nothing: it is valid only while some shared_ptr holds the
    // driver, and null if the driver is not a FakeDrive.
    FakeDrive* AsFake(const std::shared_ptr<CKEMDrive>& drive) { return dynamic_cast<FakeDrive*>(drive.get()); }
};

// The name passed in is CKEMDrive_USB16Bit in every case and is never the one created: mode 1
// gives the DRAL1 driver, while 0, 2 and a missing key give the USB30 one.
TEST_F(DriveManagerTest, LiveDriverIsChosenBySampleModeAlone)
{
    ScopedFakeDrivers fakes(kAllDrivers);
    struct Case {
        const char* sampleMode; // null: key absent
        const char* expected;
    };
    for (const Case& c : {Case{"1", "CKEMDrive_DRAL1"}, Case{"0", "CKEMDrive_USB30_16Bit"},
                          Case{"2", "CKEMDrive_USB30_16Bit"}, Case{nullptr, "CKEMDrive_USB30_16Bit"}}) {
        // Drops the key of the case before, or the last case would still see "2" instead of no
        // key.
        IniCache::Load("");
        if (c.sampleMode != nullptr)
            IniCache::SetString("SampleMode", c.sampleMode);
        CKEMDriveManager manager;
        const std::shared_ptr<CKEMDrive> drive = manager.CreateLiveDriver("CKEMDrive_USB16Bit");
        ASSERT_NE(drive, nullptr);
        EXPECT_STREQ(drive->GetRuntimeClassName(), c.expected) << (c.sampleMode ? c.sampleMode : "absent");
        EXPECT_EQ(manager.GetCurrentDriver(), drive);
        EXPECT_EQ(manager.GetLiveDriver(), drive);
        EXPECT_FALSE(manager.IsReplayMode());
        EXPECT_FALSE(manager.IsReplayDriverCurrent());
    }
}

TEST_F(DriveManagerTest, LiveDriverFallsBackToTheUsbCardDriver)
{
    ScopedFakeDrivers fakes({"CKEMDrive_USB30_16Bit"});
    // Mode 1 selects CKEMDrive_DRAL1, which cannot be created here, so the manager has to fall
    // back.
    IniCache::SetString("SampleMode", "1");
    CKEMDriveManager manager;
    const std::shared_ptr<CKEMDrive> drive = manager.CreateLiveDriver("CKEMDrive_DRAL1");
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->GetRuntimeClassName(), "CKEMDrive_USB30_16Bit");
}

TEST_F(DriveManagerTest, NothingCreatableLeavesTheManagerAsItWas)
{
    // Only a replay class can be created, so every live request fails. The call then returns
    // whatever driver is current: null at first, the replay driver later.
    ScopedFakeDrivers fakes({"CKEMDrive_File_USB30_16Bit"});
    CKEMDriveManager manager;
    EXPECT_EQ(manager.CreateLiveDriver(""), nullptr);
    const std::shared_ptr<CKEMDrive> replay = manager.CreateReplayDriver("CKEMDrive_File_USB30_16Bit");
    EXPECT_EQ(manager.CreateLiveDriver(""), replay) << "the current driver stays";
    EXPECT_EQ(manager.GetLiveDriver(), nullptr);
}

TEST_F(DriveManagerTest, ReplayDriverIsReusedReplacedOrFallsBack)
{
    ScopedFakeDrivers fakes(kAllDrivers);
    CKEMDriveManager manager;
    // The count runs over the whole process, so the tests compare it with a value taken beforehand
    // rather than with zero.
    const int destroyedBefore = FakeDrive::Destroyed();
    const std::shared_ptr<CKEMDrive> live = manager.CreateLiveDriver("CKEMDrive_USB30_16Bit");

    const std::shared_ptr<CKEMDrive> first = manager.CreateReplayDriver("CKEMDrive_File_USB30_16Bit");
    EXPECT_EQ(manager.CreateReplayDriver("CKEMDrive_File_USB30_16Bit"), first);
    EXPECT_EQ(FakeDrive::Destroyed(), destroyedBefore) << "asking twice deletes nothing";
    EXPECT_EQ(manager.GetCurrentDriver(), first);
    EXPECT_TRUE(manager.IsReplayMode());
    EXPECT_TRUE(manager.IsReplayDriverCurrent());

    // Live and replay drivers are held side by side: going back to one makes it current again as
    // the same object, without destroying the other.
    EXPECT_EQ(manager.CreateLiveDriver("CKEMDrive_USB30_16Bit"), live);
    EXPECT_EQ(manager.GetCurrentDriver(), live);
    EXPECT_EQ(manager.CreateReplayDriver("CKEMDrive_File_USB30_16Bit"), first) << "kept while the live driver ran";

    // This request ends in the CKEMDrive_File_WLan driver, which replaces the earlier replay
    // driver. The variable first still shares ownership of the old one, so the destroyed count
    // does not move.
    const std::shared_ptr<CKEMDrive> fallback = manager.CreateReplayDriver("CKEMDrive_File_DRAL1");
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->GetRuntimeClassName(), "CKEMDrive_File_WLan");
    EXPECT_EQ(manager.GetReplayDriver(), fallback);
    EXPECT_EQ(FakeDrive::Destroyed(), destroyedBefore) << "the test still holds the replaced driver";
}

TEST_F(DriveManagerTest, ReplaySelectionByKindAndName)
{
    ScopedFakeDrivers fakes(kAllDrivers);
    struct Case {
        const char* name;
        bool replayMode;
        bool replayKind;
    };
    for (const Case& c : {Case{"CKEMDrive_File_USB30_16Bit", true, true}, Case{"CKEMDrive_File_USB16Bit", true, true},
                          Case{"CKEMDrive_File_Mobrix", true, true}, Case{"CKEMDrive_USB30_16Bit", false, false},
                          Case{"CKEMDrive_WLan", false, false}}) {
        // A fresh manager for each case, so that no driver from the case before can be the current
        // one. The last two names are not file drivers, and creating them through the replay call
        // does not make the manager report replay.
        CKEMDriveManager manager;
        manager.CreateReplayDriver(c.name);
        EXPECT_EQ(manager.IsReplayMode(), c.replayMode) << c.name;
        EXPECT_EQ(manager.IsReplayDriverCurrent(), c.replayKind) << c.name;
    }
}

TEST_F(DriveManagerTest, ReplacedDriverIsStoppedAndKeptForItsHolder)
{
    ScopedFakeDrivers fakes(kAllDrivers);
    tarq_test::EventRecorder recorder;
    CKEMDriveManager manager;
    std::shared_ptr<CKEMDrive> held = manager.CreateReplayDriver("CKEMDrive_File_USB30_16Bit");
    FakeDrive* old = AsFake(held);
    ASSERT_NE(old, nullptr);
    // Opened, with its data thread started and sampling, the driver has something for the
    // replacement to stop.
    old->Open(0);
    old->StartThread(CKEMDrive::kThreadData);
    old->StartSample();
    const int destroyedBefore = FakeDrive::Destroyed();

    manager.CreateReplayDriver("CKEMDrive_File_WLan");
    EXPECT_EQ(FakeDrive::Destroyed(), destroyedBefore);
    EXPECT_EQ(old->State(), 0) << "stopped before it was let go";
    EXPECT_FALSE(old->DataThreadRunning());
    // The start comes from the StartSample call above, the stop from the manager replacing the
    // driver, as the test itself never calls StopSample.
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kEventSampleStart, kEventSampleStop}));

    held.reset();
    // The manager has already let go, so held was the last owner.
    EXPECT_EQ(FakeDrive::Destroyed(), destroyedBefore + 1);

    manager.Release();
    EXPECT_EQ(manager.GetCurrentDriver(), nullptr);
    // The second one is the CKEMDrive_File_WLan driver, whose returned pointer was not kept, which
    // left the manager as its only owner.
    EXPECT_EQ(FakeDrive::Destroyed(), destroyedBefore + 2);
}

// The program's manager joins the global objects: its start lets the hit filter measure the
// time of day from the current driver's start, its end retires the drivers.
TEST_F(DriveManagerTest, GlobalManagerServesTheFilterAndRetiresAtTheEnd)
{
    // The hooks must be registered before StartGlobalObjects, which runs them.
    AddDriveManagerGlobalHooks();
    ASSERT_EQ(StartGlobalObjects(), 1);
    ScopedFakeDrivers fakes(kAllDrivers);
    HitEventFilter filter;
    filter.IsActiveFilter = 1;
    filter.FilterCount = 1;
    // Accepts hits from 0 to 60 s after the start of the run. The hit is dated 10:02:00, so a
    // start at 10:00:00 puts it at 120 s, outside, and a start at 10:01:30 puts it at 30 s,
    // inside.
    filter.Conditions[0] = FilterCondition{HitEventFilter::kParamTimeOfDay, 0.0, 60.0};
    HitRecord hit{};
    hit.counts = 1;
    hit.arrivalNs = 1;
    hit.wallClock = SYSTEMTIME{2026, 5, 0, 1, 10, 2, 0, 0};

    std::shared_ptr<CKEMDrive> drive = GetDriveManager().CreateReplayDriver("CKEMDrive_File_WLan");
    ASSERT_NE(drive, nullptr);
    drive->SetStartTime(SYSTEMTIME{2026, 5, 0, 1, 10, 0, 0, 0});
    EXPECT_EQ(filter.Match(hit), 0) << "120 s after the start";
    drive->SetStartTime(SYSTEMTIME{2026, 5, 0, 1, 10, 1, 30, 0});
    EXPECT_EQ(filter.Match(hit), 1) << "30 s after the start";
    drive->StartSample();
    // Watches the driver without keeping it alive; once drive is reset, the manager's own hold is
    // what the end has to release.
    const std::weak_ptr<CKEMDrive> watch = drive;
    drive.reset();

    EndGlobalObjects();
    // Hooks and the progress factory are program-wide and would carry over into later tests.
    ClearGlobalObjectHooks();
    SetProgressWndThreadFactory(nullptr);
    EXPECT_TRUE(watch.expired()) << "retired and let go at the end";
    EXPECT_EQ(GetDriveManager().GetCurrentDriver(), nullptr);
    // At 23:02:00 the hit lies about 13 hours after the last start, far outside the 60 s, so a
    // match can only mean that the condition was not applied.
    hit.wallClock.wHour = 23;
    EXPECT_EQ(filter.Match(hit), 1) << "no source any more: the condition is skipped";
}

// A reader thread keeps taking the current driver and working with it while the manager
// switches drivers under it; every driver it took must stay valid until it lets go.
TEST_F(DriveManagerTest, SwitchWhileAReaderUsesTheOldDriver)
{
    ScopedFakeDrivers fakes(kAllDrivers);
    const int liveBefore = FakeDrive::LiveObjects();
    {
        // The inner scope destroys the manager and the reader's last pointer before the living
        // objects are counted.
        CKEMDriveManager manager;
        manager.CreateLiveDriver("");
        std::atomic<bool> stop{false};
        std::atomic<int> uses{0};
        std::thread reader([&] {
            std::vector<HitRecord> out(64);
            while (!stop.load()) {
                // The shared_ptr is taken anew on each pass and held to its end, which keeps the
                // driver and its cards valid even if the manager replaces it meanwhile.
                const std::shared_ptr<CKEMDrive> drive = manager.GetCurrentDriver();
                if (!drive)
                    continue;
                drive->GetParamData(out.data(), static_cast<uint32_t>(out.size()));
                (void)drive->State();
                (void)drive->CountActiveCards();
                if (CKEM_HardWare* card = drive->CardSlot(0))
                    (void)card->ParamFIFO[0].Count();
                (void)manager.IsReplayMode();
                uses.fetch_add(1);
            }
        });

        const char* names[] = {"CKEMDrive_File_USB30_16Bit", "CKEMDrive_File_WLan", "CKEMDrive_File_Mobrix"};
        // Every fourth step goes to the live driver and the others rotate through the replay
        // names: steps 0 to 4 give USB30, WLan, Mobrix, live, WLan. Neighbouring steps never ask
        // for the same driver, so each one is a real switch.
        for (int i = 0; i < 30; ++i) {
            const std::shared_ptr<CKEMDrive> drive =
                (i % 4 == 3) ? manager.CreateLiveDriver("") : manager.CreateReplayDriver(names[i % 3]);
            drive->Open(0);
            drive->StartThread(CKEMDrive::kThreadData);
            drive->StartSample();
            const int seen = uses.load();
            // Two more uses are needed: the first may finish a pass begun with the previous
            // driver, but the second belongs to a pass begun after the switch and so works on the
            // new one.
            while (uses.load() < seen + 2)
                std::this_thread::yield();
        }
        // The reader refers to the manager, so it must be joined before the manager goes out of
        // scope.
        stop = true;
        reader.join();
        EXPECT_GT(uses.load(), 0);
    }
    EXPECT_EQ(FakeDrive::LiveObjects(), liveBefore) << "every driver was destroyed in the end";
}

} // namespace
