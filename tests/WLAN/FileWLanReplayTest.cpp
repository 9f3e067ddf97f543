/*
 * Runs the WLAN file replay against recordings that the tests write themselves. A test fills the
 * global settings rows, calls BuildXml, writes a recording into the store's folder, opens it by
 * name and starts the replay, then compares the saved counts and the files left on disk. That
 * order matters, because the cards built by Open take their settings from the recording. The tests
 * share g_SystemConfig and the user question handler, so the fixture sets them up and puts them
 * back around each test. Replay runs in the background, and results are read only after a wait for
 * its end.
 */
#include <algorithm>
#include <filesystem>

#include "HardDrive/EventRecorder.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/ReplayFixture.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/KEMDrive_File_WLan.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"

using namespace replay_test;
using store_test::StoreTest;

namespace {

// One millisecond in the recording's time unit, so 2000 * kMs lies two seconds after time zero.
constexpr uint64_t kMs = 1000000;

// Replays hits and waves with recomputation off by default. Tests that make hits from waves must
// set ReplayWaveToParam themselves, before StartSample.
class FileWLanReplayTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ResetRows(SystemConfig::kRowsAfterLoad);
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 0;
        g_SystemConfig.ReplayFilePath = folder;
        // ReplaySpeed is global and one test raises it, so the value found here is put back in
        // TearDown.
        keptSpeed = g_SystemConfig.ReplaySpeed;
        drive = std::make_unique<CKEMDrive_File_WLan>();
        drive->SetStore(store.get());
        // Built on the drive by reference, so the drive has to exist first and has to be destroyed
        // last.
        replayState = std::make_unique<tarq_test::DriveState>(*drive);
    }
    void TearDown() override
    {
        // A test that failed midway can leave the replay running, and it has to stop before the
        // store and the drive are taken apart.
        if (drive->State() == 1)
            drive->StopSample();
        // The store may still point at replayState. It gets the base fixture's driver back before
        // that object is destroyed.
        store->SetDriverState(&driver);
        replayState.reset();
        drive.reset();
        SetUserQuestionHandler(nullptr);
        g_SystemConfig.ReplayWaveToParam = 0;
        g_SystemConfig.ReplaySpeed = keptSpeed;
        ResetRows(SystemConfig::kRowsAtStart);
        StoreTest::TearDown();
    }

    // Starts the replay and passes on the start announcement that the drive left behind. The
    // replay state goes into the store first, since StartSample works with that store. A failed
    // ASSERT leaves only this helper, not the calling test.
    void StartAndRun()
    {
        store->SetDriverState(replayState.get());
        ASSERT_EQ(drive->StartSample(), 1);
        RaiseAcquisitionStarted(drive->ExchangeStartAnnouncement(-1));
    }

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

    std::unique_ptr<CKEMDrive_File_WLan> drive;
    std::unique_ptr<tarq_test::DriveState> replayState;
    int keptSpeed = 0;
};

