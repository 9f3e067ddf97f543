/*
 * Keeps waveform records in a ring of equally sized byte slots, each holding a record header and
 * its samples. SetItemSize fixes the slot size and has to come before the first record, since
 * Store ignores records while a slot cannot hold the header. Store allocates the buffer when
 * needed and overwrites the oldest record of a full ring; the pops copy out whole slots. Drop
 * stretches that end under the lock are logged after it is released.
 */
#include "HardDrive/KEMWaveFIFO.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "HardDrive/FifoRing.h"
#include "KEMCommon/Log.h"

namespace {

// What the user is told a run lost: counted exactly.
std::atomic<uint64_t> g_droppedCount{0};

} // namespace

KEMWaveFIFO::KEMWaveFIFO() : m_drops(g_droppedCount) {}

uint64_t KEMWaveFIFO::DroppedCount()
{
    return g_droppedCount.load(std::memory_order_acquire);
}

void KEMWaveFIFO::Tell(const DropStretches::Ended& ended)
{
    ended.Log("波形", "波形缓冲区已满", KEM_SOURCE_FILE, __LINE__);
}

void KEMWaveFIFO::EndDropStretch()
{
    DropStretches::Ended ended;
    {
        std::lock_guard lock(m_lock);
        m_drops.End(ended);
    }
    Tell(ended);
}

// The records are walked before ClearLocked, which frees the buffer they are read from. The next
// Store allocates a new one.
uint32_t KEMWaveFIFO::Discard()
{
    DropStretches::Ended ended;
    uint32_t discarded = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_buffer) {
            const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
            const uint32_t write = m_write.load(std::memory_order_relaxed);
            bool full = m_full.load(std::memory_order_relaxed) != 0;
            for (uint32_t read = m_read.load(std::memory_order_relaxed); read != write || full;
                 read = fifo_ring::Next(read, capacity), full = false) {
                const WaveRecord& record = RecordAt(read);
                m_drops.Drop(static_cast<int32_t>(record.channel), record.timeNs, DropStretches::Cause::Stop,
                             record.timeNs, ended);
                ++discarded;
            }
        }
        m_drops.End(ended);
        ClearLocked();
    }
    Tell(ended);
    return discarded;
}

uint32_t KEMWaveFIFO::Count() const
{
    const uint32_t write = m_write.load(std::memory_order_acquire);
    const uint32_t read = m_read.load(std::memory_order_acquire);
    return fifo_ring::Count(write, read, m_full.load(std::memory_order_acquire) != 0, Capacity());
}

// The caller holds m_lock. Capacity and item size survive, so Store can allocate the same ring
// again. Records lost here are not counted as dropped; Discard counts them first.
void KEMWaveFIFO::ClearLocked()
{
    m_buffer.reset();
    m_hasBuffer.store(false, std::memory_order_release);
    m_write.store(0, std::memory_order_release);
    m_read.store(0, std::memory_order_release);
    m_full.store(0, std::memory_order_release);
    m_oldestTime.store(kEmptyTime, std::memory_order_release);
}

void KEMWaveFIFO::Clear()
{
    std::lock_guard lock(m_lock);
    ClearLocked();
}

// Returns 0 until an item size is set, and the old records are gone even then. When memory is
// short, kFallbackCapacity replaces the requested capacity and is kept in m_capacity for later
// allocations.
int KEMWaveFIFO::Allocate(uint32_t capacity)
{
    std::lock_guard lock(m_lock);
    ClearLocked();
    const size_t item = ItemSize();
    if (capacity == 0 || item == 0)
        return 0;
    m_buffer.reset(new (std::nothrow) unsigned char[capacity * item]);
    if (!m_buffer) {
        capacity = kFallbackCapacity;
        m_buffer.reset(new (std::nothrow) unsigned char[capacity * item]);
        if (!m_buffer)
            return 0;
    }
    m_capacity.store(capacity, std::memory_order_relaxed);
    m_hasBuffer.store(true, std::memory_order_release);
    return 1;
}

