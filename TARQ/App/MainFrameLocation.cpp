/*
 * Creates and finds the docked location-node pane, and carries out the frame's commands on
 * location views. The pane is not kept in a variable here: both lookups search the frame's direct
 * children, so the frame's child list is the only record of it. BuildLocationCommands must run
 * before the commands work, since it binds the numeric ids to handlers in m_router. A handler
 * fetches the selected view afresh, checks its kind, usually by runtime class name, takes input
 * from ribbon controls or a modal dialog, and passes the result to the view. The option sheets
 * reach the selected view's filter through two callbacks registered in the same place.
 */
#include "App/MainFrameLocation.h"

#include <QMainWindow>
#include <QPointer>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "App/MainFrame.h"
#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/OptionPage.h"
#include "LocationView/LocationView.h"
#include "LocationView/SensorLocateDlg.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/Ribbon.h"
#include "UiKit/RibbonElements.h"

// The base is initialised before m_dialog, so content() can already return the dialog created
// here. The static_cast holds only while content() gives back that same widget.
CLocationNodeDockablePane::CLocationNodeDockablePane(QWidget* parent)
    : ui::LocationNodePane(new CDialogLocationNode, kPaneId, parent),
      m_dialog(static_cast<CDialogLocationNode*>(content()))
{
    resize(350, 350);
}

ILocationNodeList* FindLocationNodePane(QMainWindow& frame)
{
    // Null when no pane was created yet; the conversion to the interface pointer keeps null as
    // null, so callers must test the result.
    return frame.findChild<CLocationNodeDockablePane*>(QString(), Qt::FindDirectChildrenOnly);
}

ILocationNodeList* ShowLocationNodePane(QMainWindow& frame, const QString& title)
{
    auto* pane = frame.findChild<CLocationNodeDockablePane*>(QString(), Qt::FindDirectChildrenOnly);
    // The title is applied only on creation. A later call with another title finds the existing
    // pane and leaves its caption as it was.
    if (pane == nullptr) {
        pane = new CLocationNodeDockablePane(&frame);
        pane->setWindowTitle(title);
        frame.addDockWidget(Qt::RightDockWidgetArea, pane);
    }
    if (!pane->isVisible()) {
        pane->show();
        pane->raise();
    }
    return pane;
}

ILocationNodeList* CMainFrame::ShowLocationNodePane(const QString& title)
{
    // The leading :: is needed because the member of the same name hides the free function inside
    // the class.
    ILocationNodeList* list = ::ShowLocationNodePane(*this, title);
    RecalcLayout();
    return list;
}

// The location-view commands of the frame.

namespace {

constexpr const char* kLineView = "CKEMLocationView_LineEx";
constexpr const char* kPlaneView = "CKEMLocationView_Plane";
constexpr const char* kCubeView = "CKEMLocationView_Cube";
constexpr const char* kSphereView = "CKEMLocationView_Sphere";
constexpr const char* kTankFloorView = "CKEMLocationView_TankFloor";
constexpr const char* kSolidCylinderView = "CKEMLocationView_SolidCylinder";
constexpr const char* kCylinderView = "CKEMLocationView_Cylinder";

constexpr unsigned kStrLocationRefused = 107;
constexpr unsigned kStrLineLayoutRefused = 374;

bool IsClass(const CKEMView* view, const char* className)
{
    // Exact comparison: a class derived from a named one does not match. A null view gives false,
    // so handlers can use this as their null check too.
    return view != nullptr && std::strcmp(view->GetRuntimeClassName(), className) == 0;
}

bool IsLocationView(const CKEMView* view)
{
    for (const char* name : {kLineView, kPlaneView, kCubeView, kSphereView, kTankFloorView, kSolidCylinderView,
                             kCylinderView})
        if (IsClass(view, name))
            return true;
    return false;
}

struct SensorCommand {
    int id;
    const char* className;
    int mode;
};
// In the order the any-geometry command tries them.
constexpr SensorCommand kSensorCommands[] = {
    {33037, kCylinderView, kSensorModeCylinder}, {33033, kSolidCylinderView, kSensorModeSolidCylinder},
    {33032, kTankFloorView, kSensorModeTankFloor}, {33030, kCubeView, kSensorModeCube},
    {33028, kPlaneView, kSensorModePlane},         {33029, kLineView, kSensorModeLine},
    {33031, kSphereView, kSensorModeSphere},
};

// Pairs a command id with the one view class it acts on. The line view has no entry in the table
// below.
struct RefreshCommand {
    int id;
    const char* className;
};
constexpr RefreshCommand kRefreshCommands[] = {{33008, kPlaneView},     {33009, kCubeView},
                                               {33010, kSphereView},    {33011, kTankFloorView},
                                               {33020, kSolidCylinderView}, {33035, kCylinderView}};

// Each id here needs its own case in OnLocationApply, whose default branch returns without doing
// anything.
constexpr int kApplyCommands[] = {33001, 33002, 33003, 33004, 33005, 33021, 33036};

int Atoi(const QString& text)
{
    // Parses a leading integer and drops the rest: "12.7" gives 12. Empty or non-numeric text
    // gives 0, which callers cannot tell from a typed 0.
    return std::atoi(text.toUtf8().constData());
}

} // namespace

