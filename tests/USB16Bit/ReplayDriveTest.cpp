#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "HardDrive/EventRecorder.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/ReplayFixture.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/UserQuestion.h"
#include "support/FirstNumbers.h"
#include "support/GeneratorDrive.h"
#include "support/HeaderTags.h"
#include "support/RecordingChild.h"
#include "support/Unpacked.h"

using namespace replay_test;
using store_test::StoreTest;

namespace {

std::string Extension(std::string name, const char* ext)
{
    return name.replace(name.size() - 3, 3, ext);
}

class ReplayDriveTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ResetRows(SystemConfig::kRowsAfterLoad);
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 0;
        g_SystemConfig.ReplayFilePath = folder;
        keptSpeeds = {g_SystemConfig.ReplaySpeed, g_SystemConfig.WaveReplaySpeed};
        drive = std::make_unique<CKEMDrive_File_USB30_16Bit>();
        drive->SetStore(store.get());
        replayState = std::make_unique<tarq_test::DriveState>(*drive);
    }
    void TearDown() override
    {
        if (drive->State() == 1)
            drive->StopSample();
        store->SetDriverState(&driver);
        replayState.reset();
        drive.reset();
        SetUserQuestionHandler(nullptr);
        g_SystemConfig.ReplayWaveToParam = 0;
        g_SystemConfig.ReplaySpeed = keptSpeeds.first;
        g_SystemConfig.WaveReplaySpeed = keptSpeeds.second;
        ResetRows(SystemConfig::kRowsAtStart);
        StoreTest::TearDown();
    }

    // Starts the replay as the main window does and lets it run freely.
    void StartAndRun()
    {
        store->SetDriverState(replayState.get());
        ASSERT_EQ(drive->StartSample(), 1);
        RaiseAcquisitionStarted(drive->ExchangeStartAnnouncement(-1));
    }

    // Runs the replay to its stop, which announces itself once the recording is open again.
    void RunToTheStop()
    {
        tarq_test::EventRecorder events;
        StartAndRun();
        ASSERT_TRUE(Eventually([&] {
            const std::vector<int> codes = events.Codes();
            return std::find(codes.begin(), codes.end(), kEventSampleStop) != codes.end();
        }));
    }

    // Hits [0, count) of the open recording, across its pairs.
    std::vector<HitRecord> StoredHits(uint32_t count)
    {
        std::vector<HitRecord> hits;
        while (hits.size() < count) {
            uint32_t n = count - uint32_t(hits.size());
            const HitRecord* p = store->MapParamView(uint32_t(hits.size()), n, CKEMDataFileManager::kViewRead);
            if (p == nullptr)
                break;
            hits.insert(hits.end(), p, p + n);
            store->UnmapView(p);
        }
        return hits;
    }

    // A recording of three hits and 80 waveforms (wave 2i channel 1 at 10 + 40i ms, wave 2i + 1
    // channel 6 at 5 + 40i ms, each ringing 0.3 ms into its record), numbered from firstHit and
    // firstWave, with tags of (hit count, waveform number), recomputed in a replay to its stop;
    // the path of its hit file, empty when it was not made.
    std::string RecomputeTagged(const std::vector<std::pair<uint32_t, uint32_t>>& tags, uint32_t firstHit,
                                uint32_t firstWave)
    {
        const uint64_t ms = 1000000;
        SetRecomputeRows(8, 1000);
        for (const auto& [hits, wave] : tags) {
            TagItem tag;
            tag.ParamNo = hits;
            tag.WaveNo = wave;
            g_SystemConfig.Tags.push_back(tag);
        }
        EXPECT_EQ(g_SystemConfig.BuildXml(), 1);
        std::vector<std::vector<unsigned char>> waves;
        for (uint64_t i = 0; i < 40; ++i) {
            waves.push_back(Wave(1, (10 + 40 * i) * ms, 1000, 300));
            waves.push_back(Wave(6, (5 + 40 * i) * ms, 1000, 300));
        }
        std::string name;
        {
            tarq_test::FirstNumbersScope numbers(firstHit, firstWave);
            name = WriteRecording(*store, folder, "Tagged", {Hit(1 * ms), Hit(2 * ms), Hit(3 * ms)}, waves);
        }
        g_SystemConfig.Tags.clear();
        if (name.empty())
            return name;
        g_SystemConfig.ReplayFileName = name;
        g_SystemConfig.ReplayWaveToParam = 1;
        EXPECT_EQ(drive->Open(0), 2);
        SetUserQuestionHandler([](const std::string&, QuestionButtons) { return kAnswerOk; });
        g_SystemConfig.WaveReplaySpeed = 900;
        RunToTheStop();
        return ::testing::Test::HasFatalFailure() ? std::string() : folder + name;
    }

    // Both headers of the recording and the tags listed carry these counts.
    void ExpectTagsEverywhere(const std::string& pra, const std::vector<tarq_test::TagCounts>& counts)
    {
        EXPECT_EQ(tarq_test::HeaderTagCounts(HeaderOf(pra)), counts);
        EXPECT_EQ(tarq_test::HeaderTagCounts(HeaderOf(Extension(pra, "aed"))), counts);
        std::vector<tarq_test::TagCounts> listed;
        for (const TagItem& t : g_SystemConfig.Tags)
            listed.push_back({t.ParamNo, t.WaveNo});
        EXPECT_EQ(listed, counts);
    }

    std::unique_ptr<CKEMDrive_File_USB30_16Bit> drive;
    std::unique_ptr<tarq_test::DriveState> replayState;
    std::pair<int, int> keptSpeeds;
};

} // namespace

