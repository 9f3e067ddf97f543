#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "HardDrive/RawReplay/RawReplayFileThread.h"
#include "HardDrive/RawReplay/RawReplayPulsor.h"
#include "Pulsor.h"

class CKEMDrive;
class CKEM_HardWare;

// The replay thread of the unit's raw recordings: reads hits and waveforms in batches and
// hands them to the first card's FIFOs, a step at a time, paced by the hit budget and the
// main window's run and single-step commands.
class CUSB30_File_Thread : public CRawReplayFileThread {
public:
    static constexpr const char* kClassName = "CUSB30_File_Thread";
    static constexpr uint32_t kSlotBytes = 262160;
    static constexpr int kStepMs = 10;
    static constexpr unsigned kStrReplayDone = 320;
    // A replay that found nothing to hand on after all: the data could not be read.
    static constexpr unsigned kStrNothingRead = 104;

    CUSB30_File_Thread();
    ~CUSB30_File_Thread() override;

    void SetDriver(CKEMDrive* driver) { m_driver = driver; }
    void SetHitBudget(uint32_t budget) { m_budget = budget; }
    uint32_t HitBudget() const { return m_budget; }
    // Opens the files the replay settings ask for and runs the thread. 1, or 0 without a
    // driver or when the thread cannot be created.
    int Open();
    // One step of the replay.
    void DoWork() override;

    bool Recomputing() const { return m_reExtract; }

    // Configures Pulsor with every settings row that has hits or waveforms switched on. 1,
    // or 0 when Pulsor refused the configuration.
    int BuildPulsorConfig(PulsorHandle* handle);

private:
    // False when a waveform named a card that does not exist (the refill is dropped).
    bool RefillWaves(CKEM_HardWare& first);
    void RefillHits();
    void HandOnWave(CKEM_HardWare& first);
    void HandOnHit(CKEM_HardWare& first);
    const WaveRecord& NextWave() const;
    void Finish();

    CKEMDrive* m_driver = nullptr;
    uint32_t m_budget = 1;
    bool m_reExtract = false;
    CRawReplayPulsor m_pulsor;
};

int RegisterUSB30_File_Thread();
