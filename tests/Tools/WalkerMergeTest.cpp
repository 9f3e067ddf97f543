#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "Tools/MergeEngine.h"
#include "Tools/RecordIo.h"
#include "Tools/WaveFileWalker.h"
#include "support/FileLimits.h"
#include "support/HeaderTags.h"
#include "support/TempFolder.h"
#include "ToolRecordings.h"

using namespace tarq_test;
using namespace tools;

namespace {

constexpr size_t kData = recording_file::kDataOffset;

std::string P(const TempFolder& f, const std::string& name) { return (f.Path() / name).string(); }

TEST(WaveFileWalker, FollowsEachHeaderAndResyncsBehindDamage)
{
    TempFolder folder("walker");
    const std::string path = P(folder, "w.aed");
    std::vector<unsigned char> body;
    auto add = [&](const std::vector<unsigned char>& r) { body.insert(body.end(), r.begin(), r.end()); };
    add(Wave(0, 1, 100, At(10, 0, 0)));
    add(Wave(1, 2, 300, At(10, 0, 1)));   // records of different lengths are walked by their own sizes
    std::vector<unsigned char> bad = Wave(2, 3, 200, At(10, 0, 2));
    reinterpret_cast<WaveRecord*>(bad.data())->sampleCount = 131057;  // beyond any record
    add(bad);
    add(Wave(3, 4, 100, At(10, 0, 3)));
    add({1, 2, 3, 4, 5});                 // a torn tail
    WriteRecording(path, HeaderXml({}), body.data(), body.size());

    CRecordReader reader;
    ASSERT_TRUE(reader.Open(path));
    CWaveFileWalker walker(reader, kData);
    std::vector<uint32_t> indexes;
    while (const WaveRecord* w = walker.Next())
        indexes.push_back(w->index);
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(walker.DamagedStretches(), 2u);
    EXPECT_EQ(walker.SkippedBytes(), WaveRecordSize(200) + 5);
}

// A file whose program died: ten records counted, the zeros of the preallocated file behind
// them, and damage near the start. The walk counts the damaged records among the ten by the
// numbers of the records around them, ends at the tenth without walking the zeros, and hands
// out no record but under its own number.
TEST(WaveFileWalker, CountsTheRecordsPastDamageByTheirOwnNumbers)
{
    TempFolder folder("walker_numbers");
    using Records = std::vector<std::vector<unsigned char>>;
    const auto header = [](std::vector<unsigned char>& r) -> WaveRecord& { return *reinterpret_cast<WaveRecord*>(r.data()); };
    struct Case {
        const char* name;
        std::function<void(Records&)> damage;
        std::vector<uint32_t> indexes;
        uint64_t skipped;
    };
    const std::vector<Case> cases = {
        {"damaged", [](Records& r) { r[3][1] ^= 0x01; }, {0, 1, 2, 4, 5, 6, 7, 8, 9}, WaveRecordSize(100)},
        // A header of one sample, whole, inside record 3's bytes, numbered as a record behind.
        {"stray number",
         [](Records& r) {
             r[3][1] ^= 0x01;
             const std::vector<unsigned char> s = Wave(1, 1, 1, At(10, 0, 0));
             std::copy(s.begin(), s.end(), r[3].begin() + 60);
         },
         {0, 1, 2, 4, 5, 6, 7, 8, 9}, WaveRecordSize(100)},
        // Record 3 reads 52 or 300 samples too many, over the start of record 4 or of 4 to 6.
        {"count 52 too long", [&](Records& r) { header(r[3]).sampleCount = 152; }, {0, 1, 2, 4, 5, 6, 7, 8, 9},
         WaveRecordSize(100)},
        {"count 300 too long", [&](Records& r) { header(r[3]).sampleCount = 400; }, {0, 1, 2, 4, 5, 6, 7, 8, 9},
         WaveRecordSize(100)},
        // Record 0's sync word broken and record 1's number read as 0.
        {"number read as the one before",
         [&](Records& r) {
             r[0][0] = 0;
             header(r[1]).index = 0;
         },
         {2, 3, 4, 5, 6, 7, 8, 9}, 2 * WaveRecordSize(100)},
        // Record 5's number read one ahead, and as one behind.
        {"number read ahead", [&](Records& r) { header(r[5]).index = 6; }, {0, 1, 2, 3, 4, 6, 7, 8, 9},
         WaveRecordSize(100)},
        {"number read behind", [&](Records& r) { header(r[5]).index = 4; }, {0, 1, 2, 3, 4, 6, 7, 8, 9},
         WaveRecordSize(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        for (uint32_t k = 0; k < 10; ++k)
            records.push_back(Wave(k, 1, 100, At(10, 0, static_cast<int>(k))));
        c.damage(records);
        std::vector<unsigned char> body;
        for (const auto& r : records)
            body.insert(body.end(), r.begin(), r.end());
        body.resize(body.size() + 65536, 0);
        const std::string path = P(folder, std::string(c.name) + ".aed");
        WriteRecording(path, HeaderXml({}), body.data(), body.size());

        CRecordReader reader;
        ASSERT_TRUE(reader.Open(path));
        CWaveFileWalker walker(reader, kData);
        walker.LimitRecords(10);
        std::vector<uint32_t> indexes;
        while (const WaveRecord* w = walker.Next()) {
            indexes.push_back(w->index);
            EXPECT_EQ(walker.RecordBytes(), WaveRecordSize(100)) << w->index;
            EXPECT_EQ(w->Samples()[99], static_cast<int16_t>(99 + w->index)) << w->index;
        }
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(walker.DamagedStretches(), 1u);
        EXPECT_EQ(walker.SkippedBytes(), c.skipped);
        EXPECT_FALSE(walker.EndedShort());
    }
}

struct Recorder : IMergeObserver {
    void FileChecked(const MergeFileInfo& info) override { refusals.push_back(info.Refusal); }
    void CopyProgress(int percent) override
    {
        if (cancelAt >= 0 && percent >= cancelAt && cancel != nullptr)
            cancel->store(1);
    }
    std::vector<MergeRefusal> refusals;
    int cancelAt = -1;
    std::atomic<int>* cancel = nullptr;
};

std::vector<HitRecord> Hits(int n, uint32_t firstSequence, const SYSTEMTIME& t, int channel = 1)
{
    std::vector<HitRecord> hits;
    for (int k = 0; k < n; ++k)
        hits.push_back(Hit(firstSequence + k, channel, t));
    return hits;
}

TEST(MergeEngine, HitFilesInReverseTimeOrderMergeInTimeOrderWithContinuousNumbers)
{
    TempFolder folder("merge");
    const std::string later = P(folder, "B_1.pra");
    const std::string earlier = P(folder, "A_1.pra");
    WriteHitFile(later, {}, Hits(3, 500, At(11, 0, 0), 2));
    WriteHitFile(earlier, {}, Hits(2, 700, At(10, 0, 0), 1));

    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    Recorder observer;
    const MergeResult r = engine.Run({later, earlier}, observer);
    ASSERT_EQ(r.Outcome, MergeOutcome::Completed);
    EXPECT_EQ(r.OutputPath, P(folder, "Merge-B_1.pra"));   // named after the first row
    EXPECT_EQ(r.Records, 5u);
    const auto out = ReadAll(r.OutputPath);
    ASSERT_EQ(out.size(), kData + 5 * 256);
    const std::vector<int> channels{1, 1, 2, 2, 2};
    for (uint32_t k = 0; k < 5; ++k) {
        const auto h = RecordAt<HitRecord>(out, kData + 256 * k);
        EXPECT_EQ(h.sequence, k);
        EXPECT_EQ(h.channel, channels[k]);
    }
    const std::string header = HeaderOf(out);
    EXPECT_EQ(Attribute(header, "ParamCount"), "5");
    EXPECT_EQ(Attribute(header, "WaveCount"), "0");
    EXPECT_EQ(Attribute(header, "WaveFileSize"), std::to_string(kData + 5 * 256));
    EXPECT_EQ(header.find("<?xml"), 0u);
}

// Recording A in two pairs (tick 1) and recording B (tick 2), B earlier: merged as B's 3 hits,
// then A's 3 and 2. Each tag counts the hits merged before it, A's tags taken once from both
// pairs; its waveform number goes as a merge of the pairs' waveform files numbers them (B's
// 3, A's 4 and 6). A tag past the hits merged is left out.
TEST(MergeEngine, TagsOfEveryRecordingCountTheMergedRecords)
{
    TempFolder folder("merge_tags");
    const std::string a1 = P(folder, "A_261214110000000.pra");
    const std::string a2 = P(folder, "A_261214110005000.pra");
    const std::string b = P(folder, "B_261214100000000.pra");
    HeaderCounts c;
    c.Tick = 1;
    c.Tags = TagsXml({{2, 5}, {5, 9}, {6, 9}});
    c.WaveCount = 4;
    WriteHitFile(a1, c, Hits(3, 0, At(11, 0, 0)));
    c.ParamStart = 3;
    c.WaveStart = 4;
    c.WaveCount = 6;
    WriteHitFile(a2, c, Hits(2, 3, At(11, 0, 5)));
    HeaderCounts other;
    other.Tick = 2;
    other.Tags = TagsXml({{1, 0}});
    other.WaveCount = 3;
    WriteHitFile(b, other, Hits(3, 0, At(10, 0, 0)));

    std::atomic<int> cancel{0};
    Recorder observer;
    const MergeResult r = CMergeEngine(cancel).Run({a1, a2, b}, observer);
    ASSERT_EQ(r.Outcome, MergeOutcome::Completed);
    EXPECT_EQ(r.Records, 8u);
    EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(r.OutputPath))), (std::vector<TagCounts>{{5, 8}, {8, 12}, {1, 0}}));
}

