#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/KEMDrive_File.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/WaveRecord.h"
#include "KEMCommon/EventCodes.h"
#include "Session/CoreSession.h"
#include "support/FakeUiDispatcher.h"
#include "support/RecordingBuilder.h"
#include "support/TempFolder.h"
#include "support/WaveHeaderDamage.h"

using tarq_test::GeneratorDrive;
using tarq_test::RecordingBuilder;

namespace {

// A store that, once armed, closes its recording while it refuses one waveform mapping and
// opens it again before the reader can look at it: a close and an open that pass between a
// reader's failed mapping and anything it asks the store afterwards.
class StoreReopenedWhileRefusing : public CKEMDataFileManager {
public:
    std::function<void()> Reopen;

    void* MapWaveView(uint32_t index, uint32_t& bytes, int access, Refusal* why) override
    {
        if (!Reopen)
            return CKEMDataFileManager::MapWaveView(index, bytes, access, why);
        CloseAll(1);
        void* p = CKEMDataFileManager::MapWaveView(index, bytes, access, why);
        const auto reopen = std::move(Reopen);
        Reopen = nullptr;
        reopen();
        return p;
    }
};

// A driver class registered by name for the test's life, as replay drivers are made.
template <typename Drive>
class ScopedDriveClass {
public:
    explicit ScopedDriveClass(const char* name) : m_name(name)
    {
        ClassRegistry& registry = GetClassRegistry();
        m_ownsBase = !registry.IsRegistered("CKEMDrive");
        if (m_ownsBase)
            registry.RegisterAbstract("CKEMDrive", "");
        registry.Register<CKEMDrive>(m_name, "CKEMDrive",
                                     [] { return std::unique_ptr<CKEMDrive>(std::make_unique<Drive>()); });
    }
    ~ScopedDriveClass()
    {
        GetClassRegistry().Unregister(m_name);
        if (m_ownsBase)
            GetClassRegistry().Unregister("CKEMDrive");
    }

private:
    std::string m_name;
    bool m_ownsBase = false;
};

// A session over a recording built in a fresh folder and opened by a store of its own,
// with no driver: what a window sees of a recording opened from disk.
class SessionOverRecording : public testing::Test {
protected:
    void SetUp() override
    {
        folder = (program.Path() / "Data").string() + "/";
        std::filesystem::create_directories(folder);
        shape.Hits = 9000; // three pairs
        shape.Waves = 500;
        shape.Plan.WavePeriodNs = 5000000;
        first = RecordingBuilder::Build(folder, shape);
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
    }

    tarq_test::ProgramFolder program{"tarq_session"};
    std::string folder;
    RecordingBuilder::Shape shape;
    std::string first;
    StoreReopenedWhileRefusing store;
    CKEMDriveManager drives;
    CMy_ErrorEvent bus;
};

} // namespace

TEST_F(SessionOverRecording, ReadsRecordsBySequenceNumberAndHoldsNoMapping)
{
    ASSERT_GE(store.GetPairCount(), 3);
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);
    EXPECT_FALSE(session.Driver().Present);
    uint32_t firstStored = 1;
    uint32_t endStored = 0;
    ASSERT_TRUE(session.StoredHitRange(firstStored, endStored));
    EXPECT_EQ(firstStored, 0u);
    EXPECT_EQ(endStored, shape.Hits);

    // A run across a pair boundary, one at the end, and one past it.
    const uint32_t boundary = store.Pair(1).ParamStartIndex;
    const struct {
        uint32_t First, Count, Expected;
    } runs[] = {{0, 10, 10}, {boundary - 5, 20, 20}, {shape.Hits - 3, 10, 3}, {shape.Hits, 5, 0}};
    for (const auto& run : runs) {
        std::vector<HitRecord> hits(run.Count);
        ASSERT_EQ(session.ReadHits(run.First, run.Count, hits.data()), run.Expected) << run.First;
        for (uint32_t j = 0; j < run.Expected; ++j) {
            HitRecord expect = GeneratorDrive::MakeHit(run.First + j, shape.Plan);
            expect.sequence = run.First + j;
            EXPECT_EQ(std::memcmp(&hits[j], &expect, sizeof expect), 0) << run.First + j;
        }
    }

    std::vector<unsigned char> wave;
    std::vector<unsigned char> expect(WaveRecordSize(shape.Plan.WaveSamples));
    for (uint32_t k : {0u, store.Pair(1).WaveStartIndex, shape.Waves - 1}) {
        ASSERT_TRUE(session.ReadWave(k, wave)) << k;
        GeneratorDrive::MakeWave(k, shape.Plan, expect.data());
        reinterpret_cast<WaveRecord*>(expect.data())->index = k;
        EXPECT_EQ(wave, expect) << k;
    }
    EXPECT_FALSE(session.ReadWave(shape.Waves, wave));
    EXPECT_EQ(session.SettingsHeader(), g_SystemConfig.GetHeaderText());

    // Files are cut at the close only when no view is left on them.
    store.CloseAll(1);
    uintmax_t bytes = 0;
    uintmax_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".pra") {
            bytes += std::filesystem::file_size(e.path());
            ++files;
        }
    }
    EXPECT_EQ(bytes, files * 131072u + uintmax_t{shape.Hits} * 256u);
}

