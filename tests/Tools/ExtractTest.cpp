#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "HardDrive/FileGroupManager.h"
#include "HardDrive/KEMDataFileManager.h"
#include "Tools/ExtractEngine.h"
#include "Tools/RecordIo.h"
#include "support/HeaderTags.h"
#include "support/RecordingBuilder.h"
#include "support/TempFolder.h"
#include "ToolRecordings.h"

using namespace tarq_test;
using namespace tools;

namespace {

constexpr size_t kData = recording_file::kDataOffset;
constexpr uint32_t kSamples = 2048;

// A recording of three pairs: record k (0..11) has channel k % 3 + 1 and time 10:00:k.
class ExtractGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int f = 0; f < 3; ++f) {
            char stamp[32];
            std::snprintf(stamp, sizeof(stamp), "VornData_2612141000%02d000", f);
            HeaderCounts c;
            c.FileIndex = f;
            c.ParamStart = c.WaveStart = 4 * f;
            c.ParamCount = c.WaveCount = 4;
            c.SampleLength = kSamples;
            // Every pair carries the recording's tags: (hit count, waveform number).
            c.Tags = TagsXml({{2, 2}, {3, 3}, {5, 5}, {10, 9}, {11, 10}});
            std::vector<HitRecord> hits;
            std::vector<std::vector<unsigned char>> waves;
            for (uint32_t k = 4 * f; k < 4u * f + 4; ++k) {
                hits.push_back(Hit(k, static_cast<int>(k % 3 + 1), At(10, 0, static_cast<int>(k))));
                waves.push_back(Wave(k, k % 3 + 1, kSamples, At(10, 0, static_cast<int>(k))));
            }
            WriteHitFile((folder.Path() / (std::string(stamp) + ".pra")).string(), c, hits);
            WriteWaveFile((folder.Path() / (std::string(stamp) + ".aed")).string(), c, waves);
        }
        out = folder.Path() / "out";
        std::filesystem::create_directory(out);
    }

    ExtractSettings Limited(const char* ext)
    {
        ExtractSettings s;
        const std::string any = (folder.Path() / (std::string("VornData_261214100001000") + ext)).string();
        EXPECT_EQ(CFileGroupManager::GetGroupFiles(any, s.Sources), 1);
        s.Waves = std::string(ext) == ".aed";
        s.OutputFolder = out.string() + "/";
        s.TimeRange = true;
        s.Start = At(10, 0, 2, 500);   // milliseconds do not count
        s.End = At(10, 0, 9);
        s.FrameRange = true;
        s.FirstFrame = 1;
        s.LastFrame = 10;
        s.Channels[0] = s.Channels[1] = 1;
        return s;
    }

    TempFolder folder{"extract"};
    std::filesystem::path out;
    std::atomic<int> running{1};
    IExtractObserver quiet;
};

TEST_F(ExtractGroup, WaveformsWithTimeFrameAndChannelLimits)
{
    const ExtractSettings s = Limited(".aed");
    ASSERT_EQ(s.Sources.size(), 3u);
    const ExtractResult r = RunExtraction(s, running, quiet);
    ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
    EXPECT_EQ(r.OutputPath, (out / "toVornData_261214100000000.aed").string());
    const auto file = ReadAll(r.OutputPath);
    const size_t size = WaveRecordSize(kSamples);
    const std::vector<uint32_t> kept{3, 4, 6, 7, 9};
    ASSERT_EQ(file.size(), kData + kept.size() * size);
    for (uint32_t k = 0; k < kept.size(); ++k) {
        const auto w = RecordAt<WaveRecord>(file, kData + k * size);
        EXPECT_EQ(w.index, k);
        EXPECT_EQ(w.channel, kept[k] % 3 + 1);
        EXPECT_EQ(w.wallClock.wSecond, kept[k]);
    }
    const std::string header = HeaderOf(file);
    EXPECT_EQ(Attribute(header, "WaveCount"), "5");
    EXPECT_EQ(Attribute(header, "ParamCount"), "0");
    EXPECT_EQ(Attribute(header, "CurFileIndex"), "0");
    EXPECT_EQ(Attribute(header, "WaveStartIndex"), "0");
    EXPECT_EQ(Attribute(header, "WaveFileSize"), std::to_string(file.size()));
}

