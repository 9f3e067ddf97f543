/*
 * Hands out fixed-size records from one allocated block and takes them back, each list change
 * under the pool's lock. The free list works as a stack, so the record returned last is taken
 * first. A flag per slot tells free from taken, which is how GiveBack recognises a second return
 * of the same record.
 */
#include "HardDrive/TOLM/TOLMRecordPool.h"

#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "KEMCommon/Log.h"

bool CMemoryPool::Create(size_t count, size_t size)
{
    std::lock_guard lock(m_Lock);
    if (m_Block)
        return true;
    try {
        m_Block.reset(new uint8_t[count * size]);
    } catch (const std::exception& e) {
        KEM_LOG((std::string("内存分配异常:") + e.what()).c_str());
        return false;
    }
    if (!m_Block) {
        KEM_LOG("波形内存分配异常!!");
        return false;
    }
    m_Count = count;
    m_Size = size;
    m_List.clear();
    m_List.reserve(count);
    for (size_t i = 0; i < count; ++i)
        m_List.push_back(m_Block.get() + i * size);
    m_IsFree.assign(count, 1);
    return true;
}

ptrdiff_t CMemoryPool::SlotOf(const void* record) const
{
    if (!m_Block || m_Size == 0)
        return -1;
    // Compared as integers, since the pointer may belong to no part of the block. With 260-byte
    // records, offset 520 is slot 2 and offset 521 gives -1.
    const auto at = reinterpret_cast<uintptr_t>(record);
    const auto begin = reinterpret_cast<uintptr_t>(m_Block.get());
    if (at < begin || at >= begin + m_Count * m_Size || (at - begin) % m_Size != 0)
        return -1;
    return ptrdiff_t((at - begin) / m_Size);
}

void* CMemoryPool::Take()
{
    std::lock_guard lock(m_Lock);
    if (m_List.empty())
        return nullptr;
    void* record = m_List.back();
    m_List.pop_back();
    // A pointer added by Keep may lie outside the block and then has no flag to clear.
    if (const ptrdiff_t slot = SlotOf(record); slot >= 0)
        m_IsFree[size_t(slot)] = 0;
    return record;
}

bool CMemoryPool::GiveBack(void* record)
{
    std::lock_guard lock(m_Lock);
    const ptrdiff_t slot = SlotOf(record);
    if (slot < 0 || m_IsFree[size_t(slot)])
        return false;
    m_IsFree[size_t(slot)] = 1;
    m_List.push_back(record);
    return true;
}

void CMemoryPool::Keep(void* record)
{
    std::lock_guard lock(m_Lock);
    m_List.push_back(record);
}

size_t CMemoryPool::ListedCount() const
{
    std::lock_guard lock(m_Lock);
    return m_List.size();
}

CMemoryPool& CMemoryPool::Records()
{
    static CMemoryPool pool;
    return pool;
}

CMemoryPool& CMemoryPool::Kept()
{
    static CMemoryPool pool;
    return pool;
}
