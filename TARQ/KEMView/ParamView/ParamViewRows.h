#pragma once
// The rows of one hit list: a pool of row buffers allocated once for the whole capacity and
// the queue of rows shown, oldest at the front. Not locked: the view holds its rows lock.
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "KEMCommon/HitRecord.h"

class CParamViewRows {
public:
    // An allocation failure leaves an empty pool: no row can be held.
    explicit CParamViewRows(int capacity);
    CParamViewRows(const CParamViewRows&) = delete;
    CParamViewRows& operator=(const CParamViewRows&) = delete;

    int Capacity() const { return m_capacity; }
    bool PoolAllocated() const { return m_buffers != nullptr; }
    size_t Size() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }
    bool Full() const { return m_rows.size() >= static_cast<size_t>(m_capacity); }
    const HitRecord& At(size_t i) const { return *m_rows[i]; }
    const HitRecord& Front() const { return *m_rows.front(); }
    const HitRecord& Back() const { return *m_rows.back(); }

    void Clear();
    // False when no buffer is free (the record is skipped).
    bool PushBack(const HitRecord& hit);
    bool PushFront(const HitRecord& hit);
    void DropOldest();

    // A live batch, already filtered and cut to the newest capacity, oldest first: room is
    // made first (so small batches settle at capacity - 1 rows), then each is appended.
    void AppendNewest(const std::vector<const HitRecord*>& oldestFirst);

    // Stable, so equal keys keep their order.
    void SortByFormat(int format, bool descending, bool fftOn);

private:
    HitRecord* TakeBuffer();
    void GiveBack(HitRecord* buffer);

    int m_capacity;
    std::unique_ptr<HitRecord[]> m_buffers;
    std::vector<HitRecord*> m_free;
    std::deque<HitRecord*> m_rows;
};
