#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/ViewLayoutHost.h"
#include "Platform/CriticalSection.h"

class TiXmlDocument;
class TiXmlElement;

// A mark set by the user during acquisition or replay.
struct TagItem {
    uint32_t WaveNo = 0;
    uint32_t ParamNo = 0;
    SYSTEMTIME Time{};
    uint32_t USNS = 0;
    std::string Remark;
};


// The recording store's counters in a "DataFile" element.
class IRecordingCounters {
public:
    virtual ~IRecordingCounters() = default;
    virtual int ReadCounters(const TiXmlElement* dataFile) = 0;
    virtual int WriteCounters(TiXmlElement* dataFile) = 0;
};

// Whether the current driver replays a recording (drive kind 100 or more); handed down by
// the driver manager.
using ReplayDriverQuery = std::function<bool()>;

// The settings a recording's header or a replay puts in use in place of the user's: what a
// settings file holds of them, and what is put back once the recording's give way. What no
// header sets (the filters, the hit-list columns, the save settings, the view groups) stays
// the user's throughout, whatever the user changes during a replay.
struct ChannelSettings {
    std::vector<CChannelConfigGridRow> Rows;
    ExParamConfig ExParam;
    std::string DriverName;
    int ExParamTriger = 0;
    int ExParamThred = 50;
    int WaveMaxTime = 30000;
    int HighTriger = 1;
};

// The settings in use as they are at one moment: those in force, the user's when a
// recording's are in force, the rows as the recording's header gave them, and the tags. A
// reader that applies a recording's header for a while puts them back as they were.
struct SettingsInUse {
    ChannelSettings InForce;
    std::optional<ChannelSettings> User;
    std::vector<CChannelConfigGridRow> HeaderRows;
    std::vector<TagItem> Tags;
    int TagsChanged = 0;
};

// The single owner of the program's settings and of the settings document they were
// loaded from; builds the header text of new recordings.
class SystemConfig {
public:
    static constexpr int kRowsAtStart = 256;
    static constexpr int kRowsAfterLoad = 128;
    static constexpr int kRatioCount = 256;

    // Where a document comes from when it is applied. A recording's header brings the
    // settings of another session: its save settings must not steer where new recordings go.
    enum class Source { SettingsFile, RecordingHeader };

    SystemConfig();
    ~SystemConfig();
    SystemConfig(const SystemConfig&) = delete;
    SystemConfig& operator=(const SystemConfig&) = delete;

    // How a file that is there but cannot be read is met. Repair keeps it aside and makes a
    // fresh one; LeaveFile touches nothing on disk (a copy that only looks); Refuse also
    // keeps the document, path and columns in use (a file the user opens).
    enum class LoadMode { Repair, LeaveFile, Refuse };

    int LoadFile(const std::string& path, LoadMode mode = LoadMode::Repair);
    // Puts the loaded settings file's settings in use; they are the user's from then on.
    int Apply(int withViews);
    // Save and SaveAs write the user's settings: while a recording's are in use, those kept
    // aside, never the recording's or a replay's working values.
    int Save();
    int SaveAs(const std::string& path);
    // Writes the language into the settings file at path, which is otherwise left as it is
    // (the file a start reads, when the settings in use are saved to another). 1 when the
    // file holds it; otherwise LastSaveFailure says why, unless the save before it failed.
    int SaveLanguageTo(const std::string& path);
    // Why the last Save or SaveAs that gave 0 failed, to tell the user with the file's name.
    std::string LastSaveFailure();
    int BuildXml();
    std::string BuildCardDevicesXml(int card);

    int ReadDevices(const TiXmlElement* devices);
    static int WriteDevices(TiXmlElement* devices, const std::vector<CChannelConfigGridRow>& rows);
    int ReadDataFile(const TiXmlElement* dataFile, Source source = Source::SettingsFile);
    int WriteDataFile(TiXmlElement* dataFile, const ExParamConfig& ex) const;
    int ReadTags(const TiXmlElement* dataFile);
    int WriteTags(TiXmlElement* dataFile) const;

    int GetNthEnabledChannel(int n) const;
    void UpdateChannelRatios();

    // Puts a recording's header text in use in place of the settings in force, keeping the
    // user's aside first (KeepUserSettings). The settings file's document stays the one saves
    // write. 1 when the text parsed.
    int ApplyRecordingHeader(const std::string& text);
    // Keeps the user's settings aside before a recording's are put in use: the first
    // recording's replace the user's, later ones only a recording's.
    void KeepUserSettings();
    // Puts the kept user's settings back in use; false when none were kept.
    bool RestoreUserSettings();
    // Whether a recording's settings are in use, the user's being kept aside.
    bool HoldsRecordingSettings() const { return User.has_value(); }
    SettingsInUse CaptureSettingsInUse();
    void PutBack(const SettingsInUse& settings);
    std::string GetHeaderText();
    // The path a file that failed to parse was moved to by the last LoadFile, or "", and
    // why it was refused. A reason without a path: the file stayed where it was, unread.
    const std::string& LastMovedAsidePath() const { return MovedAsidePath; }
    const std::string& LastRefusalReason() const { return RefusalReason; }

