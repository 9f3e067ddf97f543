#include "HardDrive/KEMDriveReplayThread.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace {

// b is at most window after a (times may be equal or run backwards).
bool NotLaterThan(uint64_t b, uint64_t a, uint64_t window)
{
    return b <= a || b - a <= window;
}

} // namespace

CKEMDriveReplayThread::CKEMDriveReplayThread() : m_store(&g_DataFileManager) {}

CKEMDriveReplayThread::~CKEMDriveReplayThread()
{
    if (IsCreated() && !IsCurrentThread())
        Stop(false);
    FreeRecomputation();
}

bool CKEMDriveReplayThread::EnsureBuffers()
{
    if (m_waveBlock && m_hitBuffer)
        return true;
    try {
        m_waveBlock = std::make_unique<unsigned char[]>(kWaveViewBytes);
        m_hitBuffer = std::make_unique<HitRecord[]>(kHitSlots);
    } catch (const std::bad_alloc&) {
        KEM_LOG("Replay: no memory for the record buffers");
        m_waveBlock.reset();
        m_hitBuffer.reset();
        return false;
    }
    return true;
}

int CKEMDriveReplayThread::Start()
{
    if (Driver() == nullptr || !EnsureBuffers())
        return 0;
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    m_paused.store(0);
    ResumeThread();
    return 1;
}

void CKEMDriveReplayThread::SetReplayRate(int recordsPerSecond)
{
    const int r = std::clamp(recordsPerSecond, kMinRate, kMaxRate);
    m_rate.store(r);
    if (r >= 1000) {
        const auto step = static_cast<uint32_t>(r / 1000.0 + 0.999999999);
        m_step.store(step);
        m_waveStep.store(step);
        m_pauseMs.store(step * 1000 / static_cast<uint32_t>(r));
    } else {
        m_step.store(1);
        m_waveStep.store(1);
        m_pauseMs.store(static_cast<uint32_t>(1000.0 / r));
    }
}

void CKEMDriveReplayThread::SetStep(uint32_t step)
{
    m_waveStep.store(std::max<uint32_t>(step, 1));
}

void CKEMDriveReplayThread::SetRanges(uint32_t hitFirst, uint32_t hitEnd, uint32_t waveFirst, uint32_t waveEnd)
{
    std::lock_guard lock(m_positionLock);
    m_hitFirst.store(hitFirst);
    m_hitEnd.store(hitEnd);
    m_waveFirst.store(waveFirst);
    m_waveEnd.store(waveEnd);
    // At the first numbers, not 0: across the wrap 0 would lie after them.
    m_hitCursor.store(hitFirst);
    m_waveCursor.store(waveFirst);
    m_released.store(false);
    EmptyBuffers();
}

void CKEMDriveReplayThread::MoveTo(uint32_t hitCursor, uint32_t waveCursor)
{
    std::lock_guard lock(m_positionLock);
    m_hitCursor.store(hitCursor);
    m_waveCursor.store(waveCursor);
    EmptyBuffers();
    // The counts shown and read by the views are those of the new place from now on.
    if (CKEMDrive* driver = Driver()) {
        driver->SetSavedHitCount(hitCursor);
        driver->SetSavedWaveCount(waveCursor);
    }
}

void CKEMDriveReplayThread::SetStartTime(const SYSTEMTIME& start)
{
    std::lock_guard lock(m_positionLock);
    m_startTime = start;
}

SYSTEMTIME CKEMDriveReplayThread::GetStartTime() const
{
    std::lock_guard lock(const_cast<CMyCriticalSection&>(m_positionLock));
    return m_startTime;
}

void CKEMDriveReplayThread::EmptyBuffers()
{
    m_waveBuffered = 0;
    m_wavePos = 0;
    m_hitBuffered = 0;
    m_hitPos = 0;
    ReleaseWaveWindow();
}

