#include "Session/CoreSession.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/UiDispatcher.h"

namespace {

// Set while a record a worker posted is raised: its value was a pointer into the worker's
// memory, valid only while it posted, and is not read.
thread_local bool t_raisingPosted = false;

// The values the raiser pointed at, read while the raise lasts.
SessionNotification Decode(int code, const char* text, intptr_t value, const char* file, int line)
{
    SessionNotification n;
    n.Code = code;
    n.Text = text != nullptr ? text : "";
    n.File = file != nullptr ? file : "";
    n.Line = line;
    const void* p = t_raisingPosted ? nullptr : reinterpret_cast<const void*>(value);
    switch (code) {
    case kEventAlarm:
        if (p != nullptr) {
            int32_t pair[2];
            std::memcpy(pair, p, sizeof pair);
            n.AlarmHitNumber = static_cast<uint32_t>(pair[0]);
            n.AlarmChannel = static_cast<uint32_t>(pair[1]);
        }
        break;
    case kEventNewWave:
        if (p != nullptr) {
            const auto* slots = static_cast<const unsigned char*>(p);
            const int count = std::min(line, kMaxNewWaveSlots);
            for (int k = 0; k < count; ++k) {
                const WaveRecord* r = WaveRecordAt(slots + size_t(k) * kWaveSlotBytes, kWaveSlotBytes);
                if (r == nullptr)
                    break;
                const auto* bytes = reinterpret_cast<const unsigned char*>(r);
                n.Waves.emplace_back(bytes, bytes + WaveRecordSize(r->sampleCount));
            }
            if (!n.Waves.empty()) {
                const auto* first = reinterpret_cast<const WaveRecord*>(n.Waves.front().data());
                n.HasWave = true;
                n.WaveIndex = first->index;
                n.WaveChannel = first->channel;
            }
        }
        break;
    case kEventWaveletZoom:
    case kEventWaveZoom:
        if (p != nullptr) {
            int32_t range[2];
            std::memcpy(range, p, sizeof range);
            n.HasRange = true;
            n.RangeFirst = range[0];
            n.RangeLast = range[1];
        }
        break;
    case kEventParamToWave:
        if (p != nullptr) {
            std::memcpy(&n.Hit, p, sizeof n.Hit);
            n.HasHit = true;
        }
        break;
    case kEventLocationParams:
        if (p != nullptr)
            n.LocatedEvents = *static_cast<const LocatedClusterEvents*>(p);
        break;
    default:
        n.Value = value;
        break;
    }
    return n;
}

} // namespace

CAcquisitionSession::CAcquisitionSession()
    : CAcquisitionSession(GetDriveManager(), g_DataFileManager, g_SystemConfig, g_ErrorEvent)
{
}

CAcquisitionSession::CAcquisitionSession(CKEMDriveManager& drives, CKEMDataFileManager& store, SystemConfig& config,
                                         CMy_ErrorEvent& bus)
    : m_drives(drives), m_store(store), m_config(config), m_bus(bus)
{
    m_bus.Hook<CAcquisitionSession>(this, &CAcquisitionSession::OnBusEvent);
}

CAcquisitionSession::~CAcquisitionSession()
{
    if (m_handlesPosted)
        SetPostedRecordHandler(nullptr);
    m_bus.Unhook(this);
    std::lock_guard lock(m_listeners->Mutex);
    m_listeners->ById.clear();
}

SessionDriverStatus CAcquisitionSession::Driver() const
{
    SessionDriverStatus s;
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (!drive)
        return s;
    s.Present = true;
    s.State = drive->State();
    s.Kind = drive->DriveKind();
    // One read, so that the laps belong to the number.
    const uint64_t savedHits = drive->SavedHitTotal();
    s.SavedHits = static_cast<uint32_t>(savedHits);
    s.SavedHitLaps = static_cast<uint32_t>(savedHits >> 32);
    s.SavedWaves = drive->SavedWaveCount();
    s.LostHits = drive->DroppedHitCount();
    s.LostWaves = drive->DroppedWaveCount();
    s.ClassName = drive->GetRuntimeClassName();
    s.IsReplayDriver = drive == m_drives.GetReplayDriver();
    return s;
}

bool CAcquisitionSession::DriverProperty(int id, int subId, int64_t& value) const
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (!drive)
        return false;
    DriveProperty answer;
    if (drive->GetProperty(id, subId, &answer) == 0)
        return false;
    if (const int64_t* number = std::get_if<int64_t>(&answer)) {
        value = *number;
        return true;
    }
    return false;
}

