#pragma once
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "KEMCommon/ViewLayoutHost.h"
#include "App/ViewSetupSource.h"
#include "Session/AcquisitionSession.h"
#include "UiKit/CaptionBar.h"
#include "UiKit/Cmd.h"
#include "UiKit/Ribbon.h"
#include "UiKit/StatusBar.h"

class CDialogEndFullScreen;
class CKEMSensorCalibrateDlg;
class CKEMTagDlg;
class CKEMView;
class CKEMViewGroupManager;
class ILocationNodeList;
class MainFrameViewHost;
class QTimer;
class QVBoxLayout;

// Ids of the frame's panes, bars, timers and commands.
namespace frame_ids {
inline constexpr int kPaneCards = 642;
inline constexpr int kPaneFile = 641;
inline constexpr int kPaneHits = 521;
inline constexpr int kPaneLostHits = 755;
inline constexpr int kPaneLostWaves = 756;
inline constexpr int kPaneFilter = 529;
inline constexpr int kAlarmBar = 262;
inline constexpr int kCmdHideAlarmBar = 260;
inline constexpr int kCmdAbout = 32804;
inline constexpr int kCmdLanguage = 33097;
inline constexpr int kCmdSwitchDevice = 33169;
inline constexpr int kCmdRefreshHitPane = 65535;
inline constexpr int kTimerIdle = 1;
inline constexpr int kTimerSphere = 3;
inline constexpr int kTimerStatus = 10;
inline constexpr int kTimerShowBars = 12;
inline constexpr int kEditSphereVolume = 32844;
inline constexpr int kEditSphereRadius = 32845;
// Drive kinds: live drivers up to 99; 100 replays recordings with the settings header,
// whose header text is their own.
inline constexpr int kLastLiveKind = 99;
inline constexpr int kKindHeaderReplay = 100;
} // namespace frame_ids

// The sphere set-up panel converts between a radius in millimetres and a volume in cubic
// metres; a text that is no number counts as 0.
QString SphereVolumeText(const QString& radiusMm);
QString SphereRadiusText(const QString& volumeM3);
// A decimal text without the trailing zeros after its point, keeping one decimal.
QString TrimDecimalText(const QString& text);
// The number at the start of a ribbon edit's text, 0 when there is none.
double AtofText(const QString& text);

// The program's only top-level window: ribbon on top, alarm bar below it, the view-group
// area, and the status bar with four panes at the foot. It reaches the acquisition only
// through the session it is handed; everything here runs on the UI thread.
class CMainFrame : public QMainWindow, public IViewLayoutHost {
    Q_OBJECT
public:
    using Clock = std::function<int64_t()>;

