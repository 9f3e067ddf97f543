#pragma once
#include "HardDrive/KEMDriveSaveThread.h"

// Moves the driver's waveforms into the current waveform file, window by window, and
// publishes the saved waveform count.
class CKEMDriveSaveWaveThread : public CKEMDriveSaveThread {
public:
    static constexpr uint32_t kWindowBytes = 100000000;
    static constexpr uint32_t kHalvingFloor = 20000000;
    static constexpr uint32_t kStageBytes = 4u << 20;

    CKEMDriveSaveWaveThread();
    ~CKEMDriveSaveWaveThread() override;

    void DoWork() override;

private:
    uint32_t m_nextIndex = 0;    // recording index of the next waveform
    uint32_t m_pendingBytes = 0; // staged waveforms not yet written
    uint32_t m_pendingCount = 0;
};
