/*
 * Hands out fixed-size blocks from one shared allocation. The front of the buffer holds a stack of
 * pointers to the free blocks and the blocks follow it; Acquire pops a pointer, Release pushes it
 * back, and one lock guards every step. Until Init has succeeded, Acquire returns null.
 */
#include "HardDrive/UsbCommon/UsbMemPool.h"

#include <mutex>
#include <new>
#include <string>

#include "KEMCommon/Log.h"

namespace {

struct PoolState {
    CMyCriticalSection lock;
    std::unique_ptr<uint8_t[]> buffer;
    uint8_t** stack = nullptr;
    // Index of the next block to hand out; -1 when none is free or there is no buffer.
    int32_t top = -1;
};

PoolState& Pool()
{
    static PoolState pool;
    return pool;
}

} // namespace

int UsbMemPool::Init()
{
    PoolState& pool = Pool();
    std::lock_guard lock(pool.lock);
    // A second call keeps the stack as it is, so blocks in use are not handed out twice.
    if (pool.buffer)
        return 1;
    try {
        pool.buffer = std::make_unique<uint8_t[]>(kBufferBytes);
    } catch (const std::bad_alloc& e) {
        KEM_LOG_AS("HardDrive/USB16Bit/UsbMemPool", std::string("波形内存分配异常:") + e.what());
        return 0;
    }
    pool.stack = reinterpret_cast<uint8_t**>(pool.buffer.get());
    static_assert(kCapacity * sizeof(uint8_t*) <= kStackBytes);
    for (int32_t i = 0; i < kCapacity; ++i)
        pool.stack[i] = pool.buffer.get() + kStackBytes + kBlockBytes * static_cast<uint32_t>(i);
    pool.top = kCapacity - 1;
    return 1;
}

uint8_t* UsbMemPool::Acquire()
{
    PoolState& pool = Pool();
    std::lock_guard lock(pool.lock);
    if (!pool.stack || pool.top < 0)
        return nullptr;
    return pool.stack[pool.top--];
}

void UsbMemPool::Release(uint8_t* block)
{
    if (!block)
        return;
    PoolState& pool = Pool();
    std::lock_guard lock(pool.lock);
    // Only a full stack is detected here: callers must pass a block from Acquire, and once.
    if (!pool.stack || pool.top >= kCapacity - 1)
        return;
    pool.stack[++pool.top] = block;
}

int32_t UsbMemPool::TopIndex()
{
    PoolState& pool = Pool();
    std::lock_guard lock(pool.lock);
    return pool.top;
}

void UsbMemPool::Free()
{
    PoolState& pool = Pool();
    std::lock_guard lock(pool.lock);
    // The stack lies inside the buffer, so its pointer goes first; blocks still held become
    // invalid.
    pool.stack = nullptr;
    pool.top = -1;
    pool.buffer.reset();
}