TEST_F(ExtractGroup, HitsWithTimeFrameAndChannelLimits)
{
    const ExtractResult r = RunExtraction(Limited(".pra"), running, quiet);
    ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
    EXPECT_EQ(r.OutputPath, (out / "toVornData_261214100000000.pra").string());
    const auto file = ReadAll(r.OutputPath);
    ASSERT_EQ(file.size(), kData + 5 * 256);
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(RecordAt<HitRecord>(file, kData + 256 * k).sequence, k);
    EXPECT_EQ(RecordAt<HitRecord>(file, kData).wallClock.wSecond, 3);
    const std::string header = HeaderOf(file);
    EXPECT_EQ(Attribute(header, "ParamCount"), "5");
    EXPECT_EQ(Attribute(header, "WaveCount"), "0");
    EXPECT_EQ(Attribute(header, "WaveFileSize"), "0");
}

// A tag follows the records extracted: a hit count counts the hits extracted before it, a
// waveform number names the last waveform extracted at or before it. The other kind is counted
// as the extraction of that kind with the same time window and channels numbers it (and, once
// that output stands beside it, over what it holds), so the outputs of both kinds replay as one
// pair with each tag at one moment. A tag before the first record extracted or after the last
// one is left out, and each tag is taken once.
TEST_F(ExtractGroup, TagsFollowTheirRecordsAndThoseOutsideTheExtractionAreLeftOut)
{
    const struct {
        const char* name;
        bool limited;
        std::vector<TagCounts> tags;
    } cases[] = {
        // Records 3, 4, 6, 7 and 9 of both kinds.
        {"time, frames and channels", true, {{0, 0}, {2, 1}, {5, 4}}},
        // Records 2 to 9 of both kinds.
        {"time only", false, {{0, 0}, {1, 1}, {3, 3}, {8, 7}}},
    };
    for (const auto& c : cases) {
        // Each case a pair of its own: the hits alone, then the waveforms beside them.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        for (const char* ext : {".pra", ".aed"}) {
            SCOPED_TRACE(std::string(c.name) + " " + ext);
            ExtractSettings s = Limited(ext);
            if (!c.limited) {
                s.FrameRange = false;
                s.Channels.fill(1);
            }
            const ExtractResult r = RunExtraction(s, running, quiet);
            ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
            EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(r.OutputPath))), c.tags);
        }
    }
}

// The extractions of both kinds of one recording, by frame ranges of their own, are one pair:
// whichever came last, both headers carry the same tags, those whose moment both outputs hold,
// each counting the records of both. Hits 4 to 11 and waveforms 0 to 6: of the tags (2,2),
// (3,3), (5,5), (10,9) and (11,10) only (5,5) lies within both, before hit 5 - 4 = 1 and after
// waveform 5. The hits extracted again, all of them: the tags within waveforms 0 to 6.
TEST_F(ExtractGroup, BothFilesOfAnExtractedPairCarryTheTagsBothHoldCountingTheirRecords)
{
    struct Run {
        const char* ext;
        uint32_t first;
        uint32_t last;
    };
    const struct {
        const char* name;
        std::vector<Run> runs;
        std::vector<TagCounts> tags;
    } cases[] = {
        {"waveforms, then hits", {{".aed", 0, 6}, {".pra", 4, 11}}, {{1, 5}}},
        {"hits, then waveforms", {{".pra", 4, 11}, {".aed", 0, 6}}, {{1, 5}}},
        {"the hits again", {{".aed", 0, 6}, {".pra", 4, 11}, {".pra", 0, 11}}, {{2, 2}, {3, 3}, {5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        for (const Run& run : c.runs) {
            ExtractSettings s = Limited(run.ext);
            s.TimeRange = false;
            s.Channels.fill(1);
            s.FirstFrame = run.first;
            s.LastFrame = run.last;
            const ExtractResult r = RunExtraction(s, running, quiet);
            ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
            EXPECT_EQ(r.PairNotRetagged, "");
        }
        for (const char* ext : {".pra", ".aed"})
            EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll((out / (std::string("toVornData_261214100000000") + ext)).string()))),
                      c.tags)
                << ext;
    }
}

