#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "KEMCommon/MainWindowSink.h"
#include "Session/AcquisitionSession.h"

class CKEMDataFileManager;
class CKEMDriveManager;
class CMy_ErrorEvent;
class SystemConfig;
struct SettingsInUse;

// The session of the program, over the driver manager, the recording store, the
// configuration and the event bus (the program's globals unless others are given). Bus
// events raised on the UI thread reach the listeners at once; those raised elsewhere are
// decoded on the raising thread and posted to the UI thread.
class CAcquisitionSession : public IAcquisitionSession {
public:
    CAcquisitionSession();
    CAcquisitionSession(CKEMDriveManager& drives, CKEMDataFileManager& store, SystemConfig& config, CMy_ErrorEvent& bus);
    ~CAcquisitionSession() override;
    CAcquisitionSession(const CAcquisitionSession&) = delete;
    CAcquisitionSession& operator=(const CAcquisitionSession&) = delete;

    SessionDriverStatus Driver() const override;
    bool DriverProperty(int id, int subId, int64_t& value) const override;
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override;
    bool StoredHitRange(uint32_t& first, uint32_t& end) const override;
    uint32_t StoredHitCount(uint32_t below) const override;
    bool NewestPairFirstHit(uint32_t& first) const override;
    bool StoredWaveRange(uint32_t& first, uint32_t& end) const override;
    uint32_t StoredWaveCount() const override;
    bool ReadWave(uint32_t index, std::vector<unsigned char>& out) override;
    WaveWalk WalkWaves(uint32_t first, uint32_t bytes, const std::function<bool(const WaveRecord&)>& take) override;
    std::string SettingsHeader() const override;
    SessionSettings Settings() const override;
    double ChannelRatio(uint32_t channel) const override;
    ParamViewConfig ColumnConfig() const override;
    void SetColumnConfig(const ParamViewConfig& config) override;
    std::string ProgramSetting(const std::string& key) const override;
    void SetProgramSetting(const std::string& key, const std::string& value) override;
    void RaiseEvent(int code, const char* text, const void* value, int line = 0) override;
    void SetLocatedHitsShown(const void* list, size_t most) override;
    size_t LocatedHitsShown() const override;
    void AddAlarmView() override;
    void RemoveAlarmView() override;
    int DrainAlarms(const std::function<void(uint32_t channel)>& perAlarm) override;
    int Subscribe(Listener listener) override;
    void Unsubscribe(int id) override;
    int TestPulse(int channel, int word) override;
    void StopAcquisition() override;
    void RequestStatusRefresh() override;
    void SetSampleMode(int mode) override;
    void AttachMainWindow(IViewLayoutHost* window) override;
    void DetachMainWindow(IViewLayoutHost* window) override;
    // The posted-record handler, installed while a main window is attached.
    void OnPostedRecord(int code, ErrorEventRecord* record);
    int Shutdown(int langId) override;
    // The acquisition commands (SessionAcquisition.cpp).
    int PrepareHardware(bool showSettingsDialog) override;
    int CountActiveCards() override;
    int StartAcquisition() override;
    std::vector<SessionTag> Tags() const override;
    void AddTag(const SessionTag& tag) override;
    SessionNewestWave NewestWave() const override;
    void SetNewestWave(const SessionNewestWave& wave) override;
    void SetDataFile(const std::string& folder, const std::string& name) override;
    TagSeek SeekReplay(uint32_t paramNo, uint32_t waveNo) override;
    void HoldSettingsInUse() override;
    void PutBackSettingsInUse() override;
    int LoadSettingsFile(const std::string& path, std::string& refusal) override;
    int ApplySettings() override;
    int RetargetSettingsFile(const std::string& path) override;
    int SaveSettings() override;
    int SaveSettingsAs(const std::string& path) override;
    std::string SettingsFilePath() const override;
    std::string SettingsSaveFailure() const override;
    std::string UnsavedSettingsFile() const override { return m_unsavedFile; }
    void SetLangID(int langId) override;
    void ResetTags() override;
    void RebuildSettingsHeader() override;
    void CreateLiveDriver() override;
    void CreateReplayDriver(const std::string& className) override;
    void SetReplaySource(const std::string& folder, const std::string& fileName) override;
    bool DriverIsA(const std::string& className) const override;
    int StartDriver() override;
    int ToggleDriverPause() override;
    void StopDriver() override;
    void StopDriverForExit() override;
    void ShowDriverSetup() override;
    int32_t ReplaceReplayStep(int32_t steps) override;
    void CloseRecordingFiles() override;
    void SetReplayKinds(bool hits, bool waves) override;
    int DeviceControl(int kind, int on) override;

    // The bus handler; runs on the raising thread.
    void OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line);

private:
    // The listeners outlive the session for calls already posted.
    struct Listeners {
        std::mutex Mutex;
        std::map<int, std::shared_ptr<Listener>> ById;
        int NextId = 1;
    };
    static void Deliver(const std::shared_ptr<Listeners>& listeners, const SessionNotification& n);
    // The records a reader may read: hits from the oldest pair's first one up to the
    // driver's saved count, or without a driver up to what the store holds; waveforms up to
    // what the store holds (a replay's later waveforms are there to be browsed).
    struct StoredRange {
        uint32_t FirstHit = 0;
        uint32_t EndHit = 0;
        uint32_t FirstWave = 0;
        uint32_t EndWave = 0;
        uint32_t WaveCount = 0; // those the files hold
        bool Open = false; // the store has files open
    };
    StoredRange Stored() const;
    // The recording's files hold the moment of a tag of these counts.
    bool TagHeld(uint32_t paramNo, uint32_t waveNo) const;
    // Marks the rows of the channels the cards have, as the copy into them found them, and
    // gives them the one waveform length of their card.
    void KeepCardChannels(const std::vector<CChannelConfigGridRow>& rows);

    CKEMDriveManager& m_drives;
    CKEMDataFileManager& m_store;
    SystemConfig& m_config;
    CMy_ErrorEvent& m_bus;
    std::shared_ptr<Listeners> m_listeners = std::make_shared<Listeners>();
    IViewLayoutHost* m_window = nullptr;
    bool m_handlesPosted = false; // the posted-record handler is this session's
    std::unique_ptr<SettingsInUse> m_held; // HoldSettingsInUse's, until put back
    std::string m_unsavedFile;             // what Shutdown could not write
    mutable std::mutex m_locatedListsLock;
    std::map<const void*, size_t> m_locatedLists; // the most hits each open list shows
};

// The program's session, made on first use.
CAcquisitionSession& ProgramSession();
