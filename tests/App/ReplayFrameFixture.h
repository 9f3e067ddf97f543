/*
 * Builds a main frame over a temporary program folder and drives it by command id, so that a test
 * can look at what the settings-file and replay commands leave behind. SetUp points TARQ_HOME and
 * the global configuration at that folder before the frame is created; TearDown releases drives
 * and files, drops the frame and then resets the global replay, tag and data-file fields. Results
 * that arrive later are awaited with WaitFor, while EventCounter tallies the codes raised on the
 * global event.
 */
#pragma once
// A main frame on the program's session in a fresh program folder, with a scripted host,
// for the settings-file and replay commands.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "App/MainFrame.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"

namespace replay_frame_test {

// Polls cond with the UI thread's events running; false when it did not come true in time.
inline bool WaitFor(const std::function<bool()>& cond, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Work queued for the UI thread can finish only while its events run, so each round
        // handles them instead of sleeping. The condition is tested before the deadline, so one
        // that already holds succeeds even with seconds at 0.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the bus events of each code.
class EventCounter {
public:
    EventCounter() { g_ErrorEvent.Hook<EventCounter>(this, &EventCounter::OnEvent); }
    ~EventCounter() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char*, intptr_t, const char*, int)
    {
        // OnEvent and Count share this lock, so the tally stays whole even if an event is raised
        // on another thread during a count.
        std::lock_guard lock(m_lock);
        m_codes.push_back(code);
    }
    int Count(int code)
    {
        std::lock_guard lock(m_lock);
        int n = 0;
        for (int c : m_codes)
            n += c == code ? 1 : 0;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_codes;
};

class ReplayFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        g_LanguageIndex.store(0);
        g_SystemConfig.LangID = 4;
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        m_settingsFile = (m_home.Path() / "default.aec").string();
        g_SystemConfig.LoadFile(m_settingsFile);
        m_dataFolder = (m_home.Path() / "Data").string() + "/";
        std::filesystem::create_directories(m_dataFolder);
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        // The recording builder leaves a header that exists as it is, and the frame's layout
        // in place.
        ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    }
    void TearDown() override
    {
        GetDriveManager().Release();
        g_DataFileManager.CloseAll(1);
        m_frame.reset();
        g_SystemConfig.ReplayFilePath.clear();
        g_SystemConfig.ReplayFileName.clear();
        g_SystemConfig.ReplayFileLabel.clear();
        g_SystemConfig.Tags.clear();
        g_SystemConfig.TagsChanged = 0;
        g_SystemConfig.DataFileName = m_dataFileName;
        g_SystemConfig.DataFilePath = SystemConfig::DefaultDataFilePath();
        g_SystemConfig.FilePath.clear();
        ::unsetenv("TARQ_HOME");
    }

    bool Run(int id) { return m_frame->router().execute(id); }
    QString PaneText(int id)
    {
        ui::StatusBarPane* pane = m_frame->statusBar()->findPane(id);
        return pane ? pane->text() : QStringLiteral("<no pane>");
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    // Members are built in this order and destroyed in reverse: the host must exist before this
    // one is built from it, and the frame, declared last, goes before both.
    ui::ScopedHost m_scopedHost{m_host};
    std::string m_settingsFile;
    std::string m_dataFolder;
    // Taken when the fixture is constructed, before SetUp runs, so TearDown can put back the name
    // that stood before the test.
    std::string m_dataFileName = g_SystemConfig.DataFileName;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace replay_frame_test