TEST(MergeEngine, HitFilesGiveTheRecordsTheirHeadersCountNotTheirSize)
{
    TempFolder folder("merge");
    // The last pair of a killed recording: a preallocated file, three hits counted, zeros
    // behind them. And a cut file whose header counts more than it holds.
    const std::string killed = P(folder, "A_1.pra");
    const std::string cut = P(folder, "B_1.pra");
    HeaderCounts three;
    three.ParamCount = 3;
    std::vector<HitRecord> preallocated = Hits(3, 40, At(10, 0, 0), 1);
    preallocated.resize(5000);
    WriteRecording(killed, HeaderXml(three), preallocated.data(), preallocated.size() * sizeof(HitRecord));
    HeaderCounts ten;
    ten.ParamCount = 10;
    const std::vector<HitRecord> four = Hits(4, 90, At(11, 0, 0), 2);
    WriteRecording(cut, HeaderXml(ten), four.data(), four.size() * sizeof(HitRecord));

    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    Recorder observer;
    const MergeResult r = engine.Run({killed, cut}, observer);
    ASSERT_EQ(r.Outcome, MergeOutcome::Completed);
    EXPECT_EQ(r.Records, 7u);
    const auto out = ReadAll(r.OutputPath);
    ASSERT_EQ(out.size(), kData + 7 * 256);
    for (uint32_t k = 0; k < 7; ++k) {
        const auto h = RecordAt<HitRecord>(out, kData + 256 * k);
        EXPECT_EQ(h.sequence, k);
        EXPECT_EQ(h.channel, k < 3 ? 1 : 2);
    }
    EXPECT_EQ(Attribute(HeaderOf(out), "ParamCount"), "7");
}