    // On the program's session.
    explicit CMainFrame(QWidget* parent = nullptr);
    explicit CMainFrame(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the bars, the panes and the timers; 0, or -1 when the frame cannot be made.
    int OnCreate();

    // A bus event, on the UI thread.
    virtual void OnSessionEvent(const SessionNotification& event);

    void HideAlarmBar();
    void UpdateFilterStatusText();
    void RecalcLayout();
    // One tick of the frame's timer with that id.
    void OnTimer(int id);

    void OnLanguage();
    void OnSwitchDevice();
    void OnAbout();
    // The close of the window; false when it is refused (acquisition runs).
    bool OnClose();
    // The program is asked to end from outside (SIGTERM, SIGINT): open dialogs and menus
    // end as on Cancel, a running acquisition or replay is stopped, and the window closes
    // as on the user's close.
    void OnTerminateRequest();

    // Acquisition and view-group commands (MainFrameAcquisition.cpp).
    void PrepareHardware(int showSettingsDialog);
    // Pane 641: the folder and name the next recording is written under.
    void ShowRecordingFilePane();
    void OnSampleSettings();
    void OnStartSample();
    void OnPauseSample();
    void OnStopSample();
    void OnAddTag();
    void OnSaveSettings();
    int OnRenameTab(int index, const QString& name);
    void OnNewViewGroup();
    void OnMergeView();
    void OnSplitView();
    void OnViewTypeGallery();
    void OnViewTypeButton(int id);
    void OnLocationViewTypeButton();
    // The item last chosen in a view-type gallery (command 32778); -1 for none.
    void SetViewTypeGalleryItem(int item) { m_viewTypeGalleryItem = item; }
    // How the start waits after leaving a replay; tests pass their own.
    void setStartDelay(std::function<void(int)> delay) { m_startDelay = std::move(delay); }

    // IViewLayoutHost: the layout of the view groups (MainFrameViews.cpp).
    int LoadLayout(TiXmlElement* viewGroup) override;
    int SaveLayout(TiXmlElement* viewGroup) override;
    CKEMViewGroupManager* viewGroups() const { return m_viewGroups.get(); }
    // A view was clicked into selection: the panel of the selected view is rebuilt once
    // the click is over.
    void OnViewSelected(CKEMView* view);
    // Rebuilds the view-setup panel of the ribbon for the selected view.
    virtual void OnViewSetupRefresh(CKEMView* view);

    // The ribbon (MainFrameRibbon.cpp): built once by CreateRibbon, 1 or -1.
    int CreateRibbon();
    void SetupApplicationButton();
    void AddFileCategory();
    void AddSampleCategory();
    void AddViewCategory();
    void AddReplayCategory();
    void AddViewToolCategory();
    void AddAnalysisCategory();
    void AddHelpCategory();
    // Every element's command gets a route; commands still without a handler get a
    // placeholder update handler that keeps their elements disabled until one exists.
    void RouteRibbonCommands();
    void OnApplicationLook(int id);
    void OnUpdateApplicationLook(ui::CmdUI& state);
    void OnFullScreen();
    void EnterFullScreen();
    int ExitFullScreen();
    bool isFullScreen() const { return m_fullScreen; }
    CDialogEndFullScreen* endFullScreenDialog() const { return m_endFullScreen; }

    // Settings-file commands (MainFrameSettingsFile.cpp) and replay commands
    // (MainFrameReplay.cpp).
    void OnOpenSettings();
    void OnSaveSettingsAs();
    void OnLoadDefaultSettings();
    // Loads a settings file and puts it into effect; one that cannot be read is told and
    // the settings and view groups in use stay.
    bool LoadSettingsInUse(const std::string& path);
    // The file named, and why the save failed; the file on disk is as it was.
    void TellSettingsNotSaved(const std::string& path);
    void OnSystemSettings();
    void OnReplaySettings();
    void OnStartReplay();
    void OnPauseReplay();
    void OnStopReplay();
    void OnReplaySingleStep();
    void OnReplayStepKey();
    void OnUpdateEnableWhenIdle(ui::CmdUI& state);
    // Starts the chosen replay when it is idle, clears the view selection and sets the
    // replay step counter to steps (-1 runs on). The caller made sure a replay driver is
    // current.
    void RunReplay(int32_t steps);
    // Chooses the replay driver that reads the recording at path, makes it current and,
    // with showSettings, runs its replay settings sheet. Extension without the dot. False
    // (the user told, nothing changed) when the recording cannot be read or its kind told.
    bool SelectReplayDriver(QString path, QString fileName, QString extension, int showSettings);
    bool hardwarePrepared() const { return m_hardwarePrepared; }
    void setHardwarePrepared(bool prepared) { m_hardwarePrepared = prepared; }

    // Tool and analysis commands (MainFrameTools.cpp). The analysis dialogs are made by
    // class name ("CKEMWaveletDlg", "CKEMDigitalFilterDlg", "CKEMFftDlg") as the waveform
    // view's analysis dialogs.
    void OnWaveletAnalysis();
    void OnDigitalFilter();
    void OnFftAnalysis();
    void OnFileConversion();
    void OnSplitFile();
    void OnMergeFiles();
    void OnWaveToParam();
    void OnTagView();
    void OnSensorAutoTest();
    void OnHardwareParamFilter();
    void OnGlobalParamFilter();
    void OnUpdateLocalHardwareOnly(ui::CmdUI& state);
    void OnGradmoor();
    void OnManualTrigger();
    void OnDriverRegisterDump();
    void OnRefreshHitCountPane();
    // The view tools (563 to 581), the wave navigation (33055 to 33059) and the cluster
    // settings, on the selected view.
    void OnViewToolbarCommand(int id);
    void OnWaveNavigate(int id);
    void OnClusterAnalysis();
    // The location-view commands (MainFrameLocation.cpp): the set-up panels' values, the
    // sensor-position dialog, location parameters, calibration and the option sheets.
    void OnLocationApply(int id);
    void OnLocationRefreshSensors(int id);
    void OnSensorSet(int id);
    void OnSensorSetAny();
    void OnLocationParamEdit(int id);
    void OnCalibrateVelocity();
    void OnViewParamFilter();
    void OnLocateSettings();
    void OnLocateOnlySettings();
    // Creates or shows the location-node pane for a location view and recalculates the
    // layout, which in full screen keeps it hidden until full screen ends.
    ILocationNodeList* ShowLocationNodePane(const QString& title);
    // Shows and activates the first ribbon category of that name; its index, -1 for none.
    int ActivateRibbonCategory(QString name);
    CKEMTagDlg* tagDialog() const { return m_tagDialog; }
    CKEMSensorCalibrateDlg* sensorTestDialog() const { return m_sensorTest; }

    // The view-setup panel of the selected view (ViewSetupPanel.cpp).
    using SelectedViewLookup = std::function<IViewSetupSource*()>;
    // Where the refresh finds the selected view of the active group; null for none.
    void SetSelectedViewLookup(SelectedViewLookup lookup) { m_selectedView = std::move(lookup); }
    int OnRefreshContextRibbon();
    void BuildContextRibbonCategories(const QString& className, IViewSetupSource& view);
    void FillStepCombo(int itemIndex, int stepIndex);
    void OnGraphAxisSelect(int comboId, int index);
    const GraphConfig& graphConfig() const { return m_graphConfig; }

    // Display commands of the view-setup panels (MainFrameDisplay.cpp).
    void OnParamViewBackColor();
    void OnParamViewMoreData();
    void OnParamViewApply();
    void OnToggleColumnCheck(int id);
    void OnWaveViewBackColor();
    void OnChannelLayout(int id);
    void OnToggleCheck(int id);
    // Fills the graph config copy from the correlation graph's panel; 1 when every control
    // was there, else 0 with the fields read so far stored.
    int ReadRelGraphPanel();
    void OnRelGraphApply();
    void OnSeriesColor();
    void OnMoreYAxisSettings();
    void OnWaveletFunctionChanged();
    void OnWaveletApply();
    void OnFilterTypeChanged();
    void OnDigitalFilterApply();
    void OnAlarmView();
    void OnStrengthActivityView();
    void OnStrengthActivityCommand(int id);
    void OnAlarmSettings();
    void OnUpdateCheckFromElement(ui::CmdUI& state);
    void OnUpdateAdded(ui::CmdUI& state);
    void OnUpdateStatisticMode(ui::CmdUI& state);
    void OnUpdateStrengthMode(ui::CmdUI& state);
    void OnUpdateFilterEdit(ui::CmdUI& state);
    void SetViewTypeTooltips();
    const QStringList& viewTypeNames() const { return m_viewTypeNames; }

    ui::CommandRouter& router() { return m_router; }
    ui::StatusBar* statusBar() const { return m_statusBar; }
    ui::CaptionBar* alarmBar() const { return m_alarmBar; }
    ui::RibbonBar* ribbon() const { return m_ribbon; }
    QWidget* viewGroupArea() const { return m_viewArea; }
    int chosenLanguage() const { return m_chosenLanguage; }
    bool sphereConversion() const { return m_sphereConversion; }
    void setSphereConversion(bool on) { m_sphereConversion = on; }
    // Milliseconds for the alarm bar's once-a-second rule; tests pass their own.
    void setClock(Clock clock) { m_clock = std::move(clock); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Files dropped on the window are taken and opened as documents, which hold nothing.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildStatusBar();
    void BuildAlarmBar();
    void BuildCommands();
    void BuildAcquisitionCommands();
    CKEMView* SelectedView() const;
    void RetypeSelectedView(const char* className, bool refuseOnlyWhenSplit);
    void StartTimers();
    void CreateViewGroups();
    void DestroyViewGroups();
    void UpdateStatusCounters();
    void FinishTerminate();
    // Pane 521 takes the hits the recording counts below the driver's saved-hit count when
    // that count changed, or at once when final; true when written.
    bool WriteHitCountPane(const SessionDriverStatus& drive, bool final = false);
    // The panes of the hits and the waveforms the run lost, each when its count changed;
    // true when one was written.
    bool WriteLostPanes(const SessionDriverStatus& drive);
    // After a stop: the count the recording holds, at once.
    void ShowFinalHitCount();
    void ConvertSphere();
    void OnUpdateSettingsAndReplay(ui::CmdUI& state);
    void OnUpdatePauseStop(ui::CmdUI& state);
    void BuildSettingsFileAndReplayCommands();
    void BuildToolCommands();
    void BuildDisplayCommands();
    // The element of the command that runs: the one clicked, else the one with the id.
    ui::RibbonElement* ElementUnderPointer(int id) const;
    // The filter panel's edits follow its type; false when a control is missing.
    bool EnableFilterEdits();
    void BuildLocationCommands();
    // The option sheet of a mode on the selected view; on OK the view re-applies its filter.
    void RunViewOptionSheet(int mode, unsigned iconList, int filterTarget);
    void RunAnalysisDialog(const char* className);
    void RunFilterSheet(int target, bool updateOnCancel);
    // The analysis-option sheet in that mode, without its page header; its answer.
    int RunOptionSheet(int mode);
    // Closes the recording and replays path at once, from the Hardware And Sample category.
    void ReplayProducedFile(const QString& path);
    // The file pane names the recording a replay reads.
    void ShowReplayFile(const QString& path);
    // The text of a ribbon edit; false when the ribbon has no such element.
    bool RibbonEditText(int id, QString& text) const;
    void SetRibbonEditText(int id, const QString& text);

    ui::CommandRouter m_router;
    ui::IdleUpdater m_idle{m_router};
    ui::RibbonBar* m_ribbon = nullptr;
    ui::StatusBar* m_statusBar = nullptr;
    ui::CaptionBar* m_alarmBar = nullptr;
    QWidget* m_viewArea = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QTimer* m_timers[4] = {};

    Clock m_clock;
    int64_t m_lastAlarmBarTime = 0;
    bool m_sphereConversion = false;
    QString m_lastRadiusText;
    QString m_lastVolumeText;
    int m_chosenLanguage = 4;
    // Set once the acquisition settings were prepared for the cards.
    bool m_hardwarePrepared = false;
    int m_viewTypeGalleryItem = -1;
    std::function<void(int)> m_startDelay;
    // Made on first use and then only shown and hidden; children of the frame.
    CKEMTagDlg* m_tagDialog = nullptr;
    CKEMSensorCalibrateDlg* m_sensorTest = nullptr;
    int m_sensorTestUses = 0;
    int64_t m_lastHitCount = 0;
    int64_t m_lastSavedHits = 0;
    int64_t m_lastLostHits = -1;
    int64_t m_lastLostWaves = -1;
    int64_t m_lastCards = -1;
    int64_t m_lastChannels = -1;
    // Ribbon, full screen and view-setup state.
    bool m_terminating = false;
    // A close waits for the long runs of the UI thread to end.
    bool m_closeAfterRuns = false;
    bool m_fullScreen = false;
    // Full screen hid a shown location-node pane, which leaving it shows again.
    bool m_paneHiddenByFullScreen = false;
    QRect m_savedRect;
    bool m_savedMaximized = false;
    CDialogEndFullScreen* m_endFullScreen = nullptr;
    GraphConfig m_graphConfig;
    QStringList m_viewTypeNames;
    SelectedViewLookup m_selectedView;
    // The selected view of the active group as the panel asks it.
    IViewSetupSource* SelectedViewSource();
    std::unique_ptr<IViewSetupSource> m_selectedSource;

    IAcquisitionSession& m_session;
    SessionSubscription m_events;
    bool m_attached = false;
    std::unique_ptr<CKEMViewGroupManager> m_viewGroups;
    std::unique_ptr<MainFrameViewHost> m_viewHost;
};