void CKEMDriveReplayThread::DoWork()
{
    if (m_paused.load()) {
        Sleep(5);
        return;
    }
    CKEMDrive* driver = Driver();
    if (driver == nullptr || !EnsureBuffers()) {
        Sleep(5);
        return;
    }
    const bool sampling = driver->State() == 1;
    if (g_SystemConfig.ReplayWaveToParam && sampling && !HasPulsor())
        CreatePulsor(driver);
    if (!sampling) {
        Sleep(1000);
        return;
    }
    if (driver->StartAnnouncement() == 0) {
        Sleep(50);
        return;
    }

    std::unique_lock position(m_positionLock);
    if (SeqBefore(m_waveCursor.load(), m_waveFirst.load()))
        m_waveCursor.store(m_waveFirst.load());
    if (SeqBefore(m_hitCursor.load(), m_hitFirst.load()))
        m_hitCursor.store(m_hitFirst.load());
    const bool replayHits = g_SystemConfig.ReplayParam != 0;
    const bool replayWaves = g_SystemConfig.ReplayWave != 0;
    const bool hitsLeft = replayHits && SeqBefore(m_hitCursor.load(), m_hitEnd.load());
    const bool wavesLeft = replayWaves && SeqBefore(m_waveCursor.load(), m_waveEnd.load());
    if (!hitsLeft && !wavesLeft) {
        position.unlock();
        Complete(driver);
        Sleep(1000);
        return;
    }

    const uint32_t step = m_step.load();
    const uint32_t waveStep = m_waveStep.load();
    const uint32_t hitBefore = m_hitCursor.load();
    const uint32_t waveBefore = m_waveCursor.load();
    if (replayHits && (!replayWaves || !wavesLeft)) {
        const uint32_t cursor = SeqStepTowards(PastHitGap(m_hitCursor.load()), step, m_hitEnd.load());
        m_hitCursor.store(cursor);
        driver->SetSavedHitCount(cursor);
    } else if (!replayHits) {
        const uint32_t cursor = SeqStepTowards(PastWaveGap(m_waveCursor.load()), waveStep, m_waveEnd.load());
        m_waveCursor.store(cursor);
        driver->SetSavedWaveCount(cursor);
    } else if (hitsLeft) {
        SynchronisedStep(driver);
    } else {
        RecomputeStep(driver);
    }
    if (m_hitCursor.load() != hitBefore || m_waveCursor.load() != waveBefore)
        m_released.store(true);
    position.unlock();

    // Only a single-step command is counted down; waiting and running freely stay as the
    // user interface set them.
    driver->CountDownReplayStep();
    PauseAfterStep();
}

void CKEMDriveReplayThread::PauseAfterStep()
{
    const auto pause = std::chrono::milliseconds(m_pauseMs.load());
    const auto now = std::chrono::steady_clock::now();
    // After a wait, a pause or a long stall the pace starts afresh rather than racing on.
    if (now - m_nextStepAt > kMaxCatchUp)
        m_nextStepAt = now;
    m_nextStepAt += pause;
    if (m_nextStepAt > now)
        Sleep(static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(m_nextStepAt - now).count()));
}

const WaveRecord* CKEMDriveReplayThread::NextWave(uint32_t index)
{
    if (!m_waveBlock || m_store->IsSwitchingPairs())
        return nullptr;
    // A step reads on in the block it has, also from the step before (a new range or
    // position drops it); where the block holds no record for the index (its end, the zeros
    // behind the records of a pair whose program died, damage) the record is read from its
    // own place.
    for (;;) {
        bool fresh = false;
        if (m_waveWindow == nullptr || m_waveWindowNext != index) {
            ReleaseWaveWindow();
            bool damaged = false;
            const size_t bytes = ReadWaveBlock(index, damaged);
            if (damaged)
                ReportDamage(index);
            if (bytes == 0)
                return nullptr;
            m_waveWindow = m_waveBlock.get();
            m_waveWindowBytes = bytes;
            m_waveWindowAt = 0;
            m_waveWindowNext = index;
            fresh = true;
        }
        const size_t left = m_waveWindowBytes - m_waveWindowAt;
        if (left >= sizeof(WaveRecord)) {
            const auto* r = reinterpret_cast<const WaveRecord*>(m_waveWindow + m_waveWindowAt);
            const bool record = r->sync == kWaveSync && r->sampleCount <= kMaxWaveSamples;
            if (record && WaveRecordSize(r->sampleCount) <= left) {
                m_waveWindowAt += WaveRecordSize(r->sampleCount);
                ++m_waveWindowNext;
                return r;
            }
            if (!record && fresh) {
                ReportDamage(index);
                return nullptr;
            }
        }
        if (fresh)
            return nullptr;
        ReleaseWaveWindow();
    }
}