TEST(MergeEngine, RefusesWhatCannotJoinAndOrdersFilesOfOneSecondByTheirFirstRecords)
{
    TempFolder folder("merge");
    const std::string a = P(folder, "A_1.aed");
    const std::string b = P(folder, "B_1.aed");
    const std::string hit = P(folder, "C_1.pra");
    const std::string merged = P(folder, "DM.aed");
    const std::string ours = P(folder, "Merge-E.aed");
    const std::string empty = P(folder, "G_1.aed");
    const std::string notXml = P(folder, "H_1.aed");
    WriteWaveFile(a, {}, {Wave(9, 1, 64, At(10, 0, 0, 900)), Wave(10, 1, 64, At(10, 0, 1))});
    WriteWaveFile(b, {}, {Wave(4, 2, 64, At(10, 0, 0, 100))});   // same second as a, earlier
    WriteHitFile(hit, {}, Hits(1, 0, At(9, 0, 0)));
    WriteWaveFile(merged, {}, {Wave(0, 1, 64, At(8, 0, 0))});
    WriteWaveFile(ours, {}, {Wave(0, 3, 64, At(12, 0, 0))});
    WriteWaveFile(empty, {}, {});
    WriteRecording(notXml, "plain words", nullptr, 0);

    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    Recorder observer;
    const MergeResult r = engine.Run({a, b, hit, merged, ours, empty, notXml}, observer);
    ASSERT_EQ(r.Outcome, MergeOutcome::Completed);
    EXPECT_EQ(observer.refusals,
              (std::vector<MergeRefusal>{MergeRefusal::None, MergeRefusal::None, MergeRefusal::TypeDifferent,
                                         MergeRefusal::AlreadyMerged, MergeRefusal::None, MergeRefusal::Empty,
                                         MergeRefusal::VersionConflict}));
    const auto out = ReadAll(r.OutputPath);
    const size_t size = WaveRecordSize(64);
    ASSERT_EQ(out.size(), kData + 4 * size);
    const std::vector<uint32_t> channels{2, 1, 1, 3};
    for (uint32_t k = 0; k < 4; ++k) {
        const auto w = RecordAt<WaveRecord>(out, kData + k * size);
        EXPECT_EQ(w.index, k);
        EXPECT_EQ(w.channel, channels[k]);
    }
    EXPECT_EQ(Attribute(HeaderOf(out), "WaveCount"), "4");
    EXPECT_EQ(Attribute(HeaderOf(out), "WaveFileSize"), std::to_string(out.size()));
}