TEST_F(ReplayDriveTest, OpenTakesCardsAndStartFromTheRecordingButKeepsTheLocalSaveSettings)
{
    const uint64_t s = 1000000000;
    for (int r : {0, 1, 6}) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[size_t(r)];
        row.Exsisted = 1;
        row.ChannelId = int16_t(r);
        row.ParamThreashold = 50 + uint32_t(r);
        row.SampleLength = 700;
    }
    g_SystemConfig.DataFileName = "Recorded";
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    std::vector<unsigned char> wave = Wave(1, 2 * s, 100);
    reinterpret_cast<WaveRecord*>(wave.data())->wallClock = SYSTEMTIME{2026, 12, 1, 14, 8, 0, 2, 0};
    HitRecord hit = Hit(3 * s);
    hit.wallClock = SYSTEMTIME{2026, 12, 1, 14, 8, 1, 3, 0};
    const std::string name = WriteRecording(*store, folder, "Open", {hit}, {wave});
    ASSERT_FALSE(name.empty());

    // What this PC saves its own recordings with.
    ResetRows(SystemConfig::kRowsAfterLoad);
    g_SystemConfig.DataFileName = "Local";
    g_SystemConfig.DataFilePath = folder;
    g_SystemConfig.SaveFileMaxSize = 77;
    g_SystemConfig.ReplayFileName = name; // chosen by its hit file
    ASSERT_EQ(drive->Open(0), 2);
    EXPECT_EQ(drive->Opened(), 0);
    EXPECT_EQ(g_SystemConfig.DataFileName, "Local");
    EXPECT_EQ(g_SystemConfig.DataFilePath, folder);
    EXPECT_EQ(g_SystemConfig.SaveFileMaxSize, 77);

    const SYSTEMTIME fromWave = drive->ReplayThread().GetStartTime();
    EXPECT_EQ(fromWave.wMinute, 0);
    EXPECT_EQ(fromWave.wSecond, 0);

    CKEM_HardWare* card0 = drive->CardSlot(0);
    CKEM_HardWare* card1 = drive->CardSlot(1);
    ASSERT_NE(card0, nullptr);
    ASSERT_NE(card1, nullptr);
    EXPECT_NE(dynamic_cast<CHardWare_USB30_16Bit*>(card0), nullptr);
    EXPECT_EQ(card0->ChannelRecords()[0].ParamThreashold, 50u);
    EXPECT_EQ(card0->ChannelRecords()[1].ParamThreashold, 51u);
    EXPECT_EQ(card1->ChannelRecords()[2].ParamThreashold, 56u);
    EXPECT_EQ(card1->ChannelRecords()[2].SampleLength, 700u);
    for (int r : {0, 1, 6}) {
        const CChannelConfigGridRow& row = g_SystemConfig.Rows[size_t(r)];
        EXPECT_EQ(row.DigFilterLow + row.DigFilterHigh + uint32_t(row.DigFilterType), 0u) << r;
    }
    struct ChannelCase {
        int channel;
        int card;
    };
    for (const ChannelCase& c : {ChannelCase{1, 0}, ChannelCase{4, 0}, ChannelCase{5, 1}, ChannelCase{7, 1},
                                 ChannelCase{65, -1}, ChannelCase{0, -1}, ChannelCase{9, -1}}) {
        CKEM_HardWare* card = drive->GetCardByChannel(c.channel);
        EXPECT_EQ(card, c.card < 0 ? nullptr : drive->CardSlot(c.card)) << c.channel;
    }

    // Without its waveform file the recording starts at its first hit.
    std::filesystem::remove(folder + Extension(name, "aed"));
    ASSERT_EQ(drive->Open(0), 2);
    EXPECT_EQ(drive->ReplayThread().GetStartTime().wMinute, 1);

    ShownMessages messages;
    g_SystemConfig.ReplayFileName = "Missing_20261214080000000.pra";
    EXPECT_EQ(drive->Open(0), 0);
    g_SystemConfig.ReplayFileName = "../" + name;
    EXPECT_EQ(drive->Open(0), 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>(2, LoadResString(CKEMDrive_File_USB30_16Bit::kStrOpenFailed)));
}

