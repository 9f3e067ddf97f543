#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "HardDrive/DropStretches.h"
#include "HardDrive/FifoRing.h"
#include "KEMCommon/HitRecord.h"
#include "Platform/CriticalSection.h"

// The hit ring of one channel. The card's transport thread pushes, the driver's merge pops.
// Positions, the full flag and the oldest time are atomics because the merge surveys them
// without the lock; everything else happens under the FIFO's own lock. A full FIFO keeps
// its newest hits: a push overwrites the oldest. Every hit dropped so is counted, and each
// stretch of them is logged once it ends (outside the lock), so a recording that lost hits
// is told.
class KEMParamFIFO {
public:
    static constexpr uint32_t kCapacity = 30000;
    static constexpr uint64_t kEmptyTime = 0x00FFFFFFFFFFFFFFull;
    // An older hit than this behind the oldest held one pushes one stale record out.
    static constexpr uint64_t kStaleSpanNs = 10000000000ull;
    // Pushes between two "Count: " log lines.
    static constexpr uint64_t kPushLogStep = 10000;

    KEMParamFIFO();
    KEMParamFIFO(const KEMParamFIFO&) = delete;
    KEMParamFIFO& operator=(const KEMParamFIFO&) = delete;

    // Replaces the buffer by an empty one of the given capacity. 1, or 0 when it cannot be
    // allocated (the FIFO is then without buffer).
    int Allocate(uint32_t capacity);
    // Stores a hit that passes the recording filter. With checkTime set, a hit more than 10 s
    // older than the oldest held one first removes that oldest record.
    void Push(const HitRecord& hit, int checkTime);
    // The same for a run of hits from one transfer: one filter pass over the run, then one
    // lock for all that pass. Hits are stored in the order given.
    void PushBatch(const HitRecord* hits, uint32_t count, int checkTime);
    // 1 with the oldest hit in out, 0 when empty.
    int Pop(HitRecord* out);
    // Pops, under one lock, the oldest records for which keep(arrivalNs, n, previousNs)
    // holds (n counts the records taken so far in this call, previousNs is the time of the
    // one before), at most max. Returns the number written to out.
    template <class Keep>
    uint32_t PopWhile(HitRecord* out, uint32_t max, Keep&& keep);

    // Unlocked views for the merge's survey.
    uint32_t Count() const;
    uint64_t OldestTime() const { return m_oldestTime.load(std::memory_order_acquire); }
    uint32_t Capacity() const { return m_capacity.load(std::memory_order_relaxed); }

    // The program-wide number of pushes so far.
    static uint64_t PushCount();
    // The program-wide number of hits dropped so far: the oldest of a full FIFO, one pushed
    // out by a hit from a clock that went back, or one a stop discarded.
    static uint64_t DroppedCount();
    // Logs the stretch of dropped hits still open: at the end of a run.
    void EndDropStretch();
    // At a stop: empties the FIFO, counting and logging every hit it held as dropped. The
    // number discarded.
    uint32_t Discard();

private:
    // Counts pushes for the progress line of the log.
    static void CountPushes(uint32_t count);
    // Positions of a push run, published once at its end: every published store is a
    // cache line the merge's survey reads, and a store per hit keeps it bouncing.
    struct Positions {
        uint32_t read;
        uint32_t write;
        bool full;
        uint64_t oldest;
    };
    using Ended = DropStretches::Ended;
    int AllocateLocked(uint32_t capacity, Ended& ended);
    // Under the lock: stores one hit that passed the filter at the run's positions.
    void PushLocked(const HitRecord& hit, int checkTime, Positions& at, Ended& ended);
    // Under the lock: the oldest time after the read position moved.
    void UpdateOldestLocked(uint32_t read, uint32_t write, bool full);
    // Once the lock is let go: the stretches of drops that ended under it.
    static void Tell(const Ended& ended);

    std::atomic<uint64_t> m_oldestTime{kEmptyTime};
    std::unique_ptr<HitRecord[]> m_buffer;
    std::atomic<uint32_t> m_capacity{kCapacity};
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read{0};
    std::atomic<int32_t> m_full{0};
    DropStretches m_drops;
    CMyCriticalSection m_lock;
};

inline uint32_t KEMParamFIFO::Count() const
{
    const uint32_t write = m_write.load(std::memory_order_acquire);
    const uint32_t read = m_read.load(std::memory_order_acquire);
    return fifo_ring::Count(write, read, m_full.load(std::memory_order_acquire) != 0, Capacity());
}

template <class Keep>
uint32_t KEMParamFIFO::PopWhile(HitRecord* out, uint32_t max, Keep&& keep)
{
    std::lock_guard lock(m_lock);
    if (!m_buffer)
        return 0;
    const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
    uint32_t read = m_read.load(std::memory_order_relaxed);
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    bool full = m_full.load(std::memory_order_relaxed) != 0;
    uint32_t n = 0;
    uint64_t previous = 0;
    while (n < max && (read != write || full)) {
        const HitRecord& record = m_buffer[read];
        if (!keep(record.arrivalNs, n, previous))
            break;
        previous = record.arrivalNs;
        out[n++] = record;
        read = fifo_ring::Next(read, capacity);
        full = false;
    }
    if (n != 0) {
        m_full.store(0, std::memory_order_release);
        m_read.store(read, std::memory_order_release);
        UpdateOldestLocked(read, write, false);
    }
    return n;
}
