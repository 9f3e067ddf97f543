#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CriticalSection.h"
#include "RatingRules.h"

// One closed statistical period of an offline walk that held at least one strength-rated hit.
// Its strength entries are EntryCount entries of the results from FirstEntry on.
struct RatedPeriod {
    uint64_t FirstEntry = 0;
    uint32_t EntryCount = 0;
    int32_t StrengthCount[3] = {};
    int32_t ActivityCount[4] = {};
    int32_t ActivityEntryCount = 0;
    int32_t ActivityLevels[4] = {};   // the level of each activity entry, in level order
    uint32_t ActivityReachedAt[4] = {}; // and the strength entry (from 0, in the period) that reached it
    SYSTEMTIME EndTime{}; // local time of the period's end; all zero when not convertible

    // The highest level among the entries, 1 when there are none.
    int StrengthLevel() const;
    int ActivityLevel() const;
};

// What an offline walk keeps: millions of strength entries, so each is kept as the few
// numbers it is made of (arrival, wall-clock time, level and the hit's quantities the rules
// test) in large chunks that never move, and its text is made again when asked for. The
// chunks stay from one walk to the next: a second walk touches no fresh memory.
class CRatingResults {
public:
    CRatingResults() = default;
    ~CRatingResults();
    CRatingResults(const CRatingResults&) = delete;
    CRatingResults& operator=(const CRatingResults&) = delete;

    // Empties the results for a walk with these rating data.
    void Reset(const GradmoorDataFile& rating);
    const GradmoorDataFile& Rating() const { return m_rating; }
    // The parameter ids some rule of the rating data tests, each once.
    const int* TestedIds() const { return m_slotIds; }
    int TestedCount() const { return m_slotCount; }

    // Keeps a hit the rules rated at level (1..3); its entry's index.
    uint64_t AddStrengthEntry(const HitRecord& hit, int level);
    // Appends a closed period, under the results lock.
    void AddPeriod(const RatedPeriod& period);

    size_t PeriodCount() const;
    bool Empty() const { return PeriodCount() == 0; }
    // The closed periods; read once the walk has ended (the list grows while it runs).
    const RatedPeriod& Period(size_t index) const { return m_periods[index]; }
    uint64_t EntryCount() const { return m_entryCount; }

    // A strength entry (kind 1) without its text, which AppendText makes.
    RatingEntry Entry(uint64_t index) const;
    int Level(uint64_t index) const;
    SYSTEMTIME WallClock(uint64_t index) const;
    // The running text of the conditions that held, as the rating wrote it.
    void AppendText(std::string& text, uint64_t index) const;
    std::string Text(uint64_t index) const;
    // The period's activity entry n (kind 0, in level order).
    RatingEntry ActivityEntry(const RatedPeriod& period, int n) const;

private:
    struct Chunk {
        void* Mapping = nullptr;
        size_t MappedBytes = 0;
        uint64_t* Words = nullptr;
    };
    const uint64_t* Record(uint64_t index) const;
    uint64_t* NewRecord();
    static Chunk MapChunk();
    void NextChunk();

    GradmoorDataFile m_rating{};
    // Record of an entry: arrival, wall-clock time and level packed, one slot per tested id.
    int m_slotIds[kRatingParameterCount] = {};
    int m_slotCount = 0;
    size_t m_stride = 2;
    size_t m_perChunk = 0;
    std::vector<Chunk> m_chunks;
    size_t m_chunksUsed = 0;
    std::thread m_faulting; // faults in the last chunk, not yet used
    uint64_t* m_next = nullptr;
    uint64_t* m_end = nullptr;
    uint64_t m_entryCount = 0;
    // Wall-clock times whose fields do not fit the packed form, kept whole.
    std::vector<SYSTEMTIME> m_oddWallClocks;

    mutable CMyCriticalSection m_periodsLock;
    std::vector<RatedPeriod> m_periods;
};