// A pair held open by a replay keeps its header as it was, and is named.
TEST_F(ExtractGroup, APairHeldByAReplayKeepsItsHeaderAndIsNamed)
{
    ExtractSettings waves = Limited(".aed");
    waves.FirstFrame = 0;
    waves.LastFrame = 6;
    ASSERT_EQ(RunExtraction(waves, running, quiet).Outcome, ExtractOutcome::Completed);
    const std::string pair = (out / "toVornData_261214100000000.aed").string();
    const auto before = ReadAll(pair);
    CRecordReader replay;
    ASSERT_TRUE(replay.Open(pair));
    const ExtractResult hits = RunExtraction(Limited(".pra"), running, quiet);
    EXPECT_EQ(hits.Outcome, ExtractOutcome::Completed);
    EXPECT_TRUE(hits.Kept);
    EXPECT_EQ(hits.PairNotRetagged, pair);
    EXPECT_EQ(hits.PairNotRetaggedWhy, std::strerror(EBUSY));
    EXPECT_EQ(ReadAll(pair), before);
}

TEST_F(ExtractGroup, AStoppedExtractionLeavesAFileCountingWhatItHolds)
{
    struct StopAfterTwo : IExtractObserver {
        explicit StopAfterTwo(std::atomic<int>& r) : running(r) {}
        void Advance() override
        {
            if (++seen == 2)
                running = 0;
        }
        std::atomic<int>& running;
        int seen = 0;
    } observer(running);
    ExtractSettings s = Limited(".aed");
    s.TimeRange = s.FrameRange = false;
    const ExtractResult r = RunExtraction(s, running, observer);
    EXPECT_EQ(r.Outcome, ExtractOutcome::Stopped);
    EXPECT_TRUE(r.Kept);
    // Records 0 (channel 1) and 1 (channel 2) were read before the stop.
    EXPECT_EQ(r.Records, 2u);
    const auto file = ReadAll(r.OutputPath);
    ASSERT_EQ(file.size(), kData + 2 * WaveRecordSize(kSamples));
    EXPECT_EQ(Attribute(HeaderOf(file), "WaveCount"), "2");
    EXPECT_EQ(Attribute(HeaderOf(file), "WaveFileSize"), std::to_string(file.size()));
    EXPECT_EQ(RecordAt<WaveRecord>(file, kData + WaveRecordSize(kSamples)).channel, 2u);
}

