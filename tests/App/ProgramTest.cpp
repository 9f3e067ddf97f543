#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/ProgramProcess.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("App_xvfb"));

using tarq_test::ProgramBinDir;

// The real program in a program folder of its own, with the English library beside it.
class ProgramRun {
public:
    explicit ProgramRun(bool withEnglishLibrary = true)
    {
        if (withEnglishLibrary)
            fs::copy_file(ProgramBinDir() / "libTARQ.resources.so", m_home.Path() / "libTARQ.resources.so");
    }

    const fs::path& home() const { return m_home.Path(); }

    std::unique_ptr<QProcess> start() const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARQ_HOME", QString::fromStdString(home().string()));
        env.insert("TARQ_ANSWER_MESSAGES", "default");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home() / "config").string()));
        process->setProcessEnvironment(env);
        process->setProgram(QString::fromStdString((ProgramBinDir() / "TARQ").string()));
        process->start();
        return process;
    }

    // Waits for the start-up to finish; the log is flushed at that line.
    bool waitUntilRunning(QProcess& process, int timeoutMs = 20000) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (tarq_test::ReadFile(home() / "Log" / "TARQ_Log.txt").find("启动完成") != std::string::npos)
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForFinished(50);
        }
        return false;
    }

private:
    tarq_test::TempFolder m_home;
};

void screenshot(const std::string& name)
{
    const char* dir = std::getenv("TARQ_ARTIFACT_DIR");
    ASSERT_NE(dir, nullptr);
    fs::create_directories(dir);
    const QString file = QString::fromStdString((fs::path(dir) / name).string());
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0);
    EXPECT_TRUE(fs::exists(file.toStdString()));
}

// Starts a second copy, which must say so and end.
QString secondCopyMessage(const ProgramRun& run)
{
    std::unique_ptr<QProcess> second = run.start();
    EXPECT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    return QString::fromUtf8(second->readAllStandardError());
}

void closeAndWait(QProcess& process)
{
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace

TEST(Program, ChineseRunIsSingleInstanceAndSavesItsFilesAtClose)
{
    ProgramRun run;
    std::unique_ptr<QProcess> first = run.start();
    ASSERT_TRUE(run.waitUntilRunning(*first)) << first->readAllStandardError().toStdString();
    // The bars appear at the frame's first ticks.
    QThread::msleep(1200);
    screenshot("TARQ_main_window_zh.png");

    EXPECT_TRUE(secondCopyMessage(run).contains("TARQ的一个实例已在运行，一次只能运行一个实例。"));
    EXPECT_EQ(first->state(), QProcess::Running) << "the first copy runs on";

    fs::remove(run.home() / "default.aec");
    closeAndWait(*first);
    EXPECT_NE(tarq_test::ReadFile(run.home() / "Config.Ini").find("SampleMode=0"), std::string::npos);
    const std::string settings = tarq_test::ReadFile(run.home() / "default.aec");
    EXPECT_NE(settings.find("<TARQ"), std::string::npos);
    EXPECT_NE(settings.find("LangID=\"4\""), std::string::npos);
}

TEST(Program, EnglishSettingsGiveAnEnglishRun)
{
    ProgramRun run;
    {
        std::ofstream(run.home() / "default.aec") << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"9\" />\n";
        std::ofstream(run.home() / "Language.Txt") << "";
        std::ofstream(run.home() / "tmp_261214061030123.pra") << "x";
        std::ofstream(run.home() / "tmp.txt") << "x";
    }
    std::unique_ptr<QProcess> first = run.start();
    ASSERT_TRUE(run.waitUntilRunning(*first)) << first->readAllStandardError().toStdString();
    QThread::msleep(1200);
    screenshot("TARQ_main_window_en.png");

    EXPECT_TRUE(secondCopyMessage(run).contains("An instance of TARQ is running and can run only one instance at a time."));
    EXPECT_FALSE(fs::exists(run.home() / "Language.Txt"));
    EXPECT_FALSE(fs::exists(run.home() / "tmp_261214061030123.pra"));
    EXPECT_TRUE(fs::exists(run.home() / "tmp.txt"));

    closeAndWait(*first);
    EXPECT_NE(tarq_test::ReadFile(run.home() / "default.aec").find("LangID=\"9\""), std::string::npos);
    EXPECT_TRUE(fs::exists(run.home() / "Config.Ini"));
}

TEST(Program, EnglishWithoutItsLibrarySaysSoInChineseAndRunsOn)
{
    ProgramRun run(false);
    std::ofstream(run.home() / "default.aec") << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"9\" />\n";
    std::unique_ptr<QProcess> first = run.start();
    ASSERT_TRUE(run.waitUntilRunning(*first)) << first->readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(first->readAllStandardError()).contains("没有找到英文资源动态库，请联系您的服务商。"));
    closeAndWait(*first);
}
