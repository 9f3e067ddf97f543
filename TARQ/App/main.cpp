#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "App/AnsweringHost.h"
#include "App/LayoutDump.h"
#include "App/MainFrame.h"
#include "App/ProgressWnd.h"
#include "App/TARQApp.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "HardDrive/TOLM/KEMDrive_DRAL1.h"
#include "HardDrive/TOLM/KEMDrive_TOLM.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "HardDrive/ReplayMobrix/KEMDrive_File_Mobrix.h"
#include "HardDrive/ReplayUSB20/KEMDrive_File_USB16Bit.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/WLAN/KEMDrive_File_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMDialog/SheetRegistration.h"
#include "KEMView/KEMAlarmView.h"
#include "KEMView/KEMRelGraphView.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "KEMView/KEMStrengthActivityAnalyzeView.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "Session/CoreSession.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMFftDlg.h"
#include "WaveView/KEMWaveletDlg.h"
#include "WaveView/KEMWaveView.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"
#include "Platform/FileReplacement.h"
#include "Platform/OpenFileLimit.h"
#include "Platform/UiDispatcher.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/RibbonStyle.h"
#include "usbsim/SimUsb30Setup.h"

namespace {

// Core code asks on the UI thread, where the commands that ask run; from another thread the
// question waits for the UI thread. The buttons keep the message-box numbers.
int AskCoreQuestion(const std::string& text, QuestionButtons buttons)
{
    const QString message = QString::fromStdString(text);
    int answer = kAnswerCancel;
    auto ask = [&] { answer = ui::messageBox(message, static_cast<ui::Buttons>(buttons), ui::Icon::Question); };
    platform::IUiDispatcher* dispatcher = platform::UiDispatcher();
    if (dispatcher != nullptr && dispatcher->IsUiThread())
        ask();
    else if (!ui::send(ask))
        return kAnswerCancel;
    return answer;
}

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT close the main window as the user would, so that the settings are
// saved: open dialogs end first, and a running acquisition or replay is stopped.
std::unique_ptr<QSocketNotifier> CloseOnTerminate()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return nullptr;
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        if (CMainFrame* frame = theApp.MainFrame())
            frame->OnTerminateRequest();
    });
    return notifier;
}

// "Usb30Simulation" of "Config.Ini" (cards, hits and waveforms per second and card) puts
// simulated cards in place of the USB bus, so the program acquires without hardware.
void InstallUsb30Simulation()
{
    const std::string text = IniCache::GetString("Usb30Simulation");
    usbsim::SimUsb30Plan plan;
    if (text.empty())
        return;
    if (!usbsim::ParseSimUsb30Plan(text, &plan)) {
        KEM_LOG("Usb30Simulation 设置无效: " + text);
        return;
    }
    Usb30Io::LoadSettings();
    const Usb30Io::Settings ids = Usb30Io::GetSettings();
    platform::usb::InstallBackend(usbsim::MakeSimUsb30Backend(plan, ids.VendorId, ids.ProductId));
}

// A program folder named relative to the working folder is pinned before the recording
// question moves the working folder.
void PinProgramFolder()
{
    const char* home = std::getenv("TARQ_HOME");
    if (home == nullptr || *home == '\0')
        return;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(home, ec);
    if (!ec)
        ::setenv("TARQ_HOME", absolute.c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    platform::FailWritesPastTheSizeLimit();
    PinProgramFolder();
    platform::RaiseOpenFileLimit();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TARQ"));
    ui::installFontSubstitutions();
    ui::ScopedUiDispatcher dispatcher;
    CAnsweringHost answeringHost;
    if (CAnsweringHost::Requested())
        ui::setHost(&answeringHost);
    SetProgressWndThreadFactory(MakeQtProgressWnd);
    const std::unique_ptr<QSocketNotifier> terminate = CloseOnTerminate();

    AddDataFileManagerGlobalHooks();
    AddDriveManagerGlobalHooks();
    AddKEMDrive_DRAL1GlobalHooks();
    AddKEMDrive_TOLMGlobalHooks();
    AddKEMDrive_File_USB30_16BitGlobalHooks();
    AddKEMDrive_WLanGlobalHooks();
    AddKEMDrive_File_WLanGlobalHooks();
    AddKEMDrive_USB30_16BitGlobalHooks();
    AddKEMDrive_USB16BitGlobalHooks();
    AddKEMDrive_USB30GlobalHooks();
    AddKEMDrive_File_USB30GlobalHooks();
    AddKEMDrive_File_USB16BitGlobalHooks();
    AddKEMDrive_File_MobrixGlobalHooks();
    AddKEMDrive_LanGlobalHooks();
    // Views by class name, for the layout and the commands that open them.
    RegisterRelGraphViewClass();
    RegisterRatingViewClasses();
    RegisterLegacyRelGraphViewClass();
    RegisterParamViewClasses();
    RegisterWaveViewClasses();
    RegisterFftDialogClass(ProgramSession());
    RegisterDigitalFilterDialog(ProgramSession());
    RegisterWaveletDialog(ProgramSession());
    RegisterAlarmViewClass();
    // The drivers' settings sheets.
    RegisterSettingsSheets();
    SetUserMessageHandler(ShowCoreMessage);
    SetUserQuestionHandler(AskCoreQuestion);
    int result = 1;
    if (StartGlobalObjects() == 1) {
        if (theApp.InitInstance()) {
            // "Config.Ini" is read by now; the cards are looked for only when acquiring.
            InstallUsb30Simulation();
            StartLayoutDumpIfAsked(QApplication::arguments());
            result = QApplication::exec() == 0 ? 0 : 1;
        }
        theApp.ExitInstance();
        EndGlobalObjects();
        platform::usb::InstallBackend(nullptr);
    }
    UnregisterSettingsSheets();
    SetProgressWndThreadFactory(nullptr);
    SetUserMessageHandler(nullptr);
    SetUserQuestionHandler(nullptr);
    ui::setHost(nullptr);
    return result;
}