// Waveforms 0 to 5 of a file: the records up to 10 beyond the last frame are read and
// skipped, and the one more than 10 beyond it ends the scan of the file.
TEST(ExtractEngine, FrameBoundEndsAScanOnlyMoreThanTenBeyondTheLastFrame)
{
    struct Case {
        uint32_t records;
        uint32_t read;
    };
    const Case cases[] = {
        {21, 17},   // 16 is more than 10 beyond 5: the file ends there
        {16, 16},   // 15 is read and skipped
    };
    struct Reads : IExtractObserver {
        void Advance() override { ++read; }
        uint32_t read = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        TempFolder folder("frames");
        std::vector<std::vector<unsigned char>> waves;
        for (uint32_t i = 0; i < c.records; ++i)
            waves.push_back(Wave(i, 1, 16, At(10, 0, 0)));
        const std::string src = (folder.Path() / "F_1.aed").string();
        WriteWaveFile(src, {}, waves);
        ExtractSettings s;
        s.Sources = {src};
        s.Waves = true;
        s.OutputFolder = folder.Path().string();
        s.FrameRange = true;
        s.LastFrame = 5;
        s.Channels.fill(1);
        std::atomic<int> running{1};
        Reads reads;
        const ExtractResult r = RunExtraction(s, running, reads);
        ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
        EXPECT_EQ(reads.read, c.read);
        const auto file = ReadAll(r.OutputPath);
        ASSERT_EQ(file.size(), kData + 6 * WaveRecordSize(16));
        for (uint32_t k = 0; k < 6; ++k) {
            const auto w = RecordAt<WaveRecord>(file, kData + k * WaveRecordSize(16));
            // The samples still carry the original index.
            EXPECT_EQ(reinterpret_cast<const int16_t*>(file.data() + kData + k * WaveRecordSize(16) + 48)[0],
                      static_cast<int16_t>(k));
            EXPECT_EQ(w.index, k);
        }
    }
}

// Bounds are taken as distances from the recording's first number: a range across the wrap
// holds, and bounds typed below the recording's first number keep their plain meaning.
TEST(ExtractEngine, AFrameRangeRunsFromTheRecordingsFirstNumberAcrossTheWrap)
{
    struct Case {
        uint32_t base, first, last;
        std::vector<uint32_t> numbers;
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {0xFFFFFFFEu, 0xFFFFFFFEu, 1, {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1}},
        {5000, 0, 5001, {5000, 5001, 5002}, {5000, 5001}},   // from 0: from the recording's start
        {5000, 0, 3000, {5000, 5001}, {}},                   // ends before the recording
        {0, 3, 1, {0, 1, 2, 3}, {}},                         // first after last
        {0, 1, 0xFFFFFFFFu, {0, 1, 2}, {1, 2}},              // up to the largest number
    };
    for (const Case& c : cases) {
        TempFolder folder("frames");
        std::vector<HitRecord> hits;
        for (uint32_t n : c.numbers)
            hits.push_back(Hit(n, 1, At(10, 0, 0), n));
        const std::string src = (folder.Path() / "F_1.pra").string();
        WriteHitFile(src, {}, hits);
        ExtractSettings s;
        s.Sources = {src};
        s.OutputFolder = folder.Path().string();
        s.FrameRange = true;
        s.FrameBase = c.base;
        s.FirstFrame = c.first;
        s.LastFrame = c.last;
        s.Channels.fill(1);
        std::atomic<int> running{1};
        IExtractObserver quiet;
        const ExtractResult r = RunExtraction(s, running, quiet);
        ASSERT_EQ(r.Outcome, ExtractOutcome::Completed) << c.first << ".." << c.last;
        const auto file = ReadAll(r.OutputPath);
        ASSERT_EQ(file.size(), kData + c.kept.size() * sizeof(HitRecord)) << c.first << ".." << c.last;
        for (size_t k = 0; k < c.kept.size(); ++k)
            EXPECT_EQ(RecordAt<HitRecord>(file, kData + k * sizeof(HitRecord)).arrivalNs, c.kept[k]);
    }
}

