#include "HardDrive/KEMDrive_File.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "HardDrive/SetupDialogSlot.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Platform/ProgramFolder.h"

namespace {

constexpr std::chrono::milliseconds kDrainLimit{3000};
constexpr unsigned kStrCreateFailed = 103;

SetupDialogSlot<CKEMDrive_File> g_RawReplaySetupDialog;

std::string ProgramFolderName()
{
    return platform::ProgramFolder().string() + "/";
}

} // namespace

CKEMDrive_File::CKEMDrive_File() = default;

CKEMDrive_File::~CKEMDrive_File()
{
    StopSaveThread(kThreadSaveParam);
    StopSaveThread(kThreadSaveWave);
}

std::string CKEMDrive_File::RecordingPath(const char* extension)
{
    return g_SystemConfig.ReplayFilePath + g_SystemConfig.ReplayFileName + extension;
}

void CKEMDrive_File::ReplayPacing(int speed, uint32_t* perStep, int* intervalMs)
{
    // The settings page accepts 1 and up; anything below replays at 1 record per second.
    const int s = speed < 1 ? 1 : speed;
    if (s > 999) {
        *perStep = static_cast<uint32_t>(std::trunc(s / 1000.0 + 0.999999999));
        *intervalMs = static_cast<int>(*perStep * 1000 / static_cast<uint32_t>(s));
    } else {
        *perStep = 1;
        *intervalMs = static_cast<int>(std::trunc(1000.0 / s));
    }
}

void CKEMDrive_File::SetRawReplaySetupDialog(RawReplaySetupDialog dialog)
{
    g_RawReplaySetupDialog.Install(std::move(dialog));
}

void CKEMDrive_File::ShowRawReplaySetupDialog()
{
    g_RawReplaySetupDialog.Run(*this);
}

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

void CKEMDrive_File::ActivateReplayCards()
{
    if (m_active) {
        DropCards();
        m_active = false;
    }
    m_active = true;
    if (!Opened())
        Open(0);
    SampleAllCards();
}

void CKEMDrive_File::DeactivateReplayCards()
{
    IdleSamplingCards();
    m_active = false;
    SetOpened(0);
}

int CKEMDrive_File::StartSaveThread(int kind)
{
    StopSaveThread(kind);
    if (kind == kThreadSaveParam)
        return ::StartSaveThread(m_saveParam, this);
    if (kind == kThreadSaveWave)
        return ::StartSaveThread(m_saveWave, this);
    return 1;
}

void CKEMDrive_File::StopSaveThread(int kind)
{
    if (kind == kThreadSaveParam)
        ::StopSaveThread(m_saveParam);
    else if (kind == kThreadSaveWave)
        ::StopSaveThread(m_saveWave);
}

bool CKEMDrive_File::CreateReplayRecording()
{
    if (g_DataFileManager.CreateDataFiles(ProgramFolderName(), "tmp", 0))
        return true;
    ShowUserMessage(LoadResString(kStrCreateFailed));
    return false;
}

void CKEMDrive_File::ReopenReplayRecording()
{
    ReopenRecording(ProgramFolderName());
}

bool CKEMDrive_File::AllHandedOnSaved()
{
    {
        // The merge pops and numbers under the card lock: an empty FIFO seen here was counted.
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            CKEM_HardWare* card = CardSlot(n);
            if (!card)
                continue;
            for (const KEMParamFIFO& fifo : card->ParamFIFO) {
                if (fifo.Count() != 0)
                    return false;
            }
            if (card->WaveFIFO.Count() != 0)
                return false;
        }
    }
    return SavedHitCount() == NextHitSequence() && SavedWaveCount() == NextWaveSequence();
}

void CKEMDrive_File::DrainFifos()
{
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    while (!AllHandedOnSaved()) {
        if (std::chrono::steady_clock::now() >= deadline || !m_saveParam || !m_saveWave) {
            KEM_LOG("停止回放时仍有未保存的数据");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CKEMDrive_File::DrainAndEmptyFifos()
{
    // What was handed on is saved before the FIFOs are emptied.
    DrainFifos();
    EmptySamplingFifos(true);
}
