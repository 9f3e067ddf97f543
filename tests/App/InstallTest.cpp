// The installed program folder, moved after the install: every binary finds its libraries
// beside itself, and the program starts there with simulated cards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "App/DesktopFiles.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    // Stays -1 unless the tool exits normally, so a check for 0 also fails on a crash, a timeout
    // or a program that could not be started.
    int Code = -1;
    std::string Output;
};

ToolRun RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    // Waits up to five minutes (300000 ms) and needs no running event loop.
    if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit)
        run.Code = process.exitCode();
    run.Output = process.readAll().toStdString();
    return run;
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

} // namespace

TEST(Install, AProgramFolderMovedAfterItsInstallLoadsItsLibrariesAndStarts)
{
    int argc = 1;
    char name[] = "App_install";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    tarq_test::TempFolder root("tarq_install");
    const fs::path first = root.Path() / "first";
    // The new path contains a space, and its parent does not exist until create_directories makes
    // it; the rename would fail without that.
    const fs::path moved = root.Path() / "lab computer" / "TARQ";
    const ToolRun install =
        RunTool(QStringLiteral(TARQ_CMAKE_COMMAND),
                {"--install", QStringLiteral(TARQ_BUILD_DIR), "--prefix", Q(first), "--component", "Program"});
    ASSERT_EQ(install.Code, 0) << install.Output;
    fs::create_directories(moved.parent_path());
    // A rename leaves nothing at the old place, so a binary still tied to that path cannot find
    // its libraries there.
    fs::rename(first, moved);

    for (const char* file : {"TARQ", "Gradmoor", "libPulsor.so", "libVexcalc.so", "libBresko.so",
                             "libTARQ.resources.so", "Warning.gif", "media/simsun.ttc", "media/CubeBG.jpg"})
        EXPECT_TRUE(fs::exists(moved / file)) << file;
    // The document type and the desktop entry, laid out as under a data folder, name the
    // program where it was installed.
    EXPECT_EQ(tarq_test::ReadFile(moved / "share/mime/packages/TARQ.Document.xml"), desktop_files::MimePackageText());
    EXPECT_EQ(tarq_test::ReadFile(moved / "share/applications/TARQ.desktop"),
              desktop_files::DesktopEntryText(first / "TARQ"));
    for (const char* binary : {"TARQ", "Gradmoor", "libBresko.so"}) {
        const ToolRun dynamic = RunTool("readelf", {"-d", Q(moved / binary)});
        ASSERT_EQ(dynamic.Code, 0) << dynamic.Output;
        // The loader replaces $ORIGIN with the folder of the binary itself. Matching both brackets
        // requires it to be the only entry in the runpath.
        EXPECT_NE(dynamic.Output.find("Library runpath: [$ORIGIN]"), std::string::npos) << binary << dynamic.Output;
        EXPECT_EQ(dynamic.Output.find(TARQ_BUILD_DIR), std::string::npos) << binary;
    }
    const ToolRun ldd = RunTool("ldd", {Q(moved / "TARQ")});
    ASSERT_EQ(ldd.Code, 0) << ldd.Output;
    // The output is searched because an exit code of 0 alone does not show that each library was
    // resolved.
    EXPECT_EQ(ldd.Output.find("not found"), std::string::npos) << ldd.Output;
    // Resolving is not enough: a copy elsewhere on the system would pass the check above, so the
    // full path in the moved folder is required.
    for (const char* library : {"libPulsor.so", "libVexcalc.so"})
        EXPECT_NE(ldd.Output.find(std::string(library) + " => " + (moved / library).string()), std::string::npos)
            << ldd.Output;

    // The program folder is the executable's own: its settings and log land there.
    std::ofstream(moved / "Config.Ini") << "[Default]\r\nUsb30Simulation=2,1000,5\r\n";
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Values inherited from the shell or test runner would otherwise reach the program.
    env.remove("TARQ_HOME");
    env.remove("TARQ_BIN_DIR");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARQ_ANSWER_MESSAGES", "default");
    env.insert("XDG_CONFIG_HOME", Q(root.Path() / "config"));
    program.setProcessEnvironment(env);
    program.setProgram(Q(moved / "TARQ"));
    program.start();
    const fs::path log = moved / "Log" / "TARQ_Log.txt";
    QElapsedTimer waited;
    waited.start();
    bool started = false;
    // Ends on the start message, after 60 seconds or when the program exits early.
    // waitForFinished(50) is both the pause and what keeps state() current, as no event loop runs
    // here.
    while (!started && waited.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        started = tarq_test::ReadFile(log).find("启动完成") != std::string::npos;
        program.waitForFinished(50);
    }
    ASSERT_TRUE(started) << program.readAllStandardError().toStdString();
    EXPECT_EQ(tarq_test::ReadFile(log).find("Usb30Simulation 设置无效"), std::string::npos);
    // On Linux this sends SIGTERM. A process killed by the signal would be reported as CrashExit,
    // so the checks below pass only if the program handles it and exits with 0.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(fs::exists(moved / "default.aec"));
}
