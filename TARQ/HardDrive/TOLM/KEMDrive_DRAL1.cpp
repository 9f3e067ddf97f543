#include "HardDrive/TOLM/KEMDrive_DRAL1.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/SetupDialogSlot.h"
#include "HardDrive/TOLM/ServerQueues.h"
#include "Platform/Event.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/TickCount.h"

namespace {

SetupDialogSlot<CKEMDrive_DRAL1> g_SetupDialog;

// Signals once the task that holds it is gone, whether it ran or was deleted unrun.
struct Completion {
    platform::Event done{true};

    void Signal() { done.Set(); }
    void Wait() { done.Wait(); }
};

class CompletionGuard {
public:
    explicit CompletionGuard(std::shared_ptr<Completion> completion) : m_Completion(std::move(completion)) {}
    ~CompletionGuard() { m_Completion->Signal(); }
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;

private:
    std::shared_ptr<Completion> m_Completion;
};

} // namespace

CKEMDrive_DRAL1::CKEMDrive_DRAL1()
{
    m_Server.SetCallback(&m_Callback);
}

CKEMDrive_DRAL1::~CKEMDrive_DRAL1()
{
    if (State() == 1)
        StopSample();
    // No consumer call is under way or still to come once the server has stopped.
    m_Server.Stop();
    m_Server.SetCallback(nullptr);
}

void CKEMDrive_DRAL1::SetSetupDialog(SetupDialog dialog)
{
    g_SetupDialog.Install(std::move(dialog));
}

int CKEMDrive_DRAL1::Open(int force)
{
    return OpenWithoutCards(force);
}

void CKEMDrive_DRAL1::ShowSetupDialog()
{
    g_SetupDialog.Run(*this);
}

int CKEMDrive_DRAL1::StartSample()
{
    if (State() == 1)
        return 1;
    // No window of an earlier recording may stay mapped while the store closes it.
    ReleaseWindows();
    m_RateKHz = IniCache::GetInt("TOLMSSampleFreq");
    if (m_RateKHz < 1 || m_RateKHz > 10000000)
        m_RateKHz = kDefaultRateKHz;
    m_Length = IniCache::GetInt("TOLMSSampleLength");
    if (m_Length < 1 || m_Length > DRAL1::kMaxRecordSamples)
        m_Length = kDefaultLength;
    // The recording's header, written as its files are made, gives the devices' channels
    // this rate and length; built again here, on the UI thread, as the start built it
    // without them. Channels that devices take later are in the header written at the end.
    m_DeviceMap.Load();
    g_SystemConfig.SetNetworkedWaveFormat(m_RateKHz, m_Length);
    for (const CTOLMChannel::Entry& e : m_DeviceMap.Entries())
        g_SystemConfig.NoteNetworkedChannel(e.channel);
    g_SystemConfig.BuildXml();
    if (!CreateRecordingFiles())
        return 0;
    m_Paused = 0;
    // Set before the server runs: its first frame may come at once.
    m_Builder.Begin(m_RateKHz, m_Length);
    if (!m_Builder.CreatePools()) {
        KEM_LOG("内存申请失败，丢失数据");
        return 0;
    }
    m_StoppedByLimit = 0;

    // The frame queue waits until the counters are reset and the start announced, so a
    // device's first frames are neither lost nor numbered before the reset; a server that
    // cannot start announces nothing.
    auto hold = std::make_shared<platform::Event>(true);
    DRAL1_SERVER::PostServerTask(DRAL1_SERVER::kFrameQueue, [hold] { hold->Wait(); });
    if (!m_Server.StartFromConfig()) {
        hold->Set();
        ShowUserMessage(g_SystemConfig.LangID == 4 ? "无法启动服务器。" : "Unable to start the server!");
        return 0;
    }
    SetState(1);
    CKEMDrive::StartSample();
    m_Accepting = true;
    hold->Set();
    return 1;
}

int CKEMDrive_DRAL1::TogglePause()
{
    if (State() != 1)
        return 0;
    const int32_t paused = m_Paused.load() ? 0 : 1;
    m_Paused = paused;
    return paused;
}

int64_t CKEMDrive_DRAL1::OnServerEvent(int64_t code, int64_t parameter)
{
    if (m_StoppedByLimit.load() || !m_Accepting.load())
        return 0;
    if (code == DRAL1_SERVER::kInvokeFrame) {
        if (!m_Paused.load())
            m_Builder.OnFrame(reinterpret_cast<const uint8_t*>(parameter));
    } else if (code == DRAL1_SERVER::kInvokeIdle) {
        m_Builder.CompleteByAge(GetTickCountMs());
    }
    return 0;
}

