#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"

class IViewLayoutHost;

// What a window may know of the current driver. All values are copies.
struct SessionDriverStatus {
    bool Present = false;
    int State = 0;             // 1 while sampling
    int Kind = 0;              // drive kind; above 99: replay
    uint32_t SavedHits = 0;    // one past the newest stored hit
    uint32_t SavedHitLaps = 0; // the times SavedHits wrapped since the run started at its first number
    uint32_t SavedWaves = 0;   // one past the newest stored waveform
    uint64_t LostHits = 0;     // hits the driver's FIFOs dropped since the run started
    uint64_t LostWaves = 0;    // waveforms the same
    std::string ClassName;
    bool IsReplayDriver = false; // it is the manager's replay driver
};

// The settings a window reads, copied at the time of the call.
struct SessionSettings {
    int LangID = 4;
    int SampleMode = 0;
    bool HardwareFilterOn = false;
    bool GlobalFilterOn = false;
    std::string DataFilePath;
    std::string DataFileName;
    std::string ReplayFilePath;
    std::string ReplayFileName;
    int SaveFileMaxSize = 0;
    int SaveFileMaxCount = 0;
    int SaveFileCycle = 0;
    int SaveFile = 0;
    int PromptSaveFile = 0;
    std::vector<CChannelConfigGridRow> Rows;
    // Parameter names by parameter id, and the alias and unit of external parameter k
    // (parameter 11 + k) as the hit-list columns name them.
    std::vector<std::string> ParamNames;
    std::vector<std::string> ParamAlias;
    std::vector<std::string> ParamUnit;
    // The cards' on-board spectrum: on, and its decimation rate as configured.
    bool FftOn = false;
    int FftDecimateRate = 2;
};

// The most waveforms a kEventNewWave notification carries.
inline constexpr int kMaxNewWaveSlots = 300;

// The kept hit records of each event of one located cluster, as a location view raises them
// with kEventLocationParams.
using LocatedClusterEvents = std::vector<std::vector<HitRecord>>;

// A bus event as a window receives it: the code and its values decoded at the time of the
// raise. Nothing in it points into the raiser's memory.
struct SessionNotification {
    int Code = 0;
    std::string Text;
    int64_t Value = 0;     // the raised value when it is a number; 0 for codes that carry a pointer
    int64_t Line = 0;
    std::string File;
    // kEventAlarm: the hit number and channel the raiser pointed at (0 when none).
    uint32_t AlarmHitNumber = 0;
    uint32_t AlarmChannel = 0;
    // kEventNewWave: the index and channel of the first waveform shown (present when HasWave),
    // and every waveform the raiser handed over, in slot order, each as header and samples
    // (at most kMaxNewWaveSlots; a slot that does not hold a whole record ends the list).
    bool HasWave = false;
    uint32_t WaveIndex = 0;
    uint32_t WaveChannel = 0;
    std::vector<std::vector<unsigned char>> Waves;
    // kEventWaveletZoom and kEventWaveZoom: the first and last sample (present when HasRange).
    bool HasRange = false;
    int32_t RangeFirst = 0;
    int32_t RangeLast = 0;
    // kEventParamToWave: a copy of the chosen hit (present when HasHit).
    bool HasHit = false;
    HitRecord Hit{};
    // kEventLocationParams: the hit records of each event of the located cluster, filled by
    // a raiser that has them; empty otherwise.
    LocatedClusterEvents LocatedEvents;
};

// A tag of the settings: a moment (Time plus USNS nanoseconds) of a recording with a remark.
struct SessionTag {
    uint32_t WaveNo = 0;
    uint32_t ParamNo = 0;
    SYSTEMTIME Time{};
    uint32_t USNS = 0;
    std::string Remark;
};

// The newest waveform shown so far: where a new tag goes.
struct SessionNewestWave {
    uint32_t WaveNo = 0;
    SYSTEMTIME Time{};
    uint64_t TimeNs = 0;
    // The hits stored or replayed when it was shown; the session fills it in.
    uint32_t ParamNo = 0;
};