CAcquisitionSession::StoredRange CAcquisitionSession::Stored() const
{
    StoredRange r;
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    std::lock_guard table(m_store.GetTableLock());
    const int n = m_store.GetPairCount();
    if (n == 0)
        return r;
    r.Open = true;
    // Pairs deleted by cycling take their records with them. The ends are those of the
    // newest records held, not the first number plus the count: a pair of a recorded group
    // that lacks a file or holds fewer records than it counted leaves a gap, and the pairs
    // after it keep their numbers.
    const CKEMDataFileManager::HeldRecords hits = m_store.HeldHits();
    const CKEMDataFileManager::HeldRecords waves = m_store.HeldWaves();
    r.FirstHit = hits.First;
    r.EndHit = drive ? drive->SavedHitCount() : hits.End;
    r.FirstWave = waves.First;
    r.EndWave = waves.End;
    r.WaveCount = waves.Count;
    return r;
}

uint32_t CAcquisitionSession::ReadHits(uint32_t first, uint32_t count, HitRecord* out)
{
    const StoredRange stored = Stored();
    if (out == nullptr || !SeqWithin(first, stored.FirstHit, stored.EndHit - stored.FirstHit))
        return 0;
    count = std::min(count, stored.EndHit - first);
    uint32_t done = 0;
    // A hit range may span pairs: one mapping per pair, each released at once. Asked as a
    // reader, the store maps exactly the hits asked for or none, so a pair cycled away
    // meanwhile hands over no other hits in their place; the caller asks again from done.
    while (done < count) {
        uint32_t n = count - done;
        CKEMDataFileManager::Refusal refused = CKEMDataFileManager::Refusal::Gone;
        const HitRecord* p = m_store.MapParamView(first + done, n, CKEMDataFileManager::kViewRead, &refused);
        if (p == nullptr) {
            if (refused != CKEMDataFileManager::Refusal::Gone)
                break;
            // Numbers between two pairs that no file holds: records of no channel up to the
            // next one held, so that the reader passes over them to the later pairs.
            const uint32_t at = first + done;
            const uint32_t next = m_store.NextHeldHit(at);
            if (!SeqBefore(at, next))
                break;
            const uint32_t blanks = static_cast<uint32_t>(std::min<uint64_t>(next - at, count - done));
            for (uint32_t k = 0; k < blanks; ++k) {
                out[done + k] = HitRecord{};
                out[done + k].sequence = at + k;
            }
            done += blanks;
            continue;
        }
        n = std::min(n, count - done);
        std::memcpy(out + done, p, size_t{n} * sizeof(HitRecord));
        m_store.UnmapView(p);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool CAcquisitionSession::StoredHitRange(uint32_t& first, uint32_t& end) const
{
    {
        std::lock_guard table(m_store.GetTableLock());
        if (m_store.GetPairCount() == 0) {
            first = end = 0;
            return false;
        }
    }
    const StoredRange stored = Stored();
    first = stored.FirstHit;
    end = stored.EndHit;
    return true;
}

uint32_t CAcquisitionSession::StoredHitCount(uint32_t below) const
{
    return m_store.HeldHitsBelow(below);
}

bool CAcquisitionSession::NewestPairFirstHit(uint32_t& first) const
{
    std::lock_guard table(m_store.GetTableLock());
    const int n = m_store.GetPairCount();
    first = n == 0 ? 0 : m_store.Pair(n - 1).ParamStartIndex;
    return n != 0;
}

bool CAcquisitionSession::ReadWave(uint32_t index, std::vector<unsigned char>& out)
{
    return WalkWaves(index, 1, [&out](const WaveRecord& r) {
               const auto* b = reinterpret_cast<const unsigned char*>(&r);
               out.assign(b, b + WaveRecordSize(r.sampleCount));
               return false;
           }) == WaveWalk::Walked;
}

bool CAcquisitionSession::StoredWaveRange(uint32_t& first, uint32_t& end) const
{
    const StoredRange stored = Stored();
    first = stored.FirstWave;
    end = stored.EndWave;
    return stored.Open;
}

uint32_t CAcquisitionSession::StoredWaveCount() const
{
    return Stored().WaveCount;
}

IAcquisitionSession::WaveWalk CAcquisitionSession::WalkWaves(uint32_t first, uint32_t bytes,
                                                              const std::function<bool(const WaveRecord&)>& take)
{
    // Readers ask again for a waveform not stored yet or one the store cannot map while it
    // switches or closes, and pass over one it no longer holds or holds broken. Only the
    // store knows which when it refuses: its state a moment later may be another's.
    const StoredRange stored = Stored();
    if (!SeqBefore(first, stored.EndWave))
        return WaveWalk::Later;
    CKEMDataFileManager::Refusal why = CKEMDataFileManager::Refusal::Gone;
    uint32_t mapped = std::max<uint32_t>(bytes, 1);
    const void* p = m_store.MapWaveView(first, mapped, CKEMDataFileManager::kViewRead, &why);
    if (p == nullptr)
        return why == CKEMDataFileManager::Refusal::Later ? WaveWalk::Later : WaveWalk::Gone;
    const auto* b = static_cast<const unsigned char*>(p);
    size_t at = 0;
    uint32_t index = first;
    while (SeqBefore(index, stored.EndWave) && at < mapped) {
        const WaveRecord* r = WaveRecordAt(b + at, mapped - at);
        // A record claiming more samples than any holds is damage, even where the view is long
        // enough for it; the reader asks for the next one.
        if (r == nullptr || r->sampleCount > kMaxWaveSamples || r->index != index)
            break;
        ++index;
        at += WaveRecordSize(r->sampleCount);
        if (!take(*r))
            break;
    }
    m_store.UnmapView(p);
    return index != first ? WaveWalk::Walked : WaveWalk::Gone;
}

std::string CAcquisitionSession::SettingsHeader() const
{
    return m_config.GetHeaderText();
}

SessionSettings CAcquisitionSession::Settings() const
{
    SessionSettings s;
    std::lock_guard lock(m_config.DocLock);
    s.LangID = m_config.LangID;
    s.SampleMode = m_config.GetSampleMode();
    s.HardwareFilterOn = m_config.ParamFilter.IsActiveFilter != 0;
    s.GlobalFilterOn = m_config.GlobalFilter.IsActiveFilter != 0;
    s.DataFilePath = m_config.DataFilePath;
    s.DataFileName = m_config.DataFileName;
    s.ReplayFilePath = m_config.ReplayFilePath;
    s.ReplayFileName = m_config.ReplayFileName;
    s.SaveFileMaxSize = m_config.SaveFileMaxSize;
    s.SaveFileMaxCount = m_config.SaveFileMaxCount;
    s.SaveFileCycle = m_config.SaveFileCycle;
    s.SaveFile = m_config.bSaveFile;
    s.PromptSaveFile = m_config.PromptSaveFile;
    s.Rows = m_config.Rows;
    for (int id = 0; id < kDefinedParamDescriptorCount; ++id)
        s.ParamNames.push_back(g_ParamDescriptors[static_cast<size_t>(id)].name);
    s.ParamAlias.assign(std::begin(m_config.ColumnConfig.ParamAlias), std::end(m_config.ColumnConfig.ParamAlias));
    s.ParamUnit.assign(std::begin(m_config.ColumnConfig.ParamUnit), std::end(m_config.ColumnConfig.ParamUnit));
    s.FftOn = m_config.ExParam.Spectrum.FFTEnable != 0;
    s.FftDecimateRate = static_cast<int>(m_config.ExParam.Spectrum.DecimateRate);
    return s;
}

double CAcquisitionSession::ChannelRatio(uint32_t channel) const
{
    if (channel < 1 || channel > static_cast<uint32_t>(kMaxHitChannel))
        return 1.0;
    std::lock_guard lock(m_config.DocLock);
    return m_config.ChannelRatios[channel - 1];
}

ParamViewConfig CAcquisitionSession::ColumnConfig() const
{
    std::lock_guard lock(m_config.DocLock);
    return m_config.ColumnConfig;
}

void CAcquisitionSession::SetColumnConfig(const ParamViewConfig& config)
{
    std::lock_guard lock(m_config.DocLock);
    m_config.ColumnConfig = config;
}

std::string CAcquisitionSession::ProgramSetting(const std::string& key) const { return IniCache::GetString(key); }

void CAcquisitionSession::SetProgramSetting(const std::string& key, const std::string& value)
{
    IniCache::SetString(key, value);
}

void CAcquisitionSession::RaiseEvent(int code, const char* text, const void* value, int line)
{
    m_bus.MyErrorEvent(code, text, reinterpret_cast<intptr_t>(value), __FILE__, line);
}

void CAcquisitionSession::SetLocatedHitsShown(const void* list, size_t most)
{
    std::lock_guard lock(m_locatedListsLock);
    if (most == 0)
        m_locatedLists.erase(list);
    else
        m_locatedLists[list] = most;
}

size_t CAcquisitionSession::LocatedHitsShown() const
{
    std::lock_guard lock(m_locatedListsLock);
    size_t most = 0;
    for (const auto& [list, shown] : m_locatedLists)
        most = std::max(most, shown);
    return most;
}

int CAcquisitionSession::Subscribe(Listener listener)
{
    std::lock_guard lock(m_listeners->Mutex);
    const int id = m_listeners->NextId++;
    m_listeners->ById[id] = std::make_shared<Listener>(std::move(listener));
    return id;
}

void CAcquisitionSession::Unsubscribe(int id)
{
    std::lock_guard lock(m_listeners->Mutex);
    m_listeners->ById.erase(id);
}

void CAcquisitionSession::Deliver(const std::shared_ptr<Listeners>& listeners, const SessionNotification& n)
{
    // Newest first, as the bus calls its handlers; a listener may unsubscribe itself or
    // others meanwhile, and one that is gone is not called.
    std::vector<int> ids;
    {
        std::lock_guard lock(listeners->Mutex);
        for (auto it = listeners->ById.rbegin(); it != listeners->ById.rend(); ++it)
            ids.push_back(it->first);
    }
    for (int id : ids) {
        std::shared_ptr<Listener> listener;
        {
            std::lock_guard lock(listeners->Mutex);
            const auto it = listeners->ById.find(id);
            if (it == listeners->ById.end())
                continue;
            listener = it->second;
        }
        (*listener)(n);
    }
}

void CAcquisitionSession::OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line)
{
    SessionNotification n = Decode(code, text, value, file, line);
    platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui == nullptr || ui->IsUiThread()) {
        // The header text of new pairs and of the save side's refreshes follows the settings
        // and tags as they change, built here on the UI thread so no writer waits for it.
        if (code == kEventSampleStart || code == kEventUpdateTag)
            m_config.BuildXml();
        Deliver(m_listeners, n);
        return;
    }
    ui->Post([listeners = m_listeners, n = std::move(n)] { Deliver(listeners, n); });
}

