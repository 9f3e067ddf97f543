#include "App/MainFrame.h"
#include "App/MainFrameViews.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include "App/AboutDlg.h"
#include "App/MainFrameLocation.h"
#include "App/RibbonIds.h"
#include "App/TARQApp.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/UserMessage.h"
#include "KEMDialog/PropertySheet.h"
#include "KEMView/KEMView.h"
#include "Session/CoreSession.h"
#include "Platform/TickCount.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/LongRun.h"
#include "UiKit/Profile.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonStyle.h"

using namespace frame_ids;

namespace {

constexpr unsigned kStrAlarmBarButton = 301;
constexpr unsigned kStrNoAlarm = 303;
constexpr unsigned kStrAlarmImageTip = 304;
constexpr unsigned kStrAlarmImageText = 305;
constexpr unsigned kStrStopFirst = 610;
constexpr int64_t kAlarmBarMinInterval = 1000;
constexpr int kDefaultAppLook = 249;

// COLORREF values: the alarm text is red; white is see-through in the bar's image.
constexpr uint32_t kAlarmTextColor = 255;
constexpr int64_t kWhite = 0xFFFFFF;

QString paneLabel(int id)
{
    return ui::str(static_cast<unsigned>(id));
}

} // namespace

double AtofText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::atof(bytes.constData());
}

QString SphereVolumeText(const QString& radiusMm)
{
    const double r = AtofText(radiusMm) / 1000.0;
    return ui::fmt("%.3lf", r * r * r * 4.1887902047863905);
}

QString SphereRadiusText(const QString& volumeM3)
{
    const double volume = AtofText(volumeM3);
    return ui::fmt("%.0lf", std::cbrt(volume * 3.0 / M_PI * 0.25) * 1000.0);
}

CMainFrame::CMainFrame(QWidget* parent) : CMainFrame(ProgramSession(), parent) {}

CMainFrame::CMainFrame(IAcquisitionSession& session, QWidget* parent)
    : QMainWindow(parent), m_clock([] { return GetTickCountMs64(); }), m_session(session),
      m_events(session, [this](const SessionNotification& event) { OnSessionEvent(event); })
{
    ui::Profile profile;
    theApp.m_nAppLook = profile.getInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), kDefaultAppLook);
    setWindowTitle(QStringLiteral("TARQ"));
    // Whichever sheet wrote the settings, and whoever opened it (the frame or a driver), the
    // open views show from them at once.
    CKEMPropertySheet::SetSettingsWrittenHandler(&CKEMView::TakeUpChangedSettings);
}

CMainFrame::~CMainFrame()
{
    m_events.Reset();
    DestroyViewGroups();
    if (m_attached)
        m_session.DetachMainWindow(this);
}

int CMainFrame::OnCreate()
{
    const QFontMetrics metrics(font());
    theApp.m_sizeChar = QSize(metrics.horizontalAdvance(QLatin1Char('A')), metrics.height());

    auto* central = new QWidget(this);
    m_layout = new QVBoxLayout(central);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    ui::Profile profile;
    ui::applyVisualStyle(theApp.m_nAppLook, this, profile);

    m_ribbon = new ui::RibbonBar(m_router, central);
    m_ribbon->setObjectName(QStringLiteral("ribbon"));
    m_layout->addWidget(m_ribbon);
    // Whatever the ribbon returns, the frame goes on.
    CreateRibbon();
    m_ribbon->setWindows7Look(theApp.m_nAppLook == ui::kStyleWindows7);

    BuildAlarmBar();
    m_layout->addWidget(m_alarmBar);

    m_viewArea = new QWidget(central);
    m_viewArea->setObjectName(QStringLiteral("viewGroupArea"));
    // Shows as a workspace where no tab covers it.
    m_viewArea->setBackgroundRole(QPalette::Dark);
    m_viewArea->setAutoFillBackground(true);
    m_layout->addWidget(m_viewArea, 1);
    CreateViewGroups();

    BuildStatusBar();
    m_layout->addWidget(m_statusBar);
    setCentralWidget(central);

    m_alarmBar->hide();
    RecalcLayout();

    BuildCommands();
    BuildAcquisitionCommands();
    BuildToolCommands();
    BuildLocationCommands();
    BuildDisplayCommands();
    RouteRibbonCommands();
    SetViewTypeTooltips();
    m_idle.addRoot(this);
    StartTimers();
    m_chosenLanguage = m_session.Settings().LangID;

    setAcceptDrops(true);
    m_session.AttachMainWindow(this);
    m_attached = true;
    return 0;
}

