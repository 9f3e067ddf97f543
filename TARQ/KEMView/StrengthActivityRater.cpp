#include "KEMView/StrengthActivityRater.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "KEMCommon/Language.h"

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

bool IsValidStartTime(const SYSTEMTIME& t)
{
    return t.wYear >= 1900 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour < 24 &&
           t.wMinute < 60 && t.wSecond < 60;
}

CStrengthActivityRater::CStrengthActivityRater()
{
    m_settings.StrengthLevelCount = 0;
    m_settings.Activity.LevelCount = 0;
    m_settings.StatisticsTime = 20;
    m_periodNs = 20 * kNsPerSecond;
}

bool CStrengthActivityRater::ReadSettingsFile(const std::string& path)
{
    return ReadRatingDataFile(path, m_settings);
}

bool CStrengthActivityRater::TakeSharedSettings(const GradmoorSettings& settings)
{
    GradmoorDataFile data;
    std::memcpy(&data, &settings, sizeof(data));
    if (!IsValidRatingData(data))
        return false;
    m_settings = data;
    return true;
}

void CStrengthActivityRater::Restart()
{
    m_firstArrival = kUnset;
    m_periodNs = static_cast<uint64_t>(m_settings.StatisticsTime) * kNsPerSecond;
    m_hasPending = false;
    m_pending = PeriodResult{};
    m_finished.clear();
}

void CStrengthActivityRater::AppendCondition(std::string& text, const HitRecord& hit, int id) const
{
    // "%s: %.3lf, ", "%s: %lld, " or "%s: %d, ", with a point whatever the process locale.
    text += ByLanguageIndex(kRatingParameters[id].Chinese, kRatingParameters[id].English);
    text += ": ";
    char digits[64];
    std::to_chars_result end{};
    switch (id) {
    case 3:
    case 6:
        end = std::to_chars(digits, digits + sizeof(digits), static_cast<long long>(id == 3 ? HitDurationUs(hit) : HitRiseTimeUs(hit)));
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

void CStrengthActivityRater::RateHit(const HitRecord& hit)
{
    if (m_firstArrival == kUnset) {
        m_firstArrival = hit.arrivalNs;
        m_periodStart = hit.arrivalNs;
        m_startWallClock = hit.wallClock;
    }
    const auto sinceStart = static_cast<int64_t>(hit.arrivalNs - m_periodStart);
    if (m_periodNs > 0 && sinceStart > static_cast<int64_t>(m_periodNs)) {
        const uint64_t start = m_periodStart;
        ClosePending();
        // After a silence of several periods the empty ones are passed over whole, so the
        // hit is rated in the period it falls in.
        const uint64_t behind = (static_cast<uint64_t>(sinceStart) - 1) / m_periodNs;
        m_periodStart = start + behind * m_periodNs;
    }
    if (!m_hasPending) {
        m_pending = PeriodResult{};
        m_hasPending = true;
    }

    m_text.clear();
    const int levels = std::clamp<int>(m_settings.StrengthLevelCount, 0, GradmoorDataFile::kMaxStrengthLevels);
    for (int l = levels - 1; l >= 0; --l) {
        const StrengthLevelRecord& level = m_settings.StrengthLevels[l];
        const int rules = std::clamp<int>(level.RuleCount, 0, StrengthLevelRecord::kMaxRules);
        for (int r = 0; r < rules; ++r) {
            const StrengthRule& rule = level.Rules[r];
            const int conditions = std::clamp<int>(rule.ConditionCount, 0, StrengthRule::kMaxConditions);
            if (conditions < 1)
                continue;
            int held = 0;
            for (int c = 0; c < conditions; ++c) {
                const int id = rule.ParameterId[c];
                if (id < 0 || id >= kRatingParameterCount || !(RatingQuantity(hit, id) >= rule.Threshold[c]))
                    continue;
                AppendCondition(m_text, hit, id);
                ++held;
            }
            if (held != conditions)
                continue;
            RatingEntry entry;
            entry.Kind = 1;
            entry.Level = l + 1;
            entry.TextOffset = static_cast<uint32_t>(m_pending.Texts.size());
            entry.TextLength = static_cast<uint32_t>(m_text.size());
            entry.WallClock = hit.wallClock;
            entry.Arrival = hit.arrivalNs;
            m_pending.Texts += m_text;
            m_pending.StrengthEntries.push_back(entry);
            ++m_pending.StrengthCount[l];
            return;
        }
    }
}

void CStrengthActivityRater::ClosePending()
{
    m_periodStart += m_periodNs;
    if (!m_hasPending)
        return;
    m_hasPending = false;
    PeriodResult period = std::move(m_pending);
    m_pending = PeriodResult{};
    if (period.StrengthEntries.empty())
        return;
    const auto seconds = static_cast<time_t>((m_periodStart - m_firstArrival) / kNsPerSecond);
    const time_t base = m_startWallClock.wYear >= 1900 ? ToLocalTimeValue(m_startWallClock) : 0;
    if (!SystemTimeFromTimeValue(base + seconds, &period.EndTime))
        period.EndTime = SYSTEMTIME{};

    const int levels = std::clamp<int>(m_settings.Activity.LevelCount, 0, ActivityBlock::kMaxLevels);
    for (int k = 0; k < levels; ++k) {
        const int threshold = m_settings.Activity.Threshold[k];
        if (threshold < 1 || static_cast<size_t>(threshold) > period.StrengthEntries.size())
            continue;
        const RatingEntry& reached = period.StrengthEntries[static_cast<size_t>(threshold) - 1];
        RatingEntry entry;
        entry.Kind = 0;
        entry.Level = k + 1;
        entry.WallClock = reached.WallClock;
        entry.Arrival = reached.Arrival;
        period.ActivityEntries.push_back(entry);
        period.ActivityCount[k] = 1;
    }
    m_finished.push_back(std::move(period));
}

void CStrengthActivityRater::Finish()
{
    if (m_hasPending)
        ClosePending();
}

std::vector<PeriodResult> CStrengthActivityRater::TakeFinished()
{
    std::vector<PeriodResult> out;
    out.swap(m_finished);
    return out;
}