void CMainFrame::BuildLocationCommands()
{
    for (int id : kApplyCommands)
        m_router.on(id, [this, id] { OnLocationApply(id); });
    // The id is captured by value because the loop variable is gone by the time the handler runs.
    for (const RefreshCommand& command : kRefreshCommands)
        m_router.on(command.id, [this, id = command.id] { OnLocationRefreshSensors(id); });
    for (const SensorCommand& command : kSensorCommands)
        m_router.on(command.id, [this, id = command.id] { OnSensorSet(id); });
    m_router.on(33027, [this] { OnSensorSetAny(); });
    m_router.onRange(33063, 33068, [this](int id) { OnLocationParamEdit(id); });
    m_router.on(33069, [this] { OnCalibrateVelocity(); });
    m_router.on(33025, [this] { OnViewParamFilter(); });
    m_router.on(33077, [this] { OnLocateSettings(); });
    m_router.on(33076, [this] { OnLocateOnlySettings(); });
    // The option pages edit the filter of the selected view, whatever its kind: every view
    // keeps one of its own.
    kemdialog::SetSelectedViewFilterSource([frame = QPointer<CMainFrame>(this)]() -> HitEventFilter* {
        // The view is looked up on each call, so the pages follow the current selection. QPointer
        // turns null once the frame is destroyed, and the callback then returns null instead of
        // using a dead frame.
        CKEMView* view = frame != nullptr ? frame->SelectedView() : nullptr;
        return view != nullptr ? &view->ParamFilter() : nullptr;
    });
    kemdialog::SetSelectedViewFilterEditor([frame = QPointer<CMainFrame>(this)](const kemdialog::FilterEdit& edit) {
        CKEMView* view = frame != nullptr ? frame->SelectedView() : nullptr;
        if (view == nullptr)
            return false;
        view->EditParamFilter(edit);
        return true;
    });
}