// A walk hands over the records of one mapped window in order; a number not stored yet, or
// a recording whose files are closed, is to be asked for again later.
TEST_F(SessionOverRecording, WalksHandOverOneWindowAndTellWhenToAskAgain)
{
    using Walk = IAcquisitionSession::WaveWalk;
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);
    const uint32_t second = store.Pair(1).WaveStartIndex;
    ASSERT_GT(second, 3u);
    std::vector<uint32_t> seen;
    auto take = [&](const WaveRecord& w) {
        seen.push_back(w.index);
        return true;
    };
    // A window lies in one pair: the walk ends with its last record.
    EXPECT_EQ(session.WalkWaves(second - 3, 100000000, take), Walk::Walked);
    EXPECT_EQ(seen, (std::vector<uint32_t>{second - 3, second - 2, second - 1}));
    seen.clear();
    EXPECT_EQ(session.WalkWaves(0, 100000000, [&](const WaveRecord& w) {
        seen.push_back(w.index);
        return seen.size() < 2;
    }), Walk::Walked);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1}));

    EXPECT_EQ(session.WalkWaves(shape.Waves, 1, take), Walk::Later);
    store.CloseAll(1);
    EXPECT_EQ(session.WalkWaves(0, 1, take), Walk::Later);
    EXPECT_EQ(seen.size(), 2u);
}

// A header of zeros before the first pair's counted end is damage, and so is a sample count
// that runs over the start of the record behind it: the readers are refused that waveform
// alone and read every other one under its own number.
TEST_F(SessionOverRecording, ADamagedHeaderRefusesItsWaveformAloneAndTheOthersKeepTheirNumbers)
{
    using Walk = IAcquisitionSession::WaveWalk;
    const uint32_t held = store.Pair(0).WaveCount;
    ASSERT_GT(held, 12u);
    const uint64_t record = WaveRecordSize(shape.Plan.WaveSamples);
    std::string hitFile = first;
    const std::string aed = folder + hitFile.replace(hitFile.size() - 3, 3, "aed");
    store.CloseAll(1);
    const std::string whole = aed + ".whole";
    std::filesystem::copy_file(aed, whole);
    for (const tarq_test::WaveHeaderDamage& c : tarq_test::WaveHeaderDamages(shape.Plan.WaveSamples)) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(whole, aed, std::filesystem::copy_options::overwrite_existing);
        {
            std::fstream f(aed, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(recording_file::kDataOffset + 10 * record + c.offset));
            f.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
        EXPECT_EQ(store.Pair(0).WaveCount, held);
        CAcquisitionSession session(drives, store, g_SystemConfig, bus);
        for (uint32_t k = 0; k < held + 3; ++k) {
            std::vector<uint32_t> seen;
            const Walk walk = session.WalkWaves(k, 1, [&](const WaveRecord& w) {
                seen.push_back(w.index);
                EXPECT_EQ(w.sampleCount, shape.Plan.WaveSamples) << w.index;
                return true;
            });
            if (k == 10) {
                EXPECT_EQ(walk, Walk::Gone);
                EXPECT_TRUE(seen.empty());
            } else {
                EXPECT_EQ(walk, Walk::Walked) << k;
                EXPECT_EQ(seen, std::vector<uint32_t>{k});
            }
        }
        // A walk from the start ends before the damaged one.
        std::vector<uint32_t> seen;
        EXPECT_EQ(session.WalkWaves(0, 100000000, [&](const WaveRecord& w) {
            seen.push_back(w.index);
            return true;
        }), Walk::Walked);
        EXPECT_EQ(seen.size(), 10u);
        store.CloseAll(1);
    }
}