// A subscription that ends with its owner (a member of the window that listens).
class SessionSubscription;

// The one object through which windows reach the acquisition: the frame, every view and
// every dialog are handed it and include no configuration, store or event-bus header.
// Notifications arrive on the user-interface thread; everything else may be called from
// any thread.
class IAcquisitionSession {
public:
    using Listener = std::function<void(const SessionNotification&)>;

    virtual ~IAcquisitionSession() = default;

    virtual SessionDriverStatus Driver() const = 0;
    // An integer property of the current driver (0: cards, 1: channels); false when it
    // does not answer.
    virtual bool DriverProperty(int id, int subId, int64_t& value) const = 0;
    // Copies up to count hits from sequence number first into out; returns how many. Only
    // stored hits are read (below the saved count). A number no file holds between two pairs
    // of a recorded group reads as a record of no channel, which readers pass over.
    virtual uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) = 0;
    // The hits the recording still holds: [first, end) by sequence number; the oldest pairs
    // may have been cycled away. False when no file is open.
    virtual bool StoredHitRange(uint32_t& first, uint32_t& end) const
    {
        first = end = 0;
        return false;
    }
    // The hits the recording's files hold below the number below (a replay's saved count, as
    // the hit-count pane shows it): none of the pairs cycled away before the first one held,
    // nor of the numbers between the pairs of a group that no hit file holds.
    virtual uint32_t StoredHitCount(uint32_t below) const { return below; }
    // The sequence number of the first hit of the newest pair, where a reader whose hits were
    // cycled away catches up. False when no file is open.
    virtual bool NewestPairFirstHit(uint32_t& first) const
    {
        first = 0;
        return false;
    }
    // The waveforms the recording holds, by the store's pair table: [first, end) by
    // sequence number, first being the oldest pair's first one. While a replay plays, end
    // runs ahead of the driver's saved count. False when no file is open.
    virtual bool StoredWaveRange(uint32_t& first, uint32_t& end) const
    {
        first = end = 0;
        return false;
    }
    // The waveforms the recording's files hold, none of those cycled away before its oldest
    // pair. Fewer than StoredWaveRange spans when a pair of a recorded group lacks its
    // waveform file or holds fewer than it counted.
    virtual uint32_t StoredWaveCount() const
    {
        uint32_t first = 0;
        uint32_t end = 0;
        return StoredWaveRange(first, end) ? end - first : 0;
    }
    // The waveform with that index, header and samples, into out; false when it is not
    // stored or does not check out.
    virtual bool ReadWave(uint32_t index, std::vector<unsigned char>& out) = 0;
    // What a walk over stored waveforms came to.
    enum class WaveWalk {
        Walked, // the first waveform was handed over
        Later,  // the store is switching pairs or closing its files, or has not stored it yet
        Gone,   // the store no longer holds it, or its record does not check out
    };
    // Hands the stored waveforms from index first on to take, one after the other as they
    // lie in one mapped window of about bytes, while take returns true; the walk also ends at
    // the window's end, at the newest stored waveform and at a record that does not check
    // out or does not carry the next number. take sees records inside the window: it copies
    // what it keeps and takes no lock of its own.
    virtual WaveWalk WalkWaves(uint32_t first, uint32_t bytes, const std::function<bool(const WaveRecord&)>& take)
    {
        std::vector<unsigned char> read;
        uint64_t walked = 0;
        for (uint32_t index = first; walked < bytes && ReadWave(index, read); ++index) {
            walked += read.size();
            if (!take(*reinterpret_cast<const WaveRecord*>(read.data())) || index == UINT32_MAX)
                return WaveWalk::Walked;
        }
        return walked > 0 ? WaveWalk::Walked : WaveWalk::Gone;
    }
    // The settings document of the recording, as UTF-8 text.
    virtual std::string SettingsHeader() const = 0;
    virtual SessionSettings Settings() const = 0;
    // What the samples of channel (1 to 128) are divided by to give volts: its preamplifier
    // gain as a factor, as worked out when the acquisition or replay started; 1 otherwise.
    virtual double ChannelRatio(uint32_t channel) const { return 1.0; }
    // The hit-list columns every list shows; Set copies into the program-wide one.
    virtual ParamViewConfig ColumnConfig() const { return ParamViewConfig{}; }
    virtual void SetColumnConfig(const ParamViewConfig& config) {}
    // A key of the program's "Config.Ini" ("" when absent), and writing one.
    virtual std::string ProgramSetting(const std::string& key) const { return std::string(); }
    virtual void SetProgramSetting(const std::string& key, const std::string& value) {}
    // Raises a bus event from a window; value points at data the event's listeners copy while
    // the raise lasts (a HitRecord for kEventParamToWave, the first of line waveform slots
    // kWaveSlotBytes apart for kEventNewWave), or is null. line travels in the event's line field.
    virtual void RaiseEvent(int code, const char* text, const void* value, int line = 0) {}
    // The lists that show the hits of located events (kEventLocationParams): each open list
    // says how many hits it shows at most, and 0 when it goes. A pick of located events reads
    // and raises no more than the largest of them shows.
    virtual void SetLocatedHitsShown(const void* list, size_t most) {}
    // The most hits an open list shows of located events; 0 with none open.
    virtual size_t LocatedHitsShown() const { return 0; }

    // Alarm views count themselves in while they exist: alarms are then queued for them
    // instead of being posted to the main window.
    virtual void AddAlarmView() {}
    virtual void RemoveAlarmView() {}
    // Hands the channel of every queued alarm to perAlarm, in queue order, and empties the
    // queue; returns how many were taken.
    virtual int DrainAlarms(const std::function<void(uint32_t channel)>& perAlarm) { return 0; }

    // Listener runs on the UI thread for every bus event from now until Unsubscribe.
    virtual int Subscribe(Listener listener) = 0;
    virtual void Unsubscribe(int id) = 0;

    // Makes the sensor of channel (0-based) of the current driver send the test pulses word
    // describes (the driver's pulse word); 0 when there is no driver or it cannot send.
    virtual int TestPulse(int channel, int word) { return 0; }

    // What the frame asks of the acquisition.
    virtual void StopAcquisition() = 0;
    virtual void RequestStatusRefresh() = 0;
    virtual void SetSampleMode(int mode) = 0;
    // The main window: its view layout goes into the settings document and the records
    // workers post are raised for it. Detach does nothing for a window not attached.
    virtual void AttachMainWindow(IViewLayoutHost* window) = 0;
    virtual void DetachMainWindow(IViewLayoutHost* window) = 0;

    // The acquisition commands of the frame.
    // Leaves a replay for the live driver (reloading the settings file) when the replay is
    // current, then opens the settings sheet of the driver or copies the settings into its
    // cards; the number of cards with an enabled channel afterwards.
    virtual int PrepareHardware(bool showSettingsDialog) { return 0; }
    virtual int CountActiveCards() { return 0; }
    // A new recording: the settings copied into the cards of a live driver, the tags
    // cleared and announced, the header text built, the driver started. The driver's answer
    // (1 started).
    virtual int StartAcquisition() { return 0; }
    virtual std::vector<SessionTag> Tags() const { return {}; }
    // Appends the tag and announces the changed list.
    virtual void AddTag(const SessionTag& tag) {}
    virtual SessionNewestWave NewestWave() const { return {}; }
    // A waveform view shows a newer waveform: new tags go there.
    virtual void SetNewestWave(const SessionNewestWave& wave) {}
    // Where the next recording goes: an absolute folder and a file name stem.
    virtual void SetDataFile(const std::string& folder, const std::string& name) {}
    // What a seek to a tag came to: the replay moved; nothing moved (no replay is current, or
    // it cannot move now and the user was told why); the recording does not hold the tag's
    // moment (cycled away before its oldest pair, or past its end), and nothing moved.
    enum class TagSeek { Moved, Refused, NotHeld };
    // A replay positioned at a tag, stepping from there.
    virtual TagSeek SeekReplay(uint32_t paramNo, uint32_t waveNo) { return TagSeek::Refused; }
    // The settings in use (and the tags) as they are now are held, and put back as they were:
    // a reader of a recording (the recomputation tool's) applies the recording's header
    // for a while.
    virtual void HoldSettingsInUse() {}
    virtual void PutBackSettingsInUse() {}

    // The end of the program: the user's settings saved with the language chosen (also into
    // the file the next start reads), acquisition stopped, the recording closed, the exit
    // announced. 0 when the settings could not be saved.
    virtual int Shutdown(int langId) = 0;

    // Settings files, for the frame's File commands. Load keeps the file as the document and
    // the file later saves write to; Apply puts it into effect with the views.
    virtual int LoadSettingsFile(const std::string& path, std::string& refusal) { return 0; }
    virtual int ApplySettings() { return 0; }
    // Makes path the file later saves write to; the settings in effect stay as they are.
    virtual int RetargetSettingsFile(const std::string& path) { return 0; }
    virtual int SaveSettings() { return 0; }
    virtual int SaveSettingsAs(const std::string& path) { return 0; }
    virtual std::string SettingsFilePath() const { return std::string(); }
    // Why the last settings save that failed did so.
    virtual std::string SettingsSaveFailure() const { return std::string(); }
    // The file the exit could not write when Shutdown gave 0: the settings file in use, or
    // the file the next start reads its language from.
    virtual std::string UnsavedSettingsFile() const { return SettingsFilePath(); }
    virtual void SetLangID(int langId) {}
    // Empties the tag list for a new replay and brings the channel ratios up to date.
    virtual void ResetTags() {}
    virtual void RebuildSettingsHeader() {}

    // Drivers, for the frame's replay commands; all act on the current driver.
    // The live driver of the configured class, made current.
    virtual void CreateLiveDriver() {}
    // The replay driver of that class (or the stand-in for an unknown one), made current.
    virtual void CreateReplayDriver(const std::string& className) {}
    // The recording the next replay opens: folder (ending in "/") and name; no label.
    virtual void SetReplaySource(const std::string& folder, const std::string& fileName) {}
    virtual bool DriverIsA(const std::string& className) const { return false; }
    virtual int StartDriver() { return 0; }
    // The new paused state, 1 paused.
    virtual int ToggleDriverPause() { return 0; }
    // Stops the driver also when it does not run.
    virtual void StopDriver() {}
    // Stops it as the program is ended from outside: a recomputation of hits ends unfinished,
    // and the recording keeps its recorded hits.
    virtual void StopDriverForExit() { StopDriver(); }
    virtual void ShowDriverSetup() {}
    // Replaces the replay step counter (-1 runs on, n plays n steps) in one step and
    // announces the start when the replay was waiting; the value replaced, 0 without driver.
    virtual int32_t ReplaceReplayStep(int32_t steps) { return 0; }
    virtual void CloseRecordingFiles() {}
    // Which records the next replay plays: the hits, the waveforms.
    virtual void SetReplayKinds(bool hits, bool waves) {}
    // A device control of the current driver (kind 4: the manual trigger, on 1 or 0); the
    // driver's answer, 0 without a driver.
    virtual int DeviceControl(int kind, int on) { return 0; }
};

class SessionSubscription {
public:
    SessionSubscription() = default;
    SessionSubscription(IAcquisitionSession& session, IAcquisitionSession::Listener listener)
        : m_session(&session), m_id(session.Subscribe(std::move(listener)))
    {
    }
    ~SessionSubscription() { Reset(); }
    SessionSubscription(const SessionSubscription&) = delete;
    SessionSubscription& operator=(const SessionSubscription&) = delete;
    void Reset()
    {
        if (m_session != nullptr)
            m_session->Unsubscribe(m_id);
        m_session = nullptr;
    }

private:
    IAcquisitionSession* m_session = nullptr;
    int m_id = 0;
};
