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
    if (value >= 0 && value < 100 && width == 2) { // the clock's fields, nearly always
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return out + 2;
    }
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
char* PutHitPrefix(char* p, const HitRecord& hit)
{
    static constexpr char kHead[] = "参数[";
    p = std::copy(kHead, kHead + sizeof kHead - 1, p);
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

int CRatingEngine::RateHit(const HitRecord& hit)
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
    // The quantities the rules test, each taken once.
    double quantity[kRatingParameterCount] = {};
    for (int n = 0; n < m_results.TestedCount(); ++n) {
        const int id = m_results.TestedIds()[n];
        quantity[id] = RatingQuantity(hit, id);
    }
    const int level = MatchStrengthRule(
        m_results.Rating(), [&quantity](int id) { return quantity[id]; }, [](int) {});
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
    return 1;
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
    // The processor does not run ahead to the next records' loads by itself: ask for the
    // fields the rating reads (the first 104 bytes) of a record far enough ahead that they
    // are there when a short rating without a log line reaches it.
    constexpr int32_t kAhead = 16;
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