void CKEMDrive_DRAL1::Finish()
{
    m_Accepting = false;
    m_Builder.CompleteAll();
    ReleaseWindows();
}

void CKEMDrive_DRAL1::StopSample()
{
    // Also when idle, as the main frame's Stop and its closing call it: the end and a
    // device count of 0 are announced all the same.
    if (State() == 1) {
        // The final flush queues behind every block received so far and runs where the
        // frames run, so the pending lists and windows are never touched from two threads.
        // Idle, nothing is pending and no window is mapped.
        auto completion = std::make_shared<Completion>();
        auto guard = std::make_shared<CompletionGuard>(completion);
        DRAL1_SERVER::PostServerTask(DRAL1_SERVER::kFrameQueue, [this, guard = std::move(guard)] { Finish(); });
        completion->Wait();
    }
    m_Accepting = false;

    const std::string name = g_DataFileManager.GetCurrentFileName();
    m_Server.Stop();
    CKEMDrive::StopSample();
    SetState(0);

    g_DataFileManager.CloseAll(1);
    if (!name.empty())
        g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, name, 1);
    g_ErrorEvent.MyErrorEvent(kEventDeviceCount, "", 0, KEM_SOURCE_FILE, __LINE__);
}

void CKEMDrive_DRAL1::ReleaseWindows()
{
    m_HitWindow.Release();
    if (m_WaveWindow)
        g_DataFileManager.UnmapView(m_WaveWindow);
    m_WaveWindow = nullptr;
    m_WaveWindowSize = 0;
    m_WaveSlot = 0;
}

bool CKEMDrive_DRAL1::RoomInRecording()
{
    if (m_StoppedByLimit.load())
        return false;
    if (!g_DataFileManager.IsCurrentFileFull())
        return true;
    ReleaseWindows();
    g_DataFileManager.SwitchToNextFilePair();
    const int maxPairs = std::min<int>(g_SystemConfig.SaveFileMaxCount, CKEMDataFileManager::kMaxPairs);
    if (g_SystemConfig.SaveFileCycle == 0 && g_DataFileManager.GetPairCount() >= maxPairs) {
        // The store has announced the limit (event 4208); the main frame stops on it.
        m_StoppedByLimit = 1;
        return false;
    }
    return true;
}

void CKEMDrive_DRAL1::StoreHit(HitRecord& hit)
{
    if (!RoomInRecording() || !m_HitWindow.Write(NextHitSequence(), hit))
        return;
    g_SystemConfig.NoteNetworkedChannel(hit.channel);
    CountHitWrittenToStore();
    m_HitWindow.ReleaseIfFull();
}

void CKEMDrive_DRAL1::StoreWave(WaveRecord& wave, size_t bytes)
{
    if (!RoomInRecording())
        return;
    const uint32_t size = uint32_t(bytes);
    if (!m_WaveWindow) {
        if (g_DataFileManager.IsSwitchingPairs())
            return;
        uint32_t windowBytes = kWaveWindowRecords * size;
        void* view = g_DataFileManager.MapWaveView(NextWaveSequence(), windowBytes, CKEMDataFileManager::kViewWrite);
        if (!view)
            return;
        if (windowBytes < size) {
            g_DataFileManager.UnmapView(view);
            return;
        }
        m_WaveWindow = static_cast<uint8_t*>(view);
        m_WaveWindowSize = windowBytes;
        m_WaveSlot = 0;
    }
    wave.index = NextWaveSequence();
    g_SystemConfig.NoteNetworkedChannel(int32_t(wave.channel));
    uint8_t* at = m_WaveWindow + m_WaveSlot;
    std::memcpy(at, &wave, size);
    m_WaveSlot += size;
    CountStoredWave();
    SetSavedWaveCount(NextWaveSequence());
    g_DataFileManager.CommitWaveRecords(at, size, 1);

    if (m_WaveWindowSize - m_WaveSlot < size) {
        g_DataFileManager.UnmapView(m_WaveWindow);
        m_WaveWindow = nullptr;
        m_WaveWindowSize = 0;
        m_WaveSlot = 0;
    }
}

int RegisterKEMDrive_DRAL1()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CKEMDrive_DRAL1::kClassName))
        return 1;
    return registry.Register<CKEMDrive_DRAL1, CKEMDrive>(CKEMDrive_DRAL1::kClassName, driver_class::kBase);
}

void AddKEMDrive_DRAL1GlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesSecond, [] { return RegisterKEMDrive_DRAL1(); }, nullptr);
}