int CAcquisitionSession::TestPulse(int channel, int word)
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    return drive ? drive->TestPulse(channel, word) : 0;
}

void CAcquisitionSession::StopAcquisition()
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (drive && drive->State() == 1)
        drive->StopSample();
}

void CAcquisitionSession::RequestStatusRefresh()
{
    m_bus.MyErrorEvent(kEventRefreshStatus, kTextRefreshStatus, 100, __FILE__, __LINE__);
}

void CAcquisitionSession::SetSampleMode(int mode)
{
    // Stored for the next start; this run keeps the driver it was started with.
    IniCache::SetInt("SampleMode", mode);
}

void CAcquisitionSession::AttachMainWindow(IViewLayoutHost* window)
{
    m_window = window;
    m_config.SetViewLayoutHost(window);
    SetPostedRecordHandler([this](int code, ErrorEventRecord* record) { OnPostedRecord(code, record); });
    m_handlesPosted = true;
}

void CAcquisitionSession::DetachMainWindow(IViewLayoutHost* window)
{
    if (window == nullptr || window != m_window)
        return;
    m_window = nullptr;
    if (m_handlesPosted)
        SetPostedRecordHandler(nullptr);
    m_handlesPosted = false;
    m_config.SetViewLayoutHost(nullptr);
}

