#include "App/TARQApp.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTextEdit>

#include <string>

#include "App/DesktopFiles.h"
#include "App/MainFrame.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/PlatformLogSink.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "LocationView/LocationView.h"
#include "KEMView/KEMView.h"
#include "Platform/LogSink.h"
#include "Platform/MiniDumper.h"
#include "Platform/ProgramFolder.h"
#include "Platform/UiDispatcher.h"
#include "Thread/ThreadManager.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/QtTranslations.h"
#include "UiKit/Res.h"
#include "UiKit/Screen.h"
#include "WaveView/WaveCache.h"

CTARQApp theApp;

namespace {

constexpr unsigned kStrNoEnglishLibrary = 111;
constexpr unsigned kStrSecondInstance = 439;

void LogLine(const std::string& line, int sourceLine, bool flush = false)
{
    LogWrite(line.c_str(), static_cast<int>(line.size()), KEM_SOURCE_FILE, sourceLine, flush);
}

// A settings file refused at start-up is replaced by a fresh one; the user learns which file,
// why, and where the old one was kept. One that could not be moved aside stays as it is, and
// nothing is saved over it.
void TellSettingsRefused(const std::string& path, const std::string& reason, const std::string& aside)
{
    const QString file = QString::fromStdString(path);
    const QString why = QString::fromStdString(reason);
    const QString text =
        aside.empty()
            ? ui::L("无法读取设置文件“%1”：\r\n%2\r\n该文件保持原样，现使用默认设置，设置不会保存到该文件。",
                    "The settings file \"%1\" cannot be read:\r\n%2\r\nIt was left as it is; the default settings are "
                    "used and no settings will be saved there.")
                  .arg(file, why)
            : ui::L("无法读取设置文件“%1”：\r\n%2\r\n原文件已保留为“%3”，现使用默认设置。",
                    "The settings file \"%1\" cannot be read:\r\n%2\r\nIt was kept as \"%3\"; the default "
                    "settings are used.")
                  .arg(file, why, QString::fromStdString(aside));
    ui::messageBox(text, ui::Buttons::Ok, ui::Icon::Warning);
}

// A crashed process cannot show its report; the next start says where it is.
void TellLastCrashReport(const std::string& report)
{
    ui::messageBox(ui::L("程序上次异常结束，错误报告已保存在“%1”。",
                         "The program ended abnormally last time. The error report was saved as \"%1\".")
                       .arg(QString::fromStdString(report)),
                   ui::Buttons::Ok, ui::Icon::Information);
}

} // namespace

void ShowCoreMessage(const std::string& text)
{
    const QString message = QString::fromStdString(text);
    platform::IUiDispatcher* dispatcher = platform::UiDispatcher();
    if (dispatcher != nullptr && dispatcher->IsUiThread())
        ui::messageBox(message, ui::Buttons::Ok, ui::Icon::Information);
    else
        ui::post([message] { ui::messageBox(message, ui::Buttons::Ok, ui::Icon::Information); });
}

CTARQApp::CTARQApp() = default;

CTARQApp::~CTARQApp() = default;

