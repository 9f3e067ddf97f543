#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/StoreHitWindow.h"
#include "Platform/Callback.h"
#include "HardDrive/TOLM/DRAL1DataServer.h"
#include "HardDrive/TOLM/DRAL1RecordBuilder.h"
#include "HardDrive/TOLM/TOLMChannel.h"
#include "KEMCommon/ClassRegistry.h"

// The live driver of the networked devices. The program listens, the devices connect and
// send frames; the driver maps each device to a channel, builds hit and waveform records,
// holds them back briefly for time order and writes them straight into the recording
// store's mapped windows. It has no cards, FIFOs or save threads: the views read the store
// and the driver's counters.
//
// Frames, idle notices and every store run on the server's frame queue (queue 3), one at
// a time; StartSample, TogglePause and StopSample belong to the UI thread. StopSample
// finishes on the frame queue and waits for it, so nothing there outlives the driver.
class CKEMDrive_DRAL1 : public CKEMDrive, private DRAL1::IRecordSink {
public:
    static constexpr const char* kClassName = driver_class::kDral1;
    static constexpr int32_t kDefaultRateKHz = 10000;
    static constexpr int32_t kDefaultLength = 6000;
    static constexpr uint32_t kWaveWindowRecords = 5000;

    CKEMDrive_DRAL1();
    ~CKEMDrive_DRAL1() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // Marks the driver opened; no device is contacted. 1 when it opened now.
    int Open(int force) override;
    // Creates the recording, starts the server and begins sampling; 0 when either fails.
    int StartSample() override;
    // While paused, frames are dropped and pending records still complete by age.
    int TogglePause() override;
    // Stores what is pending, stops the server, closes the recording and opens it again
    // for reading; announces the end (4201) and no devices (4210), also when idle.
    void StopSample() override;
    void ShowSetupDialog() override;
    int CountActiveCards() override { return 1; }

    // The consumer of the server: frames (100) and idle notices (101). Always 0.
    int64_t OnServerEvent(int64_t code, int64_t parameter);

    // The settings sheet of the networked devices lives with the user interface, which
    // installs it here.
    using SetupDialog = std::function<void(CKEMDrive_DRAL1& drive)>;
    static void SetSetupDialog(SetupDialog dialog);

    int32_t IsPaused() const { return m_Paused.load(); }
    int32_t IsStoppedByLimit() const { return m_StoppedByLimit.load(); }
    int32_t RateKHz() const { return m_RateKHz; }
    int32_t WaveLength() const { return m_Length; }
    DRAL1_SERVER::CDRAL1DataServer& Server() { return m_Server; }

private:
    void StoreHit(HitRecord& hit) override;
    void StoreWave(WaveRecord& wave, size_t bytes) override;
    // False when the record must be dropped because the file-count limit was reached.
    bool RoomInRecording();
    void ReleaseWindows();
    // On the frame queue: completes every pending record and lets go of the windows.
    void Finish();

    DRAL1_SERVER::CDRAL1DataServer m_Server;
    CCallback<CKEMDrive_DRAL1> m_Callback{this, &CKEMDrive_DRAL1::OnServerEvent};
    CTOLMChannel m_DeviceMap;
    DRAL1::CRecordBuilder m_Builder{*this, m_DeviceMap};

    std::atomic<int32_t> m_Paused{0};
    std::atomic<int32_t> m_StoppedByLimit{0};
    // Cleared by the final flush: frames that still come in are not recorded.
    std::atomic<bool> m_Accepting{false};
    int32_t m_RateKHz = 10000;
    int32_t m_Length = 10000;

    // Windows of the recording store, used on the frame queue only.
    CStoreHitWindow m_HitWindow;
    uint8_t* m_WaveWindow = nullptr;
    uint32_t m_WaveWindowSize = 0; // bytes
    uint32_t m_WaveSlot = 0;
};

// Makes the driver creatable by its class name; 1 when it is (also when it was already).
int RegisterKEMDrive_DRAL1();
// Registers the driver class with the program's second group of driver classes.
void AddKEMDrive_DRAL1GlobalHooks();
