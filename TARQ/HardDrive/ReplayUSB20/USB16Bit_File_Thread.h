#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "HardDrive/RawReplay/RawReplayPulsor.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive_File;
class CKEM_HardWare;

// The file thread of the USB 2.0 raw replay: reads hits and waveforms in batches, compresses
// the 32-bit samples into the cards' words and hands the records to the FIFOs of the first
// card, N records a step, hits and waveforms interleaved by time. With recomputation on, the
// hits come from Pulsor instead of the hit file.
class CUSB16Bit_File_Thread : public CMy_WorkThread {
public:
    static constexpr const char* kClassName = "CUSB16Bit_File_Thread";
    static constexpr uint32_t kWaveBatch = 100;
    static constexpr uint32_t kHitBatch = 1000;
    static constexpr uint32_t kHitBytes = 224;
    static constexpr uint32_t kWaveHeaderBytes = 20;
    static constexpr uint64_t kLeadNs = 10000000;
    static constexpr int kStepMs = 10;
    static constexpr int kIdleMs = 1000;
    static constexpr int kPausedMs = 50;
    static constexpr unsigned kStrReplayDone = 320;

    CUSB16Bit_File_Thread();
    ~CUSB16Bit_File_Thread() override;

    void SetDriver(CKEMDrive_File* driver) { m_driver = driver; }
    void SetPacing(uint32_t perStep, int intervalMs)
    {
        m_perStep = perStep;
        m_interval = intervalMs;
    }
    uint32_t PerStep() const { return m_perStep; }
    int Interval() const { return m_interval; }
    // Opens the files the replay settings ask for and runs the thread. 1, or 0 without a
    // driver or when the thread cannot be created.
    int Start();
    // The replay ends: the thread closes its files and lets Pulsor go at its next step.
    void StopReplay();
    void DoWork() override;
    int ConfigurePulsor(PulsorHandle* handle) { return m_pulsor.Configure(handle); }

    bool HitFileOpen() const { return m_hitFile != nullptr; }
    bool WaveFileOpen() const { return m_waveFile != nullptr; }

private:
    // False when a waveform named a card that does not exist (the batch is dropped).
    bool RefillWaves(CKEM_HardWare& first);
    void RefillHits();
    WaveRecord& Wave(uint32_t slot) const;
    const int32_t* Samples(uint32_t slot) const;
    void HandOnHit(CKEM_HardWare& first);
    void HandOnWave(CKEM_HardWare& first, bool recompute);
    // Both batches are empty: done once everything handed on was saved.
    void Complete();
    void CloseFiles();
    void Sleep(int ms);

    CKEMDrive_File* m_driver = nullptr;
    std::FILE* m_hitFile = nullptr;
    std::FILE* m_waveFile = nullptr;
    uint32_t m_perStep = 1;
    int m_interval = kStepMs;
    std::unique_ptr<uint8_t[]> m_waves;
    std::unique_ptr<int32_t[]> m_samples;
    uint32_t m_waveCount = 0;
    uint32_t m_waveNext = 0;
    std::unique_ptr<HitRecord[]> m_hits;
    uint32_t m_hitCount = 0;
    uint32_t m_hitNext = 0;
    std::unique_ptr<uint8_t[]> m_rawHit;
    std::unique_ptr<uint8_t[]> m_rawWave;
    CRawReplayPulsor m_pulsor;
    uint32_t m_hitNumber = 0;
    uint32_t m_waveNumber = 0;
    bool m_completed = false;
    std::atomic<bool> m_stop{false};
};

int RegisterUSB16Bit_File_Thread();
