#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "Platform/MemBuffer.h"
#include "RatingData.h"
#include "RatingEngine.h"

// The live rating of the strength/activity view: hits as they are acquired, rated against
// the strength levels into statistical periods, each closed period rated for activity.
// Plain data; the view guards it with its own lock.
class CStrengthActivityRater {
public:
    static constexpr uint64_t kNsPerSecond = 1000000000ull;

    CStrengthActivityRater();

    const GradmoorDataFile& Settings() const { return m_settings; }
    // New rules and thresholds apply to hits rated from now on; the period length only
    // changes at the next Restart.
    void SetSettings(const GradmoorDataFile& settings) { m_settings = settings; }
    // "Gradmoor.data": a file that is not exactly the record is refused and the settings
    // stay. True when taken.
    bool ReadSettingsFile(const std::string& path);
    // The settings the rating program handed back through the block.
    void TakeSharedSettings(const GradmoorSettings& settings);

    // Acquisition start: no first hit yet, the period length from the current settings,
    // every period dropped.
    void Restart();
    // Rates one hit; the first hit since Restart fixes the time base.
    void RateHit(const HitRecord& hit);
    // Acquisition end: the pending period is closed.
    void Finish();
    // The closed periods not yet shown; the queue is emptied.
    std::vector<PeriodResult> TakeFinished();

    bool HasPending() const { return m_hasPending; }
    uint64_t PeriodStart() const { return m_periodStart; }
    uint64_t PeriodLength() const { return m_periodNs; }
    const SYSTEMTIME& StartWallClock() const { return m_startWallClock; }
    bool HasFirstHit() const { return m_firstArrival != kUnset; }

private:
    static constexpr uint64_t kUnset = ~0ull;
    void ClosePending();

    GradmoorDataFile m_settings{};
    uint64_t m_periodNs;
    uint64_t m_firstArrival = kUnset;
    uint64_t m_periodStart = 0;
    SYSTEMTIME m_startWallClock{};
    bool m_hasPending = false;
    PeriodResult m_pending;
    std::vector<PeriodResult> m_finished;
    std::string m_text; // the running text of the hit being rated
};

// Whether a start time can be shown: year from 1900, month, day, hour, minute, second in range.
bool IsValidStartTime(const SYSTEMTIME& t);
