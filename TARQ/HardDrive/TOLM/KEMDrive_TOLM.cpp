/*
 * Turns device records from the server's callback into stored hits. Each record is converted in
 * place, put into a map ordered by time since the start, and written to the recording oldest
 * first. Release is driven by arrivals alone: a new record may push out older ones, and StopSample
 * flushes the rest. The map holds the records until they return to their pool, and m_PendingLock
 * guards it.
 */
#include "HardDrive/TOLM/KEMDrive_TOLM.h"

#include <cmath>
#include <cstring>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/SetupDialogSlot.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/UserMessage.h"

namespace {

SetupDialogSlot<CKEMDrive_TOLM> g_SetupDialog;

// A nanosecond field of a device record: two 32-bit halves, high half first.
uint64_t SplitNs(uint64_t field)
{
    // The word at the lower address becomes the upper half: words 1 and 5 give 4294967301.
    uint32_t halves[2];
    std::memcpy(halves, &field, sizeof halves);
    return (uint64_t(halves[0]) << 32) | halves[1];
}

} // namespace

CKEMDrive_TOLM::CKEMDrive_TOLM()
{
    // The callback points back at this driver, so the destructor has to clear it.
    m_Server.SetCallback(std::make_unique<CCallback<CKEMDrive_TOLM>>(this, &CKEMDrive_TOLM::OnServerEvent));
}

CKEMDrive_TOLM::~CKEMDrive_TOLM()
{
    // Flush here, while this class's members and overrides still exist; the base destructor could
    // not reach them.
    if (State() == 1)
        StopSample();
    // A device count still queued for the UI thread must not reach a driver being torn down.
    m_Server.SetCallback(nullptr);
    std::lock_guard lock(m_PendingLock);
    for (const auto& [key, record] : m_Pending)
        CMemoryPool::Records().GiveBack(record);
    m_Pending.clear();
}

void CKEMDrive_TOLM::SetSetupDialog(SetupDialog dialog)
{
    g_SetupDialog.Install(std::move(dialog));
}

int CKEMDrive_TOLM::Open(int force)
{
    return OpenWithoutCards(force);
}

void CKEMDrive_TOLM::ShowSetupDialog()
{
    g_SetupDialog.Run(*this);
}

double CKEMDrive_TOLM::AslVoltsToDb(double volts)
{
    double microvolts = volts * 1e6;
    // The negated test also catches NaN, so zero, negative and NaN inputs all yield 0 dB; 0.001 V
    // is 1000 microvolts and yields 60 dB.
    if (!(microvolts >= 1.0))
        microvolts = 1.0;
    return 20.0 * std::log10(microvolts);
}

double CKEMDrive_TOLM::ClampAmplitudeDb(double db)
{
    return db > 99.99999 ? 99.98 : db;
}

int CKEMDrive_TOLM::StartSample()
{
    KEM_LOG("排序版");
    if (State() == 1)
        return 1;
    ReleaseWindow();
    if (!CreateRecordingFiles())
        return 0;
    // Whole seconds; every record key is counted from here, so it must be set before the state
    // lets records in.
    m_StartTime = int64_t(std::time(nullptr));
    // Read as the networked-device driver does; this server is not started.
    (void)IniCache::GetInt("TOLMPort");
    (void)IniCache::GetString("TOLMAddress");
    m_DeviceMap.Load();
    SetState(1);
    CKEMDrive::StartSample();
    return 1;
}

int64_t CKEMDrive_TOLM::OnServerEvent(int64_t code, int64_t parameter)
{
    if (State() != 1)
        return 0;
    if (code == TOLM_SERVER::kInvokeRecord) {
        if (parameter != 0)
            Process(reinterpret_cast<TOLMRecord*>(parameter));
    } else if (code == TOLM_SERVER::kInvokeKeep) {
        CMemoryPool::Kept().Keep(reinterpret_cast<void*>(parameter));
    } else if (code == TOLM_SERVER::kInvokeDeviceCount) {
        g_ErrorEvent.MyErrorEvent(kEventDeviceCount, "", intptr_t(parameter), KEM_SOURCE_FILE, __LINE__);
    }
    return 0;
}

