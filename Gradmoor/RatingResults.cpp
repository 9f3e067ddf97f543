#include "RatingResults.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

namespace {

// Chunks are whole huge pages: faulting memory in 4 KiB pages costs more than the rating.
constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kChunkBytes = size_t{32} << 20;
constexpr size_t kChunkWords = kChunkBytes / sizeof(uint64_t);

// The wall-clock fields and their widths in the packed word, from bit 0 up; the level
// follows them, and the top bit marks a time kept whole (index in the low 32 bits).
struct ClockField {
    uint16_t SYSTEMTIME::*Field;
    int Bits;
};
constexpr ClockField kClockFields[] = {
    {&SYSTEMTIME::wMilliseconds, 10}, {&SYSTEMTIME::wSecond, 6}, {&SYSTEMTIME::wMinute, 6},
    {&SYSTEMTIME::wHour, 5},          {&SYSTEMTIME::wDay, 5},    {&SYSTEMTIME::wDayOfWeek, 3},
    {&SYSTEMTIME::wMonth, 4},         {&SYSTEMTIME::wYear, 12},
};
constexpr int kLevelShift = 51;
constexpr uint64_t kWholeClock = uint64_t{1} << 63;

// The packed time, or false when a field does not fit its width.
bool PackWallClock(const SYSTEMTIME& t, uint64_t& packed)
{
    packed = 0;
    int shift = 0;
    for (const ClockField& f : kClockFields) {
        const uint64_t value = t.*f.Field;
        if (value >> f.Bits != 0)
            return false;
        packed |= value << shift;
        shift += f.Bits;
    }
    return true;
}

SYSTEMTIME UnpackWallClock(uint64_t packed)
{
    SYSTEMTIME t{};
    int shift = 0;
    for (const ClockField& f : kClockFields) {
        t.*f.Field = static_cast<uint16_t>((packed >> shift) & ((uint64_t{1} << f.Bits) - 1));
        shift += f.Bits;
    }
    return t;
}

} // namespace

int RatedPeriod::StrengthLevel() const
{
    for (int l = 3; l > 1; --l)
        if (StrengthCount[l - 1] > 0)
            return l;
    return 1;
}

int RatedPeriod::ActivityLevel() const
{
    int level = 1;
    for (int n = 0; n < ActivityEntryCount; ++n)
        level = std::max(level, static_cast<int>(ActivityLevels[n]));
    return level;
}

CRatingResults::~CRatingResults()
{
    if (m_faulting.joinable())
        m_faulting.join();
    for (const Chunk& c : m_chunks)
        ::munmap(c.Mapping, c.MappedBytes);
}

void CRatingResults::Reset(const GradmoorDataFile& rating)
{
    m_rating = rating;
    // One slot for each parameter some rule tests; an entry's text needs no other.
    bool tested[kRatingParameterCount] = {};
    const int levels = std::clamp<int>(rating.StrengthLevelCount, 0, GradmoorDataFile::kMaxStrengthLevels);
    for (int l = 0; l < levels; ++l) {
        const StrengthLevelRecord& level = rating.StrengthLevels[l];
        for (int r = 0; r < std::clamp<int>(level.RuleCount, 0, StrengthLevelRecord::kMaxRules); ++r) {
            const StrengthRule& rule = level.Rules[r];
            for (int c = 0; c < std::clamp<int>(rule.ConditionCount, 0, StrengthRule::kMaxConditions); ++c)
                if (rule.ParameterId[c] >= 0 && rule.ParameterId[c] < kRatingParameterCount)
                    tested[rule.ParameterId[c]] = true;
        }
    }
    m_slotCount = 0;
    for (int id = 0; id < kRatingParameterCount; ++id)
        if (tested[id])
            m_slotIds[m_slotCount++] = id;
    m_stride = 2 + static_cast<size_t>(m_slotCount);
    m_perChunk = kChunkWords / m_stride;
    m_chunksUsed = 0;
    m_next = m_end = nullptr;
    m_entryCount = 0;
    m_oddWallClocks.clear();
    std::lock_guard lock(m_periodsLock);
    m_periods.clear();
}

