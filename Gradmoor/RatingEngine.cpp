#include "RatingEngine.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdio>
#include <mutex>
#include <thread>

#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "Platform/MemoryMapFile.h"

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;

// printf's "%0*d": the sign counts towards the width.
char* PutPadded(char* out, int value, int width)
{
    if (value >= 0 && value < 100 && width == 2) { // the clock's fields, nearly always
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return out + 2;
    }
    if (value >= 0 && value < 1000 && width == 3) { // milliseconds
        out[0] = static_cast<char>('0' + value / 100);
        out[1] = static_cast<char>('0' + value / 10 % 10);
        out[2] = static_cast<char>('0' + value % 10);
        return out + 3;
    }
    if (value >= 100 && width <= 3) // as many digits as the width or more: nothing to pad
        return std::to_chars(out, out + 16, value).ptr;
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

// "参数[%02u %02d:%02d:%02d %03d]: " with the sequence number and the wall-clock time. The
// number is 32 bits unsigned: from 2^31 on it must not read negative.
char* PutHitPrefix(char* p, const HitRecord& hit)
{
    static constexpr char kHead[] = "参数[";
    p = std::copy(kHead, kHead + sizeof kHead - 1, p);
    if (hit.sequence < 10)
        *p++ = '0';
    p = std::to_chars(p, p + 10, hit.sequence).ptr;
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
    return p;
}

char* Put(char* out, std::string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

} // namespace

CRatingEngine::CRatingEngine(const GradmoorDataFile& rating, LogSink log) : m_log(std::move(log))
{
    Reset(rating);
}

CRatingEngine::CRatingEngine(const GradmoorDataFile& rating, ProgramLog log)
{
    Reset(rating);
    // The lines of hits that follow each other in a file cost the rating a count.
    m_lines = std::make_unique<CLogBlock>(
        log.Source,
        [this](uint64_t hit, char* out, int& sourceLine) {
            return PutHitMessage(out, CLogBlock::kMessageRoom, m_results.Rating(),
                                 *reinterpret_cast<const HitRecord*>(hit), sourceLine);
        },
        sizeof(HitRecord));
}

void CRatingEngine::Reset(const GradmoorDataFile& rating)
{
    if (m_lines)
        m_lines->Write(); // the lines of a walk not finished, before their rating data go
    m_results.Reset(rating);
    m_periodNs = static_cast<uint64_t>(rating.StatisticsTime) * kNsPerSecond;
    m_hasCurrent = false;
    m_current = RatedPeriod{};
}

void CRatingEngine::Start(const HitRecord& first)
{
    m_firstArrival = first.arrivalNs;
    m_firstWallClock = first.wallClock;
    m_periodStart = first.arrivalNs;
    m_hasCurrent = false;
    m_current = RatedPeriod{};
}

int CRatingEngine::StrengthLevel(const HitRecord& hit) const
{
    // The quantities the rules test, each taken once.
    double quantity[kRatingParameterCount] = {};
    for (int n = 0; n < m_results.TestedCount(); ++n) {
        const int id = m_results.TestedIds()[n];
        quantity[id] = RatingQuantity(hit, id);
    }
    return MatchStrengthRule(
        m_results.Rating(), [&quantity](int id) { return quantity[id]; }, [](int) {});
}

int CRatingEngine::RateHit(const HitRecord& hit)
{
    RateAtLevel(hit, StrengthLevel(hit));
    return 1;
}

void CRatingEngine::RateHits(const HitRecord* hits, int32_t count, RatingWalk& walk, int32_t chunk)
{
    chunk = std::max(chunk, 1);
    const int32_t chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
    // The levels of chunk k lie in slot k % kSlots once ready[slot] holds k + 1; a helper
    // fills a slot again once the rating has taken chunk k (taken > k).
    constexpr int32_t kSlots = 8;
    std::vector<uint8_t> levels(static_cast<size_t>(kSlots) * static_cast<size_t>(chunk));
    std::atomic<int32_t> ready[kSlots];
    for (std::atomic<int32_t>& r : ready)
        r.store(0);
    std::atomic<int32_t> taken{0};
    const auto fill = [&](int32_t k) {
        const int32_t slot = k % kSlots;
        const int32_t first = k * chunk;
        const int32_t n = std::min(chunk, count - first);
        uint8_t* out = levels.data() + static_cast<size_t>(slot) * static_cast<size_t>(chunk);
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(StrengthLevel(hits[first + i]));
        ready[slot].store(k + 1, std::memory_order_release);
        ready[slot].notify_one();
    };
    // Two helpers keep well ahead of the rating, whose share of a hit is the smaller one.
    const int helperCount = std::thread::hardware_concurrency() >= 4 ? 2 : 1;
    std::vector<std::thread> helpers;
    try {
        for (int h = 0; h < helperCount; ++h) {
            helpers.emplace_back([&, h] {
                for (int32_t k = h; k < chunks; k += helperCount) {
                    for (int32_t t = taken.load(std::memory_order_acquire); k - t >= kSlots;
                         t = taken.load(std::memory_order_acquire))
                        taken.wait(t);
                    if (taken.load(std::memory_order_acquire) > chunks)
                        return; // the walk stopped
                    fill(k);
                }
            });
        }
    } catch (...) {
        // Without helpers the levels are found here, a chunk at a time.
    }
    const bool alone = static_cast<int>(helpers.size()) < helperCount;
    // The processor does not run ahead to the next records' loads by itself: ask for the
    // fields the rating reads of a record far enough ahead that they are there when a short
    // rating reaches it.
    constexpr int32_t kAhead = 16;
    for (int32_t k = 0; k < chunks && walk.StopRequest.load(std::memory_order_relaxed) == 0; ++k) {
        const int32_t slot = k % kSlots;
        if (alone && k % helperCount >= static_cast<int32_t>(helpers.size()))
            fill(k);
        for (int32_t r = ready[slot].load(std::memory_order_acquire); r != k + 1;
             r = ready[slot].load(std::memory_order_acquire))
            ready[slot].wait(r);
        const uint8_t* level = levels.data() + static_cast<size_t>(slot) * static_cast<size_t>(chunk);
        const int32_t end = std::min(count, (k + 1) * chunk);
        for (int32_t i = k * chunk; i < end; ++i, ++level) {
            if (walk.StopRequest.load(std::memory_order_relaxed) != 0)
                break;
            if (i + kAhead < count) {
                __builtin_prefetch(&hits[i + kAhead]);
                __builtin_prefetch(reinterpret_cast<const char*>(&hits[i + kAhead]) + 64);
            }
            RateAtLevel(hits[i], *level);
            walk.ProcessedCount.store(i + 1, std::memory_order_relaxed);
        }
        taken.store(k + 1, std::memory_order_release);
        taken.notify_all();
    }
    // Helpers waiting for a slot leave.
    taken.store(chunks + 1, std::memory_order_release);
    taken.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
}

void CRatingEngine::RateAtLevel(const HitRecord& hit, int level)
{
    const auto sinceStart = static_cast<int64_t>(hit.arrivalNs - m_periodStart);
    if (m_periodNs > 0 && sinceStart > static_cast<int64_t>(m_periodNs)) {
        // The period ends; after a pause the next start is the period the hit falls in.
        const uint64_t periodEnd = m_periodStart + m_periodNs;
        const uint64_t steps = (static_cast<uint64_t>(sinceStart) - 1) / m_periodNs;
        m_periodStart += steps * m_periodNs;
        if (m_hasCurrent && m_current.EntryCount > 0)
            ClosePeriod(periodEnd, kLineHitClosesPeriod);
        m_hasCurrent = false;
    }
    if (!m_hasCurrent) {
        m_current = RatedPeriod{};
        m_current.FirstEntry = m_results.EntryCount();
        m_hasCurrent = true;
    }
    // Only the level is needed here: the texts are made when the log or the lists ask.
    if (level > 0) {
        m_results.AddStrengthEntry(hit, level);
        ++m_current.EntryCount;
        ++m_current.StrengthCount[level - 1];
    }
    if (m_lines) {
        m_lines->AddRecord(reinterpret_cast<uintptr_t>(&hit));
    } else if (m_log) {
        if (m_line.empty())
            m_line.resize(kMostHitMessage);
        int source = 0;
        const size_t length = PutHitMessage(m_line.data(), m_line.size(), m_results.Rating(), hit, source);
        m_log(std::string_view(m_line.data(), length), source);
    }
}

size_t CRatingEngine::PutHitMessage(char* out, size_t room, const GradmoorDataFile& rating, const HitRecord& hit,
                                    int& sourceLine)
{
    // The conditions that held, in the order the rules met them; their texts are written only
    // when the hit is rated.
    constexpr int kMostHeld =
        GradmoorDataFile::kMaxStrengthLevels * StrengthLevelRecord::kMaxRules * StrengthRule::kMaxConditions;
    uint8_t held[kMostHeld];
    int heldCount = 0;
    const int level = MatchStrengthRule(
        rating, [&hit](int id) { return RatingQuantity(hit, id); },
        [&held, &heldCount](int id) { held[heldCount++] = static_cast<uint8_t>(id); });
    char* p = PutHitPrefix(out, hit);
    if (level == 0) {
        sourceLine = kLineNotRated;
        return static_cast<size_t>(Put(p, " 无强度条件") - out);
    }
    sourceLine = kLineRated;
    constexpr std::string_view kLevel = ", 强度: ";
    char* const last = out + room - kMaxConditionText - kLevel.size() - 1;
    for (int n = 0; n < heldCount; ++n) {
        if (p > last)
            return static_cast<size_t>(p - out); // longer than a log line shows
        p = PutRatingSlot(p, held[n], RatingSlot(hit, held[n]));
    }
    p = Put(p, kLevel);
    *p++ = static_cast<char>('0' + level);
    return static_cast<size_t>(p - out);
}

void CRatingEngine::Log(std::string_view line, int sourceLine)
{
    if (m_lines)
        m_lines->Add(line, sourceLine);
    else if (m_log)
        m_log(line, sourceLine);
}

void CRatingEngine::ClosePeriod(uint64_t periodEnd, int sourceLine)
{
    RatedPeriod& period = m_current;
    const auto seconds = static_cast<time_t>((periodEnd - m_firstArrival) / kNsPerSecond);
    if (!SystemTimeFromTimeValue(ToLocalTimeValue(m_firstWallClock) + seconds, &period.EndTime))
        period.EndTime = SYSTEMTIME{};
    period.EndTime.wMilliseconds = 0;
    ForEachActivityLevel(m_results.Rating(), period.EntryCount, [&period](int level, size_t n) {
        period.ActivityLevels[period.ActivityEntryCount] = level;
        period.ActivityReachedAt[period.ActivityEntryCount] = static_cast<uint32_t>(n);
        ++period.ActivityEntryCount;
        ++period.ActivityCount[level - 1];
    });

    char head[128];
    std::snprintf(head, sizeof(head), "** 统计周期参数[%02d:%02d:%02d %03d] 强度数：", period.EndTime.wHour,
                  period.EndTime.wMinute, period.EndTime.wSecond, m_firstWallClock.wMilliseconds);
    std::string line = head + std::to_string(period.EntryCount) + ", 活度数：" +
                       std::to_string(period.ActivityEntryCount) + " 级别: ";
    for (int n = 0; n < period.ActivityEntryCount; ++n)
        line += std::to_string(period.ActivityLevels[n]) + ", ";
    m_results.AddPeriod(period);
    m_current = RatedPeriod{};
    Log(line, sourceLine);
}

void CRatingEngine::Finish()
{
    if (m_hasCurrent && m_current.EntryCount > 0) {
        m_periodStart += m_periodNs;
        ClosePeriod(m_periodStart, kLineEndOfFile);
    }
    m_hasCurrent = false;
    if (m_lines)
        m_lines->Write();
}

bool RateHitFile(const std::string& path, CRatingEngine& engine, RatingWalk& walk)
{
    CMemoryMapFile file;
    // A file cut while it is walked ends the walk as a stop does.
    if (file.OpenForRead(path, &walk.StopRequest) != 1)
        return false;
    walk.ProcessedCount = 0;
    if (file.Size() < kHitFileHeaderBytes + sizeof(HitRecord)) {
        walk.RecordCount = 0;
        return true;
    }
    const uint64_t records = (file.Size() - kHitFileHeaderBytes) / sizeof(HitRecord);
    const auto* hits = reinterpret_cast<const HitRecord*>(file.View() + kHitFileHeaderBytes);
    int32_t held = static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX));
    // A recording whose program died leaves its preallocated tail in zeros; a hit written
    // always names its channel, so the records past the last one that does were never written.
    while (held > 0 && hits[held - 1].channel == 0)
        --held;
    walk.RecordCount = held;
    if (held == 0)
        return true;
    engine.Start(hits[0]);
    engine.RateHits(hits, walk.RecordCount, walk);
    engine.Finish();
    return true;
}
