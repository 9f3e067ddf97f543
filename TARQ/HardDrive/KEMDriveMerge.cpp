// The time-ordered merge of the cards' hit FIFOs and the collection of their waveforms.
#include <algorithm>
#include <mutex>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/SystemConfig.h"

namespace {

// Continue the live merge only while the last merged hit is more than the margin old.
inline bool PastMargin(double elapsedMs, uint64_t lastNs)
{
    return elapsedMs > static_cast<double>(lastNs) / 1000000.0 + CKEMDrive::kMarginMs;
}

void PostAlarm(const HitRecord& hit)
{
    // Read by the bus only while the post runs.
    const int32_t alarm[2] = {static_cast<int32_t>(hit.sequence + 1), hit.channel};
    g_ErrorEvent.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), kKEMDriveSource,
                            static_cast<int>(hit.sequence + 1));
}

} // namespace

int CKEMDrive::GetParamData(HitRecord* out, uint32_t capacity)
{
    if (out == nullptr)
        return 0;
    std::lock_guard hitLock(m_hitLock);
    std::lock_guard cardLock(m_cardLock);

    // Survey without the FIFOs' locks: a hit pushed meanwhile is seen by a later call.
    size_t fifoCount = 0;
    uint64_t total = 0;
    bool overflow = false;
    uint64_t oldest = KEMParamFIFO::kEmptyTime;
    // No hit goes out before every sampling card has handed over everything up to its
    // time: read before the FIFOs, so every hit up to it is in them by then.
    uint64_t complete = KEMParamFIFO::kEmptyTime;
    for (int c = 0; c < kMaxLiveCards; ++c) {
        CKEM_HardWare* card = m_cards[static_cast<size_t>(c)].get();
        if (card == nullptr)
            continue;
        if (card->IsSampling())
            complete = std::min(complete, card->HitsCompleteUpTo.load(std::memory_order_acquire));
        const uint32_t channels = card->FifoChannelCount();
        for (uint32_t k = 0; k < channels; ++k) {
            KEMParamFIFO* fifo = &card->ParamFIFO[k];
            m_mergeFifos[fifoCount++] = fifo;
            const uint32_t n = fifo->Count();
            total += n;
            overflow = overflow || n > kFifoOverflow;
            const uint64_t t = fifo->OldestTime();
            if (t < oldest)
                oldest = t;
        }
    }
    if (total == 0)
        return 0;

    const double elapsed = static_cast<double>(ElapsedMs());
    const bool live = !IsReplayKind();
    if (live && !overflow && total <= kTotalOverflow && elapsed <= static_cast<double>(oldest) / 1000000.0 + kHoldBackMs)
        return 0;
    if (State() != 1)
        return 0;
    if (capacity <= kOutputReserve)
        return 0;

    const uint32_t limit = capacity - kOutputReserve;
    const HitEventFilter& alarms = g_SystemConfig.AlarmFilter;
    uint32_t sequence = m_hitSequence.load(std::memory_order_relaxed);
    uint32_t taken = 0;
    uint64_t last = 0;
    while (taken < limit) {
        if (live && !PastMargin(elapsed, last))
            break;
        // The smallest oldest time wins; on a tie the FIFO scanned first (lower card, then
        // lower channel). The runner-up bounds how far the winner may run on alone.
        size_t best = fifoCount;
        uint64_t bestTime = KEMParamFIFO::kEmptyTime;
        size_t second = fifoCount;
        uint64_t secondTime = KEMParamFIFO::kEmptyTime;
        for (size_t i = 0; i < fifoCount; ++i) {
            const uint64_t t = m_mergeFifos[i]->OldestTime();
            if (t < bestTime) {
                second = best;
                secondTime = bestTime;
                best = i;
                bestTime = t;
            } else if (t < secondTime) {
                second = i;
                secondTime = t;
            }
        }
        // The oldest hit waits while a card has not handed over everything before it.
        if (best == fifoCount || bestTime > complete)
            break;
        const bool winsTies = best < second;
        // Every hit taken, the first one too, is checked as it is popped: a full FIFO may
        // have dropped the oldest hits the survey saw, and what it holds first by now may
        // be later than another FIFO's oldest.
        const uint32_t n = m_mergeFifos[best]->PopWhile(
            out + taken, limit - taken, [&](uint64_t t, uint32_t index, uint64_t previous) {
                if (t > complete)
                    return false;
                if (index != 0 && live && !PastMargin(elapsed, previous))
                    return false;
                return t < secondTime || (t == secondTime && winsTies);
            });
        // Nothing taken: the FIFO moved on since the survey; look again.
        if (n == 0)
            continue;
        {
            // The alarm dialog and a settings load change the filter on the UI thread.
            std::lock_guard alarmLock(g_SystemConfig.AlarmFilterLock);
            // A filter without conditions would pass every hit: it raises no alarm.
            const bool alarmsOn = alarms.IsActiveFilter != 0 && alarms.FilterCount > 0;
            for (uint32_t i = taken; i < taken + n; ++i) {
                HitRecord& hit = out[i];
                hit.sequence = sequence++;
                if (alarmsOn && alarms.Match(hit) != 0)
                    PostAlarm(hit);
            }
        }
        taken += n;
        last = out[taken - 1].arrivalNs;
    }
    m_hitSequence.store(sequence, std::memory_order_release);
    return static_cast<int>(taken);
}

int CKEMDrive::GetWaveData(void* out, uint32_t* byteCount)
{
    if (out == nullptr || byteCount == nullptr)
        return 0;
    const uint64_t room = *byteCount;
    *byteCount = 0;
    std::lock_guard waveLock(m_waveLock);
    std::lock_guard cardLock(m_cardLock);
    if (State() != 1)
        return 0;

    auto* bytes = static_cast<unsigned char*>(out);
    uint64_t offset = 0;
    int count = 0;
    uint32_t sequence = m_waveSequence.load(std::memory_order_relaxed);
    for (int c = 0; c < kMaxLiveCards; ++c) {
        CKEM_HardWare* card = m_cards[static_cast<size_t>(c)].get();
        if (card == nullptr)
            continue;
        // The rest of a card's waveforms waits for the next call when the room runs short.
        while (card->WaveFIFO.Count() != 0) {
            auto* record = reinterpret_cast<WaveRecord*>(bytes + offset);
            const uint32_t item = card->WaveFIFO.PopWithRoom(record, room - offset);
            if (item == 0)
                break;
            record->index = sequence++;
            offset += item;
            ++count;
        }
    }
    m_waveSequence.store(sequence, std::memory_order_release);
    *byteCount = static_cast<uint32_t>(offset);
    return count;
}
