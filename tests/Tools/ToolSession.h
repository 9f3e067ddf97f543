#pragma once
// What the dialog tests of the tools share: a session that only tells the language, the
// application with its task queues, and a wait that pumps events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Session/AcquisitionSession.h"
#include "Thread/ThreadManager.h"
#include "support/ScriptedMessages.h"

namespace tarq_test {

class StubSession : public IAcquisitionSession {
public:
    // langId 4 is Chinese, anything else English.
    explicit StubSession(int langId = 9) : m_langId(langId) {}
    SessionDriverStatus Driver() const override { return {}; }
    bool DriverProperty(int, int, int64_t&) const override { return false; }
    uint32_t ReadHits(uint32_t, uint32_t, HitRecord*) override { return 0; }
    bool ReadWave(uint32_t, std::vector<unsigned char>&) override { return false; }
    std::string SettingsHeader() const override { return std::string(); }
    SessionSettings Settings() const override
    {
        SessionSettings s;
        s.LangID = m_langId;
        return s;
    }
    int Subscribe(Listener) override { return 0; }
    void Unsubscribe(int) override {}
    void StopAcquisition() override {}
    void RequestStatusRefresh() override {}
    void SetSampleMode(int) override {}
    void AttachMainWindow(IViewLayoutHost*) override {}
    void DetachMainWindow(IViewLayoutHost*) override {}
    int Shutdown(int) override { return 1; }

private:
    int m_langId;
};

// The application and the task queues the dialogs post to; one per test program.
class ToolsApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Tools";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        g_ThreadManager.Start();
    }
    void TearDown() override
    {
        g_ThreadManager.Stop();
        m_app.reset();
    }

private:
    std::unique_ptr<QApplication> m_app;
};

// Pumps events until the condition holds or ten seconds pass.
inline bool Until(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// At every message box, notes what the dialog showed at that moment.
class SeenAtMessage final : public MessageWatchingHost {
public:
    SeenAtMessage(ui::ScriptedHost& host, std::function<QString()> look)
        : MessageWatchingHost(host), m_look(std::move(look))
    {
    }

    int message(const ui::Message& m) override
    {
        seen.push_back(m_look());
        return m_host.message(m);
    }

    std::vector<QString> seen;

private:
    std::function<QString()> m_look;
};

} // namespace tarq_test