// Two cards of 16 and 20 samples in one recording, a file of it starting with either: each
// waveform goes in whole, by its own header, and the header counts the bytes the file holds.
TEST(MergeEngine, WaveformsOfASecondLengthAreMergedWhole)
{
    TempFolder folder("merge");
    const std::string twoCards = P(folder, "A_1.aed");
    const std::string later = P(folder, "B_1.aed");
    WriteWaveFile(twoCards, {}, {Wave(7, 1, 16, At(10, 0, 0)), Wave(8, 2, 20, At(10, 0, 1)), Wave(9, 1, 16, At(10, 0, 2))});
    WriteWaveFile(later, {}, {Wave(3, 2, 20, At(11, 0, 0)), Wave(4, 1, 16, At(11, 0, 1))});

    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    Recorder observer;
    const MergeResult r = engine.Run({later, twoCards}, observer);
    ASSERT_EQ(r.Outcome, MergeOutcome::Completed);
    EXPECT_TRUE(r.Refused.empty());
    EXPECT_EQ(r.Records, 5u);
    EXPECT_EQ(r.DamagedStretches, 0u);
    const auto out = ReadAll(r.OutputPath);
    ASSERT_EQ(out.size(), kData + 3 * WaveRecordSize(16) + 2 * WaveRecordSize(20));
    const struct {
        uint32_t source; // index in its own file
        uint32_t channel;
        uint32_t samples;
    } expected[] = {{7, 1, 16}, {8, 2, 20}, {9, 1, 16}, {3, 2, 20}, {4, 1, 16}};
    size_t at = kData;
    for (uint32_t k = 0; k < 5; ++k) {
        const auto w = RecordAt<WaveRecord>(out, at);
        EXPECT_EQ(w.index, k);
        EXPECT_EQ(w.channel, expected[k].channel) << k;
        ASSERT_EQ(w.sampleCount, expected[k].samples) << k;
        // The samples of source record i are (n + i) & 0x3FFF.
        const auto* samples = reinterpret_cast<const int16_t*>(out.data() + at + sizeof(WaveRecord));
        EXPECT_EQ(samples[expected[k].samples - 1], static_cast<int16_t>(expected[k].samples - 1 + expected[k].source)) << k;
        at += WaveRecordSize(w.sampleCount);
    }
    EXPECT_EQ(Attribute(HeaderOf(out), "WaveCount"), "5");
    EXPECT_EQ(Attribute(HeaderOf(out), "WaveFileSize"), std::to_string(out.size()));
}

TEST(MergeEngine, NothingMergeableCancelAndOversizedHeaderLeaveNoOutput)
{
    TempFolder folder("merge");
    const std::string a = P(folder, "A_1.pra");
    const std::string b = P(folder, "B_1.pra");
    WriteHitFile(a, {}, Hits(4000, 0, At(10, 0, 0)));
    WriteHitFile(b, {}, Hits(10, 0, At(11, 0, 0)));
    std::atomic<int> cancel{0};
    {
        CMergeEngine engine(cancel);
        Recorder observer;
        WriteRecording(P(folder, "E_1.pra"), HeaderXml({}), nullptr, 0);
        EXPECT_EQ(engine.Run({P(folder, "E_1.pra")}, observer).Outcome, MergeOutcome::NoFiles);
    }
    {
        CMergeEngine engine(cancel);
        Recorder observer;
        observer.cancel = &cancel;
        observer.cancelAt = 50;
        const MergeResult r = engine.Run({a, b}, observer);
        EXPECT_EQ(r.Outcome, MergeOutcome::Cancelled);
        EXPECT_FALSE(std::filesystem::exists(P(folder, "Merge-A_1.pra")));
    }
    {
        // A header that fills its region: the rewritten counters no longer fit.
        cancel = 0;
        HeaderCounts big;
        big.ParamCount = 3;
        big.Padding = "x";
        big.Padding = std::string(131070 - HeaderXml(big).size() + 1, 'x');
        const std::string text = HeaderXml(big);
        ASSERT_EQ(text.size(), 131070u);
        const std::string full = P(folder, "F_1.pra");
        WriteRecording(full, text, Hits(3, 0, At(10, 0, 0)).data(), 3 * sizeof(HitRecord));
        CMergeEngine engine(cancel);
        Recorder observer;
        const MergeResult r = engine.Run({full}, observer);
        EXPECT_EQ(r.Outcome, MergeOutcome::HeaderTooLarge);
        EXPECT_FALSE(std::filesystem::exists(P(folder, "Merge-F_1.pra")));
    }
}