// An unchanged size keeps the records. A new size moves the slot boundaries, so the buffer is
// freed and the capacity returns to kCapacity, undoing an earlier fallback.
uint32_t KEMWaveFIFO::SetItemSize(uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    if (bytes != ItemSize()) {
        ClearLocked();
        m_capacity.store(kCapacity, std::memory_order_relaxed);
        m_itemSize.store(bytes, std::memory_order_release);
    }
    return bytes;
}

void KEMWaveFIFO::Push(const WaveRecord& record)
{
    DropStretches::Ended ended;
    Store(record, ended);
    Tell(ended);
}

void KEMWaveFIFO::Store(const WaveRecord& record, DropStretches::Ended& ended)
{
    std::lock_guard lock(m_lock);
    const uint32_t item = ItemSize();
    // Without a wave length there is no room for even the header.
    if (item < sizeof(WaveRecord))
        return;
    // Allocate takes m_lock again while it is held here, so the lock must allow its owner to
    // re-enter.
    if (!m_buffer && Allocate(m_capacity.load(std::memory_order_relaxed)) == 0)
        return;
    const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
    uint32_t read = m_read.load(std::memory_order_relaxed);
    uint32_t write = m_write.load(std::memory_order_relaxed);
    bool full = m_full.load(std::memory_order_relaxed) != 0;

    // The record the new one overwrites is dropped.
    if (write == read && full) {
        const WaveRecord& old = RecordAt(read);
        m_drops.Drop(static_cast<int32_t>(old.channel), old.timeNs, DropStretches::Cause::Full, record.timeNs, ended);
    } else {
        m_drops.Arrived(record.timeNs, ended);
    }
    // A record shorter than the item fills the rest with zeros: its own bytes end where its
    // samples end.
    unsigned char* slot = Item(write);
    // With a 1000-byte item, a 600-byte record is followed by 400 zeros, which also wipe what the
    // slot held before; a 1200-byte record is cut to 1000.
    const size_t own = std::min<size_t>(WaveRecordSize(record.sampleCount), item);
    std::memcpy(slot, &record, own);
    std::memset(slot + own, 0, item - own);

    // Tested before write advances, so equal positions mean the ring was empty or full. If it was
    // full, the oldest record is now the one after the overwritten slot.
    if (write == read) {
        if (full) {
            read = fifo_ring::Next(read, capacity);
            m_oldestTime.store(RecordAt(read).timeNs, std::memory_order_release);
        } else {
            m_oldestTime.store(record.timeNs, std::memory_order_release);
        }
    }
    write = fifo_ring::Next(write, capacity);
    if (write == read)
        full = true;
    m_read.store(read, std::memory_order_release);
    m_write.store(write, std::memory_order_release);
    m_full.store(full ? 1 : 0, std::memory_order_release);
}

int KEMWaveFIFO::Pop(WaveRecord* out)
{
    return PopWithRoom(out, UINT64_MAX) != 0 ? 1 : 0;
}

// The buffer at out must take a full ItemSize(), however short the record. A record is handed over
// only if more than two items fit: at 1000 bytes, a room of 2000 gives 0 and leaves it queued,
// while 2001 pops it. UINT64_MAX skips this check. A result of 0 can also mean empty.
uint32_t KEMWaveFIFO::PopWithRoom(void* out, uint64_t room)
{
    std::lock_guard lock(m_lock);
    uint32_t read = m_read.load(std::memory_order_relaxed);
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    const uint32_t item = ItemSize();
    if (!m_buffer || (read == write && m_full.load(std::memory_order_relaxed) == 0))
        return 0;
    if (room != UINT64_MAX && 2 * uint64_t(item) >= room)
        return 0;
    const uint32_t capacity = m_capacity.load(std::memory_order_relaxed);
    std::memcpy(out, Item(read), item);
    read = fifo_ring::Next(read, capacity);
    m_full.store(0, std::memory_order_release);
    m_read.store(read, std::memory_order_release);
    m_oldestTime.store(read == write ? kEmptyTime : RecordAt(read).timeNs, std::memory_order_release);
    return item;
}