void CMainFrame::BuildStatusBar()
{
    m_statusBar = new ui::StatusBar;
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    for (int id : {kPaneCards, kPaneFile, kPaneHits, kPaneLostHits, kPaneLostWaves}) {
        ui::StatusBarPane* pane = m_statusBar->addPane(id, paneLabel(id) + QStringLiteral(": --"));
        pane->setToolTipText(paneLabel(id));
        pane->setDescription(QStringLiteral("--"));
    }
    m_statusBar->addPane(kPaneFilter, paneLabel(kPaneFilter));
}

void CMainFrame::BuildAlarmBar()
{
    m_alarmBar = new ui::CaptionBar(m_router, kAlarmBar);
    m_alarmBar->setButton(ui::str(kStrAlarmBarButton), kCmdHideAlarmBar, ui::CaptionBar::Align::Left, false);
    m_alarmBar->setButtonToolTip(QString());
    m_alarmBar->setText(ui::str(kStrNoAlarm), ui::CaptionBar::Align::Left);
    const QImage warning = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16).toImage();
    m_alarmBar->setImage(warning, kWhite, false, ui::CaptionBar::Align::Left);
    m_alarmBar->setImageToolTip(ui::str(kStrAlarmImageTip), ui::str(kStrAlarmImageText));
    m_alarmBar->setTextColor(kAlarmTextColor);
}

void CMainFrame::BuildCommands()
{
    BuildSettingsFileAndReplayCommands();
    m_router.on(kCmdHideAlarmBar, [this] { HideAlarmBar(); });
    m_router.noEffect(kAlarmBar);
    m_router.onUpdate(kAlarmBar, [this](ui::CmdUI& state) {
        state.check = (m_alarmBar != nullptr && m_alarmBar->isVisible()) ? 1 : 0;
    });
    m_router.on(kCmdAbout, [this] { OnAbout(); });
    m_router.on(kCmdLanguage, [this] { OnLanguage(); });
    m_router.on(kCmdSwitchDevice, [this] { OnSwitchDevice(); });
    m_router.on(kCmdRefreshHitPane, [this] { OnRefreshHitCountPane(); });
    for (int id : {32779, 32789})
        m_router.onUpdate(id, [this](ui::CmdUI& state) { OnUpdateSettingsAndReplay(state); });
    for (int id : {32782, 32781})
        m_router.onUpdate(id, [this](ui::CmdUI& state) { OnUpdatePauseStop(state); });
    // Rows without effect keep their edits, spin boxes and labels enabled.
    for (int id : {32811, 32796, 32813, 32803, 33083, 33073, 33074, 33080, 33081, 645, 33060})
        m_router.noEffect(id);
    // The graph's x-parameter box (32857) has its own route (BuildDisplayCommands).
    m_router.noEffectRange(32833, 32856);
    m_router.noEffectRange(32858, 32999);
}

void CMainFrame::StartTimers()
{
    const struct {
        int id;
        int period;
    } timers[] = {{kTimerIdle, 300}, {kTimerStatus, 3000}, {kTimerSphere, 400}, {kTimerShowBars, 800}};
    for (std::size_t i = 0; i < std::size(timers); ++i) {
        auto* timer = new QTimer(this);
        const int id = timers[i].id;
        timer->setInterval(timers[i].period);
        timer->setSingleShot(id == kTimerShowBars);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
        timer->start();
        m_timers[i] = timer;
    }
}

void CMainFrame::OnTimer(int id)
{
    switch (id) {
    case kTimerIdle:
        m_idle.runOnce();
        break;
    case kTimerStatus:
        UpdateStatusCounters();
        break;
    case kTimerSphere:
        if (m_sphereConversion)
            ConvertSphere();
        break;
    case kTimerShowBars:
        m_ribbon->show();
        m_statusBar->show();
        break;
    default:
        break;
    }
}

