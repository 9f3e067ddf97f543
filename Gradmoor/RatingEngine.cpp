#include "RatingEngine.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdio>
#include <mutex>

#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "Platform/MemoryMapFile.h"

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;

// printf's "%0*d": the sign counts towards the width.
char* PutPadded(char* out, int value, int width)
{
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    if (value < 0) {
        *out++ = '-';
        --width;
    }
    for (int n = static_cast<int>(end - digits); n < width; ++n)
        *out++ = '0';
    for (const char* d = digits; d < end; ++d)
        *out++ = *d;
    return out;
}

// "参数[%02d %02d:%02d:%02d %03d]: " with the sequence number and the wall-clock time.
void AppendHitPrefix(std::string& line, const HitRecord& hit)
{
    static constexpr char kHead[] = "参数[";
    char text[80];
    char* p = std::copy(kHead, kHead + sizeof kHead - 1, text);
    p = PutPadded(p, static_cast<int>(hit.sequence), 2);
    *p++ = ' ';
    p = PutPadded(p, hit.wallClock.wHour, 2);
    *p++ = ':';
    p = PutPadded(p, hit.wallClock.wMinute, 2);
    *p++ = ':';
    p = PutPadded(p, hit.wallClock.wSecond, 2);
    *p++ = ' ';
    p = PutPadded(p, hit.wallClock.wMilliseconds, 3);
    *p++ = ']';
    *p++ = ':';
    *p++ = ' ';
    line.append(text, p);
}

} // namespace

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

CRatingEngine::CRatingEngine(const GradmoorDataFile& rating, LogSink log)
    : m_rating(rating), m_log(std::move(log)), m_periodNs(static_cast<uint64_t>(rating.StatisticsTime) * kNsPerSecond)
{
}

void CRatingEngine::Start(const HitRecord& first)
{
    m_firstArrival = first.arrivalNs;
    m_firstWallClock = first.wallClock;
    m_periodStart = first.arrivalNs;
    m_hasCurrent = false;
    m_current = PeriodResult{};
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

void AppendRatingCondition(std::string& text, const HitRecord& hit, int id)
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
        end = std::to_chars(digits, digits + sizeof(digits),
                            static_cast<long long>(id == 3 ? HitDurationUs(hit) : HitRiseTimeUs(hit)));
        break;
    case 4:
    case 5:
        end = std::to_chars(digits, digits + sizeof(digits), id == 4 ? hit.counts : hit.riseCounts);
        break;
    default:
        end = std::to_chars(digits, digits + sizeof(digits), RatingQuantity(hit, id), std::chars_format::fixed, 3);
        break;
    }
    text.append(digits, end.ptr);
    text += ", ";
}

int RateStrength(const GradmoorDataFile& rating, const HitRecord& hit, PeriodResult& period, std::string& text)
{
    text.clear();
    const int levels = std::clamp<int>(rating.StrengthLevelCount, 0, GradmoorDataFile::kMaxStrengthLevels);
    for (int l = levels - 1; l >= 0; --l) {
        const StrengthLevelRecord& level = rating.StrengthLevels[l];
        const int rules = std::clamp<int>(level.RuleCount, 0, StrengthLevelRecord::kMaxRules);
        for (int r = 0; r < rules; ++r) {
            const StrengthRule& rule = level.Rules[r];
            const int conditions = std::clamp<int>(rule.ConditionCount, 0, StrengthRule::kMaxConditions);
            if (conditions == 0)
                continue;
            int held = 0;
            for (int c = 0; c < conditions; ++c) {
                const int id = rule.ParameterId[c];
                if (id < 0 || id >= kRatingParameterCount || !(RatingQuantity(hit, id) >= rule.Threshold[c]))
                    continue;
                AppendRatingCondition(text, hit, id);
                ++held;
            }
            if (held != conditions)
                continue;
            RatingEntry entry;
            entry.Kind = 1;
            entry.Level = l + 1;
            entry.TextOffset = static_cast<uint32_t>(period.Texts.size());
            entry.TextLength = static_cast<uint32_t>(text.size());
            entry.WallClock = hit.wallClock;
            entry.Arrival = hit.arrivalNs;
            period.Texts += text;
            period.StrengthEntries.push_back(entry);
            ++period.StrengthCount[l];
            return l + 1;
        }
    }
    return 0;
}

void RatePeriodActivity(const GradmoorDataFile& rating, PeriodResult& period)
{
    const int levels = std::clamp<int>(rating.Activity.LevelCount, 0, ActivityBlock::kMaxLevels);
    for (int k = 0; k < levels; ++k) {
        const int threshold = rating.Activity.Threshold[k];
        if (threshold <= 0 || static_cast<size_t>(threshold) > period.StrengthEntries.size())
            continue;
        const RatingEntry& reached = period.StrengthEntries[static_cast<size_t>(threshold) - 1];
        RatingEntry entry;
        entry.Kind = 0; // no text
        entry.Level = k + 1;
        entry.WallClock = reached.WallClock;
        entry.Arrival = reached.Arrival;
        period.ActivityEntries.push_back(entry);
        ++period.ActivityCount[k];
    }
}