namespace {

// A replay driver standing where the test puts it.
class PositionedDrive : public CKEMDrive {
public:
    const char* GetRuntimeClassName() const override { return "CKEMDrive_File_PositionTest"; }
};

} // namespace

// A replay at waveform 100 of 500 still lets the recording's later waveforms be read, and the
// total the pair table gives is the recording's.
TEST_F(SessionOverRecording, WaveformsBeyondAReplaysPositionAreReadable)
{
    const ScopedDriveClass<PositionedDrive> driveClass("CKEMDrive_File_PositionTest");
    const auto drive = drives.CreateReplayDriver("CKEMDrive_File_PositionTest");
    ASSERT_NE(drive, nullptr);
    drive->SetSavedWaveCount(100);
    {
        CAcquisitionSession session(drives, store, g_SystemConfig, bus);
        EXPECT_EQ(session.Driver().SavedWaves, 100u);
        uint32_t first = 1;
        uint32_t end = 0;
        ASSERT_TRUE(session.StoredWaveRange(first, end));
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(end, shape.Waves);
        std::vector<unsigned char> wave;
        ASSERT_TRUE(session.ReadWave(450, wave));
        EXPECT_EQ(reinterpret_cast<const WaveRecord*>(wave.data())->index, 450u);
        EXPECT_FALSE(session.ReadWave(shape.Waves, wave));
        store.CloseAll(1);
        EXPECT_FALSE(session.StoredWaveRange(first, end));
    }
    drives.Release();
}

namespace {

// A replay driver that keeps where it was sent.
class SeekingDrive : public CKEMDrive {
public:
    SeekingDrive() { SetDriveKind(kLastLiveKind + 1); }
    const char* GetRuntimeClassName() const override { return "CKEMDrive_File_SeekTest"; }
    void Seek(uint32_t waveNo, uint32_t paramNo) override { seeks.emplace_back(paramNo, waveNo); }
    std::vector<std::pair<uint32_t, uint32_t>> seeks;
};

} // namespace

// The oldest pair cycled away: a tag of its time, or of a moment past the recording's end,
// is not held and moves nothing (the replay would start from the first hit held instead); a
// tag within the pairs held, from the first hit held to just past the last, moves the replay.
TEST_F(SessionOverRecording, ATagWhoseMomentTheRecordingNoLongerHoldsMovesNothing)
{
    ASSERT_GE(store.GetPairCount(), 2);
    const uint32_t hitFirst = store.Pair(1).ParamStartIndex;
    const uint32_t waveFirst = store.Pair(1).WaveStartIndex;
    const uint32_t hitEnd = shape.Hits;
    const uint32_t waveEnd = shape.Waves;
    const std::string cycled = recording_file::PairFileName(folder, "VornData", store.Pair(0).CreateTime, "");
    const std::string oldest = recording_file::PairFileName("", "VornData", store.Pair(1).CreateTime, ".pra");
    store.CloseAll(1);
    ASSERT_TRUE(std::filesystem::remove(cycled + ".pra"));
    ASSERT_TRUE(std::filesystem::remove(cycled + ".aed"));
    ASSERT_EQ(store.CreateDataFiles(folder, oldest, 1), 1);
    ASSERT_EQ(store.Pair(0).WaveStartIndex, waveFirst);

    const ScopedDriveClass<SeekingDrive> driveClass("CKEMDrive_File_SeekTest");
    const auto drive = std::dynamic_pointer_cast<SeekingDrive>(drives.CreateReplayDriver("CKEMDrive_File_SeekTest"));
    ASSERT_NE(drive, nullptr);
    using Seek = IAcquisitionSession::TagSeek;
    const struct {
        const char* name;
        uint32_t hits;
        uint32_t wave;
        Seek seek;
    } cases[] = {
        {"in the pair cycled away", hitFirst - 10, waveFirst - 2, Seek::NotHeld},
        {"its waveform cycled away", hitFirst + 5, waveFirst - 1, Seek::NotHeld},
        {"before the first hit held", hitFirst - 1, waveFirst, Seek::NotHeld},
        {"at the start of the pairs held", hitFirst, waveFirst, Seek::Moved},
        {"at the end", hitEnd, waveEnd - 1, Seek::Moved},
        {"past the end", hitEnd, waveEnd, Seek::NotHeld},
    };
    {
        CAcquisitionSession session(drives, store, g_SystemConfig, bus);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            drive->seeks.clear();
            EXPECT_EQ(session.SeekReplay(c.hits, c.wave), c.seek);
            EXPECT_EQ(drive->seeks.size(), c.seek == Seek::Moved ? 1u : 0u);
        }
    }
    store.CloseAll(1);
    drives.Release();
}

