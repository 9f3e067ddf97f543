#include "KEMView/StrengthActivityRater.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "KEMCommon/Language.h"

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

// Values out of range are taken as they are: the rating uses no count beyond its records and
// fails a condition on an unknown parameter, so the rest of the settings still rate.
bool CStrengthActivityRater::ReadSettingsFile(const std::string& path)
{
    return ReadRatingDataBytes(path, m_settings);
}

void CStrengthActivityRater::TakeSharedSettings(const GradmoorSettings& settings)
{
    std::memcpy(&m_settings, &settings, sizeof(m_settings));
}

void CStrengthActivityRater::Restart()
{
    m_firstArrival = kUnset;
    m_periodNs = static_cast<uint64_t>(m_settings.StatisticsTime) * kNsPerSecond;
    m_hasPending = false;
    m_pending = PeriodResult{};
    m_finished.clear();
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

    RateStrength(m_settings, hit, m_pending, m_text);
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

    RatePeriodActivity(m_settings, period);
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