TEST(MergeEngine, AFileThatVanishesBeforeItsCopyFailsTheMerge)
{
    TempFolder folder("merge");
    const std::string a = P(folder, "A_1.pra");
    const std::string b = P(folder, "B_1.pra");
    WriteHitFile(a, {}, Hits(2, 0, At(10, 0, 0)));
    WriteHitFile(b, {}, Hits(2, 0, At(11, 0, 0)));
    struct Remover : IMergeObserver {
        void CopyingFile(int row, int, int) override
        {
            if (row == 1)
                std::filesystem::remove(path);
        }
        void FileCopied(int row, bool ok) override { copied.push_back(ok); }
        std::string path;
        std::vector<bool> copied;
    } observer;
    observer.path = b;
    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    const MergeResult r = engine.Run({a, b}, observer);
    EXPECT_EQ(r.Outcome, MergeOutcome::Failed);
    EXPECT_EQ(observer.copied, (std::vector<bool>{true, false}));
    EXPECT_FALSE(std::filesystem::exists(r.OutputPath));
}

} // namespace

namespace {

// Two pairs of one recording (tick 4242): the hit and waveform files of each pair, hits 0 to
// 5 and waveforms 0 to 3, every header carrying tags.
void WriteRecordingPairs(const TempFolder& folder, const std::string& tags = std::string())
{
    for (int k = 0; k < 2; ++k) {
        const std::string base = P(folder, "Vorn_26121410000" + std::to_string(k) + "000");
        HeaderCounts c;
        c.Tags = tags;
        // Both files of a pair count both kinds.
        c.ParamCount = 3;
        c.WaveCount = 2;
        c.FileIndex = k;
        c.ParamStart = 3 * k;
        c.WaveStart = 2 * k;
        WriteHitFile(base + ".pra", c, Hits(3, uint32_t(3 * k), At(10, k, 0), k + 1));
        WriteWaveFile(base + ".aed", c, {Wave(uint32_t(2 * k), 1, 64, At(10, k, 0)), Wave(uint32_t(2 * k + 1), 2, 64, At(10, k, 1))});
    }
}

// The pairs the store opens for a replay of the named file, with their hit and waveform counts.
std::vector<std::pair<int, int>> ReplayedPairs(const std::string& folder, const std::string& name)
{
    CKEMDataFileManager store;
    std::vector<std::pair<int, int>> pairs;
    if (store.CreateDataFiles(folder, name, 1) == 1)
        for (int i = 0; i < store.GetPairCount(); ++i)
            pairs.emplace_back(store.Pair(i).ParamFile >= 0 ? int(store.Pair(i).ParamCount) : -1,
                               store.Pair(i).WaveFile >= 0 ? int(store.Pair(i).WaveCount) : -1);
    store.CloseAll(1);
    return pairs;
}

} // namespace

