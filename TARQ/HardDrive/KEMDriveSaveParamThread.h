#pragma once
#include "HardDrive/KEMDriveSaveThread.h"

// Moves the driver's merged hits into the current hit file, window by window, and publishes
// the saved hit count.
class CKEMDriveSaveParamThread : public CKEMDriveSaveThread {
public:
    static constexpr uint32_t kWindowRecords = 1000000;
    static constexpr uint32_t kHalvingFloor = 100000;
    static constexpr uint32_t kStageRecords = 8192;

    CKEMDriveSaveParamThread();
    ~CKEMDriveSaveParamThread() override;

    void DoWork() override;

private:
    uint32_t m_windowStart = 0; // recording index of the window's first record
    uint32_t m_pending = 0;     // staged hits not yet written
};
