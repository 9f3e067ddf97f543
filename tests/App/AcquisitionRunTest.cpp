// The program under an X server in a program folder of its own, acquiring from simulated
// USB cards: prepare, start, a few seconds of hits, stop; the recording reopens. Each
// language runs in a process of its own (the program's start-up happens once per process):
// the test starts this binary again for the run itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "Session/CoreSession.h"
#include "support/ProgramProcess.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/RibbonGallery.h"
#include "UiKit/StatusBar.h"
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
    // A group of two panes, a hit list and a waveform view, made with the view commands.
    ASSERT_TRUE(frame->router().execute(32776));
    CKEMViewGroup* group = frame->viewGroups()->GetActiveGroup();
    ASSERT_NE(group, nullptr);
    CKEMViewSplitter* top = group->TopSplitter();
    top->ChildAt(0, 0)->SelectByClick();
    auto* picker = frame->ribbon()->find<ui::RibbonTableButton>(ui::RibbonTableButton::kCommandId, false);
    ASSERT_NE(picker, nullptr);
    picker->openPopup();
    picker->clickCell(1);
    ASSERT_EQ(top->Columns(), 2);
    top->ChildAt(0, 0)->SelectByClick();
    frame->router().execute(33038);
    top->ChildAt(0, 1)->SelectByClick();
    frame->router().execute(33039);
    EXPECT_STREQ(top->ChildAt(0, 0)->GetRuntimeClassName(), "CKEMParamView");
    EXPECT_STREQ(top->ChildAt(0, 1)->GetRuntimeClassName(), "CKEMWaveView");
    // The settings sheet of the cards is not part of this run: the frame copies the
    // settings into the cards itself, as it does when it leaves a replay.
    frame->PrepareHardware(0);
    ASSERT_TRUE(frame->hardwarePrepared());
    // The question for the recording's name is answered as it stands.
    host.answerDialog([](QDialog&) { return ui::IdOk; });
    ASSERT_TRUE(frame->router().execute(32780));
    for (const auto& question : host.questions()) {
        if (question.kind == ui::ScriptedHost::Kind::Message)
            ADD_FAILURE() << "told: " << question.text.toStdString();
    }
    ASSERT_EQ(session.Driver().State, 1);
    const std::string recording = g_DataFileManager.GetCurrentFileName();
    const std::string folder = session.Settings().DataFilePath;
    EXPECT_TRUE(WaitFor([&session] { return session.Driver().SavedHits >= 200; }, 20000));
    // The hit count reaches the status bar at the frame's next status tick.
    EXPECT_TRUE(WaitFor([frame] { return !frame->statusBar()->findPane(521)->text().endsWith("--"); }, 10000));
    Screenshot("TARQ_acquisition_" + language + ".png");

    ASSERT_TRUE(frame->router().execute(32781));
    EXPECT_EQ(session.Driver().State, 0);
    const uint32_t saved = session.Driver().SavedHits;
    frame->close();
    theApp.ExitInstance();
    EndGlobalObjects();
    platform::usb::InstallBackend(nullptr);
    EXPECT_EQ(host.questions().size(), 1u);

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
    static int argc = 1;
    static char name[] = "App_acquisition_xvfb";
    static char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    tarq_test::TempFolder home;
    const char* bin = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    fs::copy_file(fs::path(bin) / "libTARQ.resources.so", home.Path() / "libTARQ.resources.so");
    std::ofstream(home.Path() / "Config.Ini") << "[Default]\r\nUsb30Simulation=1,400,20\r\n";
    std::ofstream(home.Path() / "default.aec")
        << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"" << langId << "\" />\n";

    tarq_test::RunDisabledCaseInOwnProcess(home.Path(), "AcquisitionRun.DISABLED_OneRun", {{kRunLanguage, language}});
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
