#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/CriticalSection.h"

// Owns the live driver and the replay driver and says which one is current. Callers hold
// the driver they took as a shared pointer: a driver replaced meanwhile stays alive for
// them, and is destroyed only after it was stopped, its threads ended and the last holder
// let go.
//
// The manager lock guards the three pointers only and nothing is taken while it is held;
// switches are serialised by a lock of their own, taken before it.
class CKEMDriveManager {
public:
    static constexpr const char* kDefaultLiveDriver = driver_class::kUsb30_16Bit;
    static constexpr const char* kNetworkLiveDriver = driver_class::kDral1;
    static constexpr const char* kFallbackReplayDriver = driver_class::kFileWLan;
    // Replay classes that recordings name but that have no replay of their own.
    static constexpr std::array<std::string_view, 1> kReplayedByFallback = {driver_class::kFileLan};

    CKEMDriveManager() = default;
    // Retires the live driver, then the replay driver.
    ~CKEMDriveManager();
    CKEMDriveManager(const CKEMDriveManager&) = delete;
    CKEMDriveManager& operator=(const CKEMDriveManager&) = delete;

    // The live driver is chosen by "SampleMode" alone: the networked-device server driver
    // for 1, the USB 3.0 16-bit card driver otherwise. Makes it current and returns the
    // current driver.
    std::shared_ptr<CKEMDrive> CreateLiveDriver();
    // The same; callers that name a class get the one the sample mode chooses.
    std::shared_ptr<CKEMDrive> CreateLiveDriver(const std::string&) { return CreateLiveDriver(); }
    // Reuses the replay driver of that class or creates one (a name that creates nothing,
    // or one of kReplayedByFallback, gives the wireless-LAN replay driver); makes it
    // current and returns it. When no replay driver can be made the user is told and the
    // current driver stays.
    std::shared_ptr<CKEMDrive> CreateReplayDriver(const std::string& className);

    // The current driver, else the replay driver; null when there is none.
    std::shared_ptr<CKEMDrive> GetCurrentDriver() const;
    std::shared_ptr<CKEMDrive> GetLiveDriver() const;
    std::shared_ptr<CKEMDrive> GetReplayDriver() const;

    // The current driver's class name contains "file" in any letter case.
    bool IsReplayMode() const;
    // The current driver's kind is a replay kind.
    bool IsReplayDriverCurrent() const;

    // Retires and lets go of both drivers (the live one first).
    void Release();

private:
    std::shared_ptr<CKEMDrive> Create(std::shared_ptr<CKEMDrive> CKEMDriveManager::*slot, const std::string& className,
                                      const char* fallback);
    static std::shared_ptr<CKEMDrive> CreateByName(const std::string& className);

    mutable CMyCriticalSection m_lock;
    CMyCriticalSection m_switchLock;
    std::shared_ptr<CKEMDrive> m_current;
    std::shared_ptr<CKEMDrive> m_replay;
    std::shared_ptr<CKEMDrive> m_live;
};

// The program's driver manager.
CKEMDriveManager& GetDriveManager();

// The start time of the current driver, for the hit filter's time-of-day condition.
bool CurrentDriverStartTime(SYSTEMTIME* start);

// Adds the driver manager's start and end to its global-object slot: the start connects the
// configuration and the hit filter to it, the end retires the drivers.
void AddDriveManagerGlobalHooks();
