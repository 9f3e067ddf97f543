#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "KEMCommon/HitRecord.h"
#include "Platform/CriticalSection.h"

namespace MEMORYPOOL {

// A fixed pool of hit records kept sorted by arrival time. The replay thread adds the hits it
// recomputes in any order; they leave in time order, numbered, once more than one second
// separates the newest added hit from the oldest held one (or at once when flushed). Blocks
// come from one arena allocated by Init: nothing is allocated per record.
class CMemoryPool {
public:
    static constexpr int kBlockCount = 3000;
    static constexpr int kBlockSize = 256;
    static constexpr int kMaxTake = 50;
    static constexpr int64_t kReleaseSpanNs = 1000000001;
    static constexpr uint64_t kNoTime = UINT64_MAX;

    CMemoryPool() = default;
    ~CMemoryPool();
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;

    // 1 when the arena is there (also when it was already), 0 when it cannot be allocated.
    int Init();
    // Inserts copies of count hits; a hit that finds no free block is dropped.
    void Add(const HitRecord* records, int count);
    // Writes up to 50 of the oldest hits to out in time order, numbered from 0 across calls;
    // without flush only while the held span is above one second. The number written.
    int Take(HitRecord* out, int flush);

    int HeldCount() const;
    int FreeCount() const;
    uint64_t OldestTime() const { return m_oldestTime.load(std::memory_order_acquire); }
    uint64_t NewestTime() const { return m_newestTime.load(std::memory_order_acquire); }

private:
    static constexpr int16_t kNone = -1;

    int16_t BlockIndex(const unsigned char* block) const;
    unsigned char* TakeBlock();
    void GiveBackBlock(unsigned char* block);
    uint64_t TimeOf(int16_t index) const;

    // 3000 block addresses (the free stack) followed by the 3000 blocks.
    std::unique_ptr<unsigned char[]> m_arena;
    unsigned char** m_freeStack = nullptr;
    unsigned char* m_blocks = nullptr;
    mutable CMyCriticalSection m_poolLock;
    int m_top = -1;

    // The held list, linked through per-block indices.
    std::unique_ptr<int16_t[]> m_prev;
    std::unique_ptr<int16_t[]> m_next;
    int16_t m_head = kNone;
    int16_t m_tail = kNone;
    int m_held = 0;
    mutable CMyCriticalSection m_listLock;

    std::atomic<uint64_t> m_newestTime{kNoTime};
    std::atomic<uint64_t> m_oldestTime{kNoTime};
    uint32_t m_nextSequence = 0;
};

} // namespace MEMORYPOOL
