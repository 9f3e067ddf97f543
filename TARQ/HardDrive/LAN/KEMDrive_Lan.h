#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "HardDrive/LAN/HardWare_Lan.h"
#include "HardDrive/LAN/LanProtocol.h"
#include "HardDrive/LAN/Lan_CmdSocket.h"
#include "Platform/CriticalSection.h"

class CLan_DataTcp_Thread;
class CLan_DataMonitor_Thread;

// The driver of the wired-LAN devices. Each device connects its command connection to
// port 5003 and its data connection to port 5004; a device is known by its address and
// gets a card (four channels) in the first free slot when its command connection comes.
// The cards parse the data blocks into their FIFOs; the base merges and saves them.
//
// Threads: the command connections run on the command service's I/O thread and hand
// every device answer to task queue 0 (the UI thread), where the answers are handled and
// the user is asked about failures. The data thread parses blocks under the card lock;
// the monitor thread looks for overdue answers and has the question asked on queue 0.
// The pending-table lock is never held together with the card lock, nor while a question
// is open.
class CKEMDrive_Lan : public CKEMDrive, private ICommandEvents {
public:
    static constexpr const char* kClassName = driver_class::kLan;
    static constexpr int kPendingMax = 9;
    static constexpr uint32_t kOverdueMs = 200000;
    static constexpr unsigned kStrStartStopFailed = 600;
    static constexpr unsigned kStrSettingsFailed = 602;
    static constexpr unsigned kStrCreateFilesFailed = 103;
    // Transport counters: bytes received on the data connections.
    static constexpr int kCounterBytes = 0;

    // Where the ports are opened; tests put in 127.0.0.1 and port 0 (any free port).
    struct Endpoints {
        std::string Address = "0.0.0.0";
        uint16_t CommandPort = lan::kCommandPort;
        uint16_t DataPort = lan::kDataPort;
    };
    static void SetTestEndpoints(std::optional<Endpoints> endpoints);

    CKEMDrive_Lan();
    ~CKEMDrive_Lan() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    int Open(int force) override;
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    void StopSample() override;
    int GetProperty(int id, int subId, DriveProperty* out) override;
    void ShowSetupDialog() override;
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override { return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr; }
    int StartThread(int kind) override;
    int StopThread(int kind) override;

    // The card of a device address; with create, a new card in the first free slot when
    // there is none. A card whose command connection closed takes the new one.
    CHardWare_Lan* FindOrCreateCard(const std::string& address, bool create, std::shared_ptr<CLan_CmdSocket> connection);
    // Sends on the card's command connection and tracks the packet until its answer; 0
    // when the slot has no card with a command connection.
    int SendPacket(int slot, const uint8_t* packet, size_t length);
    // Sends the card its settings; 0 when the text does not fit a packet (the user is told).
    int SendSettings(int slot, uint16_t sequence, uint8_t code);
    // One answer of a device; on the UI thread.
    void OnCommandPacket(const lan::Packet& packet, const std::string& peer);
    // The monitor step.
    void CheckPendingCommands();
    // The data thread's blocks of one address: parsed by its card unless discarded; false
    // when the address has no card (the blocks are dropped).
    bool ParseBlocks(const std::string& address, const uint8_t* data, uint32_t length, bool discard);
    // Data thread: the device at address lost its last data connection while sampling; it
    // has nothing more to hand over, and the user is told it stopped delivering.
    void DataConnectionLost(const std::string& address);

    // Bus event 4109 of one data connection: at most one waits on the UI thread at a time.
    struct DataNotice {
        std::atomic<bool> Pending{false};
        std::string Address;
    };
    std::shared_ptr<DataNotice> MakeDataNotice(const std::string& address);
    static void PostDataNotice(const std::shared_ptr<DataNotice>& notice);

    // For the settings sheet and tests.
    int CardCount();
    size_t PendingCount();
    std::vector<uint16_t> PendingSequences();
    uint16_t CommandPort() const { return m_commands ? m_commands->ListenPort() : 0; }
    uint16_t DataPort() const;
    int DataConnectionCount() const;
    bool DataDiscardPending() const;

    // The settings sheet lives with the user interface, which installs it here; it returns
    // true on OK.
    using SetupDialog = std::function<bool(CKEMDrive_Lan& drive)>;
    static void SetSetupDialog(SetupDialog dialog);

private:
    struct PendingEntry {
        lan::Packet Packet;
        uint32_t Tick = 0;
        int32_t Slot = 0;
        bool Asking = false; // a question about it is open
    };

    void OnAccepted(const std::shared_ptr<CLan_CmdSocket>& connection) override;
    void OnPacket(lan::Packet packet, const std::string& peer) override;
    void OnClosed(const std::shared_ptr<CLan_CmdSocket>& connection) override;
    void OnLinkError(const char* text, int detail) override;

    CHardWare_Lan* LanCard(int slot);
    // At the start (true) every device holds the merge back until it hands over its hits,
    // and counts as quiet only once it answers the start; at the stop (false) none holds.
    void HandOverFromStart(bool begin);
    std::vector<int> CardSlots();
    void SendToAllCards(bool start);
    void RemovePending(uint16_t sequence);
    // A device's start was answered, or given up: its clock runs (or never will) by now.
    void StartClockOf(int32_t slot);
    void AskAboutOverdue(uint16_t sequence, int32_t slot);
    uint16_t NextSequence() { return m_sequence.fetch_add(1); }
    // Runs fn on task queue 0 while the driver lives.
    void PostToUi(std::function<void(CKEMDrive_Lan&)> fn);

    std::unique_ptr<CLan_CommandService> m_commands;
    std::unique_ptr<CLan_DataTcp_Thread> m_data;
    std::unique_ptr<CLan_DataMonitor_Thread> m_monitor;
    std::unique_ptr<CKEMDriveSaveParamThread> m_hitSaver;
    std::unique_ptr<CKEMDriveSaveWaveThread> m_waveSaver;

    std::atomic<int32_t> m_activated{0};
    std::atomic<uint16_t> m_sequence{0};
    CMyCriticalSection m_pendingLock;
    std::vector<PendingEntry> m_pending;

    // Tasks on queue 0 hold it weakly and run only while the driver lives.
    std::shared_ptr<CKEMDrive_Lan*> m_alive;
};

// The replay driver that recordings of this driver name; it has no replay of its own, so
// the driver manager replays them with its fallback replay driver.
class CKEMDrive_File_Lan : public CKEMDrive {
public:
    static constexpr const char* kClassName = driver_class::kFileLan;
    CKEMDrive_File_Lan() { SetDriveKind(kKindReplay); }
    const char* GetRuntimeClassName() const override { return kClassName; }
};

// Makes both classes creatable by name; 1 when they are.
int RegisterKEMDrive_Lan();
// Registers them with the program's second group of driver classes.
void AddKEMDrive_LanGlobalHooks();
