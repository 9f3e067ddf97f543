#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "Platform/CriticalSection.h"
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
double RatingQuantity(const HitRecord& hit, int parameterId);
// Appends "name: value, " for a condition that held, the name in the interface language.
void AppendRatingCondition(std::string& text, const HitRecord& hit, int parameterId);
// Strength-rates a hit: the levels from the highest down, their rules in order; the first
// rule whose every condition holds adds a strength entry to the period. text is the running
// text of the conditions that held, kept across rules. The level (1..3), or 0 when none.
int RateStrength(const GradmoorDataFile& rating, const HitRecord& hit, PeriodResult& period, std::string& text);
// Adds to a closed period an entry for every activity level it reached.
void RatePeriodActivity(const GradmoorDataFile& rating, PeriodResult& period);

// The complex level of a period from its strength (1..3) and activity (1..4) levels,
// both clamped into their ranges first.
int GetComplexLevel(int strengthLevel, int activityLevel);

// Rates hits one by one into statistical periods with a copy of the rating data. Used by
// one thread at a time; the results are guarded for a reader on another thread.
class CRatingEngine {
public:
    // Receives every log line with its source line.
    using LogSink = std::function<void(std::string_view line, int sourceLine)>;
    static constexpr int kLineHitClosesPeriod = 723;
    static constexpr int kLineEndOfFile = 326;
    static constexpr int kLineRated = 851;
    static constexpr int kLineNotRated = 864;

    CRatingEngine(const GradmoorDataFile& rating, LogSink log);

    // The file's first hit sets the time base and the first period's start.
    void Start(const HitRecord& first);
    // Rates one hit; always 1.
    int RateHit(const HitRecord& hit);
    // End of the walk: the period being filled is closed when it holds strength entries.
    void Finish();

    // The closed periods; read once the walk has ended (the list grows while it runs).
    const std::vector<PeriodResult>& Results() const { return m_results; }
    size_t PeriodCount() const;

private:
    void ClosePeriod(uint64_t periodEnd, int sourceLine);

    GradmoorDataFile m_rating;
    LogSink m_log;
    uint64_t m_periodNs;
    uint64_t m_firstArrival = 0;
    SYSTEMTIME m_firstWallClock{};
    uint64_t m_periodStart = 0;
    bool m_hasCurrent = false;
    std::string m_text; // the running text of the hit being rated
    std::string m_line; // the log line being built
    size_t m_expectedEntries = 0;   // room made in a new period for its strength entries
    size_t m_expectedTextBytes = 0; // and for their texts
    PeriodResult m_current;
    mutable CMyCriticalSection m_resultsLock;
    std::vector<PeriodResult> m_results;
};

// Walks a hit file (.pra) read-only through one mapping: what the analyzer's worker runs.
struct RatingWalk {
    std::atomic<int32_t> RecordCount{0};
    std::atomic<int32_t> ProcessedCount{0};
    std::atomic<int32_t> StopRequest{0};
};
constexpr uint64_t kHitFileHeaderBytes = 0x20000;
// False when the file cannot be opened or mapped. A file without a whole record rates
// nothing. A stop request ends the walk like its end, with the periods rated so far.
bool RateHitFile(const std::string& path, CRatingEngine& engine, RatingWalk& walk);
