#pragma once
// The session every view test hands its views: a real recording written by the recording
// builder into a fresh program folder, opened by a store of its own under the real
// session, and a driver whose state and saved count the test sets (as a live or replay
// driver would show them). Bus events raised on Bus() reach the views as notifications.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "Session/CoreSession.h"
#include "support/RecordingBuilder.h"
#include "support/TempFolder.h"

namespace tarq_test {

class RecordingSession : public IAcquisitionSession {
public:
    // Three pairs of about 3700 hits each by default.
    explicit RecordingSession(RecordingBuilder::Shape shape = DefaultShape()) : m_shape(std::move(shape))
    {
        m_folder = (m_program.Path() / "Data").string() + "/";
        std::filesystem::create_directories(m_folder);
        m_first = RecordingBuilder::Build(m_folder, m_shape);
        m_ready = !m_first.empty() && m_store.CreateDataFiles(m_folder, m_first, 1) == 1;
        m_saved = m_shape.FirstHit + m_shape.Hits;
    }

    static RecordingBuilder::Shape DefaultShape()
    {
        RecordingBuilder::Shape shape;
        shape.Hits = 9000;
        return shape;
    }

    // One pair of 100 hits, for tests that need a session more than a recording.
    static RecordingBuilder::Shape SmallShape()
    {
        RecordingBuilder::Shape shape;
        shape.Hits = 100;
        return shape;
    }

    bool Ready() const { return m_ready; }
    const RecordingBuilder::Shape& Shape() const { return m_shape; }
    CKEMDataFileManager& Store() { return m_store; }
    CMy_ErrorEvent& Bus() { return m_bus; }

    // What the views see of the driver.
    void SetDriver(bool present, int state, uint32_t savedHits)
    {
        m_present = present;
        m_state = state;
        m_saved = savedHits;
    }
    void SetSavedHits(uint32_t savedHits) { m_saved = savedHits; }

    // The oldest pair is cycled away: its files are deleted and the rest reopened. The
    // first hit still stored afterwards.
    uint32_t DropOldestPair()
    {
        const uint32_t next = m_store.Pair(1).ParamStartIndex;
        const std::string base = std::filesystem::path(m_store.GetCurrentFileName()).stem().string();
        m_store.CloseAll(1);
        std::string other;
        for (const auto& e : std::filesystem::directory_iterator(m_folder)) {
            if (e.path().stem().string() == base)
                std::filesystem::remove(e.path());
        }
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            if (e.path().extension() == ".pra")
                other = e.path().filename().string();
        m_ready = !other.empty() && m_store.CreateDataFiles(m_folder, other, 1) == 1;
        return next;
    }

    // One file of a pair (".aed" or ".pra") is lost, as a file deleted by hand, and the
    // recording reopened.
    bool RemovePairFile(int pair, const char* ext)
    {
        const std::string path = recording_file::PairFileName(m_folder, "VornData", m_store.Pair(pair).CreateTime, ext);
        m_store.CloseAll(1);
        m_ready = std::filesystem::remove(path) && m_store.CreateDataFiles(m_folder, m_first, 1) == 1;
        return m_ready;
    }

    SessionDriverStatus Driver() const override
    {
        SessionDriverStatus s;
        s.Present = m_present.load();
        if (!s.Present)
            return s;
        s.State = m_state.load();
        s.Kind = 100;
        s.SavedHits = m_saved.load();
        s.ClassName = "CKEMDrive_Test";
        return s;
    }
    bool DriverProperty(int id, int subId, int64_t& value) const override { return false; }
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
    {
        return m_core.ReadHits(first, count, out);
    }
    bool StoredHitRange(uint32_t& first, uint32_t& end) const override
    {
        if (!m_core.StoredHitRange(first, end))
            return false;
        end = SeqEarlier(end, m_saved.load());
        return true;
    }
    bool NewestPairFirstHit(uint32_t& first) const override { return m_core.NewestPairFirstHit(first); }
    bool StoredWaveRange(uint32_t& first, uint32_t& end) const override { return m_core.StoredWaveRange(first, end); }
    uint32_t StoredWaveCount() const override { return m_core.StoredWaveCount(); }
    bool ReadWave(uint32_t index, std::vector<unsigned char>& out) override { return m_core.ReadWave(index, out); }
    WaveWalk WalkWaves(uint32_t first, uint32_t bytes, const std::function<bool(const WaveRecord&)>& take) override
    {
        return m_core.WalkWaves(first, bytes, take);
    }
    std::string SettingsHeader() const override { return m_core.SettingsHeader(); }
    SessionSettings Settings() const override { return m_core.Settings(); }
    double ChannelRatio(uint32_t channel) const override { return m_core.ChannelRatio(channel); }
    SessionNewestWave NewestWave() const override { return m_core.NewestWave(); }
    void SetNewestWave(const SessionNewestWave& wave) override { m_core.SetNewestWave(wave); }
    ParamViewConfig ColumnConfig() const override { return m_core.ColumnConfig(); }
    void SetColumnConfig(const ParamViewConfig& config) override { m_core.SetColumnConfig(config); }
    std::string ProgramSetting(const std::string& key) const override { return m_core.ProgramSetting(key); }
    void SetProgramSetting(const std::string& key, const std::string& value) override
    {
        m_core.SetProgramSetting(key, value);
    }
    void RaiseEvent(int code, const char* text, const void* value, int line = 0) override
    {
        m_core.RaiseEvent(code, text, value, line);
    }
    void SetLocatedHitsShown(const void* list, size_t most) override { m_core.SetLocatedHitsShown(list, most); }
    size_t LocatedHitsShown() const override { return m_core.LocatedHitsShown(); }
    void AddAlarmView() override { m_core.AddAlarmView(); }
    void RemoveAlarmView() override { m_core.RemoveAlarmView(); }
    int DrainAlarms(const std::function<void(uint32_t channel)>& perAlarm) override
    {
        return m_core.DrainAlarms(perAlarm);
    }
    int Subscribe(Listener listener) override { return m_core.Subscribe(std::move(listener)); }
    void Unsubscribe(int id) override { m_core.Unsubscribe(id); }
    void StopAcquisition() override { m_state = 0; }
    void RequestStatusRefresh() override {}
    void SetSampleMode(int) override {}
    void AttachMainWindow(IViewLayoutHost*) override {}
    void DetachMainWindow(IViewLayoutHost*) override {}
    int Shutdown(int) override { return 1; }

private:
    ProgramFolder m_program{"tarq_views"};
    RecordingBuilder::Shape m_shape;
    std::string m_folder;
    std::string m_first;
    bool m_ready = false;
    CKEMDataFileManager m_store;
    CKEMDriveManager m_drives;
    CMy_ErrorEvent m_bus;
    CAcquisitionSession m_core{m_drives, m_store, g_SystemConfig, m_bus};
    std::atomic<bool> m_present{true};
    std::atomic<int> m_state{1};
    std::atomic<uint32_t> m_saved{0};
};

// A list of located hits open on the session while it lives, showing most hits: a pick of
// located events raises what such a list takes, for a test that listens to them itself.
class OpenLocatedList {
public:
    explicit OpenLocatedList(IAcquisitionSession& session, size_t most = 80000) : m_session(session)
    {
        m_session.SetLocatedHitsShown(this, most);
    }
    ~OpenLocatedList() { m_session.SetLocatedHitsShown(this, 0); }
    OpenLocatedList(const OpenLocatedList&) = delete;
    OpenLocatedList& operator=(const OpenLocatedList&) = delete;

private:
    IAcquisitionSession& m_session;
};

} // namespace tarq_test
