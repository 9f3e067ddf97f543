/*
 * Holds copies of hit records in a fixed pool and moves pointers between the free list and the
 * queue of rows. A buffer is in exactly one of the two, so taking in a hit copies the record
 * without allocating one, and sorting swaps pointers alone.
 */
#include "KEMView/ParamView/ParamViewRows.h"

#include <algorithm>
#include <new>

#include "KEMCommon/SequenceNumber.h"
#include "KEMView/ParamView/ParamViewFormat.h"

CParamViewRows::CParamViewRows(int capacity) : m_capacity(capacity > 0 ? capacity : 0)
{
    // The nothrow form gives null instead of throwing; capacity 0 and an empty free list then make
    // later pushes return false.
    m_buffers.reset(new (std::nothrow) HitRecord[static_cast<size_t>(m_capacity)]);
    if (m_buffers == nullptr) {
        m_capacity = 0;
        return;
    }
    m_free.reserve(static_cast<size_t>(m_capacity));
    // Filled from the highest index down, because TakeBuffer takes from the back: buffer 0 is
    // handed out first.
    for (int i = m_capacity - 1; i >= 0; --i)
        m_free.push_back(&m_buffers[static_cast<size_t>(i)]);
}

HitRecord* CParamViewRows::TakeBuffer()
{
    if (m_free.empty())
        return nullptr;
    HitRecord* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

void CParamViewRows::GiveBack(HitRecord* buffer) { m_free.push_back(buffer); }

void CParamViewRows::Clear()
{
    for (HitRecord* row : m_rows)
        GiveBack(row);
    m_rows.clear();
}

bool CParamViewRows::PushBack(const HitRecord& hit)
{
    HitRecord* buffer = TakeBuffer();
    if (buffer == nullptr)
        return false;
    *buffer = hit;
    m_rows.push_back(buffer);
    return true;
}

bool CParamViewRows::PushFront(const HitRecord& hit)
{
    HitRecord* buffer = TakeBuffer();
    if (buffer == nullptr)
        return false;
    *buffer = hit;
    m_rows.push_front(buffer);
    return true;
}

void CParamViewRows::DropOldest()
{
    if (m_rows.empty())
        return;
    GiveBack(m_rows.front());
    m_rows.pop_front();
}

void CParamViewRows::AppendNewest(const std::vector<const HitRecord*>& oldestFirst)
{
    const size_t capacity = static_cast<size_t>(m_capacity);
    // With capacity 100, 98 rows and a batch of 5, rows are dropped down to 94 and the list ends
    // at 99.
    while (!m_rows.empty() && m_rows.size() + oldestFirst.size() >= capacity)
        DropOldest();
    for (const HitRecord* hit : oldestFirst) {
        // Reached when the batch alone fills the capacity: the loop above has emptied the list,
        // and the batch's own oldest rows now make room.
        if (m_rows.size() >= capacity)
            DropOldest();
        PushBack(*hit);
    }
}

void CParamViewRows::SortByFormat(int format, bool descending, bool fftOn)
{
    if (!param_view::HasSortKey(format, fftOn))
        return;
    std::stable_sort(m_rows.begin(), m_rows.end(), [format, descending](const HitRecord* a, const HitRecord* b) {
        // Hit numbers wrap: ordered by their distance, as the rows span far fewer than 2^31.
        if (format == 0)
            return descending ? SeqBefore(b->sequence, a->sequence) : SeqBefore(a->sequence, b->sequence);
        const long double ka = param_view::SortKey(format, *a);
        const long double kb = param_view::SortKey(format, *b);
        return descending ? ka > kb : ka < kb;
    });
}