bool CMainFrame::WriteHitCountPane(const SessionDriverStatus& drive, bool final)
{
    if (!drive.Present || m_statusBar->findPane(kPaneHits) == nullptr)
        return false;
    // The tick follows the driver's saved count: the recording may be closed meanwhile (a
    // replay's files are closed when another is chosen), and its gaps are known only open.
    const uint64_t laps = drive.SavedHitLaps;
    const int64_t saved = static_cast<int64_t>((laps << 32) + drive.SavedHits);
    if (!final && saved == m_lastSavedHits)
        return false;
    m_lastSavedHits = saved;
    // A replayed group counts the hits it holds, not the number one past the newest: its oldest
    // pairs may have been cycled away, and a pair that lacks its hit file leaves numbers no
    // hit stands for. A live run, and a raw replay recording as one, count what they saved,
    // on past the wrap of the 32-bit numbers.
    const int64_t count = drive.Kind == kKindHeaderReplay ? int64_t{m_session.StoredHitCount(drive.SavedHits)}
                                                          : saved;
    if (count == m_lastHitCount)
        return false;
    m_lastHitCount = count;
    m_statusBar->setPane(kPaneHits, paneLabel(kPaneHits) + ui::fmt(": %lld", static_cast<long long>(count)),
                         paneLabel(kPaneHits), ui::fmt("%lld", static_cast<long long>(count)));
    return true;
}

bool CMainFrame::WriteLostPanes(const SessionDriverStatus& drive)
{
    if (!drive.Present)
        return false;
    auto write = [this](int id, uint64_t count, int64_t& shown) {
        if (static_cast<int64_t>(count) == shown)
            return false;
        shown = static_cast<int64_t>(count);
        const auto lost = static_cast<long long>(count);
        m_statusBar->setPane(id, paneLabel(id) + ui::fmt(": %lld", lost), paneLabel(id), ui::fmt("%lld", lost));
        return true;
    };
    const bool hits = write(kPaneLostHits, drive.LostHits, m_lastLostHits);
    return write(kPaneLostWaves, drive.LostWaves, m_lastLostWaves) || hits;
}

void CMainFrame::ShowFinalHitCount()
{
    // The stop has drained the save threads: the count is the one the recording holds,
    // and the status tick may be up to 3 s away.
    const SessionDriverStatus drive = m_session.Driver();
    const bool hits = WriteHitCountPane(drive, true);
    if (WriteLostPanes(drive) || hits)
        m_statusBar->recalcLayout();
}

void CMainFrame::UpdateStatusCounters()
{
    const SessionDriverStatus drive = m_session.Driver();
    const bool hitsChanged = WriteHitCountPane(drive);
    // A run that loses hits says so at once, whatever else the tick writes.
    bool written = WriteLostPanes(drive) || hitsChanged;
    // At most one of the two counters per tick: the cards wait for a tick without new hits.
    if (!hitsChanged && drive.Present) {
        int64_t cards = 0;
        int64_t channels = 0;
        // A replay has no cards to count: the pane keeps what it shows, and the next driver
        // that counts them writes them again.
        const bool counted = m_session.DriverProperty(0, 0, cards) && m_session.DriverProperty(1, 0, channels);
        if (!counted) {
            m_lastCards = -1;
            m_lastChannels = -1;
        } else if (cards != m_lastCards || channels != m_lastChannels) {
            m_lastCards = cards;
            m_lastChannels = channels;
            const auto c = static_cast<long long>(cards);
            const auto n = static_cast<long long>(channels);
            m_statusBar->setPane(kPaneCards, paneLabel(kPaneCards) + ui::fmt(": %lld / %lld", c, n),
                                 paneLabel(kPaneCards), ui::fmt("%lld / %lld", c, n));
            written = true;
        }
    }
    if (written)
        m_statusBar->recalcLayout();
}