void CKEMDriveReplayThread::ReportDamage(uint32_t index)
{
    if (m_reportedDamage == index)
        return;
    KEM_LOG("Replay: waveform record " + std::to_string(index) + " is damaged and passed over");
    m_reportedDamage = index;
}

uint32_t CKEMDriveReplayThread::BufferWaves(uint32_t first, uint32_t limit)
{
    uint32_t n = 0;
    for (; n < limit && n < kWaveSlots; ++n) {
        const WaveRecord* r = NextWave(first + n);
        if (r == nullptr)
            break;
        m_waveTimes[n] = r->timeNs;
    }
    if (n > 0) {
        m_waveBuffered = n;
        m_wavePos = 0;
    }
    return n;
}

void CKEMDriveReplayThread::ReleaseWaveWindow()
{
    m_waveWindow = nullptr;
    m_waveWindowBytes = 0;
}

size_t CKEMDriveReplayThread::ReadWaveBlock(uint32_t index, bool& damaged)
{
    damaged = false;
    if (!m_waveBlock || m_store->IsSwitchingPairs())
        return 0;
    // Read rather than mapped: a view given back costs every processor's address cache,
    // which is more than the copy. The table lock keeps the file open meanwhile.
    std::lock_guard table(m_store->GetTableLock());
    for (int k = m_store->GetPairCount() - 1; k >= 0; --k) {
        const DataFilePair& pair = m_store->Pair(k);
        if (!SeqWithin(index, pair.WaveStartIndex, pair.WaveCount))
            continue;
        const uint32_t rel = index - pair.WaveStartIndex;
        if (pair.WaveFile < 0 || !pair.WaveIndex || rel >= pair.WaveIndex->Size())
            return 0;
        if (pair.WaveIndex->IsDamaged(rel)) {
            damaged = true;
            return 0;
        }
        const uint64_t at = pair.WaveIndex->At(rel);
        // The block ends where damage starts: the records in it follow one another.
        const uint64_t end = std::min<uint64_t>(pair.WaveDataSize, pair.WaveIndex->RunEnd(rel));
        if (end <= at)
            return 0;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kWaveViewBytes, end - at));
        const ssize_t got = ::pread(pair.WaveFile, m_waveBlock.get(), length, static_cast<off_t>(at));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    return 0;
}

uint32_t CKEMDriveReplayThread::PastHitGap(uint32_t cursor)
{
    const uint32_t next = m_store->NextHeldHit(cursor);
    return SeqBefore(cursor, next) ? SeqEarlier(next, m_hitEnd.load()) : cursor;
}

uint32_t CKEMDriveReplayThread::PastWaveGap(uint32_t cursor)
{
    const uint32_t next = m_store->NextHeldWave(cursor);
    return SeqBefore(cursor, next) ? SeqEarlier(next, m_waveEnd.load()) : cursor;
}

uint32_t CKEMDriveReplayThread::BufferHits(uint32_t first, uint32_t limit)
{
    if (!m_hitBuffer || limit == 0)
        return 0;
    const uint32_t want = std::min(limit, kHitSlots);
    // Read as the waveforms are, under the table lock that keeps the file open.
    std::lock_guard table(m_store->GetTableLock());
    for (int k = m_store->GetPairCount() - 1; k >= 0; --k) {
        const DataFilePair& pair = m_store->Pair(k);
        if (!SeqWithin(first, pair.ParamStartIndex, pair.ParamCount))
            continue;
        const uint32_t rel = first - pair.ParamStartIndex;
        const uint32_t count = std::min<uint32_t>(want, pair.ParamCount - rel);
        const uint64_t at = pair.DataOffset + uint64_t{rel} * sizeof(HitRecord);
        const size_t bytes = size_t(count) * sizeof(HitRecord);
        if (pair.ParamFile < 0 || at + bytes > pair.ParamFileSize ||
            ::pread(pair.ParamFile, m_hitBuffer.get(), bytes, static_cast<off_t>(at)) != static_cast<ssize_t>(bytes))
            return 0;
        m_hitBuffered = count;
        m_hitPos = 0;
        return count;
    }
    return 0;
}

