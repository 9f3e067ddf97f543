/*
 * Keeps the hits of one channel in a ring and accounts for those dropped from it. A run of pushes
 * is counted, filtered and then stored under the FIFO's lock on local positions, which are
 * published together at the end. The first hit to pass the filter allocates the buffer if there is
 * none. Methods that can end a stretch of drops collect it in an Ended under the lock and pass it
 * to Tell once the lock is released.
 */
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

// Hit FIFOs share one counter, so DroppedCount covers them together. No buffer is made here;
// pushing allocates one of m_capacity records.
KEMParamFIFO::KEMParamFIFO() : m_drops(g_droppedCount) {}

void KEMParamFIFO::Tell(const Ended& ended)
{
    ended.Log("撞击", "撞击缓冲区已满", KEM_SOURCE_FILE, __LINE__);
}

void KEMParamFIFO::EndDropStretch()
{
    Ended ended;
    {
        std::lock_guard lock(m_lock);
        m_drops.End(ended);
    }
    Tell(ended);
}

uint32_t KEMParamFIFO::Discard()
{
    Ended ended;
    uint32_t discarded = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_buffer) {
            const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
            uint32_t read = m_read.load(std::memory_order_relaxed);
            const uint32_t write = m_write.load(std::memory_order_relaxed);
            bool full = m_full.load(std::memory_order_relaxed) != 0;
            // Equal positions mean empty or full. The flag lets the walk start on a full ring and
            // must be cleared after one step, or the loop would not end.
            for (; read != write || full; read = fifo_ring::Next(read, capacity), full = false) {
                const HitRecord& hit = m_buffer[read];
                m_drops.Drop(hit.channel, hit.arrivalNs, DropStretches::Cause::Stop, hit.arrivalNs, ended);
                ++discarded;
            }
            m_full.store(0, std::memory_order_release);
            m_read.store(read, std::memory_order_release);
            UpdateOldestLocked(read, write, false);
        }
        m_drops.End(ended);
    }
    Tell(ended);
    return discarded;
}

int KEMParamFIFO::Allocate(uint32_t capacity)
{
    Ended ended;
    int allocated = 0;
    {
        std::lock_guard lock(m_lock);
        allocated = AllocateLocked(capacity, ended);
    }
    Tell(ended);
    return allocated;
}

// The caller holds m_lock. Hits still held go with the old buffer and are not counted as dropped.
// m_capacity changes only on success, so after a failure or a capacity of 0 the next stored hit
// allocates with the earlier capacity.
int KEMParamFIFO::AllocateLocked(uint32_t capacity, Ended& ended)
{
    m_drops.End(ended);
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
    // The atomic add gives each caller its own range, so a mark is logged once even when channels
    // push together. With 9990 before and a count of 20, the mark 10000 is logged and 20000 ends
    // the loop.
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

// Counting comes before the filter, so PushCount includes rejected hits. The filter lock is taken
// before m_lock; code that needs both must keep that order.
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

    Ended ended;
    {
        std::lock_guard lock(m_lock);
        // This comes before the positions are read, because allocating resets them.
        if (!m_buffer && AllocateLocked(m_capacity.load(std::memory_order_relaxed), ended) == 0)
            return;
        Positions at{m_read.load(std::memory_order_relaxed), m_write.load(std::memory_order_relaxed),
                     m_full.load(std::memory_order_relaxed) != 0, m_oldestTime.load(std::memory_order_relaxed)};
        PushLocked(hits[first], checkTime, at, ended);
        for (uint32_t i = first + 1; i < count; ++i) {
            if (filter.Match(hits[i]) != 0)
                PushLocked(hits[i], checkTime, at, ended);
        }
        // Drops that stopped a while before the newest of these hits are a stretch of their own.
        m_drops.Arrived(hits[count - 1].arrivalNs, ended);
        m_oldestTime.store(at.oldest, std::memory_order_release);
        m_read.store(at.read, std::memory_order_release);
        m_write.store(at.write, std::memory_order_release);
        m_full.store(at.full ? 1 : 0, std::memory_order_release);
    }
    Tell(ended);
}

void KEMParamFIFO::PushLocked(const HitRecord& hit, int checkTime, Positions& at, Ended& ended)
{
    const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
    if (checkTime != 0 && (at.read != at.write || at.full)) {
        // The comparison guards the unsigned subtraction, which would wrap for a hit later than
        // the oldest. With the oldest at 25 s and a hit at 12 s, the 13 s gap exceeds the limit
        // and one record goes.
        if (at.oldest > hit.arrivalNs && at.oldest - hit.arrivalNs > kStaleSpanNs) {
            // The clock of the channel went back: drop one record of the old run per push.
            const HitRecord& old = m_buffer[at.read];
            m_drops.Drop(old.channel, old.arrivalNs, DropStretches::Cause::ClockBack, hit.arrivalNs, ended);
            at.read = fifo_ring::Next(at.read, capacity);
            at.full = false;
            at.oldest = at.read == at.write ? hit.arrivalNs : m_buffer[at.read].arrivalNs;
        }
    }

    // A full ring makes room by dropping its oldest hit, the one the new one overwrites.
    const bool overwrites = at.write == at.read && at.full;
    if (overwrites) {
        const HitRecord& old = m_buffer[at.read];
        m_drops.Drop(old.channel, old.arrivalNs, DropStretches::Cause::Full, hit.arrivalNs, ended);
    }
    m_buffer[at.write] = hit;
    // The positions meet here when the ring was empty or full. If full at slot 5, the hit replaces
    // slot 5, both positions move to 6 and the ring stays full.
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
