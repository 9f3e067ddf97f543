#include <algorithm>

#include "KEMCommon/HitEventFilter.h"
#include "Platform/CriticalSection.h"

namespace {

// Signed gap b - a between two arrival times in µs.
int64_t Gap(uint64_t a, uint64_t b) { return static_cast<int64_t>(b - a); }

// Removes the marked pending hits and clears the marks. The marks cover only the front of
// the queue that an event is taken from, so the hits before the last mark close up towards
// it and the front is dropped: the rest of the queue is neither moved nor scanned.
void RemoveMarked(std::deque<HitRecord>& pending, std::vector<char>& marks)
{
    size_t last = marks.size();
    for (size_t i = marks.size(); i-- > 0;)
        if (marks[i]) {
            last = i;
            break;
        }
    if (last < marks.size()) {
        size_t write = last + 1;
        for (size_t i = last + 1; i-- > 0;)
            if (!marks[i])
                pending[--write] = pending[i];
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(write));
    }
    marks.clear();
}

bool InArrivalOrder(const std::deque<HitRecord>& pending)
{
    for (size_t i = 1; i < pending.size(); ++i)
        if (pending[i].arrivalUs < pending[i - 1].arrivalUs)
            return false;
    return true;
}

// Drops the pending hits that arrived before until. In arrival order they are a front run,
// so the rest of the queue is not touched; a queue out of order is searched in full.
void DropArrivedBefore(std::deque<HitRecord>& pending, uint64_t until, bool inOrder)
{
    if (!inOrder) {
        std::erase_if(pending, [until](const HitRecord& h) { return h.arrivalUs < until; });
        return;
    }
    size_t n = 0;
    while (n < pending.size() && pending[n].arrivalUs < until)
        ++n;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace

int HitEventFilter::GroupEvents(HitRecord* hits, int& count, int capacity)
{
    if (hits == nullptr || capacity <= 0) {
        count = 0;
        return 0;
    }
    const bool flush = count <= 0;
    const int inputCount = flush ? 0 : std::min(count, capacity);
    count = 0;

    while (PendingHits.size() > kMaxPendingHits)
        PendingHits.pop_front();

    {
        std::lock_guard lock(GlobalFilterLock());
        const HitEventFilter* global = GlobalFilter();
        for (int i = 0; i < inputCount; ++i) {
            const HitRecord& h = hits[i];
            if (global != nullptr && global->IsActiveFilter != 0 && !global->Match(h))
                continue;
            if (IsActiveFilter != 0 && !Match(h))
                continue;
            PendingHits.push_back(h);
        }
    }

    // Hits written per call stay 4 short of the buffer (4996 of 5000), so a separator always fits.
    const int maxHits = capacity - 4;
    const size_t minCount = static_cast<size_t>(std::max<int32_t>(MinSensorCount, 0));
    int out = 0;
    bool eventAccepted = false; // since the lockout last ran
    uint64_t lastEventTime = 0;
    bool dropFirst = false;
    std::vector<size_t> taken;
    std::vector<size_t> joined;
    std::vector<int32_t> seen;
    std::vector<const std::vector<int32_t>*> groups;
    std::vector<char> gone; // marks over the candidate's stretch of the queue
    auto& pending = PendingHits;
    // Taking hits out keeps the order, so this holds for the whole call.
    const bool inOrder = InArrivalOrder(pending);

    while (!pending.empty() && pending.size() >= minCount) {
        if (dropFirst) {
            pending.pop_front();
            dropFirst = false;
        }
        if (ELT > 0 && eventAccepted) {
            const uint64_t until = lastEventTime + static_cast<uint64_t>(ELT);
            DropArrivedBefore(pending, until, inOrder);
            eventAccepted = false;
        }
        if (pending.empty() || pending.size() < minCount)
            break;

        const uint64_t t0 = pending.front().arrivalUs;
        if (!flush) {
            const uint64_t last = pending.back().arrivalUs;
            if (last < t0) {
                dropFirst = true;
                continue;
            }
            if (Gap(t0, last) < EDT)
                break; // the event may still grow with later hits
        }

        // The candidate: consecutive hits within EDT of the first and NHT of each other.
        taken.clear();
        for (size_t i = 0; i < pending.size(); ++i) {
            const uint64_t t = pending[i].arrivalUs;
            if (Gap(t0, t) >= EDT)
                break;
            if (!taken.empty() && Gap(pending[taken.back()].arrivalUs, t) >= NHT)
                break;
            taken.push_back(i);
        }
        if (taken.empty() || taken.size() < minCount) {
            dropFirst = true;
            continue;
        }
        gone.assign(taken.back() + 1, 0);

        // An event that starts at a guard sensor came from outside the guarded region: its
        // hits up to the next guard hit go.
        if (IsGuardSensor(pending[taken.front()].channel)) {
            gone[taken.front()] = 1;
            for (size_t k = 1; k < taken.size() && !IsGuardSensor(pending[taken[k]].channel); ++k)
                gone[taken[k]] = 1;
            RemoveMarked(pending, gone);
            continue;
        }
        std::erase_if(taken, [&](size_t i) {
            if (!IsGuardSensor(pending[i].channel))
                return false;
            gone[i] = 1;
            return true;
        });

        if (taken.size() < 2 ||
            pending[taken[1]].amplitudeDb > pending[taken[0]].amplitudeDb + AmpAllowance) {
            RemoveMarked(pending, gone);
            dropFirst = true;
            continue;
        }

        // One hit per channel; the later ones stay pending.
        seen.clear();
        const size_t before = taken.size();
        std::erase_if(taken, [&](size_t i) {
            const int32_t ch = pending[i].channel;
            if (std::find(seen.begin(), seen.end(), ch) != seen.end())
                return true;
            seen.push_back(ch);
            return false;
        });
        if (taken.size() != before)
            dropFirst = true;
        if (taken.size() < minCount) {
            RemoveMarked(pending, gone);
            dropFirst = true;
            continue;
        }

        // Sensor groups headed by the first hit's channel decide who may join.
        const int32_t head = pending[taken.front()].channel;
        groups.clear();
        for (const auto& g : SensorGroups)
            if (!g.empty() && g.front() == head)
                groups.push_back(&g);
        if (groups.empty()) {
            RemoveMarked(pending, gone);
            dropFirst = true;
            continue;
        }
        joined.clear();
        for (size_t i : taken) {
            const int32_t ch = pending[i].channel;
            const auto holds = [ch](const std::vector<int32_t>* g) {
                return std::find(g->begin(), g->end(), ch) != g->end();
            };
            if (std::none_of(groups.begin(), groups.end(), holds))
                continue;
            joined.push_back(i);
            std::erase_if(groups, [&](const std::vector<int32_t>* g) { return !holds(g); });
        }
        if (joined.size() < minCount) {
            for (size_t i : taken)
                gone[i] = 1;
            RemoveMarked(pending, gone);
            continue;
        }

        // A full buffer ends this call; the event stays pending for the next one.
        if (out + static_cast<int>(joined.size()) > maxHits) {
            RemoveMarked(pending, gone);
            break;
        }
        ++EventCount;
        for (size_t i : joined) {
            hits[out++] = pending[i];
            gone[i] = 1;
        }
        lastEventTime = pending[joined.back()].arrivalUs;
        eventAccepted = true;
        hits[out++] = MakeSeparatorRecord();
        RemoveMarked(pending, gone);
    }

    count = out;
    return out;
}