// Reads the ribbon controls for one view kind into an array whose order is the one the view
// expects, then passes it on. A missing required control ends the command silently, and so does a
// selected view of another class, since result then stays -1.
void CMainFrame::OnLocationApply(int id)
{
    CKEMView* view = SelectedView();
    if (view == nullptr || m_ribbon == nullptr)
        return;
    // Each reader gives false when its control is missing.
    const auto edit = [this](int control, int32_t& value) {
        QString text;
        if (!RibbonEditText(control, text))
            return false;
        value = Atoi(text);
        return true;
    };
    const auto editDouble = [this](int control, double& value) {
        QString text;
        if (!RibbonEditText(control, text))
            return false;
        value = std::atof(text.toUtf8().constData());
        return true;
    };
    // Yields the index of the chosen entry, whereas comboNumber below parses the number shown in
    // the box.
    const auto selection = [this](int control, int32_t& value) {
        auto* combo = m_ribbon->find<ui::RibbonComboBox>(control, false);
        if (combo != nullptr)
            value = combo->curSel();
        return combo != nullptr;
    };
    const auto comboNumber = [this](int control, int32_t& value) {
        auto* combo = m_ribbon->find<ui::RibbonComboBox>(control, false);
        if (combo != nullptr)
            value = Atoi(combo->editText());
        return combo != nullptr;
    };
    const auto check = [this](int control, int32_t& value) {
        auto* box = m_ribbon->find<ui::RibbonCheckBox>(control, false);
        if (box != nullptr)
            value = box->isChecked() ? 1 : 0;
        return box != nullptr;
    };

    // Slots that no control fills stay 0. Nine is the largest count passed on, by the cylinder
    // case, so a longer option list needs a bigger array.
    int32_t r[9] = {};
    int result = -1;
    switch (id) {
    case 33001:
        if (!edit(32834, r[0]) || !edit(32833, r[1]) || !selection(645, r[2]) || !check(646, r[3]))
            return;
        // Requires r[1] to be at least twice r[2] + 1. With r[2] = 1, the value 3 gives 1.5 and is
        // refused, while 4 gives 2.0 and passes. The test precedes the class check, so the message
        // can appear even when the selected view is not a line view.
        if (r[1] < 2 || static_cast<double>(r[1]) / static_cast<double>(r[2] + 1) < 2.0) {
            ui::messageBoxRes(kStrLineLayoutRefused);
            return;
        }
        if (IsClass(view, kLineView))
            result = view->SetOptions(r, 2);
        break;
    case 33002:
        if (!edit(32835, r[0]) || !edit(32836, r[1]) || !edit(32837, r[2]) || !edit(32839, r[3]) || !check(32817, r[4]))
            return;
        if (IsClass(view, kPlaneView))
            result = view->SetOptions(r, 5);
        break;
    case 33003:
        if (!edit(32841, r[0]) || !edit(32842, r[1]) || !edit(32843, r[2]) || !comboNumber(32856, r[3]))
            return;
        // Four controls are read but five values are passed; r[4] keeps its initial 0.
        if (IsClass(view, kCubeView))
            result = view->SetOptions(r, 5);
        break;
    case 33004: {
        double sphere[3] = {};
        if (!editDouble(32845, sphere[0]) || !editDouble(32846, sphere[1]) || !editDouble(32844, sphere[2]))
            return;
        // The first two values lose their fraction toward zero, so 12.7 becomes 12 and -12.7
        // becomes -12. The third keeps its fraction.
        sphere[0] = std::trunc(sphere[0]);
        sphere[1] = std::trunc(sphere[1]);
        if (IsClass(view, kSphereView))
            result = view->SetSphereOptions(sphere, 5);
        break;
    }
    case 33005:
        if (!edit(32847, r[0]) || !edit(32850, r[1]) || !edit(32853, r[2]))
            return;
        if (IsClass(view, kTankFloorView))
            result = view->SetOptions(r, 3);
        break;
    case 33021:
        if (!edit(32848, r[0]) || !edit(32851, r[1]) || !edit(32854, r[2]))
            return;
        if (IsClass(view, kSolidCylinderView))
            result = view->SetOptions(r, 3);
        break;
    case 33036:
        if (!edit(32849, r[0]) || !edit(32852, r[1]) || !edit(32838, r[2]) || !edit(32840, r[3]) ||
            !selection(32861, r[4]))
            return;
        // The panel may lack these; they then stay 0.
        edit(33074, r[5]);
        edit(33073, r[6]);
        // Unlike the edits around it, this check box is required: without it nothing is applied.
        if (!check(33075, r[7]))
            return;
        edit(33080, r[8]);
        if (IsClass(view, kCylinderView))
            result = view->SetOptions(r, 9);
        break;
    default:
        return;
    }
    // Only 0 counts as a refusal. The initial -1 means no view was asked, and so shows no message.
    if (result == 0)
        ui::messageBoxRes(kStrLocationRefused);
}

void CMainFrame::OnLocationRefreshSensors(int id)
{
    CKEMView* view = SelectedView();
    for (const RefreshCommand& command : kRefreshCommands) {
        // The class test must come before ApplyLocationSettings, as it also rules out a null view.
        // Ids in the table are distinct, so at most one entry applies.
        if (command.id == id && IsClass(view, command.className) && view->ApplyLocationSettings(0) == 0)
            ui::messageBoxRes(kStrLocationRefused);
    }
}

