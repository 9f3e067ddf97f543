// The program under an X server in a program folder of its own, acquiring from simulated
// USB cards: prepare, start, a few seconds of hits, stop; the recording reopens. Each
// language runs in a process of its own (the program's start-up happens once per process):
// the test starts this binary again for the run itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "App/MainFrame.h"
#include "App/TARQApp.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/USB16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/USB16Bit/Usb30Io.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "Session/CoreSession.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "WaveView/KEMWaveView.h"
#include "usbsim/SimUsb30Setup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunLanguage = "TARQ_TEST_RUN_LANGUAGE";

// Waits, running the event loop, until done() holds or the time is up.
template <typename Done>
bool WaitFor(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Screenshot(const std::string& name)
{
    const char* dir = std::getenv("TARQ_ARTIFACT_DIR");
    ASSERT_NE(dir, nullptr);
    fs::create_directories(dir);
    const std::string file = (fs::path(dir) / name).string();
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", QString::fromStdString(file)}), 0);
    EXPECT_GT(fs::exists(file) ? fs::file_size(file) : 0, 0u);
}

// One run of the program in the folder TARQ_HOME names, in the language the parent chose.
void RunProgram(const std::string& language)
{
    static int argc = 1;
    static char name[] = "TARQ";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ui::ScopedUiDispatcher dispatcher;
    // Every question would wait for a person: none may come.
    ui::ScriptedHost host;
    ui::ScopedHost scopedHost(host);

    AddDataFileManagerGlobalHooks();
    AddDriveManagerGlobalHooks();
    AddKEMDrive_USB30_16BitGlobalHooks();
    RegisterParamViewClasses();
    RegisterWaveViewClasses();
    ASSERT_EQ(StartGlobalObjects(), 1);
    ASSERT_TRUE(theApp.InitInstance());
    usbsim::SimUsb30Plan plan;
    ASSERT_TRUE(usbsim::ParseSimUsb30Plan(IniCache::GetString("Usb30Simulation"), &plan));
    Usb30Io::LoadSettings();
    const Usb30Io::Settings ids = Usb30Io::GetSettings();
    platform::usb::InstallBackend(usbsim::MakeSimUsb30Backend(plan, ids.VendorId, ids.ProductId));

    CMainFrame* frame = theApp.MainFrame();
    ASSERT_NE(frame, nullptr);
    IAcquisitionSession& session = ProgramSession();
    // The settings sheet of the cards is not part of this run: the frame copies the
    // settings into the cards itself, as it does when it leaves a replay.
    frame->PrepareHardware(0);
    ASSERT_TRUE(frame->hardwarePrepared());
    ASSERT_TRUE(frame->router().execute(32780));
    ASSERT_EQ(session.Driver().State, 1);
    const std::string recording = g_DataFileManager.GetCurrentFileName();
    const std::string folder = session.Settings().DataFilePath;
    EXPECT_TRUE(WaitFor([&session] { return session.Driver().SavedHits >= 200; }, 20000));
    // The views catch up with what was stored before the picture is taken.
    WaitFor([] { return false; }, 1500);
    Screenshot("TARQ_acquisition_" + language + ".png");

    ASSERT_TRUE(frame->router().execute(32781));
    EXPECT_EQ(session.Driver().State, 0);
    const uint32_t saved = session.Driver().SavedHits;
    frame->close();
    theApp.ExitInstance();
    EndGlobalObjects();
    platform::usb::InstallBackend(nullptr);
    EXPECT_EQ(host.questions().size(), 0u);

    ASSERT_FALSE(recording.empty());
    EXPECT_TRUE(fs::exists(fs::path(folder) / recording));
    CKEMDataFileManager store;
    ASSERT_EQ(store.CreateDataFiles(folder, recording, 1), 1);
    ASSERT_GE(store.GetPairCount(), 1);
    EXPECT_EQ(store.Pair(0).ParamCount.load(), saved);
    store.CloseAll(1);
}

void RunInOwnProcess(const std::string& langId, const std::string& language)
{
    tarq_test::TempFolder home;
    const char* bin = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    fs::copy_file(fs::path(bin) / "libTARQ.resources.so", home.Path() / "libTARQ.resources.so");
    std::ofstream(home.Path() / "Config.Ini") << "[Default]\r\nUsb30Simulation=1,400,20\r\n";
    std::ofstream(home.Path() / "default.aec")
        << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"" << langId << "\" />\n";

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARQ_HOME", QString::fromStdString(home.Path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.Path() / "config").string()));
    env.insert(kRunLanguage, QString::fromStdString(language));
    run.setProcessEnvironment(env);
    run.setProgram(QCoreApplication::applicationFilePath());
    run.setArguments({"--gtest_filter=AcquisitionRun.DISABLED_OneRun", "--gtest_also_run_disabled_tests"});
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start();
    ASSERT_TRUE(run.waitForFinished(90000));
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace

TEST(AcquisitionRun, Chinese)
{
    RunInOwnProcess("4", "zh");
}

TEST(AcquisitionRun, English)
{
    RunInOwnProcess("9", "en");
}

// The run itself; started by the tests above.
TEST(AcquisitionRun, DISABLED_OneRun)
{
    const char* language = std::getenv(kRunLanguage);
    if (language == nullptr)
        GTEST_SKIP() << "started by the language tests only";
    RunProgram(language);
}
