#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/StoreHitWindow.h"
#include "HardDrive/TOLM/TOLMChannel.h"
#include "HardDrive/TOLM/TOLMDataServer.h"

// The sorted-mode driver of the networked devices. Device records come in through the
// server's consumer; they wait, keyed by their time since the start, until they are 2 s
// older than the newest one or 30 are waiting, and then go into the recording in time
// order. The manager never picks this driver: it is made by its class name only.
class CKEMDrive_TOLM : public CKEMDrive {
public:
    static constexpr const char* kClassName = driver_class::kTolm;
    static constexpr int64_t kHoldNs = 2000000000LL;
    static constexpr size_t kMaxPending = 30;

    CKEMDrive_TOLM();
    ~CKEMDrive_TOLM() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    int Open(int force) override;
    int StartSample() override;
    // Writes every waiting record in time order and closes the recording.
    void StopSample() override;
    void ShowSetupDialog() override;
    int CountActiveCards() override { return 1; }

    // The consumer of the server: records (10), records kept aside (11), device count
    // (12). Nothing happens unless sampling. Always 0.
    int64_t OnServerEvent(int64_t code, int64_t parameter);

    // The settings sheet of the networked devices lives with the user interface, which
    // installs it here.
    using SetupDialog = std::function<void(CKEMDrive_TOLM& drive)>;
    static void SetSetupDialog(SetupDialog dialog);

    size_t PendingCount() const;
    TOLM_SERVER::CTOLMDataServer& Server() { return m_Server; }
    const CTOLMChannel& DeviceMap() const { return m_DeviceMap; }

    // The amplitude in dB of an ASL in volts, and the stored amplitude of one in dB.
    static double AslVoltsToDb(double volts);
    static double ClampAmplitudeDb(double db);

private:
    void Process(TOLMRecord* record);
    void StoreHit(HitRecord& hit);
    void ReleaseWindow();
    // Stores the oldest waiting record and gives it back to the pool.
    void StoreOldest();

    TOLM_SERVER::CTOLMDataServer m_Server;
    CTOLMChannel m_DeviceMap;
    int64_t m_StartTime = 0; // calendar seconds

    CStoreHitWindow m_HitWindow;

    // Records by their time key; equal keys keep their arrival order.
    mutable std::mutex m_PendingLock;
    std::multimap<int64_t, TOLMRecord*> m_Pending;
};

// Makes the driver creatable by its class name; 1 when it is (also when it was already).
int RegisterKEMDrive_TOLM();
// Registers the driver class with the program's second group of driver classes.
void AddKEMDrive_TOLMGlobalHooks();