// Whether a refused waveform is to be asked for again is what the store says when it
// refuses: a close and a reopen right after leave the waveform stored, and it is read then.
TEST_F(SessionOverRecording, AWaveformRefusedWhileTheStoreClosesIsAskedForAgain)
{
    using Walk = IAcquisitionSession::WaveWalk;
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);
    const uint32_t wanted = store.Pair(1).WaveStartIndex + 2;
    store.Reopen = [&] { ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1); };
    std::vector<uint32_t> seen;
    auto take = [&](const WaveRecord& w) {
        seen.push_back(w.index);
        return false;
    };
    EXPECT_EQ(session.WalkWaves(wanted, 1, take), Walk::Later);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(session.WalkWaves(wanted, 1, take), Walk::Walked);
    EXPECT_EQ(seen, std::vector<uint32_t>{wanted});
}

// Asked as a reader, the store maps exactly the records asked for or none, and says why none:
// later for what is not stored yet or while no files are open, gone for a broken record.
TEST_F(SessionOverRecording, TheStoreSaysWhyItRefusesAReader)
{
    using Refusal = CKEMDataFileManager::Refusal;
    const uint32_t boundary = store.Pair(1).ParamStartIndex;
    const struct {
        uint32_t First, Count;
        bool Mapped;
        uint32_t Expected;
        Refusal Why;
    } hits[] = {
        {boundary - 5, 20, true, 5, Refusal::Gone},
        {shape.Hits - 2, 20, true, 2, Refusal::Gone},
        {shape.Hits, 20, false, 0, Refusal::Later},
        {shape.Hits + 40, 20, false, 0, Refusal::Later},
    };
    for (const auto& c : hits) {
        uint32_t count = c.Count;
        Refusal why = Refusal::Gone;
        const HitRecord* p = store.MapParamView(c.First, count, CKEMDataFileManager::kViewRead, &why);
        ASSERT_EQ(p != nullptr, c.Mapped) << c.First;
        if (p != nullptr) {
            EXPECT_EQ(count, c.Expected) << c.First;
            EXPECT_EQ(p->sequence, c.First);
            store.UnmapView(p);
        } else {
            EXPECT_EQ(why, c.Why) << c.First;
        }
    }
    for (uint32_t index : {shape.Waves, shape.Waves + 40}) {
        uint32_t bytes = 1;
        Refusal why = Refusal::Gone;
        EXPECT_EQ(store.MapWaveView(index, bytes, CKEMDataFileManager::kViewRead, &why), nullptr) << index;
        EXPECT_EQ(why, Refusal::Later) << index;
    }

    // A record that does not check out is gone for good.
    const std::string aed = folder + std::filesystem::path(first).replace_extension(".aed").string();
    store.CloseAll(1);
    {
        std::fstream f(aed, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good()) << aed;
        f.seekp(131072);
        f.put('\x55');
    }
    ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
    uint32_t bytes = 1;
    Refusal why = Refusal::Later;
    EXPECT_EQ(store.MapWaveView(0, bytes, CKEMDataFileManager::kViewRead, &why), nullptr);
    EXPECT_EQ(why, Refusal::Gone);

    store.CloseAll(1);
    uint32_t count = 1;
    why = Refusal::Gone;
    EXPECT_EQ(store.MapParamView(0, count, CKEMDataFileManager::kViewRead, &why), nullptr);
    EXPECT_EQ(why, Refusal::Later);
}

namespace {

// Every waveform below end, as the views walk them: numbers the store no longer holds are
// passed over. False when the store says to ask again later.
bool WalkAllWaves(IAcquisitionSession& session, uint32_t end, std::vector<uint32_t>& walked)
{
    for (uint32_t next = 0; next < end;) {
        const auto walk = session.WalkWaves(next, 1u << 20, [&](const WaveRecord& r) {
            walked.push_back(r.index);
            next = r.index + 1;
            return next < end;
        });
        if (walk == IAcquisitionSession::WaveWalk::Later)
            return false;
        if (walk == IAcquisitionSession::WaveWalk::Gone)
            ++next;
    }
    return true;
}

// The ranges a file replay driver gives its thread.
struct ReplayRanges : CKEMDrive_File {
    using CKEMDrive_File::SetReplayRanges;
};

// Replays as the file replay drivers do, passes run by the test; counts its stops.
class GapReplayDrive : public CKEMDrive {
public:
    GapReplayDrive() { SetDriveKind(kKindReplay); }
    const char* GetRuntimeClassName() const override { return "CKEMDrive_File_GapTest"; }
    void StopSample() override
    {
        SetState(0);
        ++stops;
        CKEMDrive::StopSample();
    }
    int stops = 0;
};

} // namespace

