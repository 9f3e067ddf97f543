// The start-up with a "default.aec" it refuses and with one it takes, each in a process of
// its own (the start-up happens once per process): the test starts this binary again for
// the start-up itself and answers every question from a script.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "App/MainFrame.h"
#include "App/Startup.h"
#include "App/TARQApp.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "Platform/MiniDumper.h"
#include "support/ProgramProcess.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCase = "TARQ_TEST_STARTUP_CASE";

// What follows the root decides: text is content and refused, zero bytes are padding.
const std::string kRefused = "<?xml version=\"1.0\" ?>\r\n<TARQ LangID=\"9\" />\r\nsettings\r\n";
const std::string kPadded = "<?xml version=\"1.0\" ?>\r\n<TARQ LangID=\"9\" />\r\n" + std::string(4096, '\0');

// Root writes whatever the permissions say: the start-up of a folder the user cannot write
// runs without that right (taken from this thread, before any other is started).
void DropFileRights()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    ASSERT_EQ(::syscall(SYS_capget, &header, caps), 0);
    caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
}

void CheckCrashReportName(const fs::path& home)
{
    // The program folder takes files: a crash would leave its report there, under the name
    // the log gives.
    const CMiniDumper& dumper = CMiniDumper::Instance();
    EXPECT_EQ(dumper.DumpFolder(), home.string());
    const std::string dumpStart =
        (home / (std::string(dumper.ProgramText()) + "_" + theApp.m_strVersion + "_")).string();
    LogChannel0().Flush();
    std::ifstream logFile(LogChannel0().CurrentPath(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    const size_t named = log.find(dumpStart);
    EXPECT_NE(named, std::string::npos) << log;
    // "YYYYMMDDhhmmss.dmp" follows.
    if (named != std::string::npos) {
        EXPECT_EQ(log.substr(named + dumpStart.size() + 14, 4), ".dmp");
    }
}

// The start-up in the program folder home, and what it told the user once everything it
// posted has run.
void StartUp(const fs::path& home, const std::string& which)
{
    if (which == "unwritable")
        DropFileRights();
    static int argc = 1;
    static char name[] = "TARQ";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ui::ScopedUiDispatcher dispatcher;
    ui::ScriptedHost host;
    ui::ScopedHost scopedHost(host);

    AddDataFileManagerGlobalHooks();
    AddDriveManagerGlobalHooks();
    AddKEMDrive_USB30_16BitGlobalHooks();
    ASSERT_EQ(StartGlobalObjects(), 1);
    if (which == "second") {
        // The second copy only says it is one.
        EXPECT_FALSE(theApp.InitInstance());
        ASSERT_EQ(host.questions().size(), 1u);
        EXPECT_EQ(host.questions().front().text, ui::str(439));
        EndGlobalObjects();
        return;
    }
    ASSERT_TRUE(theApp.InitInstance());
    CMainFrame* frame = theApp.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(host.questions().empty()) << "nothing is told before the main window shows";
    // Runs after whatever the start-up posted.
    bool drained = false;
    ui::post([&drained] { drained = true; });
    while (!drained)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const std::string settings = (home / "default.aec").string();
    if (which == "refused") {
        CheckCrashReportName(home);
        // The run is Chinese: the language was in the refused file.
        ASSERT_EQ(host.questions().size(), 1u);
        const ui::ScriptedHost::Question& told = host.questions().front();
        EXPECT_EQ(told.kind, ui::ScriptedHost::Kind::Message);
        EXPECT_EQ(told.icon, ui::Icon::Warning);
        EXPECT_EQ(told.text.toStdString(), "无法读取设置文件“" + settings + "”：\r\nnot XML from line 3, column 1 on\r\n原文件已保留为“" +
                                               settings + ".bad”，现使用默认设置。");
        EXPECT_EQ(tarq_test::ReadFile(settings + ".bad"), kRefused);
    } else if (which == "unwritable") {
        // Nothing could be kept aside: the user learns that the file stays unread and that
        // the settings of this run are not saved there, and the exit's save says it failed.
        ASSERT_EQ(host.questions().size(), 1u);
        EXPECT_EQ(host.questions().front().icon, ui::Icon::Warning);
        EXPECT_EQ(host.questions().front().text.toStdString(),
                  "无法读取设置文件“" + settings +
                      "”：\r\nnot XML from line 3, column 1 on\r\n该文件保持原样，现使用默认设置，设置不会保存到该文件。");
        frame->close();
        ASSERT_EQ(host.questions().size(), 2u);
        EXPECT_EQ(host.questions().back().text.toStdString(),
                  "配置文件“" + settings + "”保存失败：it could not be read and is kept as it is。\r\n磁盘上的该文件保持原样。");
        theApp.ExitInstance();
        EndGlobalObjects();
        return;
    } else {
        CheckCrashReportName(home);
        for (const auto& question : host.questions())
            ADD_FAILURE() << "told: " << question.text.toStdString();
        EXPECT_FALSE(fs::exists(settings + ".bad"));
        EXPECT_EQ(theApp.m_nLanguageIndex, 1) << "the padded file's language is the run's";
    }

    frame->close();
    theApp.ExitInstance();
    EndGlobalObjects();
}

// before prepares the folder for the start, after looks at it once the start is over.
void StartInOwnProcess(const std::string& which, const std::string& settings,
                       const std::function<void(const fs::path&)>& before = {},
                       const std::function<void(const fs::path&)>& after = {})
{
    static int argc = 1;
    static char name[] = "App_startup_gui";
    static char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    tarq_test::TempFolder home;
    const char* bin = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    fs::copy_file(fs::path(bin) / "libTARQ.resources.so", home.Path() / "libTARQ.resources.so");
    home.Write("default.aec", settings);

    if (before)
        before(home.Path());
    tarq_test::RunDisabledCaseInOwnProcess(home.Path(), "StartupSettings.DISABLED_OneStart", {{kCase, which}});
    if (after)
        after(home.Path());
}

} // namespace

TEST(StartupSettings, RefusedFileIsToldOnceAfterTheMainWindowShows)
{
    StartInOwnProcess("refused", kRefused);
}

TEST(StartupSettings, PaddedFileIsTakenWithoutAWord)
{
    StartInOwnProcess("padded", kPadded);
}

TEST(StartupSettings, RefusedFileInAFolderTheUserCannotWriteIsLeftAndNotSavedOver)
{
    StartInOwnProcess(
        "unwritable", kRefused,
        [](const fs::path& home) {
            // The log still has a place to go.
            fs::create_directory(home / "Log");
            fs::permissions(home / "Log", fs::perms::all);
            fs::permissions(home / "default.aec", fs::perms::owner_read | fs::perms::owner_write);
            fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
        },
        [](const fs::path& home) {
            fs::permissions(home, fs::perms::owner_all);
            EXPECT_EQ(tarq_test::ReadFile((home / "default.aec").string()), kRefused);
        });
}

TEST(StartupSettings, ASecondCopyLeavesTheRunningCopysFilesAlone)
{
    // A half-written file and the marker of a language switch, as the running copy left them.
    const std::string halfWritten = "<?xml version=\"1.0\" ?>\r\n<TARQ LangID=\"9\">\r\n    <ViewGr";
    CSingleInstanceLock running;
    StartInOwnProcess(
        "second", halfWritten,
        [&](const fs::path& home) {
            std::ofstream(home / "Language.Txt") << "";
            ASSERT_EQ(running.TryClaim(home), CSingleInstanceLock::Claim::Claimed);
        },
        [&](const fs::path& home) {
            EXPECT_EQ(tarq_test::ReadFile((home / "default.aec").string()), halfWritten);
            EXPECT_FALSE(fs::exists(home / "default.aec.bad"));
            EXPECT_TRUE(fs::exists(home / "Language.Txt"));
        });
}


// The start-up itself; started by the tests above.
TEST(StartupSettings, DISABLED_OneStart)
{
    const char* which = std::getenv(kCase);
    if (which == nullptr)
        GTEST_SKIP() << "started by the tests above only";
    const char* home = std::getenv("TARQ_HOME");
    ASSERT_NE(home, nullptr);
    StartUp(home, which);
}
