#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ClassRegistry.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "HardDrive/WLAN/BusEventPoster.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/WLanConfigProcess.h"
#include "HardDrive/WLAN/WLanSockets.h"
#include "KEMCommon/SystemConfig.h"

// The driver of the wireless-LAN devices: one-channel units that stream 4096-byte frames
// over a TCP connection they open to the program, and take register commands on UDP.
// A device becomes a card when its data connection first delivers bytes, is identified by
// its first frame and is configured by the scripts of WLanConfigProcess.h; the cards'
// FIFOs go through the merge and the save threads into the recording.
//
// Threads: the UI thread runs the driver operations and the command replies (queue 0
// tasks); the data thread receives and parses frames; the monitor thread resends and
// drops scripts every 10 ms. The card lock of CKEMDrive guards the card table, the script
// table and every script in it. Bus events raised off the UI thread are posted to it.
class CKEMDrive_WLan : public CKEMDrive {
public:
    static constexpr const char* kClassName = driver_class::kWLan;
    static constexpr int kScriptSlots = 64;
    static constexpr uint32_t kPollPeriodMs = 100;

    // Where the driver listens and where it sends commands. Tests move everything onto
    // loopback and free ports.
    struct Endpoints {
        std::string bindAddress;               // empty: all local addresses
        uint16_t commandPort = wlan::kCommandPort;
        uint16_t dataPort = wlan::kDataPort;
        uint16_t deviceCommandPort = wlan::kCommandPort;
    };
    // Null restores the real ports; read by Open and by every command sent.
    static void SetTestEndpoints(const Endpoints* endpoints);

    CKEMDrive_WLan();
    ~CKEMDrive_WLan() override;

    const char* GetRuntimeClassName() const override { return kClassName; }

    // Deletes the cards and starts listening; always 0 (cards come with connections).
    int Open(int force) override;
    // Identifies every card that has sent its first frame.
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    // Sends the channel settings to every identified device.
    int DownloadSettings() override;
    int StartSample() override;
    void StopSample() override;
    int GetProperty(int id, int subId, DriveProperty* out) override;
    void ShowSetupDialog() override;
    int TestPulse(int channel, int value) override;
    void OnDataFrameReceived() override;
    // Takes a card into a slot; this driver makes its cards itself, so null gives null.
    CKEM_HardWare* CreateCard(CKEM_HardWare* card, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override;
    CKEM_HardWare* GetCardByChannel(int channel) override;
    int StartThread(int kind) override;
    int StopThread(int kind) override;

    // One register command to the device of a card slot; 0 when there is no such card.
    int SendCommand(int cardIndex, uint8_t type, uint16_t reg, uint32_t value);
    // The card of a device address, made on first sight; null for an empty address or
    // one outside the card table.
    CHardWare_WLan* FindOrCreateCard(const std::string& address);
    int StartListening();
    int StopListening();

    // Data thread: a block received from the device at address.
    void OnDataReceived(const std::string& address, const uint8_t* data, uint32_t length);
    // Data thread: the device at address got a new data connection or lost its last one.
    void OnDataConnectionChanged(const std::string& address);
    // Data thread: the device at address lost its last data connection. While sampling it
    // has nothing more to hand over, and the user is told it stopped delivering.
    void OnDataConnectionLost(const std::string& address);
    // UI thread: one datagram from address:port on the command socket.
    void OnCommandDatagram(const uint8_t* data, size_t length, const std::string& address, uint16_t port);
    // Monitor thread.
    void MonitorStep();
    void PollConfigScripts();
    void DeleteFinishedScripts();

    // Starts a script for a device that has none; false when one runs already.
    bool StartScript(std::unique_ptr<CWLAN_ConfigProcess> script, int deviceNumber);
    bool HasScript(int deviceNumber);
    // Raises on the UI thread: at once when called there, posted otherwise.
    void RaiseDeviceEvent(int code, const std::string& text);
    // A message box for the user, shown after the current UI-thread call: scripts report
    // while the card lock is held, and a modal box must not keep it.
    void ShowDeviceMessage(const std::string& text);

    // The settings sheet lives with the user interface, which installs it here; it
    // returns true when the user confirmed.
    using SetupDialog = std::function<bool(CKEMDrive_WLan& drive)>;
    static void SetSetupDialog(SetupDialog dialog);

    int32_t IsListening() const { return m_Listening.load(); }
    uint16_t CommandPort() const { return m_CmdSocket.LocalPort(); }
    uint16_t DataPort() const { return m_DataThread.ListenPort(); }
    int DataConnectionCount() const { return m_DataThread.ConnectionCount(); }
    uint32_t FramesReceived() const { return m_Frames.load(); }
    uint32_t RepliesReceived() const { return m_Replies.load(); }
    // Replies refused for a bad sync word or end mark, or for their sender.
    uint32_t RepliesRefused() const { return m_RefusedReplies.load(); }
    double CurrentRate() const { return m_Rate.load(); }
    double AverageRate() const { return m_AverageRate.load(); }

private:
    static Endpoints CurrentEndpoints();
    CHardWare_WLan* WLanCard(int cardNo);
    // Sizes the waveforms of every device that is to sample and gives what their records
    // will have.
    std::vector<SystemConfig::DeviceWaveFormat> RecordedWaveFormats();
    void ClearStatistics();
    void ReleaseScripts();

    CWLan_CmdSocket m_CmdSocket;
    CWLan_DataTcp_Thread m_DataThread{this};
    std::unique_ptr<CWLan_DataMonitor_Thread> m_Monitor;
    std::unique_ptr<CKEMDriveSaveParamThread> m_HitSaver;
    std::unique_ptr<CKEMDriveSaveWaveThread> m_WaveSaver;
    std::atomic<int32_t> m_Listening{0};
    std::array<std::unique_ptr<CWLAN_ConfigProcess>, kScriptSlots> m_Scripts;
    CBusEventPoster m_Events;

    std::atomic<uint32_t> m_Frames{0};
    std::atomic<uint32_t> m_Replies{0};
    std::atomic<uint32_t> m_RefusedReplies{0};
    std::atomic<uint32_t> m_FirstFrameTick{0};
    std::atomic<uint32_t> m_LastRateTick{0};
    std::atomic<uint32_t> m_LastRateFrames{0};
    std::atomic<double> m_Rate{0.0};
    std::atomic<double> m_AverageRate{0.0};
    uint32_t m_LastPollTick = 0; // monitor thread only
};

// Makes the driver creatable by its class name; 1 when it is (also when it was already).
int RegisterKEMDrive_WLan();
// Registers the driver class with the program's second group of driver classes.
void AddKEMDrive_WLanGlobalHooks();
