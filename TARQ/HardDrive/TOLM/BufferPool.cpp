/*
 * Carves one heap block into equal buffers and lends them out last in, first out, with m_Top as
 * the index of the top free pointer and -1 for none.
 */
#include "HardDrive/TOLM/BufferPool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KEMCommon/Log.h"

BufferPool::~BufferPool()
{
    Destroy();
}

int BufferPool::Create(int count, int size)
{
    std::lock_guard lock(m_Lock);
    if (m_Block)
        return 1;
    if (count <= 0 || size <= 0)
        return 0;
    // Three buffers of 100 bytes with 8-byte pointers take 3 * 108 = 324 bytes, the buffers
    // starting at offset 24.
    const size_t bytes = size_t(count) * (size_t(size) + sizeof(uint8_t*));
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (!block) {
        const std::string text = std::string("波形内存分配异常:") + std::strerror(ENOMEM);
        KEM_LOG(text.c_str());
        return 0;
    }
    m_Block = block;
    m_Stack = reinterpret_cast<uint8_t**>(block);
    uint8_t* buffers = block + size_t(count) * sizeof(uint8_t*);
    for (int i = 0; i < count; ++i)
        m_Stack[i] = buffers + size_t(i) * size_t(size);
    m_Count = count;
    m_Size = size;
    m_Top = count - 1;
    return 1;
}

void BufferPool::Destroy()
{
    std::lock_guard lock(m_Lock);
    std::free(m_Block);
    m_Block = nullptr;
    m_Stack = nullptr;
    // With the count at 0 and the top at -1, Take gives nullptr and GiveBack drops what it gets
    // until the next Create.
    m_Count = 0;
    m_Size = 0;
    m_Top = -1;
}

uint8_t* BufferPool::Take()
{
    std::lock_guard lock(m_Lock);
    if (m_Top < 0)
        return nullptr;
    return m_Stack[m_Top--];
}

void BufferPool::GiveBack(uint8_t* buffer)
{
    if (!buffer)
        return;
    std::lock_guard lock(m_Lock);
    if (m_Top + 1 < m_Count)
        m_Stack[++m_Top] = buffer;
}

int BufferPool::FreeCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Top + 1;
}