TEST(MergeEngine, TheMergesOfARecordingsWaveformAndHitFilesReplayAsOnePairOfTheirOwn)
{
    TempFolder folder("merge_pair");
    WriteRecordingPairs(folder);
    const std::string a = P(folder, "Vorn_261214100000000");
    const std::string b = P(folder, "Vorn_261214100001000");
    std::atomic<int> cancel{0};
    Recorder observer;
    // The waveforms first, then the hits, each kind in its own order.
    const MergeResult waves = CMergeEngine(cancel).Run({a + ".aed", b + ".aed"}, observer);
    const MergeResult hits = CMergeEngine(cancel).Run({a + ".pra", b + ".pra"}, observer);
    ASSERT_EQ(waves.Outcome, MergeOutcome::Completed);
    ASSERT_EQ(hits.Outcome, MergeOutcome::Completed);
    const std::string dir = folder.Path().string() + "/";
    EXPECT_EQ(ReplayedPairs(dir, "Merge-Vorn_261214100000000.pra"), (std::vector<std::pair<int, int>>{{6, 4}}));
    EXPECT_EQ(ReplayedPairs(dir, "Merge-Vorn_261214100000000.aed"), (std::vector<std::pair<int, int>>{{6, 4}}));

    // A merge of other inputs (the second pair alone) is another recording: it neither joins
    // the first merge nor takes its partner.
    ASSERT_EQ(CMergeEngine(cancel).Run({b + ".pra"}, observer).Outcome, MergeOutcome::Completed);
    EXPECT_EQ(ReplayedPairs(dir, "Merge-Vorn_261214100000000.pra"), (std::vector<std::pair<int, int>>{{6, 4}}));
    EXPECT_EQ(ReplayedPairs(dir, "Merge-Vorn_261214100001000.pra"), (std::vector<std::pair<int, int>>{{3, -1}}));
    const auto kinds = ReplayKindsOf(dir + "Merge-Vorn_261214100000000.pra");
    EXPECT_TRUE(kinds.Hits && kinds.Waves);
    const auto lone = ReplayKindsOf(dir + "Merge-Vorn_261214100001000.pra");
    EXPECT_TRUE(lone.Hits && !lone.Waves);
}

// The merges of both kinds of one recording carry the tags both hold, whichever came last: the
// tag after hit 6, past the hits, is held by the waveforms alone and left out of both.
TEST(MergeEngine, TheMergesOfBothKindsOfARecordingCarryTheTagsBothHold)
{
    for (const bool wavesFirst : {true, false}) {
        SCOPED_TRACE(wavesFirst ? "waveforms first" : "hits first");
        TempFolder folder("merge_pair_tags");
        WriteRecordingPairs(folder, TagsXml({{2, 1}, {7, 3}}));
        const std::string a = P(folder, "Vorn_261214100000000");
        const std::string b = P(folder, "Vorn_261214100001000");
        std::atomic<int> cancel{0};
        Recorder observer;
        for (const char* ext : {wavesFirst ? ".aed" : ".pra", wavesFirst ? ".pra" : ".aed"}) {
            const MergeResult r = CMergeEngine(cancel).Run({a + ext, b + ext}, observer);
            ASSERT_EQ(r.Outcome, MergeOutcome::Completed);
            EXPECT_EQ(r.PairNotRetagged, "");
        }
        for (const char* ext : {".pra", ".aed"})
            EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(P(folder, std::string("Merge-Vorn_261214100000000") + ext)))),
                      (std::vector<TagCounts>{{2, 1}}))
                << ext;
    }
}

TEST(MergeEngine, AnOutputThatIsOneOfTheFilesListedIsRefusedAndLeftWhole)
{
    TempFolder folder("merge_self");
    const std::string first = P(folder, "X_1.pra");
    WriteHitFile(first, {}, Hits(2, 0, At(10, 0, 0)));
    std::atomic<int> cancel{0};
    Recorder observer;
    ASSERT_EQ(CMergeEngine(cancel).Run({first}, observer).Outcome, MergeOutcome::Completed);
    const std::string merged = P(folder, "Merge-X_1.pra");
    const auto before = ReadAll(merged);

    // An earlier merge among the rows, by its name and by a second name of the same file.
    const std::string link = P(folder, "Y_1.pra");
    std::filesystem::create_hard_link(merged, link);
    for (const std::vector<std::string>& rows : {std::vector<std::string>{first, merged},
                                                 std::vector<std::string>{first, link}}) {
        const MergeResult r = CMergeEngine(cancel).Run(rows, observer);
        EXPECT_EQ(r.Outcome, MergeOutcome::OutputIsInput) << rows[1];
        EXPECT_EQ(r.OutputPath, merged);
        EXPECT_EQ(ReadAll(merged), before) << rows[1];
    }
}

namespace {

// A hit arrivalNs after the start of a recording begun at start, with its peak 500 ns and
// its end 2000 ns later, as a card stamps it.
HitRecord TimedHit(const SYSTEMTIME& start, uint64_t arrivalNs, int channel = 1)
{
    SYSTEMTIME clock{};
    AddNanosecondsToSystemTime(&clock, &start, arrivalNs);
    HitRecord h = Hit(0, channel, clock, arrivalNs);
    h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
    h.peakNs = arrivalNs + 500;
    h.endNs = arrivalNs + 2000;
    h.peakUs = h.peakNs / 1000;
    h.endUs = h.endNs / 1000;
    return h;
}

std::vector<unsigned char> TimedWave(const SYSTEMTIME& start, uint64_t timeNs, uint32_t channel = 1, uint32_t index = 0)
{
    SYSTEMTIME clock{};
    AddNanosecondsToSystemTime(&clock, &start, timeNs);
    return Wave(index, channel, 32, clock, timeNs);
}

} // namespace