    // Seams to the neighbours; nullptr means "not there" (no main window and so on).
    void SetViewLayoutHost(IViewLayoutHost* host) { ViewHost = host; }
    void SetRecordingCounters(IRecordingCounters* counters) { Counters = counters; }
    void SetReplayDriverQuery(ReplayDriverQuery query) { ReplayQuery = std::move(query); }
    // "SampleMode" of "Config.Ini"; 1 selects the networked-device driver.
    void SetSampleMode(int mode) { SampleMode = mode; }
    // The sample mode this run was started with; the one place the program reads it.
    int GetSampleMode() const { return SampleMode; }
    // The rate (kHz) and length the networked driver records every channel's waveforms at,
    // set when it starts, and the channels (1 to 128) its devices record on: the headers of
    // its recordings describe those, not the cards' rows. Setting the format forgets the
    // channels.
    void SetNetworkedWaveFormat(int32_t rateKHz, int32_t length);
    void NoteNetworkedChannel(int32_t channel);
    // What a device records the waveforms of one channel at (the row's ChannelId).
    struct DeviceWaveFormat {
        int32_t ChannelId = -1;
        uint32_t RateKHz = 0;
        uint32_t Length = 0;
    };
    // Set by a driver whose devices record at settings of their own (the wireless ones)
    // when it starts, and emptied once its recording is closed: the header rows of those
    // channels give what the records have, not what the program's rows say.
    void SetDeviceWaveFormats(std::vector<DeviceWaveFormat> formats);

    std::vector<CChannelConfigGridRow> Rows;
    std::vector<TagItem> Tags;
    int TagsChanged = 0;
    float ChannelRatios[kRatioCount];
    ParamViewConfig ColumnConfig;
    std::string DataFileName;
    std::string DataFilePath;
    std::string DataFileLabel;
    int SaveFileMaxSize = 200;
    int16_t SaveFileMaxCount = 1;
    int SaveFileCycle = 1;
    int PromptSaveFile = 1;
    int bSaveFile = 1;
    std::string ReplayFilePath;
    std::string ReplayFileName;
    std::string ReplayFileLabel;
    int ReplaySpeed = 200;
    int WaveReplaySpeed = 50;
    int ReplayParam = 1;
    int ReplayWave = 1;
    int ReplayWaveToParam = 0;
    std::string DriverName;
    ExParamConfig ExParam;
    CMyCriticalSection DocLock;
    CMyCriticalSection HeaderLock;
    std::string HeaderText;
    int16_t LangID = 4;
    int ExParamTriger = 0;
    int ExParamThred = 50;
    int WaveMaxTime = 30000;
    int HighTriger = 1;
    std::string FilePath;
    std::unique_ptr<TiXmlDocument> Document;
    HitEventFilter ParamFilter;
    HitEventFilter GlobalFilter;
    HitEventFilter AlarmFilter;
    // The transport threads match with the recording filter as hits enter the FIFOs, the
    // hit-save thread with the alarm filter as hits are merged: both filters change only
    // under these locks, which those threads take. The global filter has its own
    // (HitEventFilter::GlobalFilterLock).
    mutable CMyCriticalSection ParamFilterLock;
    mutable CMyCriticalSection AlarmFilterLock;
    // The lock of one of the three filters above.
    CMyCriticalSection& FilterLock(const HitEventFilter& filter) const;

    // The folder new recordings go to by default: "Data/" in the program folder.
    static std::string DefaultDataFilePath();
    // The settings file every start reads: "default.aec" in the program folder.
    static std::string StartFilePath();
    // Makes the default folder when it is missing (start-up and acquisition start), so that
    // the settings that name it can be checked like any other folder.
    static void MakeDefaultDataFolder();
    // A label for recording file names: no "_", no path separators, none of : * ? " < > |,
    // no control characters, no leading dot (the files would be hidden), not empty.
    static bool IsSafeFileLabel(const std::string& label);
    // An absolute path of an existing folder.
    static bool IsUsableDataFolder(const std::string& folder);

private:
    void ResetSaveSettings();
    int ApplyRoot(TiXmlElement* root, int withViews, Source source);
    void ApplyRootAttributes(const TiXmlElement* root);
    void WriteRootAttributes(TiXmlElement* root, bool all, const ChannelSettings& settings) const;
    ChannelSettings InForce() const;
    // A copy of the global filter, which the views read from their own threads.
    HitEventFilter GlobalFilterNow() const;
    void PutInForce(const ChannelSettings& settings);
    // The rows as a new recording's header gives them.
    void WriteHeaderDevices(TiXmlElement* devices) const;
    void RenameDefaultGroups(TiXmlElement* root);
    int SaveDocument(const std::string& path, bool saveAs);

    IViewLayoutHost* ViewHost = nullptr;
    IRecordingCounters* Counters = nullptr;
    ReplayDriverQuery ReplayQuery;
    int SampleMode = 0;
    std::atomic<int32_t> NetworkedRateKHz{0};
    std::atomic<int32_t> NetworkedLength{0};
    std::atomic<uint64_t> NetworkedChannels[2] = {};
    mutable std::mutex DeviceFormatLock;
    std::vector<DeviceWaveFormat> DeviceFormats;
    int DocEncoding = 0; // settings_xml::FileEncoding of the loaded file
    // The user's settings while a recording's are in use, and the rows as the recording's
    // header gave them.
    std::optional<ChannelSettings> User;
    std::vector<CChannelConfigGridRow> HeaderRows;
    std::string MovedAsidePath;
    std::string RefusalReason;
    std::string SaveFailure;
};

extern SystemConfig g_SystemConfig;