int CRatingEngine::RateHit(const HitRecord& hit)
{
    const auto sinceStart = static_cast<int64_t>(hit.arrivalNs - m_periodStart);
    if (m_periodNs > 0 && sinceStart > static_cast<int64_t>(m_periodNs)) {
        // The period ends; after a pause the next start is the period the hit falls in.
        const uint64_t periodEnd = m_periodStart + m_periodNs;
        const uint64_t steps = (static_cast<uint64_t>(sinceStart) - 1) / m_periodNs;
        m_periodStart += steps * m_periodNs;
        if (m_hasCurrent && !m_current.StrengthEntries.empty())
            ClosePeriod(periodEnd, kLineHitClosesPeriod);
        m_hasCurrent = false;
    }
    if (!m_hasCurrent) {
        m_current = PeriodResult{};
        // The periods of a recording hold similar numbers of hits: room for twice as many as
        // the last one held spares copying a growing list into fresh memory over and over.
        m_current.StrengthEntries.reserve(m_expectedEntries);
        m_current.Texts.reserve(m_expectedTextBytes);
        m_hasCurrent = true;
    }

    const int level = RateStrength(m_rating, hit, m_current, m_text);
    if (m_log) {
        m_line.clear();
        AppendHitPrefix(m_line, hit);
        if (level > 0) {
            m_line += m_text;
            m_line += ", 强度: ";
            m_line += static_cast<char>('0' + level);
        } else {
            m_line += " 无强度条件";
        }
        m_log(m_line, level > 0 ? kLineRated : kLineNotRated);
    }
    return 1;
}

void CRatingEngine::ClosePeriod(uint64_t periodEnd, int sourceLine)
{
    PeriodResult period = std::move(m_current);
    m_current = PeriodResult{};
    // Room that a period leaves unused costs address space only, never memory.
    m_expectedEntries = 2 * period.StrengthEntries.size();
    m_expectedTextBytes = 2 * period.Texts.size();
    const auto seconds = static_cast<time_t>((periodEnd - m_firstArrival) / kNsPerSecond);
    if (!SystemTimeFromTimeValue(ToLocalTimeValue(m_firstWallClock) + seconds, &period.EndTime))
        period.EndTime = SYSTEMTIME{};
    period.EndTime.wMilliseconds = 0;
    RatePeriodActivity(m_rating, period);

    char head[128];
    std::snprintf(head, sizeof(head), "** 统计周期参数[%02d:%02d:%02d %03d] 强度数：", period.EndTime.wHour,
                  period.EndTime.wMinute, period.EndTime.wSecond, m_firstWallClock.wMilliseconds);
    std::string line = head + std::to_string(period.StrengthEntries.size()) + ", 活度数：" +
                       std::to_string(period.ActivityEntries.size()) + " 级别: ";
    for (const RatingEntry& e : period.ActivityEntries)
        line += std::to_string(e.Level) + ", ";
    {
        std::lock_guard lock(m_resultsLock);
        m_results.push_back(std::move(period));
    }
    if (m_log)
        m_log(line, sourceLine);
}

void CRatingEngine::Finish()
{
    if (m_hasCurrent && !m_current.StrengthEntries.empty()) {
        m_periodStart += m_periodNs;
        ClosePeriod(m_periodStart, kLineEndOfFile);
    }
    m_hasCurrent = false;
}

size_t CRatingEngine::PeriodCount() const
{
    std::lock_guard lock(m_resultsLock);
    return m_results.size();
}

bool RateHitFile(const std::string& path, CRatingEngine& engine, RatingWalk& walk)
{
    CMemoryMapFile file;
    if (file.OpenForRead(path) != 1)
        return false;
    walk.ProcessedCount = 0;
    if (file.Size() < kHitFileHeaderBytes + sizeof(HitRecord)) {
        walk.RecordCount = 0;
        return true;
    }
    const uint64_t records = (file.Size() - kHitFileHeaderBytes) / sizeof(HitRecord);
    walk.RecordCount = static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX));
    const auto* hits = reinterpret_cast<const HitRecord*>(file.View() + kHitFileHeaderBytes);
    engine.Start(hits[0]);
    const int32_t count = walk.RecordCount;
    // A record's rating is long enough that the processor does not run ahead to the next
    // records' loads by itself: ask for the fields the rating reads (the first 104 bytes)
    // of a record a few ahead.
    constexpr int32_t kAhead = 8;
    for (int32_t i = 0; i < count; ++i) {
        if (walk.StopRequest.load(std::memory_order_relaxed) != 0)
            break;
        if (i + kAhead < count) {
            __builtin_prefetch(&hits[i + kAhead]);
            __builtin_prefetch(reinterpret_cast<const char*>(&hits[i + kAhead]) + 64);
        }
        engine.RateHit(hits[i]);
        walk.ProcessedCount.store(i + 1, std::memory_order_relaxed);
    }
    engine.Finish();
    return true;
}