// A recording of the generator driver, as made end to end, replayed at the highest speed:
// single steps advance by exactly one step, running freely ends with completion and stop.
TEST_F(ReplayDriveTest, GeneratorRecordingReplaysAtTheGivenPaceAndCompletes)
{
    g_SystemConfig.SaveFileMaxCount = 100;
    g_SystemConfig.SaveFileCycle = 0;
    for (int r = 0; r < 16; ++r) {
        g_SystemConfig.Rows[size_t(r)].Exsisted = 1;
        g_SystemConfig.Rows[size_t(r)].ChannelId = int16_t(r);
    }
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    tarq_test::GeneratorDrive::Plan plan;
    plan.HitPeriodNs = 100000;
    plan.WavePeriodNs = 10000000;
    plan.WaveSamples = 1000;
    plan.HitLimit = 6000;
    plan.WaveLimit = 60;
    std::string name;
    {
        tarq_test::GeneratorDrive recorder(plan, store.get());
        ASSERT_EQ(recorder.Open(1), 4);
        tarq_test::DriveState state(recorder);
        store->SetDriverState(&state);
        ASSERT_EQ(store->CreateDataFiles(folder, "Vorn", 0), 1);
        name = store->GetCurrentFileName();
        ASSERT_EQ(recorder.StartSample(), 1);
        ASSERT_TRUE(Eventually([&] { return recorder.GeneratedHits() == 6000 && recorder.GeneratedWaves() == 60; }));
        ASSERT_TRUE(recorder.WaitUntilSaved(std::chrono::milliseconds(10000)));
        recorder.StopSample();
        store->CloseAll(1);
        store->SetDriverState(&driver);
    }

    g_SystemConfig.ReplayFileName = name;
    ASSERT_EQ(drive->Open(0), 4);
    g_SystemConfig.ReplaySpeed = 100000;
    g_SystemConfig.ReplayWave = 0;
    tarq_test::EventRecorder events;
    ShownMessages messages;
    store->SetDriverState(replayState.get());
    ASSERT_EQ(drive->StartSample(), 1);
    for (uint32_t step = 1; step <= 3; ++step) {
        RaiseAcquisitionStarted(drive->ExchangeStartAnnouncement(1));
        ASSERT_TRUE(Eventually([&] { return drive->SavedHitCount() == 100 * step && drive->StartAnnouncement() == 0; }));
    }
    RaiseAcquisitionStarted(drive->ExchangeStartAnnouncement(-1));
    ASSERT_TRUE(Eventually([&] { return drive->State() == 0; }));
    EXPECT_EQ(drive->SavedHitCount(), 6000u);
    EXPECT_EQ(drive->SavedWaveCount(), 0u);
    // The end is told after the stop.
    ASSERT_TRUE(Eventually([&] { return !messages.Texts().empty(); }));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadResString(CKEMDriveReplayThread::kStrReplayDone)});
    const std::vector<int> codes = events.Codes();
    // Announced whenever a command finds the replay waiting: three single steps and the run.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventSampleRunning), 4);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventSampleStop), 1);

    // Hits and waveforms together: every record is released, the hits in step with the waves.
    g_SystemConfig.ReplayWave = 1;
    StartAndRun();
    ASSERT_TRUE(Eventually([&] { return drive->State() == 0; }));
    EXPECT_EQ(drive->SavedHitCount(), 6000u);
    EXPECT_EQ(drive->SavedWaveCount(), 60u);
    const std::vector<HitRecord> hits = StoredHits(6000);
    ASSERT_EQ(hits.size(), 6000u);
    EXPECT_EQ(hits.back().sequence, 5999u);
    // The end of this run is told after its stop too, and to the messages of this test.
    ASSERT_TRUE(Eventually([&] { return messages.Texts().size() == 2; }));
}