CRatingResults::Chunk CRatingResults::MapChunk()
{
    const size_t bytes = kChunkBytes + kHugePageBytes;
    void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = (reinterpret_cast<uintptr_t>(mapping) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    auto* words = reinterpret_cast<uint64_t*>(start);
    ::madvise(words, kChunkBytes, MADV_HUGEPAGE); // a hint: without it the chunk works all the same
    return Chunk{mapping, bytes, words};
}

void CRatingResults::NextChunk()
{
    if (m_faulting.joinable())
        m_faulting.join();
    if (m_chunksUsed == m_chunks.size())
        m_chunks.push_back(MapChunk());
    m_next = m_chunks[m_chunksUsed++].Words;
    m_end = m_next + m_perChunk * m_stride;
    // The first write to fresh memory faults it in and the kernel clears it, which costs the
    // rating more than rating: once a walk has filled a chunk, the next one is faulted in on
    // a thread of its own meanwhile.
    if (m_chunksUsed >= 2 && m_chunksUsed == m_chunks.size()) {
        m_chunks.push_back(MapChunk());
        try {
            m_faulting = std::thread([words = reinterpret_cast<volatile char*>(m_chunks.back().Words)] {
                for (size_t offset = 0; offset < kChunkBytes; offset += 4096)
                    words[offset] = 0;
            });
        } catch (...) {
            // The rating faults it in as it fills it.
        }
    }
}

uint64_t* CRatingResults::NewRecord()
{
    if (m_next == m_end)
        NextChunk();
    uint64_t* record = m_next;
    m_next += m_stride;
    return record;
}

const uint64_t* CRatingResults::Record(uint64_t index) const
{
    return m_chunks[index / m_perChunk].Words + (index % m_perChunk) * m_stride;
}

uint64_t CRatingResults::AddStrengthEntry(const HitRecord& hit, int level)
{
    uint64_t* record = NewRecord();
    record[0] = hit.arrivalNs;
    uint64_t clock = 0;
    if (!PackWallClock(hit.wallClock, clock)) {
        clock = kWholeClock | m_oddWallClocks.size();
        m_oddWallClocks.push_back(hit.wallClock);
    }
    record[1] = clock | static_cast<uint64_t>(level) << kLevelShift;
    for (int s = 0; s < m_slotCount; ++s)
        record[2 + s] = RatingSlot(hit, m_slotIds[s]);
    return m_entryCount++;
}

void CRatingResults::AddPeriod(const RatedPeriod& period)
{
    std::lock_guard lock(m_periodsLock);
    m_periods.push_back(period);
}

size_t CRatingResults::PeriodCount() const
{
    std::lock_guard lock(m_periodsLock);
    return m_periods.size();
}

int CRatingResults::Level(uint64_t index) const
{
    return static_cast<int>((Record(index)[1] >> kLevelShift) & 3);
}

SYSTEMTIME CRatingResults::WallClock(uint64_t index) const
{
    const uint64_t clock = Record(index)[1];
    if ((clock & kWholeClock) != 0)
        return m_oddWallClocks[static_cast<uint32_t>(clock)];
    return UnpackWallClock(clock);
}

RatingEntry CRatingResults::Entry(uint64_t index) const
{
    RatingEntry entry;
    entry.Kind = 1;
    entry.Level = Level(index);
    entry.WallClock = WallClock(index);
    entry.Arrival = Record(index)[0];
    return entry;
}

void CRatingResults::AppendText(std::string& text, uint64_t index) const
{
    const uint64_t* record = Record(index);
    uint64_t slots[kRatingParameterCount] = {};
    for (int s = 0; s < m_slotCount; ++s)
        slots[m_slotIds[s]] = record[2 + s];
    // The rules met again with the kept quantities stop at the same rule, having held the
    // same conditions on the way.
    MatchStrengthRule(
        m_rating, [&slots](int id) { return SlotQuantity(slots[id], id); },
        [&text, &slots](int id) { AppendRatingSlot(text, id, slots[id]); });
}

std::string CRatingResults::Text(uint64_t index) const
{
    std::string text;
    AppendText(text, index);
    return text;
}

RatingEntry CRatingResults::ActivityEntry(const RatedPeriod& period, int n) const
{
    RatingEntry entry = Entry(period.FirstEntry + period.ActivityReachedAt[n]);
    entry.Kind = 0; // no text
    entry.Level = period.ActivityLevels[n];
    return entry;
}
