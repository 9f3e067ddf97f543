#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "RatingData.h"

// One strength-rated hit (kind 1) or one activity level a period reached (kind 0).
// A strength entry's text (the conditions that held) lies in its period's text store.
struct RatingEntry {
    int32_t Kind = 1;
    int32_t Level = 0;
    uint32_t TextOffset = 0;
    uint32_t TextLength = 0;
    SYSTEMTIME WallClock{};
    uint64_t Arrival = 0; // ns
};

// One closed statistical period that held at least one strength-rated hit.
struct PeriodResult {
    std::vector<RatingEntry> StrengthEntries;
    std::vector<RatingEntry> ActivityEntries;
    int32_t StrengthCount[3] = {};
    int32_t ActivityCount[4] = {};
    SYSTEMTIME EndTime{}; // local time of the period's end; all zero when not convertible
    std::string Texts;    // the strength entries' texts, one after the other

    std::string_view Text(const RatingEntry& entry) const
    {
        return std::string_view(Texts).substr(entry.TextOffset, entry.TextLength);
    }

    // The highest level among the entries, 1 when there are none.
    int StrengthLevel() const;
    int ActivityLevel() const;
};

// The hit's quantity a condition on parameter id compares (NaN for an unknown id).
inline double RatingQuantity(const HitRecord& hit, int parameterId)
{
    switch (parameterId) {
    case 0:
        return hit.amplitudeDb;
    case 1:
        return hit.aslDb;
    case 2:
        return hit.energy * 1000.0;
    case 3:
        return static_cast<double>(HitDurationUs(hit));
    case 4:
        return hit.counts;
    case 5:
        return hit.riseCounts;
    case 6:
        return static_cast<double>(HitRiseTimeUs(hit));
    case 7:
        return hit.rmsMv;
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}
// The same quantity as 64 bits from which both the compared value and its text come back
// exactly: the double's bits for AMP, ASL, Power and RMS, the unsigned difference for
// Duration and Risetime, the count for Ringdown and RisingRingdown. id within 0..7.
uint64_t RatingSlot(const HitRecord& hit, int parameterId);
double SlotQuantity(uint64_t slot, int parameterId);
// The most "name: value, " takes: a short name and "%.3f" of the largest double (sign, 309
// digits, point, 3).
constexpr size_t kMaxConditionText = 400;
// Writes "name: value, " for a condition that held, the name in the interface language,
// into out (room for kMaxConditionText); the end.
char* PutRatingSlot(char* out, int parameterId, uint64_t slot);
void AppendRatingSlot(std::string& text, int parameterId, uint64_t slot);
void AppendRatingCondition(std::string& text, const HitRecord& hit, int parameterId);

// The strength rules as a hit meets them: the levels from the highest down, their rules in
// order, every condition of a rule evaluated; held(id) for each condition that held, in that
// order (what the running text is made of). The level (1..3) of the first rule whose every
// condition holds, or 0. quantity(id) gives the hit's quantity for an id within 0..7.
template <class Quantity, class Held>
int MatchStrengthRule(const GradmoorDataFile& rating, const Quantity& quantity, const Held& held)
{
    const int levels = std::clamp<int>(rating.StrengthLevelCount, 0, GradmoorDataFile::kMaxStrengthLevels);
    for (int l = levels - 1; l >= 0; --l) {
        const StrengthLevelRecord& level = rating.StrengthLevels[l];
        const int rules = std::clamp<int>(level.RuleCount, 0, StrengthLevelRecord::kMaxRules);
        for (int r = 0; r < rules; ++r) {
            const StrengthRule& rule = level.Rules[r];
            const int conditions = std::clamp<int>(rule.ConditionCount, 0, StrengthRule::kMaxConditions);
            if (conditions == 0)
                continue;
            int holding = 0;
            for (int c = 0; c < conditions; ++c) {
                const int id = rule.ParameterId[c];
                if (id < 0 || id >= kRatingParameterCount || !(quantity(id) >= rule.Threshold[c]))
                    continue;
                held(id);
                ++holding;
            }
            if (holding == conditions)
                return l + 1;
        }
    }
    return 0;
}

// Strength-rates a hit: the first rule whose every condition holds adds a strength entry to
// the period. text is the running text of the conditions that held, kept across rules. The
// level (1..3), or 0 when none.
int RateStrength(const GradmoorDataFile& rating, const HitRecord& hit, PeriodResult& period, std::string& text);

// reached(level, n) for every activity level (1..4) a period of entryCount strength entries
// reaches, in level order; n (from 0) is the strength entry at which it was reached.
template <class Reached>
void ForEachActivityLevel(const GradmoorDataFile& rating, size_t entryCount, const Reached& reached)
{
    const int levels = std::clamp<int>(rating.Activity.LevelCount, 0, ActivityBlock::kMaxLevels);
    for (int k = 0; k < levels; ++k) {
        const int threshold = rating.Activity.Threshold[k];
        if (threshold > 0 && static_cast<size_t>(threshold) <= entryCount)
            reached(k + 1, static_cast<size_t>(threshold) - 1);
    }
}
// Adds to a closed period an entry for every activity level it reached.
void RatePeriodActivity(const GradmoorDataFile& rating, PeriodResult& period);

// The complex level of a period from its strength (1..3) and activity (1..4) levels,
// both clamped into their ranges first.
int GetComplexLevel(int strengthLevel, int activityLevel);