TEST(ExtractEngine, DamagedRecordsAreSkippedAndARefusedSourceEndsTheRunKeepingTheOutput)
{
    TempFolder folder("damage");
    std::vector<unsigned char> body;
    for (uint32_t k = 0; k < 3; ++k) {
        auto w = Wave(k, 1, 32, At(10, 0, 0));
        if (k == 1)
            reinterpret_cast<WaveRecord*>(w.data())->sync = 0;
        body.insert(body.end(), w.begin(), w.end());
    }
    const std::string good = (folder.Path() / "A_1.aed").string();
    const std::string bad = (folder.Path() / "A_2.aed").string();
    HeaderCounts three;
    three.WaveCount = 3;
    WriteRecording(good, HeaderXml(three), body.data(), body.size());
    WriteRecording(bad, "no settings here", body.data(), body.size());
    // A source that is no recording, and one that cannot be opened: each ends the run there
    // and is named; the output keeps what came before, counted by its header.
    const std::pair<std::string, ExtractOutcome> cases[] = {
        {bad, ExtractOutcome::VersionConflict},
        {(folder.Path() / "A_3.aed").string(), ExtractOutcome::CannotOpen},
    };
    for (const auto& [source, outcome] : cases) {
        // Each run makes its own output: one ended early keeps no earlier output's place.
        std::filesystem::remove(ExtractOutputPath(folder.Path().string(), good));
        ExtractSettings s;
        s.Sources = {good, source, good};
        s.Waves = true;
        s.OutputFolder = folder.Path().string();
        s.Channels.fill(1);
        std::atomic<int> running{1};
        IExtractObserver quiet;
        const ExtractResult r = RunExtraction(s, running, quiet);
        EXPECT_EQ(r.Outcome, outcome);
        EXPECT_EQ(r.ForeignSource, source);
        EXPECT_EQ(r.DamagedStretches, 1u);
        EXPECT_TRUE(r.Kept);
        const auto file = ReadAll(r.OutputPath);
        ASSERT_EQ(file.size(), kData + 2 * WaveRecordSize(32));
        EXPECT_EQ(Attribute(HeaderOf(file), "WaveCount"), "2");
    }
}

TEST(ExtractEngine, AHitSourceThatIsNoRecordingLeavesNoOutputAndIsNamed)
{
    TempFolder folder("foreign");
    const std::string good = (folder.Path() / "F_1.pra").string();
    WriteHitFile(good, {}, {Hit(0, 1, At(10, 0, 0)), Hit(1, 1, At(10, 0, 1))});
    const std::string whole = ReadText(good);
    // Cut inside its header, garbage behind an XML start, and no text at all.
    const std::string foreign[] = {whole.substr(0, 4000), "<?xml garbage " + std::string(200000, '\x7f'),
                                   std::string(300000, '\x55')};
    for (const std::string& content : foreign) {
        const std::string bad = (folder.Path() / "F_2.pra").string();
        std::ofstream(bad, std::ios::binary | std::ios::trunc) << content;
        ExtractSettings s;
        s.Sources = {good, bad};
        s.OutputFolder = folder.Path().string();
        s.Channels.fill(1);
        std::atomic<int> running{1};
        IExtractObserver quiet;
        const ExtractResult r = RunExtraction(s, running, quiet);
        EXPECT_EQ(r.Outcome, ExtractOutcome::NotARecording) << content.substr(0, 10);
        EXPECT_EQ(r.ForeignSource, bad);
        EXPECT_FALSE(std::filesystem::exists(r.OutputPath));
    }
}

TEST(ExtractEngine, AHeaderThatNoLongerFitsLeavesNoOutput)
{
    TempFolder folder("extract");
    HeaderCounts big;
    big.Padding = "x";
    big.Padding = std::string(131070 - HeaderXml(big).size() + 1, 'x');
    const std::string src = (folder.Path() / "H_1.pra").string();
    const std::vector<HitRecord> hits{Hit(7, 1, At(10, 0, 0)), Hit(8, 1, At(10, 0, 1))};
    WriteRecording(src, HeaderXml(big), hits.data(), 2 * sizeof(HitRecord));
    ExtractSettings s;
    s.Sources = {src};
    s.OutputFolder = folder.Path().string();
    s.Channels.fill(1);
    std::atomic<int> running{1};
    IExtractObserver quiet;
    const ExtractResult r = RunExtraction(s, running, quiet);
    EXPECT_EQ(r.Outcome, ExtractOutcome::HeaderTooLarge);
    EXPECT_FALSE(std::filesystem::exists(r.OutputPath));
}

