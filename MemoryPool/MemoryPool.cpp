/*
 * Sorts hits that arrive slightly out of order by holding them in a doubly linked list until they
 * are old enough to leave. Add takes a block from the free stack, copies the hit in and links it
 * by time; Take numbers the head, copies it out and returns its block. The list lock covers links,
 * counts and numbering, the pool lock only the free stack. Where both are held, the list lock is
 * taken first. Until Init succeeds, Add and Take do nothing.
 */
#include "MemoryPool/MemoryPool.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "KEMCommon/Log.h"

namespace MEMORYPOOL {

CMemoryPool::~CMemoryPool() = default;

int CMemoryPool::Init()
{
    std::lock_guard list(m_listLock);
    std::lock_guard pool(m_poolLock);
    if (m_arena)
        return 1;
    // With 8-byte pointers this is 24000 + 768000 = 792000 bytes.
    constexpr size_t kArenaSize = sizeof(unsigned char*) * kBlockCount + size_t(kBlockSize) * kBlockCount;
    try {
        m_arena.reset(new unsigned char[kArenaSize]);
        m_prev.reset(new int16_t[kBlockCount]);
        m_next.reset(new int16_t[kBlockCount]);
    } catch (const std::exception& e) {
        // All three go together, since a set m_arena means ready; Init can then be called again.
        m_arena.reset();
        m_prev.reset();
        m_next.reset();
        const std::string line = std::string("波形内存分配异常:") + e.what();
        LogWrite(line.c_str(), static_cast<int>(line.size()), "../MemoryPool/MemoryPool", __LINE__);
        return 0;
    }
    m_freeStack = reinterpret_cast<unsigned char**>(m_arena.get());
    m_blocks = m_arena.get() + sizeof(unsigned char*) * kBlockCount;
    // The last block lies on top of the stack and is taken first.
    for (int i = 0; i < kBlockCount; ++i)
        m_freeStack[i] = m_blocks + size_t(i) * kBlockSize;
    m_top = kBlockCount - 1;
    return 1;
}

int16_t CMemoryPool::BlockIndex(const unsigned char* block) const
{
    return static_cast<int16_t>((block - m_blocks) / kBlockSize);
}

unsigned char* CMemoryPool::TakeBlock()
{
    std::lock_guard pool(m_poolLock);
    if (m_top < 0)
        return nullptr;
    return m_freeStack[m_top--];
}

// The bound keeps a push from running past the address table into the first block, which follows
// it directly.
void CMemoryPool::GiveBackBlock(unsigned char* block)
{
    std::lock_guard pool(m_poolLock);
    if (m_top + 1 < kBlockCount)
        m_freeStack[++m_top] = block;
}

uint64_t CMemoryPool::TimeOf(int16_t index) const
{
    uint64_t t;
    std::memcpy(&t, m_blocks + size_t(index) * kBlockSize + offsetof(HitRecord, arrivalNs), sizeof t);
    return t;
}

void CMemoryPool::Add(const HitRecord* records, int count)
{
    if (records == nullptr || count <= 0)
        return;
    std::lock_guard list(m_listLock);
    if (!m_arena)
        return;
    for (int i = 0; i < count; ++i) {
        unsigned char* block = TakeBlock();
        if (block == nullptr)
            continue;
        // Relies on HitRecord being kBlockSize bytes long.
        std::memcpy(block, &records[i], kBlockSize);
        const uint64_t t = records[i].arrivalNs;
        // This is the time of the last hit added, even if an earlier one was later.
        m_newestTime.store(t, std::memory_order_release);

        // Behind the last held record that is not later: equal times keep their order.
        // Hits come nearly in order, so the walk from the back is short.
        const int16_t index = BlockIndex(block);
        // With 10, 20 and 30 held, a new 20 passes 30, stops at the old 20 and is linked between
        // them.
        int16_t after = m_tail;
        while (after != kNone && TimeOf(after) > t)
            after = m_prev[after];
        const int16_t before = after == kNone ? m_head : m_next[after];
        m_prev[index] = after;
        m_next[index] = before;
        if (after == kNone)
            m_head = index;
        else
            m_next[after] = index;
        if (before == kNone)
            m_tail = index;
        else
            m_prev[before] = index;
        ++m_held;
        // A hit older than every held one moves the oldest time back with it.
        if (after == kNone)
            m_oldestTime.store(t, std::memory_order_release);
    }
}

int CMemoryPool::Take(HitRecord* out, int flush)
{
    // An empty pool is left without taking the lock.
    if (out == nullptr || m_oldestTime.load(std::memory_order_acquire) == kNoTime)
        return 0;
    std::lock_guard list(m_listLock);
    int taken = 0;
    while (taken < kMaxTake && m_head != kNone) {
        // Signed, because a flush may already have taken the last added hit, leaving later ones
        // held; the span is then negative and they stay.
        const int64_t span = static_cast<int64_t>(m_newestTime.load(std::memory_order_relaxed) -
                                                  m_oldestTime.load(std::memory_order_relaxed));
        // Tested again for each hit: with 0, 0.5 and 1.2 s held, the first leaves at a span of 1.2
        // s, then 0.7 s stops the loop.
        if (flush == 0 && span < kReleaseSpanNs)
            break;
        const int16_t index = m_head;
        unsigned char* block = m_blocks + size_t(index) * kBlockSize;
        // Numbered on leaving, so numbers follow time order and dropped hits leave no gap.
        std::memcpy(block + offsetof(HitRecord, sequence), &m_nextSequence, sizeof m_nextSequence);
        ++m_nextSequence;
        m_head = m_next[index];
        if (m_head == kNone)
            m_tail = kNone;
        else
            m_prev[m_head] = kNone;
        --m_held;
        std::memcpy(&out[taken++], block, kBlockSize);
        GiveBackBlock(block);
        m_oldestTime.store(m_head == kNone ? kNoTime : TimeOf(m_head), std::memory_order_release);
    }
    return taken;
}

int CMemoryPool::HeldCount() const
{
    std::lock_guard list(m_listLock);
    return m_held;
}

// HeldCount uses the other lock, so the two counts need not add up to kBlockCount while another
// thread adds or takes.
int CMemoryPool::FreeCount() const
{
    std::lock_guard pool(m_poolLock);
    return m_top + 1;
}

} // namespace MEMORYPOOL