void CKEMDriveReplayThread::SynchronisedStep(CKEMDrive* driver)
{
    const uint32_t waveEnd = m_waveEnd.load();
    const uint32_t hitEnd = m_hitEnd.load();
    uint32_t waveCursor = m_waveCursor.load();
    uint32_t hitCursor = m_hitCursor.load();

    if (m_wavePos >= m_waveBuffered) {
        waveCursor = PastWaveGap(waveCursor);
        if (waveCursor != m_waveCursor.load()) {
            m_waveCursor.store(waveCursor);
            driver->SetSavedWaveCount(waveCursor);
        }
        if (BufferWaves(waveCursor, std::min(kWaveSlots, waveEnd - waveCursor)) == 0) {
            if (m_waveBuffered > 0) {
                m_wavePos = m_waveBuffered - 1; // the last one shown stands in until more can be read
            } else {
                // Nothing shown yet to time the hits by: the hits wait for a waveform that
                // reads, and one that does not is passed over at the replay's pace, as
                // further on. While the pairs switch it is read again at the next step.
                if (!m_store->IsSwitchingPairs()) {
                    waveCursor += std::min(m_waveStep.load(), waveEnd - waveCursor);
                    m_waveCursor.store(waveCursor);
                    driver->SetSavedWaveCount(waveCursor);
                }
                return;
            }
        }
    }
    const auto refillHits = [&] {
        hitCursor = PastHitGap(hitCursor);
        return SeqBefore(hitCursor, hitEnd) && BufferHits(hitCursor, hitEnd - hitCursor) > 0;
    };
    if (m_hitPos >= m_hitBuffered)
        refillHits();

    // A waveform is buffered from here on: the one shown or the last one read.
    const uint64_t tw = m_wavePos < m_waveBuffered ? m_waveTimes[m_wavePos] : UINT64_MAX;
    uint64_t th = m_hitPos < m_hitBuffered ? m_hitBuffer[m_hitPos].arrivalNs : UINT64_MAX;
    // Every hit of the window goes in this step, however many blocks of hits it spans.
    while (SeqBefore(hitCursor, hitEnd)) {
        if (m_hitPos >= m_hitBuffered && !refillHits())
            break;
        const uint64_t t = m_hitBuffer[m_hitPos].arrivalNs;
        if (!NotLaterThan(t, tw, kSyncWindowNs))
            break;
        th = t;
        ++m_hitPos;
        ++hitCursor;
    }
    if (tw != UINT64_MAX && NotLaterThan(tw, th, kSyncWindowNs)) {
        const uint32_t advance = std::min(m_waveStep.load(), waveEnd - waveCursor);
        waveCursor += advance;
        m_wavePos += advance;
        m_waveCursor.store(waveCursor);
        driver->SetSavedWaveCount(waveCursor);
    }
    m_hitCursor.store(hitCursor);
    driver->SetSavedHitCount(hitCursor);
}

void CKEMDriveReplayThread::Complete(CKEMDrive* driver)
{
    if (driver->State() != 1)
        return;
    {
        std::lock_guard lock(m_lock);
        if (m_pulsor != nullptr) {
            // Hits still open at the end of the last block of a channel are complete now.
            for (uint32_t ch = 0; ch < PULSOR_MAX_CHANNELS; ++ch) {
                if (m_waveLength[ch] == 0)
                    continue;
                const int32_t n = PulsorProc(m_pulsor, static_cast<int32_t>(ch), 0, nullptr, 1);
                if (n > 0)
                    CollectHits(driver, n);
            }
        }
        while (FlushStep(1)) {
        }
    }
    {
        std::lock_guard position(m_positionLock);
        ReleaseWaveWindow();
    }
    // Stopped before the message, so the stop's event reaches the frame ahead of it and the
    // hit count reads final when the user is told.
    driver->StopSample();
    ShowUserMessage(LoadResString(m_released.load() ? kStrReplayDone : kStrNothingReplayed));
    FreeRecomputation();
}