// A replay goes at the speed the settings hold when it starts, also when no settings sheet
// came before it (a tool's replay): 2500 records a second are 3 hits a step, 5000 are 5.
TEST_F(ReplayDriveTest, AReplayGoesAtTheSpeedTheSettingsHoldWhenItStarts)
{
    std::vector<HitRecord> hits;
    for (uint64_t i = 0; i < 100; ++i)
        hits.push_back(Hit((i + 1) * 1000000));
    const std::string name = WriteRecording(*store, folder, "Paced", hits, {});
    ASSERT_FALSE(name.empty());
    g_SystemConfig.ReplayFileName = name;
    g_SystemConfig.ReplayWave = 0;
    drive->Open(0);
    store->SetDriverState(replayState.get());
    for (const auto& [speed, step] : {std::pair{2500, 3u}, std::pair{5000, 5u}}) {
        SCOPED_TRACE(speed);
        g_SystemConfig.ReplaySpeed = speed;
        ASSERT_EQ(drive->StartSample(), 1);
        RaiseAcquisitionStarted(drive->ExchangeStartAnnouncement(1));
        ASSERT_TRUE(Eventually([&] { return drive->StartAnnouncement() == 0; }));
        EXPECT_EQ(drive->SavedHitCount(), step);
        drive->StopSample();
    }
}

TEST_F(ReplayDriveTest, RecomputationWritesANewHitFileAndKeepsTheOldOneAsBak)
{
    const uint64_t ms = 1000000;
    SetRecomputeRows(8, 1000);
    // Recorded through a band-pass of 100 to 400 kHz, which the recomputation does not run the
    // waveforms through again: the new hit file's header still says how they were recorded.
    const std::string recordedFilter = "DigFilterType=\"3\" DigFilterLow=\"400\" DigFilterHigh=\"100\"";
    for (size_t r = 0; r < 8; ++r) {
        g_SystemConfig.Rows[r].DigFilterType = 3;
        g_SystemConfig.Rows[r].DigFilterLow = 400;
        g_SystemConfig.Rows[r].DigFilterHigh = 100;
    }
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    std::vector<std::vector<unsigned char>> waves;
    for (uint64_t i = 0; i < 40; ++i) {
        waves.push_back(Wave(1, (10 + 40 * i) * ms, 1000, 300));
        waves.push_back(Wave(6, (5 + 40 * i) * ms, 1000, 300));
    }
    const std::vector<HitRecord> recorded{Hit(1 * ms), Hit(2 * ms), Hit(3 * ms)};
    const std::string name = WriteRecording(*store, folder, "Recompute", recorded, waves);
    ASSERT_FALSE(name.empty());
    const std::string pra = folder + name;
    const auto recordedSize = std::filesystem::file_size(pra);
    g_SystemConfig.ReplayFileName = name;
    g_SystemConfig.ReplayWaveToParam = 1;
    // As in the program, the settings know that a replay driver is current.
    struct ReplayCurrent {
        ReplayCurrent() { g_SystemConfig.SetReplayDriverQuery([] { return true; }); }
        ~ReplayCurrent() { g_SystemConfig.SetReplayDriverQuery(nullptr); }
    } replayCurrent;
    ASSERT_EQ(drive->Open(0), 2);

    // Declined: nothing is renamed and the replay does not start.
    SetUserQuestionHandler([](const std::string&, QuestionButtons) { return kAnswerCancel; });
    EXPECT_EQ(drive->StartSample(), 0);
    EXPECT_FALSE(std::filesystem::exists(pra + ".bak0"));

    SetUserQuestionHandler([](const std::string& text, QuestionButtons buttons) {
        const bool asked = text == LoadResString(CKEMDrive_File_USB30_16Bit::kStrRecomputeQuestion) &&
                           buttons == QuestionButtons::OkCancel;
        return asked ? kAnswerOk : kAnswerCancel;
    });
    g_SystemConfig.WaveReplaySpeed = 900;
    ASSERT_NO_FATAL_FAILURE(RunToTheStop());

    ASSERT_TRUE(std::filesystem::exists(pra + ".bak0"));
    EXPECT_EQ(std::filesystem::file_size(pra + ".bak0"), recordedSize);
    DataFilePair counters;
    ASSERT_TRUE(CountersOf(pra, counters));
    EXPECT_EQ(counters.ParamCount, waves.size());
    EXPECT_EQ(std::filesystem::file_size(pra), recording_file::kHeaderRegionSize + waves.size() * sizeof(HitRecord));
    const std::string header = tarq_test::ReadFile(pra).substr(0, recording_file::kHeaderRegionSize);
    size_t filtered = 0;
    for (size_t at = header.find(recordedFilter); at != std::string::npos; at = header.find(recordedFilter, at + 1))
        ++filtered;
    EXPECT_EQ(filtered, 8u) << "rows 0 to 7 keep the recorded filter";

    // The recording is open again with the new hits.
    ASSERT_EQ(store->GetPairCount(), 1);
    EXPECT_EQ(store->Pair(0).ParamCount, waves.size());
    const std::vector<HitRecord> hits = StoredHits(uint32_t(waves.size()));
    ASSERT_EQ(hits.size(), waves.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].sequence, i);
        EXPECT_GT(tarq_test::Unpacked(hits[i].amplitudeDb), 0.0);
        if (i > 0) {
            EXPECT_LT(hits[i - 1].arrivalNs, hits[i].arrivalNs);
        }
    }
    EXPECT_EQ(hits.front().channel, 6);
}

