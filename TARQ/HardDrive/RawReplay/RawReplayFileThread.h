#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive;
class CKEM_HardWare;

// What the replay threads of raw recordings share: the hit and waveform files of the
// replayed recording, batches of converted hits and waveforms that the format's reader
// refills, and the steps that hand them on to the first card's FIFOs. A format's thread
// reads and converts its records and decides what a step hands on.
class CRawReplayFileThread : public CMy_WorkThread {
public:
    static constexpr uint32_t kWaveBatch = 100;
    static constexpr uint32_t kHitBatch = 1000;
    // Hits are handed on up to this long after the next waveform's time.
    static constexpr uint64_t kLeadNs = 10000000;
    static constexpr int kIdleMs = 1000;

    ~CRawReplayFileThread() override;

    // The open files hold a whole record past where they stand: a hit, or a waveform of
    // waveHeaderBytes and sampleBytes per sample of the length of the driver's first card.
    bool HoldsRecords(CKEMDrive& driver, size_t waveHeaderBytes, size_t sampleBytes) const;
    bool HitFileOpen() const { return m_hitFile != nullptr; }
    bool WaveFileOpen() const { return m_waveFile != nullptr; }
    int Interval() const { return m_interval; }

protected:
    // slotBytes: the room of one converted waveform; the raw buffers hold one record of the
    // format as stored.
    CRawReplayFileThread(size_t slotBytes, size_t rawHitBytes, size_t rawWaveBytes, int interval);

    // The replayed recording's file of the extension, past its header; null when it cannot
    // be opened.
    static std::FILE* OpenRecordingFile(const char* extension, long headerBytes);
    // Empties both batches.
    void ResetBatches();
    // Creates the thread when it is not yet, and runs it; false when it cannot be created.
    bool RunThread();
    // The format's thread stops itself in its destructor, while its reader still stands.
    void StopAndClose();
    void CloseFiles();
    void Sleep(int ms);

    // One raw record read whole into rawBuffer; a shorter tail at the end of the file is
    // logged and left.
    bool ReadRawHit();
    bool ReadRawWave(size_t bytes);
    WaveRecord& Wave(uint32_t slot) const;
    // The first card the driver has, or null.
    static CKEM_HardWare* FirstCard(CKEMDrive& driver);
    // Both batches hold records: hits go first while they arrive no later than kLeadNs
    // after the next waveform, then the waveform unless it lies more than kLeadNs after the
    // last hit. handHit hands on m_hits[m_hitNext] and moves on.
    template <class HandHit, class HandWaves>
    void HandOnByTime(HandHit handHit, HandWaves handWaves);
    // The end of a step: counts down a single step, announces with the value found, and
    // waits the interval.
    void EndStep(CKEMDrive& driver);

    // Records handed on since the files were opened: a replay that handed on none is not
    // reported as completed.
    uint64_t m_handedOn = 0;
    std::FILE* m_hitFile = nullptr;
    std::FILE* m_waveFile = nullptr;
    int m_interval;
    std::unique_ptr<HitRecord[]> m_hits;
    uint32_t m_hitCount = 0;
    uint32_t m_hitNext = 0;
    uint32_t m_waveCount = 0;
    uint32_t m_waveNext = 0;
    std::unique_ptr<uint8_t[]> m_rawHit;
    std::unique_ptr<uint8_t[]> m_rawWave;

private:
    const size_t m_slotBytes;
    const size_t m_rawHitBytes;
    std::unique_ptr<uint8_t[]> m_waves;
};

template <class HandHit, class HandWaves>
void CRawReplayFileThread::HandOnByTime(HandHit handHit, HandWaves handWaves)
{
    const uint64_t t = Wave(m_waveNext).timeNs;
    uint64_t reference = m_hits[m_hitNext].arrivalNs;
    while (m_hitNext < m_hitCount && m_hits[m_hitNext].arrivalNs <= t + kLeadNs) {
        reference = m_hits[m_hitNext].arrivalNs;
        handHit();
    }
    if (t <= reference + kLeadNs)
        handWaves();
}
