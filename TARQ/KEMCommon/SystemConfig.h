#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    int Apply(int withViews, Source source = Source::SettingsFile);
    int Save();
    int SaveAs(const std::string& path);
    // Why the last Save or SaveAs that gave 0 failed, to tell the user with the file's name.
    std::string LastSaveFailure();
    int BuildXml();
    std::string BuildCardDevicesXml(int card);

    int ReadDevices(const TiXmlElement* devices);
    int WriteDevices(TiXmlElement* devices) const;
    int ReadDataFile(const TiXmlElement* dataFile, Source source = Source::SettingsFile);
    int WriteDataFile(TiXmlElement* dataFile) const;
    int ReadTags(const TiXmlElement* dataFile);
    int WriteTags(TiXmlElement* dataFile) const;

    int GetNthEnabledChannel(int n) const;
    void UpdateChannelRatios();

    // Parses a recording's header text into Document (the caller holds DocLock or not:
    // the lock is re-entrant). 1 when it parsed.
    int ParseHeaderDocument(const std::string& text);
    // Whether the document in use is a recording's header rather than the settings file's:
    // from a header parsed until the next document is loaded from a file.
    bool HoldsRecordingHeader() const { return RecordingHeaderHeld; }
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
    void ApplyRootAttributes(const TiXmlElement* root);
    void WriteRootAttributes(TiXmlElement* root, bool all) const;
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
    bool RecordingHeaderHeld = false;
    std::string MovedAsidePath;
    std::string RefusalReason;
    std::string SaveFailure;
};

extern SystemConfig g_SystemConfig;
