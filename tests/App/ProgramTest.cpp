/*
 * Runs the built program as a process of its own and judges it from outside: by its log, exit
 * code, standard error, and the files it leaves behind. A ProgramRun owns a temporary home folder;
 * a test puts its input files there, starts the process and waits for the log line that ends
 * start-up before it checks the result. The home must be filled before start(), and the saved
 * settings can be read only after closeAndWait, because the program writes them as it ends.
 */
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

// GoogleTest takes ownership of the environment and deletes it. The variable is there so that the
// registration happens during static initialisation, before the tests run.
[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("App_xvfb"));

using tarq_test::ProgramBinDir;

// The real program in a program folder of its own, with the English library beside it.
class ProgramRun {
public:
    // Without the library the home folder simply lacks the file, so the build folder stays
    // untouched. copy_file throws when the source is missing, which fails the test here.
    explicit ProgramRun(bool withEnglishLibrary = true)
    {
        if (withEnglishLibrary)
            fs::copy_file(ProgramBinDir() / "libTARQ.resources.so", m_home.Path() / "libTARQ.resources.so");
    }

    const fs::path& home() const { return m_home.Path(); }

    // extra is added to the environment; arguments go on the command line.
    std::unique_ptr<QProcess> start(const QProcessEnvironment& extra = {}, const QStringList& arguments = {}) const
    {
        // QProcess kills a process that still runs when it is destroyed, so a test that stops at a
        // failed ASSERT leaves no program behind.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARQ_HOME", QString::fromStdString(home().string()));
        env.insert("TARQ_ANSWER_MESSAGES", "default");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home() / "config").string()));
        // Inserted last, so a variable in extra replaces one of the same name set above.
        env.insert(extra);
        process->setProcessEnvironment(env);
        process->setProgram(QString::fromStdString((ProgramBinDir() / "TARQ").string()));
        process->setArguments(arguments);
        process->start();
        return process;
    }

    // Waits for the start-up to finish; the log is flushed at that line.
    bool waitUntilRunning(QProcess& process, int timeoutMs = 20000) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            // The log is read before the state, so a program that finished its start-up and then
            // ended still counts as started. One that ends without the line gives false at once,
            // not after the full timeout.
            if (tarq_test::ReadFile(home() / "Log" / "TARQ_Log.txt").find("启动完成") != std::string::npos)
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            // Serves as the pause between two looks, and lets QProcess notice an exit: no event
            // loop runs here that would update state().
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
    // execute returns a negative number when the tool cannot be started or crashes, so a missing
    // import command fails this check too.
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0);
    EXPECT_TRUE(fs::exists(file.toStdString()));
}

// Starts a second copy, which must say so and end.
QString secondCopyMessage(const ProgramRun& run)
{
    // Uses the same home folder as the first copy, which must still be running. The function
    // returns a value, so it can use EXPECT but not ASSERT; a copy that hangs is killed on return.
    std::unique_ptr<QProcess> second = run.start();
    EXPECT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    return QString::fromUtf8(second->readAllStandardError());
}

void closeAndWait(QProcess& process)
{
    // Sends SIGTERM. A process ended by the signal itself would be reported as a crash, so
    // NormalExit with code 0 shows that the program turned the signal into an orderly close.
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
    EXPECT_TRUE(fs::is_directory(run.home() / "Data")) << "the default folder of recordings is there to be checked";

    // Removed while the program runs, so the file read below must have been written by the close.
    fs::remove(run.home() / "default.aec");
    closeAndWait(*first);
    EXPECT_FALSE(fs::exists(run.home() / "Config.Ini")) << "a run that sets no key writes no \"Config.Ini\"";
    const std::string settings = tarq_test::ReadFile(run.home() / "default.aec");
    EXPECT_NE(settings.find("<TARQ"), std::string::npos);
    EXPECT_NE(settings.find("LangID=\"4\""), std::string::npos);
}

TEST(Program, EnglishSettingsGiveAnEnglishRun)
{
    ProgramRun run;
    {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the program starts.
        std::ofstream(run.home() / "default.aec") << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"9\" />\n";
        std::ofstream(run.home() / "Language.Txt") << "";
        // Has a counterpart in tmp.txt: this one must be gone after the start and the other must
        // stay, so a name beginning with tmp is not enough to get a file deleted.
        std::ofstream(run.home() / "tmp_261214061030123.pra") << "x";
        std::ofstream(run.home() / "tmp.txt") << "x";
        std::ofstream(run.home() / "Config.Ini") << "[Default]\nSampleMode=2\n";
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
    // A mode other than 1 runs the card driver and is kept as it was.
    EXPECT_NE(tarq_test::ReadFile(run.home() / "Config.Ini").find("SampleMode=2"), std::string::npos);
}

TEST(Program, EnglishWithoutItsLibrarySaysSoInChineseAndRunsOn)
{
    ProgramRun run(false);
    std::ofstream(run.home() / "default.aec") << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"9\" />\n";
    std::unique_ptr<QProcess> first = run.start();
    ASSERT_TRUE(run.waitUntilRunning(*first)) << first->readAllStandardError().toStdString();
    // The output is still unread here, as the message of the ASSERT above is evaluated only when
    // it fails.
    EXPECT_TRUE(QString::fromUtf8(first->readAllStandardError()).contains("没有找到英文资源动态库，请联系您的服务商。"));
    closeAndWait(*first);
}

TEST(Program, ReadsTheScreenInDevicePixelsAndTellsTheDesktopItOpensItsDocuments)
{
    ProgramRun run;
    // A 2560 x 1600 screen at scale 2, which Qt gives as 1280 x 800 logical pixels.
    const fs::path screens = run.home() / "screens.json";
    std::ofstream(screens) << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 2560, "height": 1600}]})";
    const fs::path data = run.home() / "data";
    const fs::path document = run.home() / "test.aes";
    std::ofstream(document) << "no settings";
    QProcessEnvironment extra;
    extra.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + screens.string()));
    extra.insert("QT_SCALE_FACTOR", "2");
    // Puts the desktop entry and the MIME package under the test's own folder instead of the
    // account's.
    extra.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
    std::unique_ptr<QProcess> program = run.start(extra, {QString::fromStdString(document.string())});
    ASSERT_TRUE(run.waitUntilRunning(*program)) << program->readAllStandardError().toStdString();

    const std::string log = tarq_test::ReadFile(run.home() / "Log" / "TARQ_Log.txt");
    EXPECT_NE(log.find("显示器 CX: 2560, CY: 1600"), std::string::npos) << log;
    EXPECT_NE(log.find("类型: 1"), std::string::npos) << log;

    const std::string entry = tarq_test::ReadFile(data / "applications" / "TARQ.desktop");
    const std::string programPath = fs::canonical(ProgramBinDir() / "TARQ").string();
    // The line breaks on both sides make this a match of the whole line. The path is canonical, so
    // a symbolic link in the program folder has to be resolved in the entry as well.
    EXPECT_NE(entry.find("\nExec=\"" + programPath + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-tarq-document;\n"), std::string::npos) << entry;
    const std::string mime = tarq_test::ReadFile(data / "mime" / "packages" / "TARQ.Document.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.aes\"/>"), std::string::npos) << mime;

    // The document named on the command line was taken without a word and left as it was.
    EXPECT_EQ(program->state(), QProcess::Running);
    closeAndWait(*program);
    EXPECT_EQ(tarq_test::ReadFile(document), "no settings");
    // Read after the exit, so messages given during the close are included.
    const QString errors = QString::fromUtf8(program->readAllStandardError());
    EXPECT_FALSE(errors.contains("TARQ message")) << errors.toStdString();
}