// Only the last extension goes, so "a.b.pra" keeps "a.b", and a missing slash after the folder is
// added. An empty name, or one that climbs out of the folder, gives an empty base.
TEST(FileWLanBase, ExtensionIsTakenOffWhateverItsLength)
{
    const struct {
        const char* folder;
        const char* name;
        const char* base;
    } cases[] = {
        {"/d/", "Run_20261214.pra", "/d/Run_20261214"},
        {"/d", "Run.aed", "/d/Run"},
        {"/d/", "Run.x", "/d/Run"},
        {"/d/", "Run", "/d/Run"},
        {"/d/", "a.b.pra", "/d/a.b"},
        {"/d/", "../Run.pra", ""},
        {"/d/", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CKEMDrive_File_WLan::RecordingBase(c.folder, c.name), c.base) << c.name;
}

TEST_F(FileWLanReplayTest, RowsZeroOneFiveBecomeCardsWithTheRecordingsStartTime)
{
    // Each row gets its own threshold, 50, 51 or 55, so a card built from the wrong row shows up
    // in the slot loop below.
    for (int r : {0, 1, 5}) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[size_t(r)];
        row.Exsisted = 1;
        row.ParamThreashold = 50 + uint32_t(r);
        row.DigFilterType = 2;
        row.SampleLength = 700;
    }
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    std::vector<unsigned char> wave = Wave(1, 2000 * kMs, 100);
    // SYSTEMTIME holds the weekday before the day, so this reads 14 December 2026, 08:00:02. The
    // wave lies 2000 ms into the recording, which puts the start at 08:00:00.
    reinterpret_cast<WaveRecord*>(wave.data())->wallClock = SYSTEMTIME{2026, 12, 1, 14, 8, 0, 2, 0};
    HitRecord hit = Hit(3000 * kMs);
    hit.wallClock = SYSTEMTIME{2026, 12, 1, 14, 8, 1, 3, 0};
    const std::string name = WriteRecording(*store, folder, "Open", {hit}, {wave});
    ASSERT_FALSE(name.empty());

    // The rows are reset between writing and opening, so the thresholds expected on the cards have
    // to come from the recording.
    ResetRows(SystemConfig::kRowsAfterLoad);
    g_SystemConfig.ReplayFileName = name;
    // Open returns the number of cards it made, here one for each of the three rows, and 0 when it
    // fails. Opened() is expected to stay 0 even after success.
    ASSERT_EQ(drive->Open(0), 3);
    EXPECT_EQ(drive->Opened(), 0);
    const SYSTEMTIME fromWave = drive->RecordingStartTime();
    EXPECT_EQ(fromWave.wMinute, 0);
    EXPECT_EQ(fromWave.wSecond, 0);

    for (int slot = 0; slot < CKEMDrive::kMaxCards; ++slot) {
        CKEM_HardWare* card = drive->CardSlot(slot);
        const bool expected = slot == 0 || slot == 1 || slot == 5;
        ASSERT_EQ(card != nullptr, expected) << slot;
        if (!card)
            continue;
        EXPECT_NE(dynamic_cast<CHardWare_WLan*>(card), nullptr);
        EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateReady);
        EXPECT_EQ(card->ChannelRecords()[0].ParamThreashold, 50u + uint32_t(slot));
        EXPECT_EQ(card->ChannelRecords()[0].SampleLength, 700u);
        EXPECT_EQ(card->ChannelRecords()[0].DigFilterType, 2);
    }
    // Channels count from one and slots from zero, so channel 6 is the card in slot 5. Channel 3
    // has an empty slot, and 0 and 65 also have to give null.
    const struct {
        int channel;
        int slot;
    } channels[] = {{1, 0}, {2, 1}, {6, 5}, {3, -1}, {0, -1}, {65, -1}};
    for (const auto& c : channels)
        EXPECT_EQ(drive->GetCardByChannel(c.channel), c.slot < 0 ? nullptr : drive->CardSlot(c.slot)) << c.channel;

    // Each activation reads the recording again.
    g_SystemConfig.Rows[5].Exsisted = 0;
    drive->Activate(nullptr, 0, 0);
    EXPECT_NE(drive->CardSlot(5), nullptr);

    // Seeking before any replay ran changes nothing.
    drive->Seek(7, 9);
    EXPECT_EQ(drive->ReplayThread().HitCursor(), 0u);

    // Without its waveform file the recording starts at its first hit.
    std::filesystem::path aed = folder + name;
    aed.replace_extension(".aed");
    std::filesystem::remove(aed);
    ASSERT_EQ(drive->Open(0), 3);
    // The hit was stamped 08:01:03 and lies 3000 ms into the recording, so the start is now
    // 08:01:00. The minute tells the two sources apart.
    EXPECT_EQ(drive->RecordingStartTime().wMinute, 1);

    // Has to exist before the failing Open, as it collects what the user is shown. Exactly one
    // message is expected.
    ShownMessages messages;
    g_SystemConfig.ReplayFileName = "Missing_20261214080000000.pra";
    EXPECT_EQ(drive->Open(0), 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadResString(CKEMDrive_File_WLan::kStrOpenFailed)});
}