// Recordings made 16.8 s apart merge into one recording in time: the later one's times
// since the start continue the earlier one's, every record keeps its own clock time, and a
// file whose first record falls in the same second as another's but earlier goes first.
TEST(MergeEngine, LaterRecordingsTimesContinueTheFirstRecordingsStart)
{
    TempFolder folder("merge_time");
    const SYSTEMTIME startA = At(10, 0, 0, 0);
    const SYSTEMTIME startB = At(10, 0, 16, 800);
    const SYSTEMTIME startC = At(10, 0, 17, 0);
    // A: 10:00:01.000 and 10:00:02.500; B: 10:00:17.100 (same second as C's first) and
    // 10:00:18.050; C: 10:00:17.050. A second pair of A starts with A's start.
    // Each recording's files carry its own identity.
    HeaderCounts a, b, c;
    a.Tick = 1;
    b.Tick = 2;
    c.Tick = 3;
    WriteHitFile(P(folder, "B_1.pra"), b, {TimedHit(startB, 300000000), TimedHit(startB, 1250000000, 2)});
    WriteHitFile(P(folder, "C_1.pra"), c, {TimedHit(startC, 50000000)});
    WriteHitFile(P(folder, "A_1.pra"), a, {TimedHit(startA, 1000000500), TimedHit(startA, 2500000000)});
    // The second pair's first hit stamped 1 ms late: it keeps its recording's start.
    HitRecord late = TimedHit(startA, 40000000000);
    late.wallClock.wMilliseconds = 1;
    WriteHitFile(P(folder, "A_2.pra"), a, {late});
    WriteWaveFile(P(folder, "B_1.aed"), b, {TimedWave(startB, 300000000)});
    WriteWaveFile(P(folder, "A_1.aed"), a, {TimedWave(startA, 1000000000), TimedWave(startA, 2500000000, 2, 1)});

    std::atomic<int> cancel{0};
    Recorder observer;
    const std::vector<std::string> rows{P(folder, "B_1.pra"), P(folder, "C_1.pra"), P(folder, "A_1.pra"),
                                        P(folder, "A_2.pra")};
    const MergeResult hits = CMergeEngine(cancel).Run(rows, observer);
    ASSERT_EQ(hits.Outcome, MergeOutcome::Completed);
    const auto out = ReadAll(hits.OutputPath);
    ASSERT_EQ(out.size(), kData + 6 * 256);
    // On A's start: B began 16.8 s, C 17.0 s after it.
    struct Expected {
        uint64_t ArrivalNs;
        SYSTEMTIME Clock;
    };
    const std::vector<Expected> expected{{1000000500, At(10, 0, 1, 0)},   {2500000000, At(10, 0, 2, 500)},
                                         {17050000000, At(10, 0, 17, 50)}, {17100000000, At(10, 0, 17, 100)},
                                         {18050000000, At(10, 0, 18, 50)}, {40000000000, At(10, 0, 40, 1)}};
    for (size_t k = 0; k < expected.size(); ++k) {
        const auto h = RecordAt<HitRecord>(out, kData + 256 * k);
        EXPECT_EQ(h.sequence, k);
        EXPECT_EQ(uint64_t{h.arrivalNs}, expected[k].ArrivalNs) << k;
        EXPECT_EQ(uint64_t{h.arrivalUs}, expected[k].ArrivalNs / 1000) << k;
        EXPECT_EQ(uint32_t{h.arrivalUsLow}, static_cast<uint32_t>(expected[k].ArrivalNs / 1000)) << k;
        EXPECT_EQ(uint32_t{h.arrivalSubMsNs}, expected[k].ArrivalNs % 1000000) << k;
        EXPECT_EQ(uint64_t{h.peakNs}, expected[k].ArrivalNs + 500) << k;
        EXPECT_EQ(uint64_t{h.endUs}, (expected[k].ArrivalNs + 2000) / 1000) << k;
        EXPECT_EQ(CompareSystemTime(h.wallClock, expected[k].Clock), 0) << k;
    }

    const MergeResult waves = CMergeEngine(cancel).Run({P(folder, "B_1.aed"), P(folder, "A_1.aed")}, observer);
    ASSERT_EQ(waves.Outcome, MergeOutcome::Completed);
    const auto merged = ReadAll(waves.OutputPath);
    const size_t size = WaveRecordSize(32);
    ASSERT_EQ(merged.size(), kData + 3 * size);
    const std::vector<uint64_t> times{1000000000, 2500000000, 17100000000};
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_EQ(RecordAt<WaveRecord>(merged, kData + k * size).timeNs, times[k]) << k;
    EXPECT_EQ(CompareSystemTime(RecordAt<WaveRecord>(merged, kData + 2 * size).wallClock, At(10, 0, 17, 100)), 0);
}