void CAcquisitionSession::OnPostedRecord(int code, ErrorEventRecord* record)
{
    t_raisingPosted = true;
    m_bus.RaisePosted(code, record);
    t_raisingPosted = false;
}

int CAcquisitionSession::Shutdown(int langId)
{
    // What is saved are the user's settings, also after a replay, with this run's view layout
    // and the language chosen.
    m_config.LangID = static_cast<int16_t>(langId);
    const int settingsSaved = m_config.Save();
    m_unsavedFile = settingsSaved != 0 ? std::string() : SettingsFilePath();
    // The next start reads its language from its own file, whichever file the settings are
    // saved to. A failed save of the settings is the one told.
    const std::string start = SystemConfig::StartFilePath();
    std::error_code ec;
    if (!std::filesystem::equivalent(SettingsFilePath(), start, ec) && m_config.SaveLanguageTo(start) == 0 &&
        settingsSaved != 0)
        m_unsavedFile = start;
    const int saved = m_unsavedFile.empty() ? 1 : 0;
    if (const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver())
        drive->StopSample();
    m_store.CloseAll(1);
    m_bus.MyErrorEvent(kEventExit, kTextExit, 0, __FILE__, __LINE__);
    return saved;
}

CAcquisitionSession& ProgramSession()
{
    static CAcquisitionSession session;
    return session;
}

void CAcquisitionSession::AddAlarmView()
{
    m_bus.AddAlarmView();
}

void CAcquisitionSession::RemoveAlarmView()
{
    m_bus.RemoveAlarmView();
}

int CAcquisitionSession::DrainAlarms(const std::function<void(uint32_t channel)>& perAlarm)
{
    int taken = 0;
    m_bus.DrainAlarmQueue([&](const ErrorEventRecord& record) {
        ++taken;
        if (perAlarm)
            perAlarm(static_cast<uint32_t>(record.AlarmChannel));
    });
    return taken;
}
