#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "HardDrive/RawReplay/RawReplayFileThread.h"
#include "HardDrive/RawReplay/RawReplayPulsor.h"

class CKEMDrive_File;
class CKEM_HardWare;

// The file thread of the USB 2.0 raw replay: reads hits and waveforms in batches, compresses
// the 32-bit samples into the cards' words and hands the records to the FIFOs of the first
// card, N records a step, hits and waveforms interleaved by time. With recomputation on, the
// hits come from Pulsor instead of the hit file.
class CUSB16Bit_File_Thread : public CRawReplayFileThread {
public:
    static constexpr const char* kClassName = "CUSB16Bit_File_Thread";
    static constexpr uint32_t kHitBytes = 224;
    static constexpr uint32_t kWaveHeaderBytes = 20;
    static constexpr int kStepMs = 10;
    static constexpr int kPausedMs = 50;
    static constexpr unsigned kStrReplayDone = 320;
    // A replay that found nothing to hand on after all: the data could not be read.
    static constexpr unsigned kStrNothingRead = 104;

    CUSB16Bit_File_Thread();
    ~CUSB16Bit_File_Thread() override;

    void SetDriver(CKEMDrive_File* driver) { m_driver = driver; }
    void SetPacing(uint32_t perStep, int intervalMs)
    {
        m_perStep = perStep;
        m_interval = intervalMs;
    }
    uint32_t PerStep() const { return m_perStep; }
    // Opens the files the replay settings ask for and runs the thread. 1, or 0 without a
    // driver or when the thread cannot be created.
    int Start();
    // The replay ends: the thread closes its files and lets Pulsor go at its next step.
    void StopReplay();
    void DoWork() override;
    int ConfigurePulsor(PulsorHandle* handle) { return m_pulsor.Configure(handle); }

private:
    // False when a waveform named a card that does not exist (the batch is dropped).
    bool RefillWaves(CKEM_HardWare& first);
    void RefillHits();
    const int32_t* Samples(uint32_t slot) const;
    void HandOnHit(CKEM_HardWare& first);
    void HandOnWave(CKEM_HardWare& first, bool recompute);
    // Both batches are empty: done once everything handed on was saved.
    void Complete();

    CKEMDrive_File* m_driver = nullptr;
    uint32_t m_perStep = 1;
    std::unique_ptr<int32_t[]> m_samples;
    CRawReplayPulsor m_pulsor;
    uint32_t m_hitNumber = 0;
    uint32_t m_waveNumber = 0;
    bool m_completed = false;
    std::atomic<bool> m_stop{false};
};

int RegisterUSB16Bit_File_Thread();