bool CMainFrame::RibbonEditText(int id, QString& text) const
{
    const auto* edit = m_ribbon ? m_ribbon->find<ui::RibbonEdit>(id, false) : nullptr;
    if (edit == nullptr)
        return false;
    text = edit->editText();
    return true;
}

void CMainFrame::SetRibbonEditText(int id, const QString& text)
{
    if (auto* edit = m_ribbon ? m_ribbon->find<ui::RibbonEdit>(id, false) : nullptr)
        edit->setEditText(text);
}

void CMainFrame::ConvertSphere()
{
    QString radius;
    QString volume;
    if (!RibbonEditText(kEditSphereRadius, radius) || !RibbonEditText(kEditSphereVolume, volume))
        return;
    if (radius != m_lastRadiusText) {
        m_lastRadiusText = radius;
        m_lastVolumeText = SphereVolumeText(radius);
        SetRibbonEditText(kEditSphereVolume, m_lastVolumeText);
    } else if (volume != m_lastVolumeText) {
        m_lastVolumeText = volume;
        m_lastRadiusText = SphereRadiusText(volume);
        SetRibbonEditText(kEditSphereRadius, m_lastRadiusText);
    }
}

void CMainFrame::HideAlarmBar()
{
    if (m_alarmBar == nullptr)
        return;
    m_alarmBar->setText(ui::str(kStrNoAlarm), ui::CaptionBar::Align::Left);
    m_alarmBar->hide();
    RecalcLayout();
}

void CMainFrame::RecalcLayout()
{
    if (m_layout == nullptr)
        return;
    // Full screen hides a shown location-node pane; leaving it shows that pane again.
    if (auto* pane = findChild<CLocationNodeDockablePane*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (m_fullScreen && !pane->isHidden()) {
            pane->hide();
            m_paneHiddenByFullScreen = true;
        } else if (!m_fullScreen && m_paneHiddenByFullScreen) {
            pane->show();
            m_paneHiddenByFullScreen = false;
        }
    }
    m_layout->invalidate();
    m_layout->activate();
    if (m_viewArea != nullptr)
        m_viewArea->update();
}

void CMainFrame::OnSessionEvent(const SessionNotification& event)
{
    const int code = event.Code;
    const auto line = static_cast<int>(event.Line);
    if (code == kEventAlarm) {
        const int64_t now = m_clock();
        if (m_alarmBar != nullptr) {
            m_alarmBar->setText(ui::fmtRes(kStrAlarmCaption, static_cast<unsigned>(line)), ui::CaptionBar::Align::Left);
            if (now - m_lastAlarmBarTime < kAlarmBarMinInterval)
                return;
            m_alarmBar->show();
            RecalcLayout();
            m_alarmBar->update();
        }
        m_lastAlarmBarTime = now;
    } else if (code >= kEventRefreshStatus && code <= kEventStatusLast) {
        if (ui::StatusBarPane* pane = m_statusBar->findPane(kPaneHits)) {
            pane->setText(paneLabel(kPaneHits) + ui::fmt(": %d", 100));
            m_statusBar->recalcLayout();
        }
    } else if (code == kEventStorageStopped) {
        if (m_session.Driver().State == 1) {
            m_session.StopAcquisition();
            ShowFinalHitCount();
            // A pair the store could not create carries the reason: storage is not always it.
            if (event.Value != 0)
                ui::messageBox(QString::fromStdString(
                    WithSystemReason(ui::L("无法创建下一个数据文件，采集已停止。",
                                           "The next data file could not be created: the acquisition has been stopped.")
                                         .toStdString(),
                                     static_cast<int>(event.Value))));
            else
                ui::messageBoxRes(static_cast<unsigned>(line));
        }
    } else if (code == kEventSampleStop) {
        // A replay that reached its end stopped itself; the pane reads its final count
        // before the end is announced.
        ShowFinalHitCount();
    } else if (code == kEventDeviceCount) {
        const QString label = QString::fromUtf8(kTextDeviceCountPane);
        const QString part = label + ui::fmt(": %d", static_cast<int>(event.Value));
        m_statusBar->setPane(kPaneCards, part, label, part);
        m_statusBar->recalcLayout();
    }
}

