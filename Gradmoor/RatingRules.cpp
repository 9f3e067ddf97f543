/*
 * Turns a hit into a strength level with a text of the conditions that held, and a closed period
 * into activity levels. RateStrength matches the rules for each hit and stores text and entry in
 * the period; RatePeriodActivity then works from those entries, so it has to run after the last
 * hit. A quantity can also travel as a 64-bit slot: RatingSlot packs it, SlotQuantity gives back
 * the number to compare and PutRatingSlot its text, so all three must treat an id alike.
 */
#include "RatingRules.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "KEMCommon/Language.h"

namespace {

// "%.3f": the digits of |value| x 1000 rounded to a whole number. Below 2^52 every half is
// a double and rounding is monotonic, so the computed product lies on the same side of a
// half as the exact one, or on it; then to_chars, which rounds the exact value, decides.
// A log line per hit makes this worth having.
char* PutFixed3(char* out, char* end, double value)
{
    // For -1.2346 this gives about 1234.6: whole 1234, fraction about 0.6, so n is 1235 and the
    // text "-1.235". 2.0625 gives exactly 2062.5 and goes to to_chars below, as do NaN, infinities
    // and large values.
    const double scaled = std::fabs(value) * 1000.0;
    if (scaled < 0x1p52) {
        const auto whole = static_cast<double>(static_cast<uint64_t>(scaled)); // floor: not negative
        const double fraction = scaled - whole; // exact
        if (fraction != 0.5) {
            const uint64_t n = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            // The sign comes from the value, not from n: -0.0001 rounds to n = 0 and still prints
            // "-0.000", as printf does.
            if (std::signbit(value))
                *out++ = '-';
            out = std::to_chars(out, end, n / 1000).ptr;
            const auto thousandths = static_cast<unsigned>(n % 1000);
            out[0] = '.';
            out[1] = static_cast<char>('0' + thousandths / 100);
            out[2] = static_cast<char>('0' + thousandths / 10 % 10);
            out[3] = static_cast<char>('0' + thousandths % 10);
            return out + 4;
        }
    }
    return std::to_chars(out, end, value, std::chars_format::fixed, 3).ptr;
}

} // namespace

// Starting from 1 gives GetComplexLevel a level within its range even for a period without
// entries.
int PeriodResult::StrengthLevel() const
{
    int level = 1;
    for (const RatingEntry& e : StrengthEntries)
        level = std::max(level, static_cast<int>(e.Level));
    return level;
}

// Stays 1 until RatePeriodActivity has added the entries.
int PeriodResult::ActivityLevel() const
{
    int level = 1;
    for (const RatingEntry& e : ActivityEntries)
        level = std::max(level, static_cast<int>(e.Level));
    return level;
}

// Rows are strength, columns activity: strength 2 with activity 4 reads kTable[1][3], which is 4.
int GetComplexLevel(int strengthLevel, int activityLevel)
{
    static constexpr int kTable[3][4] = {{1, 2, 3, 3}, {1, 2, 3, 4}, {2, 3, 4, 4}};
    const int s = std::clamp(strengthLevel, 1, 3);
    const int a = std::clamp(activityLevel, 1, 4);
    return kTable[s - 1][a - 1];
}

// Counts and times stay integers because their text is printed without decimals. A count is
// widened with its sign, so -1 becomes 64 one bits and the low 32 bits give -1 back.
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

// Must return what RatingQuantity returned for the hit: CRatingResults::AppendText matches the
// rules again on these values, and a difference could stop it at another rule.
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

// The id indexes the name table unchecked, so it must be below kRatingParameterCount. No
// terminating zero is written; the returned end is the only mark of the length.
char* PutRatingSlot(char* out, int id, uint64_t slot)
{
    // "%s: %.3lf, " for values, "%s: %lld, " for times, "%s: %d, " for counts; written here
    // with a point whatever the locale and without printf's parsing: a log line per hit
    // writes several. Each "name: " lies in 16 bytes, copied whole.
    struct Name {
        char Text[16];
        size_t Length;
    };
    // Built once, on the first call; both languages are kept, so the choice is made again on each
    // call.
    static const auto names = [] {
        std::array<std::array<Name, kRatingParameterCount>, 2> table{};
        for (int n = 0; n < kRatingParameterCount; ++n) {
            const std::string_view texts[2] = {kRatingParameters[n].Chinese, kRatingParameters[n].English};
            for (int language = 0; language < 2; ++language) {
                Name& name = table[language][n];
                // Two of the 16 bytes are left for the colon and the space, so a name is cut at 14
                // bytes.
                name.Length = std::min(texts[language].size(), sizeof name.Text - 2);
                std::copy_n(texts[language].data(), name.Length, name.Text);
                name.Text[name.Length++] = ':';
                name.Text[name.Length++] = ' ';
            }
        }
        return table;
    }();
    const Name& name = ByLanguageIndex(names[0][id], names[1][id]);
    char* const end = out + kMaxConditionText;
    // The fixed size copies bytes past the name too; the value is then written from Length on,
    // over them.
    std::memcpy(out, name.Text, sizeof name.Text);
    out += name.Length;
    switch (id) {
    case 3:
    case 6:
        out = std::to_chars(out, end, static_cast<long long>(slot)).ptr;
        break;
    case 4:
    case 5:
        out = std::to_chars(out, end, static_cast<int32_t>(slot)).ptr;
        break;
    default:
        out = PutFixed3(out, end, std::bit_cast<double>(slot));
        break;
    }
    *out++ = ',';
    *out++ = ' ';
    return out;
}

void AppendRatingSlot(std::string& text, int id, uint64_t slot)
{
    char buffer[kMaxConditionText];
    text.append(buffer, PutRatingSlot(buffer, id, slot));
}

void AppendRatingCondition(std::string& text, const HitRecord& hit, int id)
{
    AppendRatingSlot(text, id, RatingSlot(hit, id));
}

// The text also keeps conditions from rules that failed as a whole: if one of two conditions of
// the first rule holds and the second rule then matches, all of these are in it. It can therefore
// be non-empty when the result is 0.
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
    // Taken before the text is appended, so it is the position where this entry's text will begin.
    entry.TextOffset = static_cast<uint32_t>(period.Texts.size());
    entry.TextLength = static_cast<uint32_t>(text.size());
    entry.WallClock = hit.wallClock;
    entry.Arrival = hit.arrivalNs;
    period.Texts += text;
    period.StrengthEntries.push_back(entry);
    ++period.StrengthCount[level - 1];
    return level;
}

// With thresholds 10, 50 and 200 and 60 strength entries, levels 1 and 2 are added, with the times
// of entries 9 and 49. Each call appends, so it should run once per period.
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
