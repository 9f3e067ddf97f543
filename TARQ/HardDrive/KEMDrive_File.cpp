#include "HardDrive/KEMDrive_File.h"

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "KEMCommon/SystemConfig.h"

void CKEMDrive_File::StopReplay(CKEMDataFileManager& store, std::atomic<bool>& replaying)
{
    StopThread(kThreadData);
    SetState(0);
    if (replaying.exchange(false) && g_SystemConfig.ReplayWaveToParam) {
        store.UpdateCurrentFile(0);
        store.CloseAll(0);
        store.CreateDataFiles(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName, 1);
    }
    CKEMDrive::StopSample();
}

void CKEMDrive_File::ApplyReplaySpeeds(CKEMDriveReplayThread& thread)
{
    thread.SetReplayRate(g_SystemConfig.ReplaySpeed);
    const int waveSpeed = g_SystemConfig.WaveReplaySpeed;
    thread.SetStep(waveSpeed < 100 ? 1 : static_cast<uint32_t>(waveSpeed / 100));
}
