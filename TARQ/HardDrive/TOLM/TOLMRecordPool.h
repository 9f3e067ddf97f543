#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "Platform/CriticalSection.h"

// One hit of a sorted-mode device as it arrives. The hit's three nanosecond fields hold
// offsets as two 32-bit halves, high half first: the arrival field the sub-second part of
// the arrival, the end and peak fields their distance from the arrival. Its wall clock is
// the local time of the hit's second.
#pragma pack(push, 1)
struct TOLMRecord {
    int32_t device;
    HitRecord hit;
};
#pragma pack(pop)
static_assert(sizeof(TOLMRecord) == 260);

// A pool of fixed-size records: one block and the list of its free records, under a lock.
// A pool without a block only collects the pointers it is given.
class CMemoryPool {
public:
    CMemoryPool() = default;
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;

    // Allocates count records of size bytes and lists them all as free. A pool that has
    // its block keeps it: listing the records again would hand each out twice. False when
    // the block cannot be had (logged; the pool then has no records).
    bool Create(size_t count, size_t size);

    // A free record, or nullptr when none is left.
    void* Take();
    // Lists a record of the block as free again. A pointer outside the block, off a record
    // boundary or already free is refused (false): it would be handed out twice.
    bool GiveBack(void* record);
    // Keeps any pointer in the list (the pool without a block).
    void Keep(void* record);

    size_t Count() const { return m_Count; }
    size_t ListedCount() const;
    bool HasBlock() const { return m_Block != nullptr; }

    // The process-wide pools: the device records, and the list of records kept aside.
    static CMemoryPool& Records();
    static CMemoryPool& Kept();

private:
    // The slot of a record of the block, or -1.
    ptrdiff_t SlotOf(const void* record) const;

    mutable CMyCriticalSection m_Lock;
    std::unique_ptr<uint8_t[]> m_Block;
    size_t m_Count = 0;
    size_t m_Size = 0;
    std::vector<void*> m_List;
    std::vector<uint8_t> m_IsFree; // by slot, for the block's records
};

constexpr size_t kTOLMRecordCount = 4000;
