// Several recordings made one after the other by the program's own store, as a user records
// them in one run, each told apart from the others by its start tick alone.
#include "StoreFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "KEMCommon/GlobalObjects.h"
#include "RecordChecker.h"
#include "support/GeneratorDrive.h"

using namespace store_test;
using tarq_test::GeneratorDrive;

namespace {

// Starts and stops as the live drivers do: the recording is created first and the start
// announced (event 4200) once everything runs; the stop reopens the recording for reading.
class LiveOrderDrive : public GeneratorDrive {
public:
    explicit LiveOrderDrive(const Plan& plan) : GeneratorDrive(plan, &g_DataFileManager) {}
    int StartSample() override
    {
        if (!CreateRecordingFiles())
            return 0;
        return GeneratorDrive::StartSample();
    }
    void StopSample() override
    {
        GeneratorDrive::StopSample();
        ReopenRecording(g_SystemConfig.DataFilePath);
    }
};

// Every hit the generator made is saved; false when that did not happen within 60 s.
bool AllSaved(const GeneratorDrive& drive, uint64_t hits)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drive.GeneratedHits() < hits || drive.SavedHitCount() < hits) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The program's store, set up as the program sets it up, and its settings.
class RecordingsOfOneRunTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_keptPath = g_SystemConfig.DataFilePath;
        m_keptName = g_SystemConfig.DataFileName;
        g_SystemConfig.DataFilePath = folder;
        g_SystemConfig.DataFileName = "VornData";
        g_SystemConfig.SaveFileMaxCount = 100;
        g_SystemConfig.SaveFileCycle = 0;
        AddDataFileManagerGlobalHooks();
        ASSERT_EQ(StartGlobalObjects(), 1);
    }
    void TearDown() override
    {
        EndGlobalObjects();
        ClearGlobalObjectHooks();
        g_DataFileManager.SetDriverState(nullptr);
        g_SystemConfig.DataFilePath = m_keptPath;
        g_SystemConfig.DataFileName = m_keptName;
        StoreTest::TearDown();
    }

    std::string m_keptPath;
    std::string m_keptName;
};

} // namespace

// Three recordings of several pairs each in one folder. Each is opened at each of its files as
// a replay opens it: the opening holds that recording's pairs and hits and nothing else, and
// every header carries the tick the clock showed when that acquisition started and the pair's
// place in its own recording.
TEST_F(RecordingsOfOneRunTest, EachRecordingOpensAsItselfAtEveryOneOfItsFiles)
{
    struct Recording {
        uint32_t StartTick;
        uint64_t HitPeriodNs; // tells the recordings' hits apart
        uint32_t Hits;
        std::vector<std::string> Files;
    };
    // Some 3700 hits fill a pair of 1 MiB, but a slow save thread writes up to a whole stage
    // past that before it looks again: only a stage more than a pair's fill makes two pairs.
    constexpr uint32_t kStage = CKEMDriveSaveParamThread::kStageRecords;
    std::vector<Recording> recordings = {
        {7001000, 50000, kStage + 4000, {}},
        {7002000, 60000, kStage + 5000, {}},
        {7003000, 70000, kStage + 6000, {}},
    };
    tarq_test::HeldTickClock clock(0);
    std::vector<std::string> before;
    for (Recording& r : recordings) {
        GeneratorDrive::Plan plan;
        plan.HitPeriodNs = r.HitPeriodNs;
        plan.HitLimit = r.Hits;
        LiveOrderDrive drive(plan);
        ASSERT_EQ(drive.Open(1), plan.Cards);
        g_DataFileManager.SetDriverState(&drive.StoreState());
        clock.Set(r.StartTick);
        ASSERT_EQ(drive.StartSample(), 1);
        ASSERT_TRUE(AllSaved(drive, r.Hits));
        drive.StopSample();
        g_DataFileManager.CloseAll(1);
        g_DataFileManager.SetDriverState(nullptr);
        for (const std::string& name : FilesWithExtension(".pra"))
            if (std::find(before.begin(), before.end(), name) == before.end())
                r.Files.push_back(name);
        before = FilesWithExtension(".pra");
        ASSERT_GE(r.Files.size(), 2u);
    }

    for (const Recording& r : recordings) {
        GeneratorDrive::Plan plan;
        plan.HitPeriodNs = r.HitPeriodNs;
        for (size_t i = 0; i < r.Files.size(); ++i) {
            DataFilePair header;
            ASSERT_TRUE(CountersOf(folder + r.Files[i], header)) << r.Files[i];
            EXPECT_EQ(header.TickCount, r.StartTick) << r.Files[i];
            EXPECT_EQ(header.CurFileIndex, i) << r.Files[i];

            ASSERT_EQ(g_DataFileManager.CreateDataFiles(folder, r.Files[i], 1), 1) << r.Files[i];
            EXPECT_EQ(g_DataFileManager.GetPairCount(), static_cast<int>(r.Files.size())) << r.Files[i];
            uint32_t hits = 0;
            for (int k = 0; k < g_DataFileManager.GetPairCount(); ++k) {
                EXPECT_EQ(g_DataFileManager.Pair(k).TickCount, r.StartTick) << r.Files[i];
                hits += g_DataFileManager.Pair(k).ParamCount;
            }
            EXPECT_EQ(hits, r.Hits) << r.Files[i];
            RecordChecker replayed(g_DataFileManager, plan);
            replayed.Poll(r.Hits, 0);
            EXPECT_EQ(replayed.Hits(), r.Hits) << r.Files[i];
            EXPECT_EQ(replayed.Mismatches(), 0) << r.Files[i];
            g_DataFileManager.CloseAll(1);
        }
    }
}

// Two recordings begun while the clock shows the same millisecond are still two: the later
// one takes the next tick, and each opens without the other.
TEST_F(StoreTest, RecordingsStartedWithinOneMillisecondKeepApart)
{
    tarq_test::HeldTickClock clock(0x2400u);
    std::vector<std::string> firsts;
    for (uint32_t hits : {3u, 5u}) {
        ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
        firsts.push_back(store->GetCurrentFileName());
        store->AddParamCount(hits);
        ASSERT_EQ(store->CloseAll(1), 1);
    }
    const uint32_t expectTick[] = {0x2400u, 0x2401u};
    const uint32_t expectHits[] = {3u, 5u};
    for (size_t r = 0; r < firsts.size(); ++r) {
        ASSERT_EQ(store->CreateDataFiles(folder, firsts[r], 1), 1);
        ASSERT_EQ(store->GetPairCount(), 1) << r;
        EXPECT_EQ(store->Pair(0).TickCount, expectTick[r]);
        EXPECT_EQ(store->Pair(0).ParamCount, expectHits[r]);
        store->CloseAll(1);
    }
}
