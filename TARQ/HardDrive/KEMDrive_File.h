#pragma once
#include <atomic>

#include "HardDrive/KEMDrive.h"

class CKEMDataFileManager;
class CKEMDriveReplayThread;

// The common base of the drivers that replay recordings.
class CKEMDrive_File : public CKEMDrive {
public:
    const char* GetRuntimeClassName() const override { return driver_class::kFile; }

protected:
    // Stops a replay over the store's recording. Only one of two stops that meet (the user's
    // and the replay thread's at the end) puts a recomputed recording back.
    void StopReplay(CKEMDataFileManager& store, std::atomic<bool>& replaying);
    // Takes the record rate and waveform step the setup sheet left in the configuration.
    static void ApplyReplaySpeeds(CKEMDriveReplayThread& thread);
};