// Wave 2i is channel 1 at 10 + 40i ms, wave 2i + 1 channel 6 at 5 + 40i ms, each ringing 0.3 ms
// into its record. After the recomputation each tag counts the new hits that arrived by the
// first sample of its waveform, in every header of the recording and in the tags listed; the
// recorded hits set aside keep the counts they were tagged with.
TEST_F(ReplayDriveTest, ARecomputationsTagsCountTheNewHitsByTheirWaveforms)
{
    const std::string pra = RecomputeTagged({{2, 21}, {2, 20}, {2, 0}, {2, 500}}, 0, 0);
    ASSERT_FALSE(pra.empty());
    ExpectTagsEverywhere(pra, {{20, 21}, {21, 20}, {1, 0}, {80, 500}});
    const std::vector<tarq_test::TagCounts> recorded{{2, 21}, {2, 20}, {2, 0}, {2, 500}};
    EXPECT_EQ(tarq_test::HeaderTagCounts(HeaderOf(pra + ".bak0")), recorded);
    g_SystemConfig.Tags.clear();
}

// A recording whose oldest pairs were cycled away: its first pair holds hits from 300 and
// waveforms from 100, as recorded. A tag made in a pair cycled away, at waveform 50, stays out
// of the recomputed numbering, just before its first hit (hit 0 - 1), never at the first hit;
// one at waveform 120 (wave 20 of the test above) counts the 21 new hits by its first sample.
TEST_F(ReplayDriveTest, ATagOfAPairCycledAwayStaysOutOfTheRecomputedNumbering)
{
    const std::string pra = RecomputeTagged({{120, 50}, {310, 120}}, 300, 100);
    ASSERT_FALSE(pra.empty());
    ExpectTagsEverywhere(pra, {{4294967295u, 50}, {21, 120}});
    g_SystemConfig.Tags.clear();
}