void CMainFrame::UpdateFilterStatusText()
{
    const SessionSettings settings = m_session.Settings();
    const bool zh = settings.LangID == 4;
    QString parts = settings.HardwareFilterOn
                        ? (zh ? QStringLiteral("硬件 - 开启,") : QStringLiteral("hardware - Open,"))
                        : (zh ? QStringLiteral("硬件 - 关闭,") : QStringLiteral("hardware - Close,"));
    parts += settings.GlobalFilterOn
                 ? (zh ? QStringLiteral("   全局 - 开启,") : QStringLiteral("   Global - Open,"))
                 : (zh ? QStringLiteral("   全局 - 关闭,") : QStringLiteral("   Global - Close,"));
    // Waveform views filter nothing: they get no part of their own.
    static const char* const kWaveViewClasses[] = {"CKEMAllWaveView", "CKEMWaveletView", "CKEMWaveFFTView", "CKEMWaveView"};
    if (IViewSetupSource* view = SelectedViewSource()) {
        const std::string name = view->RuntimeClassName();
        if (std::none_of(std::begin(kWaveViewClasses), std::end(kWaveViewClasses),
                         [&name](const char* wave) { return name == wave; }))
            parts += view->ParamFilterActive()
                         ? (zh ? QStringLiteral("   视图 - 开启,") : QStringLiteral("   View - Open,"))
                         : (zh ? QStringLiteral("   视图 - 关闭,") : QStringLiteral("   View - Close,"));
    }
    // The English label ends in its own colon; the pane shows one.
    const QString label = paneLabel(kPaneFilter);
    m_statusBar->setPane(kPaneFilter, label + (label.endsWith(QLatin1Char(':')) ? "   " : ":   ") + parts, label,
                         parts);
    m_statusBar->recalcLayout();
}

void CMainFrame::OnUpdateSettingsAndReplay(ui::CmdUI& state)
{
    const SessionDriverStatus drive = m_session.Driver();
    if (!drive.Present)
        return;
    state.enable = drive.State != 1;
    // Views are neither set up nor rearranged while the driver runs.
    const int index = m_ribbon != nullptr ? m_ribbon->findCategory(ui::str(ribbon_ids::kStrViewCategory)) : -1;
    if (index < 0)
        return;
    ui::RibbonCategory* view = m_ribbon->category(index);
    const bool show = drive.State != 1;
    if (m_ribbon->isCategoryVisible(view) == show)
        return;
    m_ribbon->showCategory(view, show);
    m_ribbon->updateGeometry();
    RecalcLayout();
}

void CMainFrame::OnUpdatePauseStop(ui::CmdUI& state)
{
    const SessionDriverStatus drive = m_session.Driver();
    if (!drive.Present)
        return;
    state.enable = drive.State == 1 && drive.Kind < 99;
}

void CMainFrame::OnLanguage()
{
    constexpr int kChinese = 1;
    constexpr int kEnglish = 2;
    const int langId = m_session.Settings().LangID;
    const bool zh = langId == 4;
    const std::vector<ui::MenuItem> items{ui::MenuItem(kChinese, QStringLiteral("Chinese"), zh),
                                          ui::MenuItem(kEnglish, QStringLiteral("English"), !zh)};
    QPoint at = QCursor::pos();
    if (ui::RibbonElement* element = m_ribbon->findById(kCmdLanguage))
        at = element->mapToGlobal(element->rect().bottomLeft());
    const int choice = ui::host().popupMenu(items, at);
    if (choice == kChinese)
        m_chosenLanguage = 4;
    else if (choice == kEnglish)
        m_chosenLanguage = 9;
    if (m_chosenLanguage != langId) {
        ui::messageBox(ui::L("界面语言已经更改，重新启动后生效。",
                             "The interface language has been changed and will take effect after restart."),
                       ui::Buttons::Ok, ui::Icon::Information);
    }
}

