#include "HardDrive/KEMParamFIFO.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"

namespace {

// Feeds only the progress line of the log; an approximate count is good enough.
std::atomic<uint64_t> g_pushCount{0};
// What the user is told a run lost: counted exactly.
std::atomic<uint64_t> g_droppedCount{0};

} // namespace

uint64_t KEMParamFIFO::PushCount()
{
    return g_pushCount.load(std::memory_order_relaxed);
}

uint64_t KEMParamFIFO::DroppedCount()
{
    return g_droppedCount.load(std::memory_order_acquire);
}

void KEMParamFIFO::DropLocked(const HitRecord& dropped, bool clockBack)
{
    g_droppedCount.fetch_add(1, std::memory_order_release);
    DropStretch& d = m_drops;
    if (d.count != 0 && (d.clockBack != clockBack || dropped.arrivalNs < d.lastNs ||
                         dropped.arrivalNs - d.lastNs > kDropStretchGapNs))
        EndDropStretchLocked();
    if (d.count == 0) {
        d.firstNs = dropped.arrivalNs;
        d.channel = dropped.channel;
        d.clockBack = clockBack;
    }
    d.lastNs = dropped.arrivalNs;
    ++d.count;
}

void KEMParamFIFO::EndDropStretch()
{
    std::lock_guard lock(m_lock);
    EndDropStretchLocked();
}

void KEMParamFIFO::EndDropStretchLocked()
{
    const DropStretch& d = m_drops;
    if (d.count == 0)
        return;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "通道 %d 丢弃撞击 %llu 个（%.6f s 至 %.6f s），%s", d.channel,
                                     static_cast<unsigned long long>(d.count), static_cast<double>(d.firstNs) / 1e9,
                                     static_cast<double>(d.lastNs) / 1e9,
                                     d.clockBack ? "通道时钟倒退" : "撞击缓冲区已满");
    LogWrite(line, length, KEM_SOURCE_FILE, __LINE__);
    m_drops = DropStretch{};
}

int KEMParamFIFO::Allocate(uint32_t capacity)
{
    std::lock_guard lock(m_lock);
    EndDropStretchLocked();
    m_buffer.reset();
    m_write.store(0, std::memory_order_release);
    m_read.store(0, std::memory_order_release);
    m_full.store(0, std::memory_order_release);
    m_oldestTime.store(kEmptyTime, std::memory_order_release);
    if (capacity == 0)
        return 0;
    // Not value-initialised: the pages are touched only as hits arrive.
    m_buffer.reset(new (std::nothrow) HitRecord[capacity]);
    if (!m_buffer)
        return 0;
    m_capacity.store(capacity, std::memory_order_relaxed);
    return 1;
}

void KEMParamFIFO::UpdateOldestLocked(uint32_t read, uint32_t write, bool full)
{
    const bool empty = read == write && !full;
    m_oldestTime.store(empty ? kEmptyTime : m_buffer[read].arrivalNs, std::memory_order_release);
}

void KEMParamFIFO::CountPushes(uint32_t count)
{
    if (count == 0)
        return;
    const uint64_t before = g_pushCount.fetch_add(count, std::memory_order_relaxed);
    const uint64_t after = before + count;
    // One line for each multiple of the step that this run of pushes crossed, as single pushes log.
    for (uint64_t mark = (before / kPushLogStep + 1) * kPushLogStep; mark <= after; mark += kPushLogStep) {
        char line[48];
        const int length = std::snprintf(line, sizeof line, "Count: %llu", static_cast<unsigned long long>(mark));
        LogWrite(line, length, KEM_SOURCE_FILE, __LINE__);
    }
}

void KEMParamFIFO::Push(const HitRecord& hit, int checkTime)
{
    PushBatch(&hit, 1, checkTime);
}

void KEMParamFIFO::PushBatch(const HitRecord* hits, uint32_t count, int checkTime)
{
    CountPushes(count);
    if (count == 0)
        return;
    const HitEventFilter& filter = g_SystemConfig.ParamFilter;
    // The UI thread may change the recording filter while hits arrive.
    std::lock_guard filterLock(g_SystemConfig.ParamFilterLock);
    uint32_t first = 0;
    while (first < count && filter.Match(hits[first]) == 0)
        ++first;
    if (first == count)
        return;

    std::lock_guard lock(m_lock);
    if (!m_buffer && Allocate(m_capacity.load(std::memory_order_relaxed)) == 0)
        return;
    // Drops that stopped a while before this run of hits are a stretch of their own.
    if (m_drops.count != 0 && hits[count - 1].arrivalNs > m_drops.lastNs + kDropStretchGapNs)
        EndDropStretchLocked();
    Positions at{m_read.load(std::memory_order_relaxed), m_write.load(std::memory_order_relaxed),
                 m_full.load(std::memory_order_relaxed) != 0, m_oldestTime.load(std::memory_order_relaxed)};
    PushLocked(hits[first], checkTime, at);
    for (uint32_t i = first + 1; i < count; ++i) {
        if (filter.Match(hits[i]) != 0)
            PushLocked(hits[i], checkTime, at);
    }
    m_oldestTime.store(at.oldest, std::memory_order_release);
    m_read.store(at.read, std::memory_order_release);
    m_write.store(at.write, std::memory_order_release);
    m_full.store(at.full ? 1 : 0, std::memory_order_release);
}

void KEMParamFIFO::PushLocked(const HitRecord& hit, int checkTime, Positions& at)
{
    const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
    if (checkTime != 0 && (at.read != at.write || at.full)) {
        if (at.oldest > hit.arrivalNs && at.oldest - hit.arrivalNs > kStaleSpanNs) {
            // The clock of the channel went back: drop one record of the old run per push.
            DropLocked(m_buffer[at.read], true);
            at.read = fifo_ring::Next(at.read, capacity);
            at.full = false;
            at.oldest = at.read == at.write ? hit.arrivalNs : m_buffer[at.read].arrivalNs;
        }
    }

    // A full ring makes room by dropping its oldest hit, the one the new one overwrites.
    const bool overwrites = at.write == at.read && at.full;
    if (overwrites)
        DropLocked(m_buffer[at.read], false);
    m_buffer[at.write] = hit;
    if (at.write == at.read) {
        if (overwrites) {
            at.read = fifo_ring::Next(at.read, capacity);
            at.oldest = m_buffer[at.read].arrivalNs;
        } else {
            at.oldest = hit.arrivalNs;
        }
    }
    at.write = fifo_ring::Next(at.write, capacity);
    if (at.write == at.read)
        at.full = true;
}

int KEMParamFIFO::Pop(HitRecord* out)
{
    return PopWhile(out, 1, [](uint64_t, uint32_t, uint64_t) { return true; }) != 0 ? 1 : 0;
}