bool CTARQApp::InitInstance()
{
    m_strVersion = GetAppFileVersion();
    platform::SetLogSink(LogPlatformLine, LogPlatformFile);
    LogLine(std::string("启动(创建日期：") + __DATE__ + " " + __TIME__ + ", Version: " + m_strVersion + ")", __LINE__);

    // The size in device pixels, as a DPI-aware program reads it; Qt's geometry is in
    // logical pixels, which a scale factor shrinks.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal ratio = screen->devicePixelRatio();
        m_nDesktopWidth = qRound(screen->geometry().width() * ratio);
        m_nDesktopHeight = qRound(screen->geometry().height() * ratio);
    }
    m_bLargeScreen = (m_nDesktopWidth == 2560 && m_nDesktopHeight == 1600) ? 1 : 0;
    ui::setLargeScreen(m_bLargeScreen != 0);
    LogLine("显示器 CX: " + std::to_string(m_nDesktopWidth) + ", CY: " + std::to_string(m_nDesktopHeight), __LINE__);
    LogLine("类型: " + std::to_string(m_bLargeScreen), __LINE__);

    m_programFolder = platform::ProgramFolder();

    CMiniDumper& dumper = CMiniDumper::Instance();
    dumper.SetDumpFolder(CrashDumpFolder(m_programFolder));
    dumper.SetVersion(m_strVersion);
    std::string dumpName;
    dumper.MakeDumpFileName(dumpName);
    LogLine(dumpName, __LINE__);

    // The guard is claimed before anything in the folder is touched, so that a second copy
    // never deletes the running copy's temporary recordings; its message waits for the
    // language.
    m_claim = m_instanceLock.TryClaim(m_programFolder);
    if (m_claim == CSingleInstanceLock::Claim::Unguarded)
        LogLine("程序文件夹无法锁定，不检查其它实例", __LINE__);
    std::string lastCrashReport;
    if (m_claim != CSingleInstanceLock::Claim::OtherCopy) {
        lastCrashReport = dumper.TakeLastReport();
        if (!lastCrashReport.empty())
            LogLine("上次异常结束的错误报告: " + lastCrashReport, __LINE__);
        DeleteTempFiles(m_programFolder);
        // The settings name "Data/" until the user picks a folder; the saving page checks
        // that it exists.
        SystemConfig::MakeDefaultDataFolder();
        WaveCache::RemoveAbandonedFolders();
        LocatedRecordFile::RemoveAbandonedFolders();
    }

    const std::string settingsPath = SystemConfig::StartFilePath();
    // A second copy only reads the language: the running copy's file may be half-written.
    g_SystemConfig.LoadFile(settingsPath, m_claim == CSingleInstanceLock::Claim::OtherCopy
                                              ? SystemConfig::LoadMode::LeaveFile
                                              : SystemConfig::LoadMode::Repair);
    // The second load below finds the fresh file that replaced a refused one.
    const std::string refusedAside = g_SystemConfig.LastMovedAsidePath();
    const std::string refusalReason = g_SystemConfig.LastRefusalReason();
    g_SystemConfig.Apply(0);

    IniCache::Load(IniCache::DefaultPath().string());
    // Only read here: the device switch is the one writer of the key.
    const int sampleMode = IniCache::GetInt("SampleMode") == 1 ? 1 : 0;
    g_SystemConfig.SetSampleMode(sampleMode);

    m_mainThreadId = std::this_thread::get_id();

    DecideLanguageOfRun();
    BuildParamNameTable();

    if (m_claim == CSingleInstanceLock::Claim::OtherCopy) {
        ui::messageBoxRes(kStrSecondInstance);
        return false;
    }
    // What a run killed midway left in the recordings' folder: a tool's half-written output
    // goes, and a recomputation of hits that did not finish gets the recorded hits back.
    if (!g_SystemConfig.DataFilePath.empty())
        CKEMDataFileManager::MendAfterKilledWriters(g_SystemConfig.DataFilePath);
    // The desktop opens the program's documents with it; a file given on the command line
    // is accepted and nothing is read from it, as the document holds nothing.
    desktop_files::WriteDesktopFiles(desktop_files::DataHome(), QCoreApplication::applicationFilePath().toStdString());

    // Views apply the configuration's global filter after their own.
    CKEMView::SetGlobalFilter(&g_SystemConfig.GlobalFilter);
    RegisterLocationViewClasses();
    m_mainFrame = std::make_unique<CMainFrame>();
    if (m_mainFrame->OnCreate() != 0) {
        m_mainFrame.reset();
        return false;
    }
    m_mainFrame->hide();
    StartProgressWndThread(&g_ProgressWndThread);
    ProgressWndCheckpoint();

    GetDriveManager().CreateLiveDriver();
    ProgressWndCheckpoint();
    g_SystemConfig.LoadFile(settingsPath);
    ProgressWndCheckpoint();
    g_SystemConfig.Apply(1);
    ProgressWndCheckpoint();
    GetDriveManager().CreateLiveDriver();
    ProgressWndCheckpoint();

    m_mainFrame->HideAlarmBar();

    // Without a window manager nothing maximises the window, so it is given the screen first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_mainFrame->setGeometry(screen->availableGeometry());
    m_mainFrame->showMaximized();
    m_mainFrame->raise();
    m_mainFrame->activateWindow();
    EndProgressWndThread(&g_ProgressWndThread);
    if (!refusalReason.empty())
        ui::post(m_mainFrame.get(), [settingsPath, refusalReason, refusedAside] {
            TellSettingsRefused(settingsPath, refusalReason, refusedAside);
        });
    if (!lastCrashReport.empty())
        ui::post(m_mainFrame.get(), [lastCrashReport] { TellLastCrashReport(lastCrashReport); });

    CThreadManager::Instance().Start();
    qApp->installEventFilter(this);
    LogLine("启动完成", __LINE__, true);
    return true;
}