// A middle pair of a recorded group that lacks its waveform file or its hit file, or holds
// fewer records than its headers count, leaves numbers that no file holds; the pairs after it
// keep theirs. A waveform record of that pair with a flipped sync byte, or claiming more
// samples than any record holds, is refused alone. Every record the files hold is still read
// and replayed, and the waveform count is what the files hold. 700 hits and 700 waveforms of 6048 bytes, hit k and waveform k at
// k x 5 ms, make six pairs; the third one is damaged.
TEST(SessionOverAGroupWithAGap, EveryRecordTheFilesHoldIsReadAndReplayed)
{
    enum class Damage { NoWaveFile, NoHitFile, CutShort, FlippedSync, TooManySamples };
    constexpr uint32_t kRecords = 700;
    constexpr uint32_t kCut = 10;
    const int replayParam = g_SystemConfig.ReplayParam;
    const int replayWave = g_SystemConfig.ReplayWave;
    const int recompute = g_SystemConfig.ReplayWaveToParam;
    for (const Damage damage :
         {Damage::NoWaveFile, Damage::NoHitFile, Damage::CutShort, Damage::FlippedSync, Damage::TooManySamples}) {
        SCOPED_TRACE(static_cast<int>(damage));
        tarq_test::ProgramFolder program{"tarq_session_gap"};
        const std::string folder = (program.Path() / "Data").string() + "/";
        std::filesystem::create_directories(folder);
        RecordingBuilder::Shape shape;
        shape.Hits = kRecords;
        shape.Waves = kRecords;
        shape.Plan.WaveSamples = 3000;
        shape.Plan.HitPeriodNs = 5000000;
        shape.Plan.WavePeriodNs = 5000000;
        const std::string first = RecordingBuilder::Build(folder, shape);
        ASSERT_FALSE(first.empty());

        CKEMDataFileManager store;
        ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
        ASSERT_EQ(store.GetPairCount(), 6);
        const uint32_t start = store.Pair(2).WaveStartIndex;
        const uint32_t count = store.Pair(2).WaveCount;
        ASSERT_EQ(store.Pair(2).ParamStartIndex, start);
        ASSERT_EQ(store.Pair(2).ParamCount.load(), count);
        ASSERT_GT(count, kCut);
        const std::string base = recording_file::PairFileName(folder, "VornData", store.Pair(2).CreateTime, "");
        store.CloseAll(1);
        // Numbers no file holds afterwards: [lost, start + count) of waveforms and of hits.
        uint32_t lostWaves = start + count;
        uint32_t lostHits = start + count;
        uint32_t brokenWave = UINT32_MAX;
        const auto breakWave = [&](uint32_t field, uint32_t value) {
            brokenWave = start + count / 2;
            std::fstream f(base + ".aed", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(131072 + uint64_t{count / 2} * 6048 + field));
            f.write(reinterpret_cast<const char*>(&value), field == 0 ? 1 : 4);
            ASSERT_TRUE(f.good());
        };
        switch (damage) {
        case Damage::NoWaveFile:
            ASSERT_TRUE(std::filesystem::remove(base + ".aed"));
            lostWaves = start;
            break;
        case Damage::NoHitFile:
            ASSERT_TRUE(std::filesystem::remove(base + ".pra"));
            lostHits = start;
            break;
        case Damage::CutShort:
            std::filesystem::resize_file(base + ".pra", std::filesystem::file_size(base + ".pra") - kCut * 256);
            std::filesystem::resize_file(base + ".aed", std::filesystem::file_size(base + ".aed") - kCut * 6048);
            lostWaves = lostHits = start + count - kCut;
            break;
        case Damage::FlippedSync:
            breakWave(0, 0xBA);
            break;
        case Damage::TooManySamples:
            breakWave(offsetof(WaveRecord, sampleCount), kMaxWaveSamples + 1000);
            break;
        }
        ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
        ASSERT_EQ(store.GetPairCount(), 6);
        const auto held = [&](uint32_t k, uint32_t lost) { return k < lost || k >= start + count; };

        CKEMDriveManager drives;
        CMy_ErrorEvent bus;
        CAcquisitionSession session(drives, store, g_SystemConfig, bus);
        uint32_t firstWave = 1;
        uint32_t endWave = 0;
        ASSERT_TRUE(session.StoredWaveRange(firstWave, endWave));
        EXPECT_EQ(firstWave, 0u);
        EXPECT_EQ(endWave, kRecords);
        EXPECT_EQ(session.StoredWaveCount(), kRecords - (start + count - lostWaves));
        std::vector<uint32_t> walked;
        ASSERT_TRUE(WalkAllWaves(session, endWave, walked));
        std::vector<uint32_t> expected;
        for (uint32_t k = 0; k < kRecords; ++k)
            if (held(k, lostWaves) && k != brokenWave)
                expected.push_back(k);
        EXPECT_EQ(walked, expected);
        std::vector<unsigned char> wave;
        EXPECT_TRUE(session.ReadWave(kRecords - 1, wave));

        // Hits are read in runs as the views read them; a number no file holds comes as a
        // record of no channel.
        uint32_t firstHit = 1;
        uint32_t endHit = 0;
        ASSERT_TRUE(session.StoredHitRange(firstHit, endHit));
        EXPECT_EQ(endHit, kRecords);
        std::vector<uint32_t> read;
        uint32_t at = 0;
        std::vector<HitRecord> chunk(64);
        while (at < endHit) {
            const uint32_t got = session.ReadHits(at, 64, chunk.data());
            if (got == 0)
                break;
            for (uint32_t j = 0; j < got; ++j) {
                EXPECT_EQ(chunk[j].sequence, at + j);
                if (chunk[j].channel >= 1 && chunk[j].channel <= kMaxHitChannel)
                    read.push_back(chunk[j].sequence);
            }
            at += got;
        }
        EXPECT_EQ(at, kRecords);
        expected.clear();
        for (uint32_t k = 0; k < kRecords; ++k)
            if (held(k, lostHits))
                expected.push_back(k);
        EXPECT_EQ(read, expected);

        // The replay plays every pair to its last record.
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 0;
        GapReplayDrive drive;
        CKEMDriveReplayThread thread;
        thread.SetStore(&store);
        thread.SetDriver(&drive);
        ReplayRanges::SetReplayRanges(store, thread);
        thread.SetStep(25);
        thread.SetPauseMs(0);
        drive.SetState(1);
        drive.ExchangeStartAnnouncement(-1);
        for (int pass = 0; pass < 2000 && drive.stops == 0; ++pass)
            thread.DoWork();
        EXPECT_EQ(drive.stops, 1);
        EXPECT_EQ(drive.SavedHitCount(), kRecords);
        // Counted, the replayed hits are those the files hold.
        EXPECT_EQ(session.StoredHitCount(drive.SavedHitCount()), kRecords - (start + count - lostHits));
        EXPECT_EQ(drive.SavedWaveCount(), kRecords);
    }
    g_SystemConfig.ReplayParam = replayParam;
    g_SystemConfig.ReplayWave = replayWave;
    g_SystemConfig.ReplayWaveToParam = recompute;
}

