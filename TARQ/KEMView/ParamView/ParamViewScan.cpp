/*
 * Reads stored hits chunk by chunk and collects those that pass the filters until a page is full,
 * the store's end is reached or the caller cancels. Both directions first check the starting
 * number against the stored range, and positions are handled as distances because sequence numbers
 * wrap. The backward scan gathers newest first and reverses at the end, so both return rows oldest
 * first.
 */
#include "KEMView/ParamView/ParamViewScan.h"

#include <algorithm>

#include "KEMCommon/SequenceNumber.h"

namespace param_view {

namespace {

// Checked before the filters, so a record without a channel in 1..kMaxHitChannel never becomes a
// row.
bool Usable(const HitRecord& hit) { return hit.channel >= 1 && hit.channel <= kMaxHitChannel; }

bool Cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

} // namespace

bool PageFilters::Pass(const HitRecord& hit) const
{
    return Own.Match(hit) != 0 && (!HasGlobal || Global.Match(hit) != 0);
}

PageScan ScanForward(IAcquisitionSession& session, uint32_t start, size_t capacity, const PageFilters& filters,
                     const std::atomic<bool>* cancel)
{
    PageScan scan;
    uint32_t first = 0;
    uint32_t end = 0;
    // The unsigned difference end - first is the number of stored hits even when the numbers wrap
    // between them.
    if (!session.StoredHitRange(first, end) || !SeqWithin(start, first, end - first))
        return scan;
    scan.Found = true;
    std::vector<HitRecord> chunk(kScanChunk);
    for (uint32_t at = start; SeqBefore(at, end) && scan.Rows.size() < capacity;) {
        if (Cancelled(cancel)) {
            scan.Cancelled = true;
            return scan;
        }
        const uint32_t want = std::min(kScanChunk, end - at);
        const uint32_t got = session.ReadHits(at, want, chunk.data());
        if (got == 0)
            break;
        // The page's first number is that of the first record read, even if the filters reject it;
        // the last number is that of the last row taken.
        if (at == start)
            scan.FirstSequence = chunk[0].sequence;
        for (uint32_t i = 0; i < got && scan.Rows.size() < capacity; ++i)
            if (Usable(chunk[i]) && filters.Pass(chunk[i]))
                scan.Rows.push_back(chunk[i]);
        // Advancing by what was really read lets a short read go on at the next unread hit.
        at += got;
    }
    if (!scan.Rows.empty())
        scan.LastSequence = scan.Rows.back().sequence;
    return scan;
}

PageScan ScanBackward(IAcquisitionSession& session, uint32_t last, size_t capacity, const PageFilters& filters,
                      const std::atomic<bool>* cancel)
{
    PageScan scan;
    uint32_t first = 0;
    uint32_t end = 0;
    if (!session.StoredHitRange(first, end) || !SeqWithin(last, first, end - first))
        return scan;
    scan.Found = true;
    std::vector<HitRecord> chunk(kScanChunk);
    std::vector<HitRecord> newestFirst;
    // Counted from first: the numbers may wrap between first and last.
    uint32_t stop = last - first + 1; // one past the next chunk
    bool newest = true;
    while (stop > 0 && newestFirst.size() < capacity) {
        if (Cancelled(cancel)) {
            // The rows found so far are still in newestFirst, so a cancelled backward scan returns
            // Rows empty.
            scan.Cancelled = true;
            return scan;
        }
        // A stop of 10000 reads offsets 1808 to 9999 first, then 0 to 1807.
        const uint32_t from = stop > kScanChunk ? stop - kScanChunk : 0;
        const uint32_t at = first + from;
        const uint32_t want = stop - from;
        // A read cut short (the store switched pairs meanwhile) holds the older part of the
        // chunk: the rest is read before anything of it is taken, or the page would skip it.
        uint32_t got = 0;
        while (got < want) {
            const uint32_t more = session.ReadHits(at + got, want - got, chunk.data() + got);
            if (more == 0)
                break;
            got += std::min(more, want - got);
        }
        // An incomplete chunk is dropped whole; rows from the newer chunks already read still make
        // the page.
        if (got < want)
            break;
        if (newest)
            scan.LastSequence = chunk[got - 1].sequence;
        newest = false;
        // The test comes before the decrement, so the unsigned index visits got - 1 down to 0 and
        // ends there.
        for (uint32_t i = got; i-- > 0 && newestFirst.size() < capacity;)
            if (Usable(chunk[i]) && filters.Pass(chunk[i]))
                newestFirst.push_back(chunk[i]);
        stop = from;
    }
    scan.Rows.assign(newestFirst.rbegin(), newestFirst.rend());
    if (!scan.Rows.empty())
        scan.FirstSequence = scan.Rows.front().sequence;
    return scan;
}

} // namespace param_view