// Edits the sensor table in a modal dialog, from view to rows and back. The cast to the cube class
// gives access to the sensor methods, while the class name decides which kind is meant; a failed
// cast yields null, which IsClass rejects.
void CMainFrame::OnSensorSet(int id)
{
    auto* view = dynamic_cast<CKEMLocationView_Cube*>(SelectedView());
    const SensorCommand* command = nullptr;
    for (const SensorCommand& c : kSensorCommands)
        if (c.id == id)
            command = &c;
    if (command == nullptr || !IsClass(view, command->className))
        return;
    // Work happens on local data, and the setters run only after the dialog is accepted, so
    // cancelling leaves the view's placements and angles as they were.
    LocationGeometry geometry = view->SensorTable();
    double angles[kMaxSensorPlacements] = {};
    const bool hasAngles = view->GetSensorAngles(angles) != 0;
    CKEMSensorLocateDlg dialog(this);
    dialog.m_rows = SensorRowsFromTable(command->mode, geometry, hasAngles ? angles : nullptr);
    dialog.m_mode = command->mode;
    if (dialog.doModal() != ui::IdOk)
        return;
    int32_t second[kMaxSensorPlacements] = {};
    const bool hasSecond = view->GetSecondSensorIds(second) != 0;
    // Second ids and angles are optional: null stands for an array the view did not supply, and
    // the matching setter is then skipped.
    SensorTableFromRows(command->mode, dialog.m_rows, geometry, hasSecond ? second : nullptr,
                        hasAngles ? angles : nullptr);
    view->SetSensorPlacements(geometry.Placements);
    if (hasSecond)
        view->SetSecondSensorIds(second);
    if (hasAngles)
        view->SetSensorAngles(angles);
    // Comes last, once placements, second ids and angles have all been stored in the view.
    view->ApplyLocationSettings(1);
}

// Translates the selected view's class into its specific command id and reuses OnSensorSet. With
// no view, or one of another class, nothing happens.
void CMainFrame::OnSensorSetAny()
{
    CKEMView* view = SelectedView();
    for (const SensorCommand& command : kSensorCommands) {
        if (IsClass(view, command.className)) {
            OnSensorSet(command.id);
            return;
        }
    }
}

// The command id doubles as the id of the edit control to read, and also picks the filter field.
void CMainFrame::OnLocationParamEdit(int id)
{
    auto* view = dynamic_cast<CKEMLocationView_Cube*>(SelectedView());
    if (!IsLocationView(view))
        return;
    QString text;
    if (!RibbonEditText(id, text))
        return;
    const QByteArray bytes = text.toUtf8();
    const double real = std::atof(bytes.constData());
    const int32_t whole = std::atoi(bytes.constData());
    // The text was parsed both ways beforehand, and the field decides which result is used: "3.9"
    // is stored as 3.9 in AmpAllowance but as 3 in MinSensorCount.
    view->EditParamFilter([id, real, whole](HitEventFilter& filter) {
        switch (id) {
        case 33063: filter.SoundVelocity = static_cast<float>(real); break;
        case 33064: filter.AmpAllowance = static_cast<float>(real); break;
        case 33065: filter.MinSensorCount = whole; break;
        case 33066: filter.MaxSensorCount = whole; break;
        case 33067: filter.EDT = whole; break;
        case 33068: filter.ELT = whole; break;
        default: break;
        }
    });
}

void CMainFrame::OnCalibrateVelocity()
{
    auto* view = dynamic_cast<CKEMLocationView_Cube*>(SelectedView());
    // Calibration is offered for these three kinds only; other views, or none, are ignored.
    if (IsClass(view, kCylinderView) || IsClass(view, kTankFloorView) || IsClass(view, kPlaneView))
        view->CalibrateWithMaxAmplitudePoint();
}

void CMainFrame::RunViewOptionSheet(int mode, unsigned iconList, int filterTarget)
{
    CKEMView* view = SelectedView();
    if (view == nullptr)
        return;
    // A negative filterTarget leaves the global as it is. Otherwise it is set before the sheet is
    // built, and it keeps the new value even if the user cancels.
    if (filterTarget >= 0)
        g_nFilterTarget = filterTarget;
    CKEMSystemOptionSetDlg sheet(mode, iconList, this);
    sheet.EnablePageHeader(false);
    if (sheet.doModal() != ui::IdOk)
        return;
    int32_t scratch[16] = {};
    // Here the second argument is a request code rather than a count of values, and the zeroed
    // array carries no settings.
    view->SetOptions(scratch, CKEMView::kOptionsTakeUpSettings);
    UpdateFilterStatusText();
}

void CMainFrame::OnViewParamFilter()
{
    RunViewOptionSheet(0, CKEMSystemOptionSetDlg::kIconsDefault, 0);
}

// Passes -1, as OnLocateOnlySettings does, so only OnViewParamFilter resets the filter target.
void CMainFrame::OnLocateSettings()
{
    RunViewOptionSheet(1, CKEMSystemOptionSetDlg::kIconsDefault, -1);
}

void CMainFrame::OnLocateOnlySettings()
{
    RunViewOptionSheet(2, CKEMSystemOptionSetDlg::kIconsLocate, -1);
}
