#include <algorithm>

#include "KEMCommon/SequenceNumber.h"
#include "KEMView/KEMView.h"

void CKEMView::ClearFetchState()
{
    std::lock_guard lock(m_lock);
    ++m_fetchRewinds;
    m_fetched = false;
    m_firstOfBatch = kNone;
    m_lastFetched = kNone;
    m_nextIndex = 0;
    m_savedAtLastFetch = 0;
    m_pending = 0;
}

bool CKEMView::FetchNewHits(std::vector<HitRecord>& records, uint32_t maxHits)
{
    const SessionDriverStatus driver = m_session.Driver();
    if (!driver.Present)
        return false;
    if (driver.State != 1 && !m_fetchEnabled.load(std::memory_order_acquire))
        return false;
    const uint32_t saved = driver.SavedHits;
    bool fetched = false;
    uint32_t nextIndex = 0;
    uint64_t rewinds = 0;
    {
        std::lock_guard lock(m_lock);
        // Hits cut off by the last batch still come when nothing new was stored (the end of
        // a replay), or the view would stop short of the recording's end.
        if (saved == 0 || (saved == m_savedAtLastFetch && m_pending == 0))
            return false;
        fetched = m_fetched;
        nextIndex = m_nextIndex;
        rewinds = m_fetchRewinds;
    }
    // The store is read without the view's lock: the store's close and a replay's open ask
    // every view for its settings. A start that cleared the fetch state meanwhile drops the
    // batch, so no old numbers are left behind.
    uint32_t first = 0;
    uint32_t end = 0;
    if (!m_session.StoredHitRange(first, end))
        return false;
    uint32_t start = first;
    if (fetched) {
        if (!SeqBefore(nextIndex, end))
            return false;
        // Pairs cycled away took the hits before first with them.
        start = SeqLater(nextIndex, first);
    }
    const uint32_t stop = SeqEarlier(saved, end);
    if (!SeqBefore(start, stop))
        return false;
    const uint32_t request = std::min({stop - start, maxHits, kMaxFetchHits});
    records.resize(request);
    const uint32_t got = m_session.ReadHits(start, request, records.data());
    std::lock_guard lock(m_lock);
    if (got == 0 || m_fetchRewinds != rewinds) {
        records.clear();
        return false;
    }
    // A jump in the sequence numbers ends the batch; the next one starts after it.
    uint32_t run = 1;
    while (run < got && records[run].sequence == records[run - 1].sequence + 1)
        ++run;
    m_fetched = true;
    m_firstOfBatch = records[0].sequence;
    m_lastFetched = records[run - 1].sequence;
    m_nextIndex = start + run;
    m_savedAtLastFetch = saved;
    m_pending = stop - m_nextIndex;
    // A record with no valid channel is passed over; the following ones are still used.
    const auto bad = [](const HitRecord& h) { return h.channel < 1 || h.channel > kMaxHitChannel; };
    records.resize(run);
    records.erase(std::remove_if(records.begin(), records.end(), bad), records.end());
    return true;
}
