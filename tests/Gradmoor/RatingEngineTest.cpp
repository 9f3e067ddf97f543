/*
 * Runs the rating engine on made-up hits and compares its periods, entries and log lines with
 * values worked out by hand or with a second, simpler run. Hits come in one by one through
 * RateHit, as an array through RateHits, or from a file through RateHitFile. In the first two ways
 * the caller calls Start with the first hit and Finish at the end; RateHitFile needs neither from
 * its caller. Each line goes to a sink with a source number that tells rated hits, unrated hits
 * and closed periods apart, and several tests use the sink to act in the middle of a walk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "HitFileFixture.h"
#include "KEMCommon/Log.h"
#include "RatingEngine.h"
#include "support/LogText.h"
#include "support/TempFolder.h"
#include "support/WritingProcess.h"

using namespace gradmoor_test;

namespace {

// Level 1: AMP >= 40. Level 2: AMP >= 60 and Duration >= 100. Activity 3 and 5, 20 s.
GradmoorDataFile TwoLevels()
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = 2;
    data.StrengthLevels[0].RuleCount = 1;
    // The first number says how many conditions count. The ids (0 AMP, 3 Duration) and the
    // thresholds belong together by index, and unused ids are -1.
    data.StrengthLevels[0].Rules[0] = StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {40}};
    data.StrengthLevels[1].RuleCount = 1;
    data.StrengthLevels[1].Rules[0] = StrengthRule{2, {0, 3, -1, -1, -1, -1, -1, -1}, 0, {60, 100}};
    data.Activity = ActivityBlock{2, {3, 5, 0, 0}};
    data.StatisticsTime = 20;
    return data;
}

// Collects the lines of an engine with their source numbers. The sink points back at this object,
// so it has to outlive the engine and must not be moved; the tests declare it first.
struct Logged {
    std::vector<std::pair<std::string, int>> lines;
    CRatingEngine::LogSink Sink()
    {
        return [this](std::string_view line, int source) { lines.emplace_back(std::string(line), source); };
    }
};

} // namespace

TEST(RatingEngine, PeriodsStrengthAndActivityOfAWorkedExample)
{
    SetGradmoorLanguage(0);
    Logged log;
    CRatingEngine engine(TwoLevels(), log.Sink());
    // Two more gaps are built in: the hit at 12 s gets a line but no entry, and no hit falls
    // between 20 s and 60 s.
    const std::vector<HitRecord> hits = {
        Hit(0, 0, 45, 50),             // level 1
        Hit(1, 10 * kSecond, 65, 150), // level 2
        Hit(2, 12 * kSecond, 30, 10),  // none
        Hit(3, 15 * kSecond, 50, 120), // level 1; the level-2 Duration held too
        Hit(4, 70 * kSecond, 45, 5),   // closes 0-20 s; rated into 60-80 s
    };
    // Start only takes the beginning of the first period from this hit. The hit itself is still to
    // be rated, so the loop begins with it again.
    engine.Start(hits[0]);
    for (const HitRecord& h : hits)
        engine.RateHit(h);
    // No later hit closes the period 60-80 s, so without Finish it would be missing from the
    // results.
    engine.Finish();

    const CRatingResults& results = engine.Results();
    ASSERT_EQ(results.PeriodCount(), 2u);
    const RatedPeriod& first = results.Period(0);
    ASSERT_EQ(first.EntryCount, 3u);
    EXPECT_EQ(results.Entry(first.FirstEntry + 1).Level, 2);
    EXPECT_EQ(results.Text(first.FirstEntry + 1), "AMP: 65.000, Duration: 150, ");
    // Entry 2 is the hit at 15 s, as the unrated one has no entry. Levels are tried from the
    // highest down: of level 2 only Duration held (120 >= 100, but 50 < 60), and its text stays in
    // front of the AMP that then met level 1.
    EXPECT_EQ(results.Text(first.FirstEntry + 2), "Duration: 120, AMP: 50.000, ");
    EXPECT_EQ(first.StrengthCount[0], 2);
    EXPECT_EQ(first.StrengthCount[1], 1);
    ASSERT_EQ(first.ActivityEntryCount, 1); // 3 rated hits reach level 1, not 5
    const RatingEntry activity = results.ActivityEntry(first, 0);
    EXPECT_EQ(activity.Kind, 0);
    EXPECT_EQ(activity.Level, 1);
    // The activity entry carries the time of the third rated hit, the one that reached the
    // threshold of 3.
    EXPECT_EQ(activity.Arrival, 15 * kSecond);
    EXPECT_EQ(activity.WallClock.wSecond, 15);
    EXPECT_EQ(first.ActivityCount[0], 1);
    EXPECT_EQ(first.EndTime.wHour, 10);
    EXPECT_EQ(first.EndTime.wSecond, 20);
    EXPECT_EQ(GetComplexLevel(first.StrengthLevel(), first.ActivityLevel()), 1);

    // After the pause the hit at 70 s lies in the period 60-80 s, which the end closes.
    const RatedPeriod& second = results.Period(1);
    ASSERT_EQ(second.EntryCount, 1u);
    // Entries are numbered through all periods: the first period took 0 to 2. The empty periods
    // 20-40 s and 40-60 s leave no trace in the results.
    EXPECT_EQ(second.FirstEntry, 3u);
    EXPECT_EQ(second.ActivityEntryCount, 0);
    EXPECT_EQ(second.EndTime.wMinute, 1);
    EXPECT_EQ(second.EndTime.wSecond, 20);

    // The line of a period closed by a hit (723) comes before the line of that hit; a period
    // closed by Finish has its own number (326). The strength number is the sum over the levels,
    // here 2 + 1 = 3.
    const std::vector<std::pair<std::string, int>> expected = {
        {"参数[00 10:00:00 000]: AMP: 45.000, , 强度: 1", 851},
        {"参数[01 10:00:10 000]: AMP: 65.000, Duration: 150, , 强度: 2", 851},
        {"参数[02 10:00:12 000]:  无强度条件", 864},
        {"参数[03 10:00:15 000]: Duration: 120, AMP: 50.000, , 强度: 1", 851},
        {"** 统计周期参数[10:00:20 000] 强度数：3, 活度数：1 级别: 1, ", 723},
        {"参数[04 10:01:10 000]: AMP: 45.000, , 强度: 1", 851},
        {"** 统计周期参数[10:01:20 000] 强度数：1, 活度数：0 级别: ", 326},
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(RatingEngine, APeriodIncludesItsEndAndNotANanosecondMore)
{
    // Periods count from the first hit, not from zero: it arrives at 5 s, so the period runs to 25
    // s. A hit at exactly 25 s is still inside, and one nanosecond later opens a second period.
    for (const auto& [offset, periods] : {std::pair{20 * kSecond, 1u}, std::pair{20 * kSecond + 1, 2u}}) {
        CRatingEngine engine(TwoLevels(), nullptr);
        const HitRecord first = Hit(0, 5 * kSecond, 45, 0);
        engine.Start(first);
        engine.RateHit(first);
        engine.RateHit(Hit(1, 5 * kSecond + offset, 45, 0));
        engine.Finish();
        EXPECT_EQ(engine.Results().PeriodCount(), periods) << offset;
    }
}

TEST(RatingEngine, RulesLevelsAndComplexLevels)
{
    // AMP >= 40 and Duration >= 100 in level 1; a rule of unset ids in level 2; both rules
    // of level 3 match, the hit counts once.
    GradmoorDataFile data = TwoLevels();
    data.StrengthLevelCount = 3;
    data.StrengthLevels[0].Rules[0] = StrengthRule{2, {0, 3, -1, -1, -1, -1, -1, -1}, 0, {40, 100}};
    // Two conditions are counted but neither has a parameter. Such a rule must never match,
    // although its thresholds of 0 would be met by nearly any value.
    data.StrengthLevels[1].Rules[0] = StrengthRule{2, {-1, -1, -1, -1, -1, -1, -1, -1}, 0, {0, 0}};
    data.StrengthLevels[2].RuleCount = 2;
    data.StrengthLevels[2].Rules[0] = StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {80}};
    data.StrengthLevels[2].Rules[1] = StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {90}};
    CRatingEngine engine(data, nullptr);
    engine.Start(Hit(0, 0, 45, 150));
    engine.RateHit(Hit(0, 0, 45, 150)); // level 1
    // AMP 45 passes its 40 but Duration 99 misses 100, and all conditions of a rule have to hold.
    engine.RateHit(Hit(1, 1, 45, 99));  // nothing
    engine.RateHit(Hit(2, 2, 95, 0));   // level 3, once
    engine.Finish();
    const CRatingResults& results = engine.Results();
    ASSERT_EQ(results.PeriodCount(), 1u);
    ASSERT_EQ(results.Period(0).EntryCount, 2u);
    EXPECT_EQ(results.Period(0).StrengthCount[0], 1);
    EXPECT_EQ(results.Period(0).StrengthCount[1], 0);
    EXPECT_EQ(results.Period(0).StrengthCount[2], 1);
    // Levels 1 and 3 have one hit each; the period takes the highest level reached.
    EXPECT_EQ(results.Period(0).StrengthLevel(), 3);

    // The sum of the two levels does not decide: 0 and 9 give 3, while 2 and 4 give 4.
    EXPECT_EQ(GetComplexLevel(0, 9), 3);
    EXPECT_EQ(GetComplexLevel(3, 1), 2);
    EXPECT_EQ(GetComplexLevel(2, 4), 4);
    EXPECT_EQ(GetComplexLevel(1, 1), 1);
}

TEST(RatingEngine, WithoutStrengthLevelsNothingIsKept)
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    Logged log;
    CRatingEngine engine(data, log.Sink());
    engine.Start(Hit(0, 0, 99, 999));
    // The hits lie 30 s apart with periods of 20 s, so each would close a period if there were
    // anything to keep. Three lines in all mean that no period line was written.
    for (uint32_t i = 0; i < 3; ++i)
        engine.RateHit(Hit(i, i * 30 * kSecond, 99, 999));
    engine.Finish();
    EXPECT_TRUE(engine.Results().Empty());
    ASSERT_EQ(log.lines.size(), 3u);
    for (const auto& [line, source] : log.lines)
        EXPECT_EQ(source, CRatingEngine::kLineNotRated) << line;
}

// The line's head is "参数[%02u %02d:%02d:%02d %03d]: ", numbers as printf writes them: the hit
// number unsigned, also from 2^31 on.
TEST(RatingEngine, HitLinesStartAsPrintfWritesThem)
{
    SetGradmoorLanguage(0);
    Logged log;
    CRatingEngine engine(TwoLevels(), log.Sink());
    HitRecord first = Hit(0, 0, 10, 0);
    engine.Start(first);
    // The widths are minimums: 7 is written 07, and 123456 stays whole. Hour 65535, minute 100 and
    // 1000 ms are no times of day, but must be printed in full all the same.
    const struct {
        uint32_t sequence;
        SYSTEMTIME wallClock;
    } cases[] = {
        {7, {2026, 12, 1, 14, 9, 5, 3, 7}},
        {99, {2026, 12, 1, 14, 0, 10, 59, 50}},
        {100, {2026, 12, 1, 14, 99, 0, 1, 100}},
        {123456, {2026, 12, 1, 14, 23, 59, 59, 999}},
        {0x80000000u, {2026, 12, 1, 14, 0, 0, 0, 0}},
        {0xFFFFFFFBu, {2026, 12, 1, 14, 0, 0, 0, 0}},
        {42, {2026, 12, 1, 14, 65535, 100, 7, 1000}},
    };
    for (const auto& c : cases) {
        // Arrival 0 keeps every hit in the first period, and amplitude 10 is below the 40 of level
        // 1. Each call therefore ends with an unrated line, whatever the wall clock says.
        HitRecord h = Hit(c.sequence, 0, 10, 0);
        h.wallClock = c.wallClock;
        engine.RateHit(h);
        char want[128];
        // The C library makes the expected text, so the engine's own number formatting is held
        // against the real printf.
        std::snprintf(want, sizeof want, "参数[%02u %02d:%02d:%02d %03d]:  无强度条件", c.sequence,
                      c.wallClock.wHour, c.wallClock.wMinute, c.wallClock.wSecond, c.wallClock.wMilliseconds);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().first, want);
    }
}

TEST(RatingEngine, AWalkStoppedAfterAHundredKeepsItsResults)
{
    tarq_test::TempFolder folder("gradmoor_walk");
    std::vector<HitRecord> hits;
    for (uint32_t i = 0; i < 1000; ++i)
        hits.push_back(Hit(i, i * kSecond, 45, 0)); // a period each 20 s
    const std::string path = WriteHitFile(folder, hits);
    RatingWalk walk;
    int rated = 0;
    // The sink is called while a hit is being rated, so the request made at the hundredth line
    // still lets that hit count. All hits have AMP 45 and are rated, so lines and hits agree.
    CRatingEngine engine(TwoLevels(), [&](std::string_view, int source) {
        if (source == CRatingEngine::kLineRated && ++rated == 100)
            walk.StopRequest = 1;
    });
    ASSERT_TRUE(RateHitFile(path, engine, walk));
    // The count of records is that of the whole file, also when the walk stops early.
    EXPECT_EQ(walk.RecordCount.load(), 1000);
    EXPECT_EQ(walk.ProcessedCount.load(), 100);
    const CRatingResults& results = engine.Results();
    ASSERT_EQ(results.PeriodCount(), 5u); // 0-20 holds 21 hits, then 20 each; the last is closed
    // The hits at 0 to 99 s split into 21 + 20 + 20 + 20 + 19 = 100, so no hit is lost or counted
    // twice at a border.
    size_t entries = 0;
    for (size_t p = 0; p < results.PeriodCount(); ++p)
        entries += results.Period(p).EntryCount;
    EXPECT_EQ(entries, 100u);
    EXPECT_EQ(results.EntryCount(), 100u);
}

TEST(RatingEngine, FilesThatCannotBeRatedAreLeftAsTheyAre)
{
    tarq_test::TempFolder folder("gradmoor_walk");
    RatingWalk walk;
    CRatingEngine engine(TwoLevels(), nullptr);
    const std::string missing = (folder.Path() / "missing.pra").string();
    EXPECT_FALSE(RateHitFile(missing, engine, walk));
    // Trying to rate a missing file must not create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(RateHitFile(folder.Write("empty.pra", "").string(), engine, walk));
    // A header and part of a record: no hit, no result, not an error.
    const std::string partial = folder.Write("partial.pra", std::string(kHitFileHeaderBytes + 255, '\0')).string();
    EXPECT_TRUE(RateHitFile(partial, engine, walk));
    EXPECT_EQ(walk.RecordCount.load(), 0);
    EXPECT_TRUE(engine.Results().Empty());
    // The incomplete record is passed over but not trimmed from the file.
    EXPECT_EQ(std::filesystem::file_size(partial), kHitFileHeaderBytes + 255);
}

// A recording whose program was killed: its preallocated tail of zeros is no hit.
TEST(RatingEngine, TheZerosBehindAKilledRecordingsHitsAreNeitherRatedNorCounted)
{
    tarq_test::TempFolder folder("gradmoor_walk");
    struct Case {
        uint32_t written;
        uint32_t zeros;
    };
    // The cases are hits with a long tail, a tail alone, and no tail. The first hit has sequence 0
    // and arrival 0 like the tail, so those two fields cannot tell a hit from the zeros.
    for (const Case c : {Case{3, 4000}, Case{0, 50}, Case{5, 0}}) {
        std::vector<HitRecord> hits;
        for (uint32_t i = 0; i < c.written; ++i)
            hits.push_back(Hit(i, i * kSecond, 45, 0));
        // Whole records of zeros, so the file length alone would suggest up to 4003 hits.
        hits.resize(c.written + c.zeros, HitRecord{});
        const std::string path = WriteHitFile(folder, hits);
        RatingWalk walk;
        int rated = 0;
        CRatingEngine engine(TwoLevels(), [&](std::string_view, int source) {
            if (source == CRatingEngine::kLineRated)
                ++rated;
        });
        ASSERT_TRUE(RateHitFile(path, engine, walk));
        EXPECT_EQ(walk.RecordCount.load(), static_cast<int32_t>(c.written)) << c.written << "+" << c.zeros;
        EXPECT_EQ(walk.ProcessedCount.load(), static_cast<int32_t>(c.written)) << c.written << "+" << c.zeros;
        EXPECT_EQ(rated, static_cast<int>(c.written)) << c.written << "+" << c.zeros;
    }
}

TEST(RatingEngine, AFileStillWrittenIsRefusedAndOneCutDuringTheWalkEndsIt)
{
    tarq_test::TempFolder folder("gradmoor_walk");
    std::vector<HitRecord> hits;
    for (uint32_t i = 0; i < 20000; ++i)
        hits.push_back(Hit(i, i * kSecond, 45, 0));
    const std::string path = WriteHitFile(folder, hits);
    {
        // A second process holds the file as a recording would. The scope ends it before the next
        // walk, which would be refused otherwise.
        tarq_test::WritingProcess recording(path);
        ASSERT_TRUE(recording.Holding());
        RatingWalk walk;
        CRatingEngine engine(TwoLevels(), nullptr);
        EXPECT_FALSE(RateHitFile(path, engine, walk));
        EXPECT_TRUE(engine.Results().Empty());
    }
    // Cut to 150 hits once 100 are rated: the walk ends as a stopped one, with no fault.
    RatingWalk walk;
    // The file is shortened from within the sink, so the cut falls in the middle of the walk and
    // not before it.
    int rated = 0;
    CRatingEngine engine(TwoLevels(), [&](std::string_view, int source) {
        if (source == CRatingEngine::kLineRated && ++rated == 100) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kHitFileHeaderBytes + 150 * sizeof(HitRecord))), 0);
        }
    });
    ASSERT_TRUE(RateHitFile(path, engine, walk));
    // Nothing in this test sets the request; the walk does so itself when its records run out.
    EXPECT_EQ(walk.StopRequest.load(), 1);
    EXPECT_GE(walk.ProcessedCount.load(), 100);
    // Hits may have been read before the cut, so the exact end is open. Staying at or below 16000
    // of 20000 shows that the walk did not run on to the old end.
    EXPECT_LE(walk.ProcessedCount.load(), 20000 * 4 / 5);
}

// Lines made on the log's threads are the lines the engine gives a sink, as LogWrite would
// write them one by one; only the time stamps may differ. Among them the lines of hits whose
// conditions fill more than a log line shows, cut alike.
TEST(RatingEngine, TheProgramLogHoldsTheLinesASinkGets)
{
    SetGradmoorLanguage(0);
    tarq_test::TempFolder folder("gradmoor_log");
    // The suite's own log folder comes back at the end.
    struct Restore {
        // Remembered when the object is made, before walkInto changes the folder. As restore is
        // declared after the temporary folder, it is destroyed first and the log has left that
        // folder by then.
        std::filesystem::path programFolder = LogChannel0().Folder().parent_path();
        ~Restore() { LogSetProgramFolder(programFolder); }
    } restore;
    const char* source = "DialogStrengthActivityAnalyzer";
    // Rates one file into a log folder of its own and returns the log without time stamps. Each
    // call needs a new folder name, so that the log read back holds this walk alone.
    const auto walkInto = [&](const std::string& logFolder, const GradmoorDataFile& rating, const std::string& path,
                              bool programLog) {
        std::filesystem::create_directories(folder.Path() / logFolder);
        LogSetProgramFolder(folder.Path() / logFolder);
        RatingWalk walk;
        if (programLog) {
            CRatingEngine engine(rating, CRatingEngine::ProgramLog{source});
            EXPECT_TRUE(RateHitFile(path, engine, walk));
        } else {
            CRatingEngine engine(rating, [source](std::string_view line, int sourceLine) {
                LogWrite(line.data(), static_cast<int>(line.size()), source, sourceLine);
            });
            EXPECT_TRUE(RateHitFile(path, engine, walk));
        }
        // Lines may still be waiting on the log's threads; reading before the flush could miss the
        // last of them.
        LogChannel0().Flush();
        std::ifstream in(LogChannel0().CurrentPath(), std::ios::binary);
        return tarq_test::Unstamped(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    };

    // Hits rated at every level and none, periods closed by hits and by the end.
    std::vector<HitRecord> hits;
    // Multiplying before dividing keeps the step of 0.37 s exact. Amplitudes run from 30 to 79 and
    // durations from 0 to 199, so they fall on both sides of every threshold.
    for (uint32_t i = 0; i < 3000; ++i)
        hits.push_back(Hit(i, i * 37 * kSecond / 100, 30 + i * 7 % 50, i * 13 % 200));
    const std::string many = WriteHitFile(folder, hits);
    const std::string byLine = walkInto("ByLine", TwoLevels(), many, false);
    // One line for each hit and one for each period: the last hit arrives at 2999 * 0.37 s =
    // 1109.63 s, which lies in the 56th period of 20 s.
    EXPECT_EQ(std::count(byLine.begin(), byLine.end(), '\n'), 3000 + 56) << byLine.substr(0, 2000);
    EXPECT_EQ(walkInto("Blocks", TwoLevels(), many, true), byLine);

    // Every rule holds in part until the last one of the lowest level, which holds in full:
    // the running text of the first hit has sixty values of 300 digits.
    GradmoorDataFile crowded = TwoLevels();
    crowded.StrengthLevelCount = GradmoorDataFile::kMaxStrengthLevels;
    for (StrengthLevelRecord& level : crowded.StrengthLevels) {
        level.RuleCount = StrengthLevelRecord::kMaxRules;
        // AMP >= 1 holds and adds its text, but the second condition asks for 1e9 and fails the
        // rule, so the search goes on to the next one.
        for (StrengthRule& rule : level.Rules)
            rule = StrengthRule{2, {0, 1, -1, -1, -1, -1, -1, -1}, 0, {1, 1e9}};
    }
    // Levels are searched from the highest down, so this is the last of the 3 * 20 rules to be
    // tried.
    crowded.StrengthLevels[0].Rules[StrengthLevelRecord::kMaxRules - 1] =
        StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {1}};
    // The second hit meets the same conditions with short values, and the third, at amplitude 0,
    // meets none; both share the log with the long line.
    const std::string few = WriteHitFile(folder, {Hit(0, 0, 1e300, 10), Hit(1, kSecond, 2, 10), Hit(2, kSecond, 0, 1)});
    const std::string cut = walkInto("CutByLine", crowded, few, false);
    // Makes sure that a line was really cut; otherwise the comparison below would say nothing
    // about cutting.
    EXPECT_NE(cut.find("...\x20[DialogStrengthActivityAnalyzer 851]"), std::string::npos) << cut;
    EXPECT_EQ(walkInto("CutBlocks", crowded, few, true), cut);
}

// Levels found ahead on helper threads rate a run of hits as rating them one by one does,
// across chunk borders, and a stop in the middle of a chunk keeps exactly the hits before it.
TEST(RatingEngine, HitsRatedAheadInChunksMatchHitsRatedOneByOne)
{
    SetGradmoorLanguage(1);
    std::vector<HitRecord> hits;
    for (uint32_t i = 0; i < 1000; ++i)
        hits.push_back(Hit(i, i * 53 * kSecond / 100, 30 + i * 11 % 50, i * 17 % 200));
    // Puts periods and entries into one text, so two results can be compared at once and a
    // difference can be read in the failure.
    const auto summary = [](const CRatingResults& results) {
        std::string text;
        for (size_t p = 0; p < results.PeriodCount(); ++p) {
            const RatedPeriod& period = results.Period(p);
            text += std::to_string(period.FirstEntry) + "+" + std::to_string(period.EntryCount) + " " +
                    std::to_string(period.ActivityEntryCount) + " " + std::to_string(period.EndTime.wMinute) + ":" +
                    std::to_string(period.EndTime.wSecond) + ";";
        }
        for (uint64_t e = 0; e < results.EntryCount(); ++e)
            text += std::to_string(results.Level(e)) + results.Text(e);
        return text;
    };
    // 0 stands for no stop: the number of the current hit is at least 1, so the sink below never
    // asks for one.
    for (const int32_t stopAt : {0, 500}) {
        Logged oneByOne;
        CRatingEngine single(TwoLevels(), oneByOne.Sink());
        single.Start(hits[0]);
        // The engine fed one by one is simply given fewer hits, which is what a stopped walk has
        // to equal.
        const size_t rated = stopAt > 0 ? static_cast<size_t>(stopAt) : hits.size();
        for (size_t i = 0; i < rated; ++i)
            single.RateHit(hits[i]);
        single.Finish();

        Logged chunked;
        RatingWalk walk;
        CRatingEngine engine(TwoLevels(), [&](std::string_view line, int source) {
            chunked.lines.emplace_back(std::string(line), source);
            // ProcessedCount does not yet include the hit whose line arrives, hence the + 1: at
            // 499 the 500th hit is being rated. The comparison takes rated and unrated hits alike,
            // as period lines have lower numbers.
            if (source >= CRatingEngine::kLineRated && walk.ProcessedCount.load() + 1 == stopAt)
                walk.StopRequest = 1; // the hit being rated is the last
        });
        engine.Start(hits[0]);
        engine.RateHits(hits.data(), static_cast<int32_t>(hits.size()), walk, 7);
        engine.Finish();

        EXPECT_EQ(walk.ProcessedCount.load(), static_cast<int32_t>(rated));
        // The order of the lines counts as well, so hits prepared out of turn must still be
        // reported in sequence.
        EXPECT_EQ(chunked.lines, oneByOne.lines) << stopAt;
        EXPECT_EQ(summary(engine.Results()), summary(single.Results())) << stopAt;
        // Guards against a trivial match. At 0.53 s a hit, 500 hits reach 264.47 s and 14 periods,
        // and 1000 hits reach 529.47 s and 27 periods.
        EXPECT_GT(engine.Results().PeriodCount(), 10u);
    }
}