namespace {

std::atomic<uint64_t> g_bytesPut{0};

} // namespace

// The hit files of a long test, 8,400,000 hits each (sparse here): merged they would make a
// file of 131072 + 16,800,000 x 256 = 4,300,931,072 bytes, past the 4 GiB a recording file
// stays below. The merge refuses them before it writes a byte, and leaves no file.
TEST(MergeEngine, HitFilesThatWouldMergeInto4GiBAreRefusedBeforeAnyWrite)
{
    TempFolder folder("merge_long");
    std::vector<std::string> rows;
    for (int part = 0; part < 2; ++part) {
        HeaderCounts c;
        c.Tick = 500 + part;
        c.ParamCount = 8400000;
        rows.push_back(P(folder, "Long" + std::to_string(part) + "_1.pra"));
        WriteRecording(rows.back(), HeaderXml(c), Hits(1, 0, At(10, part, 0)).data(), sizeof(HitRecord));
        ASSERT_EQ(::truncate(rows.back().c_str(), static_cast<off_t>(kData + 8400000ull * 256)), 0);
    }
    const std::vector<std::string> names = FolderNames(folder.Path());
    // A disk that takes every write without keeping it, so the merge of old wrote nothing here.
    g_bytesPut = 0;
    CRecordWriter::SetWriteFunction([](int, const void*, size_t n, off_t) -> ssize_t {
        g_bytesPut += n;
        return static_cast<ssize_t>(n);
    });
    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    Recorder observer;
    const MergeResult r = engine.Run(rows, observer);
    CRecordWriter::SetWriteFunction(nullptr);
    EXPECT_EQ(r.Outcome, MergeOutcome::TooLarge);
    EXPECT_EQ(g_bytesPut.load(), 0u);
    EXPECT_EQ(FolderNames(folder.Path()), names);
}

// Two recordings of two tags each, every tag some 40,200 bytes: a header region of 131,072
// bytes holds three of them beside the rest of the header (under 1 KB), not four. The merge
// says so before it copies a record, and leaves no file. When one tag lies before the first
// hit of its recording the merged file holds three, and the merge goes on.
TEST(MergeEngine, TagsTheMergedHeaderCannotHoldAreToldBeforeARecordIsCopied)
{
    struct Copies : IMergeObserver {
        void CopyingFile(int, int, int) override { ++copying; }
        int copying = 0;
    };
    const struct {
        const char* name;
        uint32_t bFirstHit;
        MergeOutcome outcome;
        size_t tags;
        size_t fitting;
        int copied;
    } cases[] = {
        {"all four within", 0, MergeOutcome::TagsTooMany, 4, 3, 0},
        {"one before its recording", 2, MergeOutcome::Completed, 3, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("merge_tags_room");
        HeaderCounts a;
        a.Tick = 1;
        a.Tags = LongTagsXml({1, 2}, 'a');
        const std::string first = P(folder, "A_1.pra");
        WriteHitFile(first, a, Hits(3, 0, At(10, 0, 0)));
        HeaderCounts b;
        b.Tick = 2;
        b.ParamStart = static_cast<int>(c.bFirstHit);
        b.Tags = LongTagsXml({1, 3}, 'k');
        WriteHitFile(P(folder, "B_1.pra"), b, Hits(3, c.bFirstHit, At(11, 0, 0)));
        const std::vector<std::string> names = FolderNames(folder.Path());

        std::atomic<int> cancel{0};
        Copies observer;
        const MergeResult r = CMergeEngine(cancel).Run({first, P(folder, "B_1.pra")}, observer);
        EXPECT_EQ(r.Outcome, c.outcome);
        EXPECT_EQ(r.Tags, c.tags);
        EXPECT_EQ(r.TagsFitting, c.fitting);
        EXPECT_EQ(observer.copying, c.copied);
        if (c.outcome == MergeOutcome::Completed)
            EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(r.OutputPath))).size(), 3u);
        else
            EXPECT_EQ(FolderNames(folder.Path()), names);
    }
}
