#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemTime.h"
#include "RatingResults.h"

// How far a walk over a hit file (.pra) has come, and the request to stop it.
struct RatingWalk {
    std::atomic<int32_t> RecordCount{0};
    std::atomic<int32_t> ProcessedCount{0};
    std::atomic<int32_t> StopRequest{0};
};

// Rates hits one by one into statistical periods with a copy of the rating data. Used by
// one thread at a time; the results are guarded for a reader on another thread. An engine
// serves walk after walk (Reset), keeping the memory of its results.
class CRatingEngine {
public:
    // Receives every log line with its source line.
    using LogSink = std::function<void(std::string_view line, int sourceLine)>;
    static constexpr int kLineHitClosesPeriod = 723;
    static constexpr int kLineEndOfFile = 326;
    static constexpr int kLineRated = 851;
    static constexpr int kLineNotRated = 864;

    // Lines to the program's log as the given source's, the hit lines made into text on the
    // log's own threads: the hits given to RateHit must stay until Finish.
    struct ProgramLog {
        const char* Source;
    };

    CRatingEngine(const GradmoorDataFile& rating, LogSink log);
    CRatingEngine(const GradmoorDataFile& rating, ProgramLog log);

    // Empties the results and takes these rating data for the next walk.
    void Reset(const GradmoorDataFile& rating);

    // The file's first hit sets the time base and the first period's start.
    void Start(const HitRecord& first);
    // Rates one hit; always 1.
    int RateHit(const HitRecord& hit);
    // Rates hits in order as RateHit does, counting them in the walk, until its stop request.
    // The rules are met on helper threads a few chunks of hits ahead: only the periods need
    // the order.
    void RateHits(const HitRecord* hits, int32_t count, RatingWalk& walk, int32_t chunk = 65536);
    // The level (1..3) of the first rule that holds in full for the hit, or 0.
    int StrengthLevel(const HitRecord& hit) const;
    // End of the walk: the period being filled is closed when it holds strength entries,
    // and every line is in the log.
    void Finish();

    // The closed periods; read once the walk has ended (the list grows while it runs).
    const CRatingResults& Results() const { return m_results; }
    size_t PeriodCount() const { return m_results.PeriodCount(); }
    // The wall-clock time of the walk's first hit, rated or not.
    const SYSTEMTIME& FirstWallClock() const { return m_firstWallClock; }

    // A hit's line: its sequence number and wall-clock time, then the conditions that held
    // and the level, or that none did; its length, and its source line. The whole line when
    // it fits in room (kMostHitMessage always does), else at least room - kMostHitMessageCut
    // bytes of it.
    static constexpr size_t kMostHitMessageCut = kMaxConditionText + 16;
    static constexpr size_t kMostHitMessage = 64 + kMostHitMessageCut + GradmoorDataFile::kMaxStrengthLevels *
                                                                           StrengthLevelRecord::kMaxRules *
                                                                           StrengthRule::kMaxConditions *
                                                                           kMaxConditionText;
    static size_t PutHitMessage(char* out, size_t room, const GradmoorDataFile& rating, const HitRecord& hit,
                                int& sourceLine);

private:
    void RateAtLevel(const HitRecord& hit, int level);
    void ClosePeriod(uint64_t periodEnd, int sourceLine);
    void Log(std::string_view line, int sourceLine);

    LogSink m_log;
    uint64_t m_periodNs = 0;
    uint64_t m_firstArrival = 0;
    SYSTEMTIME m_firstWallClock{};
    uint64_t m_periodStart = 0;
    bool m_hasCurrent = false;
    std::string m_line; // room for the longest line
    RatedPeriod m_current;
    CRatingResults m_results;
    std::unique_ptr<CLogBlock> m_lines; // the program's log; its threads read m_results' rating data
};

// Walks a hit file read-only through one mapping: what the analyzer's worker runs.
constexpr uint64_t kHitFileHeaderBytes = 0x20000;
// False when the file cannot be opened or mapped. A file without a whole record rates
// nothing. A stop request ends the walk like its end, with the periods rated so far.
bool RateHitFile(const std::string& path, CRatingEngine& engine, RatingWalk& walk);