TEST(SessionNotifications, ArriveOnTheUiThreadDecodedWhenRaised)
{
    tarq_test::FakeUiDispatcher ui;
    CKEMDriveManager drives;
    CKEMDataFileManager store;
    CMy_ErrorEvent bus;
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);

    std::mutex mutex;
    std::vector<SessionNotification> seen;
    std::atomic<int> offUiThread{0};
    SessionSubscription subscription(session, [&](const SessionNotification& n) {
        if (!ui.IsUiThread())
            ++offUiThread;
        std::lock_guard lock(mutex);
        seen.push_back(n);
    });
    int ignoredCalls = 0;
    const int ignored = session.Subscribe([&](const SessionNotification&) { ++ignoredCalls; });
    session.Unsubscribe(ignored);

    std::thread worker([&] {
        int32_t alarm[2] = {41, 7};
        bus.MyErrorEvent(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "worker", 42);
        alarm[0] = alarm[1] = -1; // read at the raise, not later
        int32_t range[2] = {100, 200};
        bus.MyErrorEvent(kEventWaveletZoom, kTextZoom, reinterpret_cast<intptr_t>(range), "worker", 1);
        int32_t waveRange[2] = {1, 2048};
        bus.MyErrorEvent(kEventWaveZoom, kTextZoom, reinterpret_cast<intptr_t>(waveRange), "worker", 1);
        bus.MyErrorEvent(kEventDeviceCount, nullptr, 3, "worker", 2);
        int row = 0;
        bus.MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&row), "worker", 3);
    });
    worker.join();
    // Raised on the UI thread: delivered before the raise returns.
    bool inline_ = false;
    ASSERT_TRUE(ui.Send(
        [&] {
            bus.MyErrorEvent(kEventSampleStop, kTextSampleStop, 0, "ui", 4);
            std::lock_guard lock(mutex);
            inline_ = !seen.empty() && seen.back().Code == kEventSampleStop;
        },
        std::chrono::milliseconds(5000)));

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(offUiThread.load(), 0);
    EXPECT_EQ(ignoredCalls, 0);
    EXPECT_TRUE(inline_);
    EXPECT_EQ(seen[0].Code, kEventAlarm);
    EXPECT_EQ(seen[0].AlarmHitNumber, 41u);
    EXPECT_EQ(seen[0].AlarmChannel, 7u);
    EXPECT_EQ(seen[0].Value, 0);
    EXPECT_EQ(seen[0].Line, 42);
    EXPECT_EQ(seen[0].Text, kTextAlarm);
    EXPECT_TRUE(seen[1].HasRange);
    EXPECT_EQ(seen[1].RangeFirst, 100);
    EXPECT_EQ(seen[1].RangeLast, 200);
    EXPECT_TRUE(seen[2].HasRange);
    EXPECT_EQ(seen[2].RangeFirst, 1);
    EXPECT_EQ(seen[2].RangeLast, 2048);
    EXPECT_EQ(seen[3].Value, 3);
    EXPECT_EQ(seen[4].Code, kEventParamToWave);
    EXPECT_EQ(seen[4].Value, 0) << "a window's pointer is not handed on";
    EXPECT_EQ(seen[5].Code, kEventSampleStop);
}

