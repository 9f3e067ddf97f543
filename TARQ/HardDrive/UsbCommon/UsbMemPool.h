#pragma once
#include <cstdint>
#include <memory>

#include "Platform/CriticalSection.h"

// The transfer-header blocks of the USB card layers: 512 blocks of 100 bytes, enough for a
// request header and up to 62 data bytes, allocated once per process. Every request takes
// one for its duration; a pending data read holds one until it completes.
class UsbMemPool {
public:
    static constexpr int32_t kCapacity = 512;
    static constexpr uint32_t kBlockBytes = 100;
    static constexpr uint32_t kStackBytes = 4096;
    static constexpr uint32_t kBufferBytes = kStackBytes + kCapacity * kBlockBytes;

    // 1 when the pool exists (made now or earlier), 0 when it could not be allocated.
    static int Init();
    // A free block, or null when none is left or the pool was not made.
    static uint8_t* Acquire();
    // Takes a block back; null, or a block beyond a full pool, changes nothing.
    static void Release(uint8_t* block);
    // Index of the top free block: capacity - 1 when all are free, -1 when none.
    static int32_t TopIndex();
    // Frees the buffer (the program's exit); Init makes a new one.
    static void Free();
};

// A block taken for the length of one request; released on every path.
class UsbPoolBlock {
public:
    UsbPoolBlock() : m_block(UsbMemPool::Acquire()) {}
    ~UsbPoolBlock() { UsbMemPool::Release(m_block); }
    UsbPoolBlock(const UsbPoolBlock&) = delete;
    UsbPoolBlock& operator=(const UsbPoolBlock&) = delete;

    uint8_t* Get() const { return m_block; }
    explicit operator bool() const { return m_block != nullptr; }

private:
    uint8_t* m_block;
};
