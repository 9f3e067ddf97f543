/*
 * Keeps one slot for a live driver and one for a replay driver, with a third pointer to the one
 * chosen last. Both creating calls end in Create, which reuses or fills a slot under the switch
 * lock and retires a replaced driver once the manager lock is given up. The getters hand out
 * shared-pointer copies, so a caller's driver survives a switch. The rest connects the manager to
 * its users: a view of the current driver for the recording store, and start and end hooks for the
 * configuration and the hit filter.
 */
#include "HardDrive/KEMDriveManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/UserMessage.h"

CKEMDriveManager::~CKEMDriveManager()
{
    Release();
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::CreateByName(const std::string& className)
{
    std::unique_ptr<CKEMDrive> drive = GetClassRegistry().Create<CKEMDrive>(className);
    return std::shared_ptr<CKEMDrive>(std::move(drive));
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::Create(std::shared_ptr<CKEMDrive> CKEMDriveManager::*slot,
                                                    const std::string& className, const char* fallback)
{
    // Held until the call returns, retiring included, so two callers cannot both find the slot
    // unfit and each fill it.
    std::lock_guard switching(m_switchLock);
    {
        std::lock_guard lock(m_lock);
        const std::shared_ptr<CKEMDrive>& existing = this->*slot;
        if (existing && className == existing->GetRuntimeClassName()) {
            m_current = existing;
            return m_current;
        }
    }

    // Built without the manager lock, so the getters need not wait for a constructor.
    std::shared_ptr<CKEMDrive> created = CreateByName(className);
    if (!created)
        created = CreateByName(fallback);

    std::shared_ptr<CKEMDrive> previous;
    std::shared_ptr<CKEMDrive> current;
    {
        std::lock_guard lock(m_lock);
        // When neither name creates a driver, both slots and the current pointer stay as they
        // were.
        if (!created)
            return m_current ? m_current : m_replay;
        // The old driver moves into a local, so emptying the slot cannot run its destructor under
        // the manager lock. The other slot is left alone: going from live to replay does not
        // retire the live driver.
        previous = std::exchange(this->*slot, created);
        m_current = created;
        current = m_current;
    }
    // Outside the manager lock: stopping raises events whose handlers may ask for the
    // current driver. Readers that still hold the old driver keep it until they let go.
    if (previous)
        previous->Retire();
    return current;
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::CreateLiveDriver()
{
    const char* name = IniCache::GetInt("SampleMode") == 1 ? kNetworkLiveDriver : kDefaultLiveDriver;
    return Create(&CKEMDriveManager::m_live, name, kDefaultLiveDriver);
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::CreateReplayDriver(const std::string& className)
{
    // The wired-LAN replay class replays nothing itself: its recordings have the settings
    // header and the plain record files, which the fallback replay driver reads.
    const bool byFallback = std::find(kReplayedByFallback.begin(), kReplayedByFallback.end(), className) !=
                            kReplayedByFallback.end();
    // The name is swapped before Create sees it, so the reuse check there compares the slot with
    // the class really asked of the registry.
    const std::string name = byFallback ? std::string(kFallbackReplayDriver) : className;
    const ClassRegistry& registry = GetClassRegistry();
    if (!registry.CanCreate(name) && !registry.CanCreate(kFallbackReplayDriver)) {
        // Better told than an empty replay: the current driver stays.
        char text[256];
        std::snprintf(text, sizeof text,
                      g_SystemConfig.LangID == 4 ? "没有能回放此记录的回放驱动（%s）。"
                                                 : "No replay driver can replay this recording (%s).",
                      className.c_str());
        ShowUserMessage(text);
        return GetCurrentDriver();
    }
    return Create(&CKEMDriveManager::m_replay, name, kFallbackReplayDriver);
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::GetCurrentDriver() const
{
    std::lock_guard lock(m_lock);
    return m_current ? m_current : m_replay;
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::GetLiveDriver() const
{
    std::lock_guard lock(m_lock);
    return m_live;
}

std::shared_ptr<CKEMDrive> CKEMDriveManager::GetReplayDriver() const
{
    std::lock_guard lock(m_lock);
    return m_replay;
}

bool CKEMDriveManager::IsReplayMode() const
{
    const std::shared_ptr<CKEMDrive> drive = GetCurrentDriver();
    if (!drive)
        return false;
    std::string name = drive->GetRuntimeClassName();
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("file") != std::string::npos;
}

bool CKEMDriveManager::IsReplayDriverCurrent() const
{
    const std::shared_ptr<CKEMDrive> drive = GetCurrentDriver();
    return drive && drive->IsReplayKind();
}

void CKEMDriveManager::Release()
{
    // Waits for a running Create to finish. The pointers are emptied before the drivers are
    // retired, so a handler asking for the current driver meanwhile gets null. A second call finds
    // nothing to retire.
    std::lock_guard switching(m_switchLock);
    std::shared_ptr<CKEMDrive> live;
    std::shared_ptr<CKEMDrive> replay;
    {
        std::lock_guard lock(m_lock);
        m_current.reset();
        live = std::move(m_live);
        replay = std::move(m_replay);
    }
    if (live)
        live->Retire();
    live.reset();
    if (replay)
        replay->Retire();
}

namespace {

// The program's current driver as the recording store asks it: the store is handed this
// and never looks for the manager itself.
class CurrentDriverState : public IRecordingDriverState {
public:
    explicit CurrentDriverState(const CKEMDriveManager& manager) : m_manager(manager)
    {
        g_DataFileManager.SetDefaultDriverState(this);
    }
    ~CurrentDriverState() override { g_DataFileManager.SetDefaultDriverState(nullptr); }
    int DriveKind() const override
    {
        // Each query takes its own copy of the current driver, so two queries in a row may answer
        // for different drivers if a switch falls between them.
        const std::shared_ptr<CKEMDrive> drive = m_manager.GetCurrentDriver();
        return drive ? drive->DriveKind() : 0;
    }
    int SampleState() const override
    {
        const std::shared_ptr<CKEMDrive> drive = m_manager.GetCurrentDriver();
        return drive ? drive->State() : 0;
    }
    uint32_t SavedHitCount() const override
    {
        const std::shared_ptr<CKEMDrive> drive = m_manager.GetCurrentDriver();
        return drive ? drive->SavedHitCount() : 0;
    }
    bool HasDriver() const override { return m_manager.GetCurrentDriver() != nullptr; }

private:
    const CKEMDriveManager& m_manager;
};

} // namespace

CKEMDriveManager& GetDriveManager()
{
    static CKEMDriveManager manager;
    // Constructed after the manager and so destroyed before it: the store loses its pointer to
    // this view while the manager it refers to still exists.
    static CurrentDriverState storeView(manager);
    return manager;
}

bool CurrentDriverStartTime(SYSTEMTIME* start)
{
    const std::shared_ptr<CKEMDrive> drive = GetDriveManager().GetCurrentDriver();
    // On false the caller's time is left untouched.
    if (!drive || start == nullptr)
        return false;
    *start = drive->GetStartTime();
    return true;
}

void AddDriveManagerGlobalHooks()
{
    AddGlobalObjectHook(
        GlobalObjectSlot::DriveManager,
        [] {
            // The lambda asks the manager at each call instead of holding a driver, so a switch
            // needs no new connection.
            g_SystemConfig.SetReplayDriverQuery([] { return GetDriveManager().IsReplayDriverCurrent(); });
            HitEventFilter::SetStartTimeSource(&CurrentDriverStartTime);
            return 1;
        },
        [] {
            // The end undoes the connections first, then retires the drivers.
            HitEventFilter::SetStartTimeSource(nullptr);
            g_SystemConfig.SetReplayDriverQuery(nullptr);
            GetDriveManager().Release();
        });
}