TEST(SessionNotifications, NewWaveCarriesEverySlotUpToTheFirstThatHoldsNoRecord)
{
    tarq_test::FakeUiDispatcher ui;
    CKEMDriveManager drives;
    CKEMDataFileManager store;
    CMy_ErrorEvent bus;
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);
    std::mutex mutex;
    std::vector<SessionNotification> seen;
    SessionSubscription subscription(session, [&](const SessionNotification& n) {
        std::lock_guard lock(mutex);
        seen.push_back(n);
    });

    // Three slots at the slot stride: a short record, a record that fills its slot, then
    // bytes without a sync word.
    std::vector<unsigned char> slots(3 * kWaveSlotBytes, 0);
    const uint32_t counts[2] = {10, kMaxWaveSamples};
    for (int k = 0; k < 2; ++k) {
        auto* w = reinterpret_cast<WaveRecord*>(slots.data() + k * kWaveSlotBytes);
        w->sync = kWaveSync;
        w->index = 70 + uint32_t(k);
        w->channel = 3 + 2 * uint32_t(k);
        w->sampleCount = counts[k];
        w->Samples()[counts[k] - 1] = int16_t(-5 - k);
    }
    std::thread worker([&] {
        session.RaiseEvent(kEventNewWave, kTextNewWave, slots.data(), 3);
        std::fill(slots.begin(), slots.end(), 0); // copied at the raise, not later
    });
    worker.join();
    ASSERT_TRUE(ui.Send([] {}, std::chrono::milliseconds(5000)));

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    const SessionNotification& n = seen[0];
    EXPECT_EQ(n.Line, 3);
    EXPECT_TRUE(n.HasWave);
    EXPECT_EQ(n.WaveIndex, 70u);
    EXPECT_EQ(n.WaveChannel, 3u);
    ASSERT_EQ(n.Waves.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(n.Waves[k].size(), WaveRecordSize(counts[k]));
        const auto* w = reinterpret_cast<const WaveRecord*>(n.Waves[k].data());
        EXPECT_EQ(w->channel, 3 + 2 * uint32_t(k));
        EXPECT_EQ(w->Samples()[counts[k] - 1], -5 - k);
    }
}

TEST(SessionNotifications, PostedRecordsAreRaisedWithoutReadingTheWorkersPointer)
{
    tarq_test::FakeUiDispatcher ui;
    CKEMDriveManager drives;
    CKEMDataFileManager store;
    CAcquisitionSession session(drives, store, g_SystemConfig, g_ErrorEvent);
    tarq_test::EmptyViewLayout window;
    session.AttachMainWindow(&window);

    std::mutex mutex;
    std::vector<SessionNotification> seen;
    SessionSubscription subscription(session, [&](const SessionNotification& n) {
        std::lock_guard lock(mutex);
        seen.push_back(n);
    });
    std::thread worker([] {
        int32_t alarm[2] = {41, 7};
        g_ErrorEvent.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "worker", 9);
        alarm[0] = alarm[1] = -1; // gone by the time the UI thread raises it
    });
    worker.join();
    ASSERT_TRUE(ui.Send([] {}, std::chrono::milliseconds(5000)));
    session.DetachMainWindow(&window);

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Code, kEventAlarm);
    EXPECT_EQ(seen[0].Line, 9) << "the hit number travels in the line";
    EXPECT_EQ(seen[0].AlarmHitNumber, 0u);
    EXPECT_EQ(seen[0].Value, 0);
}