TEST_F(FileWLanReplayTest, ReplaysEveryRecordWithoutAskingWhenNotRecomputing)
{
    SetRecomputeRows(2, 100);
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    std::vector<HitRecord> hits;
    std::vector<std::vector<unsigned char>> waves;
    // Hits and waves come in pairs 1 ms apart, alternating between channels 1 and 2, so both of
    // the opened cards have data.
    for (uint64_t i = 0; i < 50; ++i) {
        hits.push_back(Hit((i + 1) * kMs, 1 + int32_t(i % 2)));
        waves.push_back(Wave(1 + uint32_t(i % 2), (i + 1) * kMs, 100));
    }
    const std::string name = WriteRecording(*store, folder, "Plain", hits, waves);
    ASSERT_FALSE(name.empty());
    g_SystemConfig.ReplayFileName = name;
    ASSERT_EQ(drive->Open(0), 2);
    int asked = 0;
    // Counts the question and still answers it with OK, so an unexpected one shows up as a wrong
    // count rather than as a refused start.
    SetUserQuestionHandler([&](const std::string&, QuestionButtons) { return ++asked, kAnswerOk; });
    g_SystemConfig.ReplaySpeed = 100000;
    StartAndRun();
    EXPECT_EQ(drive->ReplayThread().HitEnd(), 50u);
    EXPECT_EQ(drive->ReplayThread().WaveEnd(), 50u);
    // The saved counts are final only once the drive has gone back to state 0.
    ASSERT_TRUE(Eventually([&] { return drive->State() == 0; }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(drive->SavedHitCount(), 50u);
    EXPECT_EQ(drive->SavedWaveCount(), 50u);
    EXPECT_EQ(store->Pair(0).ParamCount, 50u);
    // The hit file is moved aside only for a recomputation, so a plain replay must leave no
    // backup.
    EXPECT_FALSE(std::filesystem::exists(folder + name + ".bak0"));
}

TEST_F(FileWLanReplayTest, RecomputationKeepsTheHitFileAsBak)
{
    SetRecomputeRows(8, 1000);
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    std::vector<std::vector<unsigned char>> waves;
    // Twenty waves on channel 1, 40 ms apart from 10 ms to 770 ms. The recording holds only two
    // hits, so recomputed hits cannot be mistaken for recorded ones.
    for (uint64_t i = 0; i < 20; ++i)
        waves.push_back(Wave(1, (10 + 40 * i) * kMs, 1000, 300));
    const std::string name = WriteRecording(*store, folder, "Recompute", {Hit(1 * kMs), Hit(2 * kMs)}, waves);
    ASSERT_FALSE(name.empty());
    const std::string pra = folder + name;
    // Taken before the start, because the hit file moves during a recomputation.
    const auto recordedSize = std::filesystem::file_size(pra);
    g_SystemConfig.ReplayFileName = name;
    g_SystemConfig.ReplayWaveToParam = 1;
    ASSERT_EQ(drive->Open(0), 8);

    // Cancel has to stop the start before anything on disk changes.
    SetUserQuestionHandler([](const std::string&, QuestionButtons) { return kAnswerCancel; });
    EXPECT_EQ(drive->StartSample(), 0);
    EXPECT_FALSE(std::filesystem::exists(pra + ".bak0"));

    // Only the recomputation question gets OK. Any other question is cancelled.
    SetUserQuestionHandler([](const std::string& text, QuestionButtons) {
        return text == LoadResString(CKEMDrive_File_WLan::kStrRecomputeQuestion) ? kAnswerOk : kAnswerCancel;
    });
    // Created before the start so that the stop event cannot be missed.
    tarq_test::EventRecorder events;
    StartAndRun();
    // The recorded hits are left out of the replay when new ones are made from the waves.
    EXPECT_EQ(drive->ReplayThread().HitEnd(), 0u);
    ASSERT_TRUE(Eventually([&] {
        const std::vector<int> codes = events.Codes();
        return std::find(codes.begin(), codes.end(), kEventSampleStop) != codes.end();
    }));
    ASSERT_TRUE(std::filesystem::exists(pra + ".bak0"));
    // An equal size shows that the backup is the recorded hit file and not the new one.
    EXPECT_EQ(std::filesystem::file_size(pra + ".bak0"), recordedSize);
    ASSERT_EQ(store->GetPairCount(), 1);
    // One hit from each wave, so 20 and not the two recorded.
    EXPECT_EQ(store->Pair(0).ParamCount, waves.size());
}

// The networked replay refuses, as the USB 3.0 one does, a recomputation whose settings leave
// no channel to make hits with, before the question and before the hit file moves.
TEST_F(FileWLanReplayTest, ARecomputationWithNoChannelToMakeHitsIsRefusedBeforeTheHitFileMoves)
{
    SetRecomputeRows(8, 1000);
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    const std::string name =
        WriteRecording(*store, folder, "NoChannel", {Hit(1 * kMs)}, {Wave(1, 10 * kMs, 1000, 300)});
    ASSERT_FALSE(name.empty());
    const std::string pra = folder + name;
    const auto recordedSize = std::filesystem::file_size(pra);
    g_SystemConfig.ReplayFileName = name;
    g_SystemConfig.ReplayWaveToParam = 1;
    ASSERT_EQ(drive->Open(0), 8);
    // Cleared after Open, so eight cards exist but the settings at the start offer no channel.
    for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
        row.Exsisted = 0;
    int asked = 0;
    std::vector<std::string> shown;
    SetUserQuestionHandler([&asked](const std::string&, QuestionButtons) { return ++asked, kAnswerOk; });
    SetUserMessageHandler([&shown](const std::string& text) { shown.push_back(text); });
    // StartAndRun expects success, so this test sets the driver state and calls StartSample
    // itself.
    store->SetDriverState(replayState.get());
    EXPECT_EQ(drive->StartSample(), 0);
    // The handler refers to a local vector and TearDown resets only the question handler, so it
    // has to be removed here.
    SetUserMessageHandler(nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(shown, std::vector<std::string>{LoadResString(661)});
    EXPECT_FALSE(std::filesystem::exists(pra + ".bak0"));
    EXPECT_EQ(std::filesystem::file_size(pra), recordedSize);
}

// An unknown class name still yields a replay driver, the WLAN one. The class is registered first,
// since the manager looks drivers up by name.
TEST_F(FileWLanReplayTest, TheManagersFallbackReplayDriver)
{
    ASSERT_EQ(RegisterKEMDrive_File_WLan(), 1);
    EXPECT_TRUE(GetClassRegistry().IsDerivedFrom(CKEMDrive_File_WLan::kClassName, "CKEMDrive_File"));
    CKEMDriveManager manager;
    const std::shared_ptr<CKEMDrive> created = manager.CreateReplayDriver("CKEMDrive_File_NoSuchKind");
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->GetRuntimeClassName(), CKEMDrive_File_WLan::kClassName);
    EXPECT_EQ(created->DriveKind(), CKEMDrive::kKindReplay);
}

} // namespace