void CMainFrame::OnSwitchDevice()
{
    if (m_session.Driver().State == 1) {
        ui::messageBox(ui::L("正在采集中，不可以更改采集设备。",
                             "The collection device cannot be changed while the collection is in progress."));
        return;
    }
    const bool networked = m_session.Settings().SampleMode == 1;
    const char* current = networked ? "DRALM1" : "K9T";
    const char* other = networked ? "K9T" : "DRALM1";
    const QString text =
        g_LanguageIndex.load() == 0
            ? ui::fmt("当前支持设备是：%s。现在要切换到 %s ？切换要重启软件。\r\n取消请点击“否”；点击“是”，软件将切换并重新启动。",
                      current, other)
            : ui::fmt("The currently supported devices are: %s. Do you want to switch to %s now? The switch will not "
                      "take effect until it is restarted. \r\nClick \"No\" to cancel; Click \"Yes\" and the software "
                      "will switch and restart.",
                      current, other);
    if (ui::messageBox(text, ui::Buttons::YesNo, ui::Icon::Warning, 1) == ui::IdNo)
        return;
    m_session.SetSampleMode(networked ? 0 : 1);
    theApp.m_bRestart = 1;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CMainFrame::OnAbout()
{
    CAboutDlg dialog(m_session, this);
    dialog.doModal();
}

namespace {

// Ends every open modal window and popup menu, as Cancel would; true when there was one.
bool EndModalWindows()
{
    bool any = false;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        any = true;
        if (QApplication::activePopupWidget() == popup)
            break;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isHidden() || !window->isModal())
            continue;
        any = true;
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            dialog->reject();
            // A dialog that keeps itself open while its work runs ends anyway.
            if (!dialog->isHidden())
                dialog->QDialog::done(QDialog::Rejected);
        } else {
            window->close();
        }
    }
    return any;
}

} // namespace

void CMainFrame::OnTerminateRequest()
{
    m_terminating = true;
    EndModalWindows();
    // The rest runs once the loops of the windows just ended have returned.
    QTimer::singleShot(0, this, [this] { FinishTerminate(); });
}

void CMainFrame::FinishTerminate()
{
    // A window that came up as another one ended is ended too.
    if (EndModalWindows()) {
        QTimer::singleShot(0, this, [this] { FinishTerminate(); });
        return;
    }
    // Work that handles events while it runs may hold the acquisition (a start's progress):
    // the close ends it first and comes back here.
    if (ui::LongRun::Active()) {
        close();
        return;
    }
    const SessionDriverStatus drive = m_session.Driver();
    if (drive.Present && drive.State == 1) {
        if (drive.Kind > 99) {
            // A logout gives no time to finish a recomputation of hits: it ends unfinished,
            // with the recorded hits in place.
            m_session.StopDriverForExit();
            ShowFinalHitCount();
        } else {
            OnStopSample();
        }
    }
    close();
}

bool CMainFrame::OnClose()
{
    // Ending from outside never waits for the user: the run was stopped before.
    if (m_session.Driver().State == 1 && !m_terminating) {
        ui::messageBoxRes(kStrStopFirst, ui::Buttons::Ok, ui::Icon::Information);
        return false;
    }
    if (m_session.Shutdown(m_chosenLanguage) == 0)
        TellSettingsNotSaved(m_session.UnsavedSettingsFile());
    for (QTimer* timer : m_timers) {
        if (timer != nullptr)
            timer->stop();
    }
    return true;
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_ribbon != nullptr)
        m_ribbon->update();
}

namespace {

bool HoldsLocalFiles(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (HoldsLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    if (!HoldsLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // The document reads nothing from a file: the drop only brings the window forward.
    event->acceptProposedAction();
    activateWindow();
    raise();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Work that handles events while it runs (an export's progress, a drag) still holds the
    // views: it is ended first, and the close comes again once it has.
    if (ui::LongRun::Active()) {
        event->ignore();
        if (!m_closeAfterRuns) {
            m_closeAfterRuns = true;
            ui::LongRun::EndAll(this, [this] {
                m_closeAfterRuns = false;
                if (m_terminating)
                    FinishTerminate();
                else
                    close();
            });
        }
        return;
    }
    if (!OnClose()) {
        event->ignore();
        return;
    }
    // Closing destroys the native windows the 3D views draw into: the views stop and let
    // their devices go first, while those windows still exist.
    DestroyViewGroups();
    event->accept();
}