namespace {

// A replay driver that keeps the last pulse it was asked to send.
class PulseDrive : public CKEMDrive {
public:
    const char* GetRuntimeClassName() const override { return "CKEMDrive_File_PulseTest"; }
    int TestPulse(int channel, int value) override
    {
        s_channel = channel;
        s_value = value;
        return 1;
    }
    static inline std::atomic<int> s_channel{-1};
    static inline std::atomic<int> s_value{0};
};

} // namespace

TEST(SessionPulses, GoToTheCurrentDriver)
{
    CKEMDataFileManager store;
    CKEMDriveManager drives;
    CMy_ErrorEvent bus;
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);
    EXPECT_EQ(session.TestPulse(3, 0x90605), 0);

    const ScopedDriveClass<PulseDrive> driveClass("CKEMDrive_File_PulseTest");
    ASSERT_NE(drives.CreateReplayDriver("CKEMDrive_File_PulseTest"), nullptr);
    EXPECT_EQ(session.TestPulse(3, 0x90605), 1);
    EXPECT_EQ(PulseDrive::s_channel.load(), 3);
    EXPECT_EQ(PulseDrive::s_value.load(), 0x90605);
    drives.Release();
}

TEST(SessionTags, ATagTheHeadersCannotHoldIsRefusedAndEveryHitRecordedStays)
{
    tarq_test::ProgramFolder program{"tarq_session_tags"};
    const std::string folder = (program.Path() / "Data").string() + "/";
    std::filesystem::create_directories(folder);
    tarq_test::EmptyViewLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.SaveFileMaxSize = 10;
    g_SystemConfig.SaveFileMaxCount = 3;
    g_SystemConfig.SaveFileCycle = 0;
    g_SystemConfig.bSaveFile = 1;
    g_SystemConfig.Tags.clear();
    g_SystemConfig.BuildXml();
    std::vector<std::string> shown;
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    CKEMDataFileManager store;
    CKEMDriveManager drives;
    CMy_ErrorEvent bus;
    CAcquisitionSession session(drives, store, g_SystemConfig, bus);

    ASSERT_EQ(store.CreateDataFiles(folder, "Tagged", 0), 1);
    const std::string first = store.GetCurrentFileName();
    uint32_t written = 0;
    const auto record = [&](uint32_t hits) {
        for (const uint32_t end = written + hits; written < end;) {
            uint32_t count = end - written;
            auto* window = store.MapParamView(written, count, CKEMDataFileManager::kViewWrite);
            ASSERT_NE(window, nullptr);
            for (uint32_t k = 0; k < count; ++k) {
                window[k] = HitRecord{};
                window[k].sequence = written + k;
                window[k].channel = 1;
            }
            store.AddParamCount(count, window);
            store.UnmapView(window);
            written += count;
        }
    };
    // 400 tags of 300 characters halfway through 9000 hits: far more than a header holds.
    record(4500);
    for (int k = 0; k < 400; ++k) {
        SessionTag tag;
        tag.WaveNo = static_cast<uint32_t>(k);
        tag.Remark = std::string(300, static_cast<char>('a' + k % 26));
        session.AddTag(tag);
    }
    record(4500);
    const size_t taken = session.Tags().size();
    EXPECT_GT(taken, 100u);
    EXPECT_LT(taken, 400u);
    ASSERT_EQ(shown.size(), 400 - taken);
    EXPECT_NE(shown.front().find("131072"), std::string::npos) << shown.front();
    store.CloseAll(1);

    CKEMDataFileManager reopened;
    ASSERT_EQ(reopened.CreateDataFiles(folder, first, 1), 1);
    EXPECT_EQ(reopened.HeldHits().Count, 9000u);
    EXPECT_EQ(g_SystemConfig.Tags.size(), taken);
    reopened.CloseAll(1);
    SetUserMessageHandler(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
    g_SystemConfig.Tags.clear();
}