// Run by the next test in a process of its own: recomputes the recording named in the
// environment at 20 waveforms a second, printing the hits saved, until it is killed.
TEST_F(ReplayDriveTest, DISABLED_RecomputesUntilKilled)
{
    const char* dataFolder = std::getenv("TARQ_RECOMPUTE_FOLDER");
    const char* dataName = std::getenv("TARQ_RECOMPUTE_NAME");
    ASSERT_TRUE(dataFolder != nullptr && dataName != nullptr);
    g_SystemConfig.ReplayFilePath = dataFolder;
    g_SystemConfig.ReplayFileName = dataName;
    g_SystemConfig.ReplayWaveToParam = 1;
    ASSERT_EQ(drive->Open(0), 2);
    SetUserQuestionHandler([](const std::string&, QuestionButtons) { return kAnswerOk; });
    g_SystemConfig.ReplaySpeed = 20;
    StartAndRun();
    for (int i = 0; i < 6000; ++i) {
        std::printf("SAVED %u\n", drive->SavedHitCount());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(ReplayDriveTest, ARecomputationKilledMidwayLeavesTheRecordingAsRecorded)
{
    const uint64_t ms = 1000000;
    SetRecomputeRows(8, 1000);
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    std::vector<std::vector<unsigned char>> waves;
    for (uint64_t i = 0; i < 300; ++i) {
        waves.push_back(Wave(1, (10 + 40 * i) * ms, 1000, 300));
        waves.push_back(Wave(6, (5 + 40 * i) * ms, 1000, 300));
    }
    // More recorded hits than the waveforms can give: a count kept from them shows.
    std::vector<HitRecord> recorded;
    for (uint64_t i = 0; i < 1000; ++i)
        recorded.push_back(Hit((1 + i) * ms, 1 + int32_t(i % 8)));
    const std::string name = WriteRecording(*store, folder, "Killed", recorded, waves);
    ASSERT_FALSE(name.empty());
    const std::string pra = folder + name;
    const std::string recordedBytes = ReadBytes(pra, size_t{1} << 24);
    ASSERT_EQ(recordedBytes.size(), recording_file::kHeaderRegionSize + recorded.size() * sizeof(HitRecord));

    ::setenv("TARQ_RECOMPUTE_FOLDER", folder.c_str(), 1);
    ::setenv("TARQ_RECOMPUTE_NAME", name.c_str(), 1);
    tarq_test::RecordingChild child(std::filesystem::read_symlink("/proc/self/exe").string(),
                                    {"--gtest_filter=ReplayDriveTest.DISABLED_RecomputesUntilKilled",
                                     "--gtest_also_run_disabled_tests"});
    ::unsetenv("TARQ_RECOMPUTE_FOLDER");
    ::unsetenv("TARQ_RECOMPUTE_NAME");
    ASSERT_TRUE(child.Started());
    uint32_t saved = 0;
    ASSERT_TRUE(Eventually(
        [&] {
            for (const auto& line : child.Lines()) {
                if (std::sscanf(line.Text.c_str(), "SAVED %u", &saved) == 1 && saved > 0)
                    return true;
            }
            return false;
        },
        std::chrono::milliseconds(60000)));
    child.Kill();
    ASSERT_LT(saved, waves.size());

    // Opened again, the group is the one recorded: its recorded hits in their own file, byte
    // for byte, its waveforms as recorded, nothing moved aside.
    ASSERT_EQ(store->CreateDataFiles(folder, name, 1), 1);
    ASSERT_EQ(store->GetPairCount(), 1);
    EXPECT_EQ(store->Pair(0).WaveCount, waves.size());
    EXPECT_EQ(store->Pair(0).ParamCount, recorded.size());
    store->CloseAll(1);
    EXPECT_TRUE(ReadBytes(pra, size_t{1} << 24) == recordedBytes);
    EXPECT_FALSE(std::filesystem::exists(pra + ".bak0"));
}

TEST_F(ReplayDriveTest, CreatedByItsClassNameAsAReplayDriver)
{
    ASSERT_EQ(RegisterKEMDrive_File_USB30_16Bit(), 1);
    EXPECT_TRUE(GetClassRegistry().IsDerivedFrom(CKEMDrive_File_USB30_16Bit::kClassName, "CKEMDrive_File"));
    CKEMDriveManager manager;
    const std::shared_ptr<CKEMDrive> created = manager.CreateReplayDriver(CKEMDrive_File_USB30_16Bit::kClassName);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->GetRuntimeClassName(), CKEMDrive_File_USB30_16Bit::kClassName);
    EXPECT_EQ(created->DriveKind(), CKEMDrive::kKindReplay);
    EXPECT_TRUE(manager.IsReplayMode());
}