void CTARQApp::DecideLanguageOfRun()
{
    g_SystemConfig.LangID = DecideLanguage(g_SystemConfig.LangID, m_programFolder,
                                           m_claim != CSingleInstanceLock::Claim::OtherCopy);
    g_PrimaryLanguageId.store(g_SystemConfig.LangID);
    if (g_SystemConfig.LangID == 4) {
        m_nLanguageIndex = 0;
        g_LanguageIndex.store(0);
        ui::installQtTranslations(true);
        return;
    }
    m_nLanguageIndex = 1;
    g_LanguageIndex.store(1);
    m_bResourceLibraryLoaded = LoadEnglishResourceLibrary() == 1;
    if (!m_bResourceLibraryLoaded) {
        LogLine("没有找到英文资源动态库", __LINE__);
        // The Chinese table is still current, so the message comes out in Chinese.
        ui::messageBoxRes(kStrNoEnglishLibrary);
    }
}

int CTARQApp::ExitInstance()
{
    // A copy that never ran leaves the running copy's files alone.
    if (m_claim != CSingleInstanceLock::Claim::OtherCopy)
        IniCache::Save();
    CThreadManager::Instance().Stop();
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    m_mainFrame.reset();
    LogLine("退出", __LINE__, true);
    if (m_bRestart)
        Restart();
    return 1;
}

void CTARQApp::Restart()
{
    m_instanceLock.Release();
    const QString program = QCoreApplication::applicationFilePath();
    if (!QProcess::startDetached(program, QStringList{}))
        LogLine("重新启动失败: " + program.toStdString(), __LINE__, true);
}

bool CTARQApp::OnReplayKey(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
        return false;
    const std::shared_ptr<CKEMDrive> drive = GetDriveManager().GetCurrentDriver();
    if (!drive || !drive->IsReplayKind())
        return false;
    // Space plays one step, Enter runs on.
    const int32_t steps = key == Qt::Key_Space ? 1 : -1;
    if (m_mainFrame) {
        m_mainFrame->RunReplay(steps);
        return true;
    }
    if (!g_SystemConfig.ReplayFileName.empty() && drive->State() != 1) {
        if (drive->DriveKind() != CKEMDrive::kKindReplay)
            g_SystemConfig.BuildXml();
        drive->StartSample();
    }
    RaiseAcquisitionStarted(drive->ExchangeStartAnnouncement(steps));
    return true;
}

bool CTARQApp::OnKeyPress(const QWidget* target, int key)
{
    if (target == nullptr || qobject_cast<const CMainFrame*>(target->window()) == nullptr)
        return false;
    // Space and Enter typed into an edit of the ribbon belong to the text.
    if (qobject_cast<const QLineEdit*>(target) != nullptr || qobject_cast<const QAbstractSpinBox*>(target) != nullptr ||
        qobject_cast<const QTextEdit*>(target) != nullptr || qobject_cast<const QPlainTextEdit*>(target) != nullptr)
        return false;
    return OnReplayKey(key);
}

bool CTARQApp::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses that reach a window, once each (the filter also sees the press on
    // its way through every parent).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr)
            target = QApplication::activeWindow();
        if (watched == target)
            OnKeyPress(target, static_cast<QKeyEvent*>(event)->key());
    }
    return QObject::eventFilter(watched, event);
}