void CKEMDrive_TOLM::Process(TOLMRecord* record)
{
    std::lock_guard lock(m_PendingLock);
    HitRecord& hit = record->hit;
    const std::string name = std::to_string(record->device);
    const uint64_t subSecondNs = SplitNs(hit.arrivalNs);
    // Must be read before arrivalNs is overwritten below. A wall clock 3 s after the start with
    // 250000000 ns gives 3250000000.
    const int64_t key =
        (int64_t(ToLocalTimeValue(hit.wallClock)) - m_StartTime) * 1000000000LL + int64_t(subSecondNs);
    m_Pending.emplace(key, record);

    hit.channel = m_DeviceMap.LookupExact(name);

    // The field holds volts until this line and dB afterwards.
    hit.aslDb = AslVoltsToDb(hit.aslDb);
    hit.amplitudeDb = ClampAmplitudeDb(hit.amplitudeDb);
    hit.energy /= 1000.0;

    // End and peak arrive as offsets from the arrival: 40000 ns after 3250000000 becomes
    // 3250040000.
    const uint64_t endOffset = SplitNs(hit.endNs);
    const uint64_t peakOffset = SplitNs(hit.peakNs);
    const uint64_t arrival = uint64_t(key);
    hit.arrivalNs = arrival;
    hit.arrivalUs = arrival / 1000;
    // Position within the current millisecond: 250123456 ns gives 123 here and 123456 below.
    hit.arrivalUsLow = uint32_t((subSecondNs % 1000000) / 1000);
    hit.arrivalSubMsNs = uint32_t(subSecondNs % 1000000);
    hit.endNs = endOffset + arrival;
    hit.endUs = hit.endNs / 1000;
    hit.peakNs = peakOffset + arrival;
    hit.peakUs = hit.peakNs / 1000;

    if (m_Pending.size() == 1)
        return;
    const int64_t newest = m_Pending.rbegin()->first;
    // Exactly 2 s of distance releases a record, and the thirtieth waiting one pushes out the
    // oldest, leaving at most 29.
    while (!m_Pending.empty() &&
           (newest - m_Pending.begin()->first >= kHoldNs || m_Pending.size() >= kMaxPending))
        StoreOldest();
}

void CKEMDrive_TOLM::StoreOldest()
{
    // The caller holds m_PendingLock and the map is not empty. The record returns to the pool even
    // if its write failed.
    const auto oldest = m_Pending.begin();
    StoreHit(oldest->second->hit);
    CMemoryPool::Records().GiveBack(oldest->second);
    m_Pending.erase(oldest);
}

size_t CKEMDrive_TOLM::PendingCount() const
{
    std::lock_guard lock(m_PendingLock);
    return m_Pending.size();
}

void CKEMDrive_TOLM::ReleaseWindow()
{
    m_HitWindow.Release();
}

void CKEMDrive_TOLM::StoreHit(HitRecord& hit)
{
    if (g_DataFileManager.IsCurrentFileFull()) {
        // The window maps the current file, so it goes before the switch.
        ReleaseWindow();
        g_DataFileManager.SwitchToNextFilePair();
    }
    // A failed write leaves before the hit is counted.
    if (!m_HitWindow.Write(NextHitSequence(), hit))
        return;
    CountHitWrittenToStore();
    m_HitWindow.ReleaseIfFull();
}

void CKEMDrive_TOLM::StopSample()
{
    if (State() != 1)
        return;
    {
        // Flushing needs the files still open; the lock ends with this block, so a callback
        // waiting in Process is not blocked while the server stops.
        std::lock_guard lock(m_PendingLock);
        while (!m_Pending.empty())
            StoreOldest();
        ReleaseWindow();
    }
    m_Server.Stop();
    CKEMDrive::StopSample();
    SetState(0);
    g_DataFileManager.CloseAll(1);
    g_ErrorEvent.MyErrorEvent(kEventDeviceCount, "", 0, KEM_SOURCE_FILE, __LINE__);
}

int RegisterKEMDrive_TOLM()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CKEMDrive_TOLM::kClassName))
        return 1;
    return registry.Register<CKEMDrive_TOLM, CKEMDrive>(CKEMDrive_TOLM::kClassName, driver_class::kBase);
}

void AddKEMDrive_TOLMGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesSecond, [] { return RegisterKEMDrive_TOLM(); }, nullptr);
}