// Recorded live while card 2 hands its hits over 300 ms late, as when its thread is held
// up: the recording is still in time order, so an extraction from 10:00:00 to 10:00:01.000
// finds every hit of it: a wall clock counts whole milliseconds, so the hits one per 50 µs
// before 1.001 s, 20,020, though the scan of a file ends at the first later hit.
TEST(ExtractEngine, ALiveRecordingWithACardHeldUpGivesEveryHitOfTheTimeRange)
{
    TempFolder folder("extract-live");
    GeneratorDrive::Plan plan;
    plan.Cards = 4;
    plan.HitPeriodNs = 50000;
    plan.WavePeriodNs = 0;
    plan.HeldCard = 2;
    plan.HeldNs = 300000000;
    plan.WallClock = true;
    const std::string first = RecordingBuilder::Record(folder.Path().string() + "/", plan, 36000);
    ASSERT_FALSE(first.empty());
    ExtractSettings s;
    ASSERT_EQ(CFileGroupManager::GetGroupFiles((folder.Path() / first).string(), s.Sources), 1);
    ASSERT_GT(s.Sources.size(), 1u);
    std::filesystem::create_directory(folder.Path() / "out");
    s.OutputFolder = (folder.Path() / "out").string() + "/";
    s.TimeRange = true;
    s.Start = s.End = GeneratorDrive::kWallClockStart;
    s.End.wSecond = 1;
    s.Channels.fill(1);
    std::atomic<int> running{1};
    IExtractObserver quiet;
    const ExtractResult r = RunExtraction(s, running, quiet);
    ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
    EXPECT_EQ(r.Records, 20020u);
    const auto file = ReadAll(r.OutputPath);
    ASSERT_EQ(file.size(), kData + 20020 * sizeof(HitRecord));
    for (uint64_t k = 0; k < 20020; ++k)
        ASSERT_EQ(RecordAt<HitRecord>(file, kData + k * sizeof(HitRecord)).arrivalNs, k * 50000) << k;
}

} // namespace

TEST_F(ExtractGroup, TheExtractionsOfBothKindsReplayAsOnePairAndNeverWriteOverASource)
{
    const ExtractResult waves = RunExtraction(Limited(".aed"), running, quiet);
    const ExtractResult hits = RunExtraction(Limited(".pra"), running, quiet);
    ASSERT_EQ(waves.Outcome, ExtractOutcome::Completed);
    ASSERT_EQ(hits.Outcome, ExtractOutcome::Completed);
    CKEMDataFileManager store;
    ASSERT_EQ(store.CreateDataFiles(out.string() + "/", "toVornData_261214100000000.pra", 1), 1);
    ASSERT_EQ(store.GetPairCount(), 1);
    EXPECT_GE(store.Pair(0).ParamFile, 0);
    EXPECT_GE(store.Pair(0).WaveFile, 0);
    EXPECT_EQ(store.Pair(0).ParamCount.load(), hits.Records);
    EXPECT_EQ(store.Pair(0).WaveCount.load(), waves.Records);
    store.CloseAll(1);
    const ReplayKinds kinds = ReplayKindsOf(hits.OutputPath);
    EXPECT_TRUE(kinds.Hits && kinds.Waves);

    // An output name that reaches a source by another name is refused, the source left whole.
    ExtractSettings s = Limited(".pra");
    std::filesystem::remove(hits.OutputPath);
    std::filesystem::create_hard_link(s.Sources[1], hits.OutputPath);
    const auto before = ReadAll(s.Sources[1]);
    const ExtractResult refused = RunExtraction(s, running, quiet);
    EXPECT_EQ(refused.Outcome, ExtractOutcome::OutputIsInput);
    EXPECT_FALSE(refused.Kept);
    EXPECT_EQ(ReadAll(s.Sources[1]), before);
}
