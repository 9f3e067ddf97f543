#include "RatingRules.h"

#include <bit>
#include <charconv>
#include <limits>

#include "KEMCommon/Language.h"

int PeriodResult::StrengthLevel() const
{
    int level = 1;
    for (const RatingEntry& e : StrengthEntries)
        level = std::max(level, static_cast<int>(e.Level));
    return level;
}

int PeriodResult::ActivityLevel() const
{
    int level = 1;
    for (const RatingEntry& e : ActivityEntries)
        level = std::max(level, static_cast<int>(e.Level));
    return level;
}

int GetComplexLevel(int strengthLevel, int activityLevel)
{
    static constexpr int kTable[3][4] = {{1, 2, 3, 3}, {1, 2, 3, 4}, {2, 3, 4, 4}};
    const int s = std::clamp(strengthLevel, 1, 3);
    const int a = std::clamp(activityLevel, 1, 4);
    return kTable[s - 1][a - 1];
}

double RatingQuantity(const HitRecord& hit, int id)
{
    switch (id) {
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

uint64_t RatingSlot(const HitRecord& hit, int id)
{
    switch (id) {
    case 3:
        return HitDurationUs(hit);
    case 4:
        return static_cast<uint64_t>(static_cast<int64_t>(hit.counts));
    case 5:
        return static_cast<uint64_t>(static_cast<int64_t>(hit.riseCounts));
    case 6:
        return HitRiseTimeUs(hit);
    default:
        return std::bit_cast<uint64_t>(RatingQuantity(hit, id));
    }
}

double SlotQuantity(uint64_t slot, int id)
{
    switch (id) {
    case 3:
    case 6:
        return static_cast<double>(slot);
    case 4:
    case 5:
        return static_cast<double>(static_cast<int32_t>(slot));
    default:
        return std::bit_cast<double>(slot);
    }
}

void AppendRatingSlot(std::string& text, int id, uint64_t slot)
{
    // "%s: %.3lf, " for values, "%s: %lld, " for times, "%s: %d, " for counts; to_chars
    // writes the same digits with a point whatever the locale, without printf's parsing.
    text += ByLanguageIndex(kRatingParameters[id].Chinese, kRatingParameters[id].English);
    text += ": ";
    char digits[64];
    std::to_chars_result end{};
    switch (id) {
    case 3:
    case 6:
        end = std::to_chars(digits, digits + sizeof(digits), static_cast<long long>(slot));
        break;
    case 4:
    case 5:
        end = std::to_chars(digits, digits + sizeof(digits), static_cast<int32_t>(slot));
        break;
    default:
        end = std::to_chars(digits, digits + sizeof(digits), std::bit_cast<double>(slot), std::chars_format::fixed, 3);
        break;
    }
    text.append(digits, end.ptr);
    text += ", ";
}

void AppendRatingCondition(std::string& text, const HitRecord& hit, int id)
{
    AppendRatingSlot(text, id, RatingSlot(hit, id));
}

int RateStrength(const GradmoorDataFile& rating, const HitRecord& hit, PeriodResult& period, std::string& text)
{
    text.clear();
    const int level = MatchStrengthRule(
        rating, [&hit](int id) { return RatingQuantity(hit, id); },
        [&text, &hit](int id) { AppendRatingCondition(text, hit, id); });
    if (level == 0)
        return 0;
    RatingEntry entry;
    entry.Kind = 1;
    entry.Level = level;
    entry.TextOffset = static_cast<uint32_t>(period.Texts.size());
    entry.TextLength = static_cast<uint32_t>(text.size());
    entry.WallClock = hit.wallClock;
    entry.Arrival = hit.arrivalNs;
    period.Texts += text;
    period.StrengthEntries.push_back(entry);
    ++period.StrengthCount[level - 1];
    return level;
}

void RatePeriodActivity(const GradmoorDataFile& rating, PeriodResult& period)
{
    ForEachActivityLevel(rating, period.StrengthEntries.size(), [&period](int level, size_t n) {
        const RatingEntry& reached = period.StrengthEntries[n];
        RatingEntry entry;
        entry.Kind = 0; // no text
        entry.Level = level;
        entry.WallClock = reached.WallClock;
        entry.Arrival = reached.Arrival;
        period.ActivityEntries.push_back(entry);
        ++period.ActivityCount[level - 1];
    });
}
