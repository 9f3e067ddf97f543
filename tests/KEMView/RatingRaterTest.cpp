/*
 * Feeds hand-made hits to the strength and activity rater and checks the periods it reports.
 * Settings reach it directly, from a file or from the shared block, and Restart must follow before
 * a changed period length counts. RateHit then gathers alarms in the running period and closes
 * that period when a hit lies beyond its end. Finish closes the last one, and TakeFinished hands
 * over what has been closed. The texts depend on the global language index, so the tests set it
 * before they rate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMView/StrengthActivityRater.h"
#include "support/TempFolder.h"
#include "support/Unpacked.h"

namespace {

constexpr uint64_t kSecond = 1000000000ull;

// Takes at most kMaxConditions pairs of parameter id and threshold; the copy loop does not check.
// Unused ids are set to -1 because the zeroed value 0 is itself a valid id, the amplitude.
StrengthRule Rule(std::vector<std::pair<int, double>> conditions)
{
    StrengthRule rule{};
    rule.ConditionCount = static_cast<int32_t>(conditions.size());
    for (int c = 0; c < StrengthRule::kMaxConditions; ++c)
        rule.ParameterId[c] = -1;
    for (size_t c = 0; c < conditions.size(); ++c) {
        rule.ParameterId[c] = conditions[c].first;
        rule.Threshold[c] = conditions[c].second;
    }
    return rule;
}

// Levels from 1 up, one rule each; activity thresholds; period 20 s.
GradmoorDataFile Settings(std::vector<StrengthRule> levels, std::vector<int> thresholds = {})
{
    // Starts from the defaults, so whatever is not set here has a defined value. Level n sits at
    // index n - 1. Both lists must fit the records in the data file structure, as nothing here
    // limits them.
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = static_cast<int32_t>(levels.size());
    for (size_t l = 0; l < levels.size(); ++l) {
        data.StrengthLevels[l].RuleCount = 1;
        data.StrengthLevels[l].Rules[0] = levels[l];
    }
    data.Activity.LevelCount = static_cast<int32_t>(thresholds.size());
    for (size_t k = 0; k < thresholds.size(); ++k)
        data.Activity.Threshold[k] = thresholds[k];
    data.StatisticsTime = 20;
    return data;
}

// Each hit carries the same wall-clock time, 10:00:00, whatever its arrival. An expected end time
// therefore shows which hit and which arrival difference it was computed from.
HitRecord Hit(double seconds, double amplitude, int counts = 0)
{
    HitRecord hit{};
    hit.channel = 1;
    hit.amplitudeDb = amplitude;
    hit.counts = counts;
    hit.arrivalNs = static_cast<uint64_t>(seconds * kSecond);
    hit.wallClock = SYSTEMTIME{2026, 3, 0, 14, 10, 0, 0, 0};
    return hit;
}

// A rater ready for its first hit, with English texts. The settings go in before Restart, which is
// what takes over their period length.
struct Rated {
    CStrengthActivityRater rater;
    explicit Rated(const GradmoorDataFile& settings)
    {
        g_LanguageIndex = 1;
        rater.SetSettings(settings);
        rater.Restart();
    }
    // Without Finish the period still running would be missing from the result, since no later hit
    // closes it.
    std::vector<PeriodResult> Close()
    {
        rater.Finish();
        return rater.TakeFinished();
    }
};

} // namespace

TEST(RatingRaterTest, HitsGetTheHighestMatchingLevelAndTheTextOfEveryConditionThatHeld)
{
    const StrengthRule amp60 = Rule({{0, 60}});
    const StrengthRule amp60counts100 = Rule({{0, 60}, {4, 100}});
    struct Case {
        const char* name;
        GradmoorDataFile settings;
        HitRecord hit;
        int level; // 0: no alarm
        const char* text;
    };
    // Levels are tried from the highest down, and the first match ends the search. Each condition
    // that holds adds its text at once, even if its rule fails later. For 65 dB and 50 counts,
    // level 2 writes "AMP: 65.000, " and fails on 50 < 100, then level 1 writes the same again and
    // matches. For 70 dB and 150 counts level 2 matches, so level 1 adds nothing.
    const Case cases[] = {
        {"above", Settings({amp60}), Hit(0, 65), 1, "AMP: 65.000, "},
        {"below", Settings({amp60}), Hit(0, 55), 0, ""},
        {"both levels match", Settings({amp60, amp60counts100}), Hit(0, 70, 150), 2, "AMP: 70.000, Ringdown: 150, "},
        {"failed rule leaves its text", Settings({amp60, amp60counts100}), Hit(0, 65, 50), 1,
         "AMP: 65.000, AMP: 65.000, "},
        {"unknown id", Settings({Rule({{0, 60}, {8, 0}})}), Hit(0, 99), 0, ""},
        {"negative id", Settings({Rule({{0, 60}, {-1, 0}})}), Hit(0, 99), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rated rated(c.settings);
        rated.rater.RateHit(c.hit);
        const auto periods = rated.Close();
        // A hit that matches no level leaves no trace: a period without alarms is not reported,
        // even when conditions such as AMP >= 60 held on the way.
        if (c.level == 0) {
            EXPECT_TRUE(periods.empty());
            continue;
        }
        ASSERT_EQ(periods.size(), 1u);
        ASSERT_EQ(periods[0].StrengthEntries.size(), 1u);
        const RatingEntry& entry = periods[0].StrengthEntries[0];
        EXPECT_EQ(entry.Kind, 1);
        EXPECT_EQ(entry.Level, c.level);
        EXPECT_EQ(periods[0].Text(entry), c.text);
        EXPECT_EQ(entry.Arrival, tarq_test::Unpacked(c.hit.arrivalNs));
        EXPECT_EQ(periods[0].StrengthCount[c.level - 1], 1);
    }
}

TEST(RatingRaterTest, ChineseNamesFollowTheLanguage)
{
    Rated rated(Settings({Rule({{4, 10}})}));
    // Chinese is set only while the hit is rated. The text is still Chinese after the switch back,
    // so it is made in RateHit and not when the period closes or the text is read.
    g_LanguageIndex = 0;
    rated.rater.RateHit(Hit(0, 50, 120));
    g_LanguageIndex = 1;
    const auto periods = rated.Close();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].Text(periods[0].StrengthEntries[0]), "振铃计数: 120, ");
}

// Thresholds 3 and 10: four alarms reach level 1 (the third alarm's times), two reach nothing,
// a period without alarms is never reported.
TEST(RatingRaterTest, PeriodsAreRatedForActivityWhenTheyClose)
{
    Rated rated(Settings({Rule({{0, 60}})}, {3, 10}));
    for (double t : {0.0, 1.0, 2.0, 3.0})
        rated.rater.RateHit(Hit(t, 70));
    rated.rater.RateHit(Hit(21, 40));   // closes the first period, no alarm
    rated.rater.RateHit(Hit(45, 70));   // the third period
    rated.rater.RateHit(Hit(46, 70));
    const auto periods = rated.Close();
    // The hits fall into [0, 20], [20, 40] and [40, 60]. The middle period has no alarm and is
    // left out, so index 1 is the third period.
    ASSERT_EQ(periods.size(), 2u);
    ASSERT_EQ(periods[0].StrengthEntries.size(), 4u);
    ASSERT_EQ(periods[0].ActivityEntries.size(), 1u);
    EXPECT_EQ(periods[0].ActivityEntries[0].Kind, 0);
    EXPECT_EQ(periods[0].ActivityEntries[0].Level, 1);
    // The threshold 3 is reached by the alarm at 2 s, the third one, and the entry takes its
    // arrival. Four alarms stay below 10, so level 2 is not reached.
    EXPECT_EQ(periods[0].ActivityEntries[0].Arrival, 2 * kSecond);
    EXPECT_EQ(periods[0].ActivityCount[0], 1);
    EXPECT_EQ(periods[0].ActivityCount[1], 0);
    EXPECT_EQ(GetComplexLevel(periods[0].StrengthLevel(), periods[0].ActivityLevel()), 1);
    EXPECT_EQ(periods[1].StrengthEntries.size(), 2u);
    EXPECT_TRUE(periods[1].ActivityEntries.empty());
    // The first period ends 20 s after the first hit's wall-clock time.
    EXPECT_EQ(periods[0].EndTime.wHour, 10);
    EXPECT_EQ(periods[0].EndTime.wSecond, 20);
}

// After a silence of three periods the next hit is rated in the period it falls in, so a
// hit shortly after it stays in the same period instead of closing another one.
TEST(RatingRaterTest, ASilenceOfSeveralPeriodsIsPassedOverWhole)
{
    Rated rated(Settings({Rule({{0, 60}})}));
    rated.rater.RateHit(Hit(0, 70));
    rated.rater.RateHit(Hit(65, 70)); // closes [0, 20]; rated in [60, 80]
    EXPECT_EQ(rated.rater.PeriodStart(), 60 * kSecond);
    rated.rater.RateHit(Hit(79, 70));
    auto periods = rated.rater.TakeFinished();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].StrengthEntries.size(), 1u);
    rated.rater.RateHit(Hit(81, 70)); // closes [60, 80] with its two alarms
    periods = rated.rater.TakeFinished();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].StrengthEntries.size(), 2u);
    // The end is 80 s after the first hit, so 10:01:20. Counting from the hit at 65 s, which also
    // says 10:00:00, would give 10:00:15.
    EXPECT_EQ(periods[0].EndTime.wSecond, 20);
    EXPECT_EQ(periods[0].EndTime.wMinute, 1);
}

TEST(RatingRaterTest, RestartStartsAFreshTimeBaseAndTakesThePeriodLength)
{
    GradmoorDataFile settings = Settings({Rule({{0, 60}})});
    Rated rated(settings);
    // Leaves an alarm pending in an open period. Restart drops it instead of reporting it, and the
    // next hit, at 500 s, becomes the new start.
    rated.rater.RateHit(Hit(100, 70));
    settings.StatisticsTime = 5;
    rated.rater.SetSettings(settings);
    EXPECT_EQ(rated.rater.PeriodLength(), 20 * kSecond); // until the next start
    rated.rater.Restart();
    EXPECT_EQ(rated.rater.PeriodLength(), 5 * kSecond);
    EXPECT_FALSE(rated.rater.HasPending());
    EXPECT_TRUE(rated.rater.TakeFinished().empty());
    rated.rater.RateHit(Hit(500, 70));
    EXPECT_EQ(rated.rater.PeriodStart(), 500 * kSecond);
}

TEST(RatingRaterTest, ComplexLevelClampsBothLevels)
{
    // Strength comes first, activity second. Strength 0 counts as 1, and activity 9 gives the same
    // result as 4.
    EXPECT_EQ(GetComplexLevel(0, 9), 3);
    EXPECT_EQ(GetComplexLevel(3, 3), 4);
    EXPECT_EQ(GetComplexLevel(2, 1), 1);
    EXPECT_EQ(GetComplexLevel(1, 4), 3);
}

// Settings with values out of range are taken, from the file and from the block: a condition
// on an unknown parameter fails, and counts above the records use no more than the records.
TEST(RatingRaterTest, SettingsWithValuesOutOfRangeStillRate)
{
    tarq_test::TempFolder folder{"rating_rater"};
    const std::string path = (folder.Path() / "Gradmoor.data").string();
    // Level 1: AMP >= 60. Level 2: AMP >= 60 and a parameter 12 >= 0, which never holds.
    // Level 3: AMP >= 90. Four strength levels and six activity levels announced; the
    // thresholds 1 and 2 of the first two activity levels are reached by two alarms.
    GradmoorDataFile odd = Settings({Rule({{0, 60}}), Rule({{0, 60}, {12, 0}}), Rule({{0, 90}})}, {1, 2, 3, 4});
    odd.StrengthLevelCount = 4;
    odd.Activity.LevelCount = 6;
    odd.StrengthLevels[0].RuleCount = 25;
    // Level 3's rule announces nine conditions; the eight it holds are all AMP >= 90.
    StrengthRule& nine = odd.StrengthLevels[2].Rules[0];
    nine.ConditionCount = 9;
    for (int c = 0; c < StrengthRule::kMaxConditions; ++c) {
        nine.ParameterId[c] = 0;
        nine.Threshold[c] = 90;
    }
    odd.StatisticsTime = 30;
    // Raw bytes instead of WriteRatingDataFile, so the odd counts reach the reader unchanged. The
    // temporary stream closes at the end of the statement, before the file is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(&odd), sizeof(odd));
    GradmoorSettings shared{};
    // Relies on the file structure beginning with the same layout as the shared settings.
    std::memcpy(&shared, &odd, sizeof(shared));

    for (bool fromFile : {true, false}) {
        CStrengthActivityRater rater;
        if (fromFile)
            ASSERT_TRUE(rater.ReadSettingsFile(path));
        else
            rater.TakeSharedSettings(shared);
        EXPECT_EQ(rater.Settings().StatisticsTime, 30u);
        rater.Restart();
        g_LanguageIndex = 1;
        rater.RateHit(Hit(1, 65));
        rater.RateHit(Hit(2, 95));
        rater.Finish();
        const std::vector<PeriodResult> periods = rater.TakeFinished();
        ASSERT_EQ(periods.size(), 1u) << fromFile;
        ASSERT_EQ(periods[0].StrengthEntries.size(), 2u);
        EXPECT_EQ(periods[0].StrengthEntries[0].Level, 1);
        // At 65 dB level 3 fails without text, level 2 writes the amplitude and fails on parameter
        // 12, and level 1 writes it again and matches.
        EXPECT_EQ(periods[0].Text(periods[0].StrengthEntries[0]), "AMP: 65.000, AMP: 65.000, ");
        EXPECT_EQ(periods[0].StrengthEntries[1].Level, 3);
        ASSERT_EQ(periods[0].ActivityEntries.size(), 2u);
        EXPECT_EQ(periods[0].ActivityLevel(), 2);
    }
}

TEST(RatingRaterTest, OnlyAWholeFileIsRead)
{
    tarq_test::TempFolder folder{"rating_rater"};
    const std::string path = (folder.Path() / "Gradmoor.data").string();
    CStrengthActivityRater rater;
    GradmoorDataFile good = Settings({Rule({{0, 60}})}, {2});
    good.StatisticsTime = 30;
    ASSERT_TRUE(WriteRatingDataFile(path, good));
    ASSERT_TRUE(rater.ReadSettingsFile(path));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_FALSE(rater.ReadSettingsFile(path));
    EXPECT_FALSE(rater.ReadSettingsFile((folder.Path() / "missing").string()));
    // A failed read, of five bytes or of no file at all, keeps the settings read before.
    EXPECT_EQ(rater.Settings().StatisticsTime, 30u);
}
