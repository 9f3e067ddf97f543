#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "HardDrive/DropStretches.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/CriticalSection.h"

// The waveform ring of one card. Every record takes exactly one item of the FIFO's item
// size (header plus the samples of the card's wave length), so the ring is a plain array.
// A full ring keeps its newest records; each one it drops is counted, and each stretch of
// them logged once it ends, as the hit rings do.
class KEMWaveFIFO {
public:
    static constexpr uint32_t kCapacity = 1000;
    static constexpr uint32_t kFallbackCapacity = 10;
    static constexpr uint64_t kEmptyTime = 0x00FFFFFFFFFFFFFFull;

    KEMWaveFIFO();
    KEMWaveFIFO(const KEMWaveFIFO&) = delete;
    KEMWaveFIFO& operator=(const KEMWaveFIFO&) = delete;

    // Replaces the buffer by an empty one; when the full size cannot be had, room for 10
    // records. 1, or 0 without a buffer.
    int Allocate(uint32_t capacity);
    // Frees the buffer and empties the FIFO; the next push allocates again.
    void Clear();
    // Sets the bytes per record; a change empties the FIFO. Returns the item size.
    uint32_t SetItemSize(uint32_t bytes);
    uint32_t ItemSize() const { return m_itemSize.load(std::memory_order_acquire); }

    // Stores a copy of the record; a full FIFO loses its oldest record.
    void Push(const WaveRecord& record);
    // At a stop: empties the FIFO as Clear does, counting and logging every record it held
    // as dropped. The number discarded.
    uint32_t Discard();
    // The program-wide number of waveforms dropped so far.
    static uint64_t DroppedCount();
    // Logs the stretch of dropped waveforms still open: at the end of a run.
    void EndDropStretch();
    // 1 with the oldest record (item-size bytes) in out, 0 when empty.
    int Pop(WaveRecord* out);
    // Pops the oldest record into out when more than two items fit into room; the bytes
    // written, 0 when empty or short of room.
    uint32_t PopWithRoom(void* out, uint64_t room);

    uint32_t Count() const;
    uint64_t OldestTime() const { return m_oldestTime.load(std::memory_order_acquire); }
    uint32_t Capacity() const { return m_capacity.load(std::memory_order_relaxed); }
    bool HasBuffer() const { return m_hasBuffer.load(std::memory_order_acquire); }

private:
    unsigned char* Item(uint32_t i) { return m_buffer.get() + static_cast<size_t>(i) * ItemSize(); }
    const WaveRecord& RecordAt(uint32_t i) { return *reinterpret_cast<const WaveRecord*>(Item(i)); }
    void ClearLocked();
    // Push, with the stretches of drops that ended handed to ended.
    void Store(const WaveRecord& record, DropStretches::Ended& ended);
    static void Tell(const DropStretches::Ended& ended);

    std::atomic<uint64_t> m_oldestTime{kEmptyTime};
    std::unique_ptr<unsigned char[]> m_buffer;
    std::atomic<bool> m_hasBuffer{false};
    std::atomic<uint32_t> m_capacity{kCapacity};
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read{0};
    std::atomic<int32_t> m_full{0};
    std::atomic<uint32_t> m_itemSize{0};
    DropStretches m_drops;
    CMyCriticalSection m_lock;
};
