#pragma once
#include <cstdint>
#include "Platform/CriticalSection.h"

// Fixed-block buffer pool: one allocation holding the stack of free-buffer pointers and
// then the buffers back to back. Taking and giving back are O(1) under the pool's lock,
// so producers and consumers on different threads share it without allocating.
class BufferPool {
public:
    BufferPool() = default;
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Allocates count buffers of size bytes; 1 on success or when the pool has its block
    // already, 0 when the block cannot be allocated (the pool then stays empty).
    int Create(int count, int size);
    // Frees the block; buffers still out become invalid.
    void Destroy();

    // The buffer on top of the free stack, or nullptr when none is free.
    uint8_t* Take();
    // Pushes a buffer back; a push onto a full stack is dropped.
    void GiveBack(uint8_t* buffer);

    int Count() const { return m_Count; }
    int BufferSize() const { return m_Size; }
    int FreeCount() const;

private:
    mutable CMyCriticalSection m_Lock;
    uint8_t* m_Block = nullptr;
    uint8_t** m_Stack = nullptr;
    int m_Count = 0;
    int m_Size = 0;
    int m_Top = -1;
};
