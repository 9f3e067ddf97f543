// The frame's display commands: what the view-setup panels hand to the selected view
// (background colours, the hit list's columns, the waveform views' channel layout, the
// correlation graph's axes and series, the wavelet and digital-filter parameters, the
// strength/activity modes), the alarm and strength/activity views made from the ribbon, the
// alarm settings, and the check marks of the panels.
#include "App/MainFrame.h"

#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "KEMCommon/ParamViewConfig.h"
#include "KEMDialog/ConditionEditors.h"
#include "KEMDialog/ParamItemTable.h"
#include "KEMView/DialogMultiYAxisSetup.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"
#include "WaveView/FilteredWave.h"
#include "WaveView/WaveletLayout.h"

namespace {

constexpr int kCmdParamBackColor = 32805;
constexpr int kCmdParamMoreData = 33000;
constexpr int kCmdParamApply = 33034;
// The eleven ids 32822 to 32832 stand for entries 0 to 10 of ParamViewConfig::IsCheck, so the
// range and that part of the array have to change together.
constexpr int kColumnCheckFirst = 32822;
constexpr int kColumnCheckLast = 32832;
constexpr int kCmdWaveBackColor = 33006;
// The id between these two, 32819, is the two-channel box; the handlers treat all three as one
// range.
constexpr int kSingleChannel = 32818;
constexpr int kFourChannels = 32820;
constexpr int kCheckAdded = 33017;
constexpr int kCheckRight = 32817;
constexpr int kCheckXAuto = 33091;
constexpr int kCheckYAuto = 33092;
constexpr int kCheckVertical = 33075;
constexpr int kCheckLineAxis = 646;
constexpr int kCmdRelGraphApply = 33007;
constexpr int kCmdSeriesColor = 33015;
constexpr int kCmdMoreYAxis = 33094;
constexpr int kComboWaveletFunction = 33018;
constexpr int kComboWaveletLevel = 32865;
constexpr int kComboWaveletOrder = 32866;
constexpr int kCmdWaveletApply = 33022;
constexpr int kComboFilterType = 33019;
constexpr int kEditFilterOrder = 32867;
constexpr int kEditFilterLP = 32868;
constexpr int kEditFilterLS = 32869;
constexpr int kEditFilterHP = 32870;
constexpr int kEditFilterHS = 32864;
constexpr int kCmdFilterApply = 33024;
constexpr int kCmdAlarmView = 33051;
constexpr int kCmdAlarmSettings = 33102;
constexpr int kCmdStrengthView = 33163;
constexpr int kCmdStrengthFirstMode = 33164;
constexpr int kCmdStrengthLastMode = 33167;
constexpr int kCmdRatingSettings = 33168;
constexpr int kGalleryViewType = 32778;
constexpr int kComboStatistic = 32862;

constexpr unsigned kStrViewRefused = 109;
// The range 266 to 279 gives 14 names, one for each item of the view-type gallery, in item order.
constexpr unsigned kStrFirstViewType = 266;
constexpr unsigned kStrLastViewType = 279;

// Codes repeat: 3 goes with a single channel count to the waveform views and with three numbers to
// the wavelet view. The class of the receiving view settles what a code and its record mean.
constexpr int kOptionsColumns = 1;
constexpr int kOptionsColor = 1;
constexpr int kOptionsChannels = 3;
constexpr int kOptionsWavelet = 3;
constexpr int kOptionsFilter = 6;
constexpr int kOptionsRebuildColumns = 15;
constexpr int kOptionsStrengthMode = 1;
constexpr int kOptionsRatingSettings = -1;
constexpr int kGraphConfigCode = 5;
constexpr int kOptionRoom = 20;

constexpr const char* kParamView = "CKEMParamView";
constexpr const char* kRelGraphView = "CKEMRelGraphViewEx";
constexpr const char* kWaveletView = "CKEMWaveletView";
constexpr const char* kFilterView = "CKEMDigitalFilterView";
constexpr const char* kAlarmView = "CKEMAlarmView";
constexpr const char* kStrengthView = "CKEMStrengthActivityAnalyzeView";
constexpr const char* kChannelLayoutViews[] = {"CKEMWaveView", "CKEMWaveFFTView", "CKEMAllWaveView"};

// The five edits of the filter panel, in the order their rule lists them.
constexpr int kFilterEdits[] = {kEditFilterOrder, kEditFilterLP, kEditFilterLS, kEditFilterHP, kEditFilterHS};

// Compares the exact class name, so a derived class does not match. Null gives false, which lets
// callers pass an empty selection straight in and use the view after a true result.
bool IsClass(IViewSetupSource* view, const char* name)
{
    return view != nullptr && view->RuntimeClassName() == name;
}

// A result of 0 from the view is taken as a refusal and told to the user; other results stay
// silent.
void ReportRefused(int result)
{
    if (result == 0)
        ui::messageBoxRes(kStrViewRefused);
}

// The hit list's column record travels as its address in the option values: the columns of
// a selected hit list, or null.
const ParamViewConfig* HitListColumns(IViewSetupSource* view)
{
    if (!IsClass(view, kParamView))
        return nullptr;
    int32_t record[kOptionRoom] = {};
    const ParamViewConfig* columns = nullptr;
    // Only the address is copied out of the record, not the columns, so the result is good only as
    // long as the record it points to. The memcpy avoids reading a pointer through an int32_t
    // array.
    if (view->GetOptions(record, kOptionsColumns) != 0)
        std::memcpy(&columns, record, sizeof columns);
    return columns;
}

// The hit list rebuilds its columns from these.
int SendColumns(IViewSetupSource& view, const ParamViewConfig& columns)
{
    int32_t record[kOptionRoom] = {};
    // The view receives an address, so the columns have to stay alive until SetOptions returns.
    const ParamViewConfig* address = &columns;
    std::memcpy(record, &address, sizeof address);
    return view.SetOptions(record, kOptionsRebuildColumns);
}

// Low and high pass use the order and one pair of edges; band pass and stop all four.
bool FilterEditEnabled(int typeIndex, int id)
{
    // An index of -1, with no type chosen, fails both tests and leaves all five edits disabled.
    // Ids are compared one by one because 32864 lies outside the run 32867 to 32870.
    if (typeIndex == 0 || typeIndex == 1)
        return id == kEditFilterOrder || id == kEditFilterLP || id == kEditFilterLS;
    return typeIndex == 2 || typeIndex == 3;
}

} // namespace

void CMainFrame::BuildDisplayCommands()
{
    m_router.on(kCmdParamBackColor, [this] { OnParamViewBackColor(); });
    m_router.on(kCmdParamMoreData, [this] { OnParamViewMoreData(); });
    m_router.on(kCmdParamApply, [this] { OnParamViewApply(); });
    m_router.onRange(kColumnCheckFirst, kColumnCheckLast, [this](int id) { OnToggleColumnCheck(id); });
    m_router.on(kCmdWaveBackColor, [this] { OnWaveViewBackColor(); });
    m_router.onRange(kSingleChannel, kFourChannels, [this](int id) { OnChannelLayout(id); });
    // The id is captured by value: the loop variable is gone by the time a handler runs.
    for (int id : {kCheckAdded, kCheckRight, kCheckXAuto, kCheckYAuto, kCheckVertical, kCheckLineAxis})
        m_router.on(id, [this, id] { OnToggleCheck(id); });
    // The selected graph hears its x-parameter box itself: it offers the display modes of
    // the new x type.
    m_router.on(CKEMRelGraphViewEx::kXParameterBoxId, [this] {
        // The boxes belong to the correlation graph's panel, so the change is passed on only while
        // such a graph is selected.
        if (m_ribbon != nullptr && IsClass(SelectedViewSource(), kRelGraphView))
            CKEMRelGraphViewEx::OnXParameterChanged(
                m_ribbon->find<ui::RibbonComboBox>(CKEMRelGraphViewEx::kXParameterBoxId, false),
                m_ribbon->find<ui::RibbonComboBox>(CKEMRelGraphViewEx::kDisplayModeBoxId, false));
    });
    m_router.on(kCmdRelGraphApply, [this] { OnRelGraphApply(); });
    m_router.on(kCmdSeriesColor, [this] { OnSeriesColor(); });
    m_router.on(kCmdMoreYAxis, [this] { OnMoreYAxisSettings(); });
    m_router.on(kComboWaveletFunction, [this] { OnWaveletFunctionChanged(); });
    m_router.on(kCmdWaveletApply, [this] { OnWaveletApply(); });
    m_router.on(kComboFilterType, [this] { OnFilterTypeChanged(); });
    m_router.on(kCmdFilterApply, [this] { OnDigitalFilterApply(); });
    m_router.on(kCmdAlarmView, [this] { OnAlarmView(); });
    m_router.on(kCmdAlarmSettings, [this] { OnAlarmSettings(); });
    // One range takes the strength view command, its four modes and the rating settings; the
    // handler sorts them by id.
    m_router.onRange(kCmdStrengthView, kCmdRatingSettings, [this](int id) { OnStrengthActivityCommand(id); });

    const auto checkFromElement = [this](ui::CmdUI& state) { OnUpdateCheckFromElement(state); };
    // The kCheckAdded box is not in this list because OnUpdateAdded decides whether it is enabled.
    for (int id : {kCheckRight, kCheckVertical, kCheckLineAxis})
        m_router.onUpdate(id, checkFromElement);
    m_router.onUpdateRange(kColumnCheckFirst, kColumnCheckLast, checkFromElement);
    m_router.onUpdateRange(kSingleChannel, kFourChannels, checkFromElement);
    m_router.onUpdate(kCheckAdded, [this](ui::CmdUI& state) { OnUpdateAdded(state); });
    m_router.onUpdate(kComboStatistic, [this](ui::CmdUI& state) { OnUpdateStatisticMode(state); });
    m_router.onUpdateRange(kCmdStrengthView, kCmdRatingSettings, [this](ui::CmdUI& state) { OnUpdateStrengthMode(state); });
    // The idle pass would open the edges the chosen filter type leaves unused.
    for (int id : kFilterEdits)
        m_router.onUpdate(id, [this](ui::CmdUI& state) { OnUpdateFilterEdit(state); });
}

// The clicked element wins even when its id or type differs from what was asked, so callers cast
// the result dynamically and go by its own id().
ui::RibbonElement* CMainFrame::ElementUnderPointer(int id) const
{
    if (m_ribbon == nullptr)
        return nullptr;
    // The element clicked; a command run without a click acts on the element of its id.
    if (ui::RibbonElement* fired = m_ribbon->firedElement())
        return fired;
    return m_ribbon->findById(id, false);
}

void CMainFrame::OnParamViewBackColor()
{
    auto* button = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonColorButton>(kCmdParamBackColor, false) : nullptr;
    IViewSetupSource* view = SelectedViewSource();
    if (button == nullptr || !IsClass(view, kParamView))
        return;
    // The option record is a single number here, so the address of this local serves as the whole
    // record.
    const auto color = static_cast<int32_t>(button->color());
    ReportRefused(view->SetOptions(&color, kOptionsColor));
}

void CMainFrame::OnWaveViewBackColor()
{
    auto* button = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonColorButton>(kCmdWaveBackColor, false) : nullptr;
    IViewSetupSource* view = SelectedViewSource();
    if (button == nullptr || view == nullptr)
        return;
    // The button sits only on the panels of views that take a background colour.
    const auto color = static_cast<int32_t>(button->color());
    ReportRefused(view->SetOptions(&color, kOptionsColor));
}

void CMainFrame::OnParamViewMoreData()
{
    IViewSetupSource* view = SelectedViewSource();
    const ParamViewConfig* columns = HitListColumns(view);
    if (columns == nullptr)
        return;
    // The dialog starts from the selected view's own columns, and its result goes back to the view
    // only on OK.
    CKEMParamItemSet dialog(columns, this);
    if (dialog.doModal() == ui::IdOk)
        ReportRefused(SendColumns(*view, dialog.Config()));
}

void CMainFrame::OnParamViewApply()
{
    IViewSetupSource* view = SelectedViewSource();
    // Used purely as a test that a hit list is selected and reports its columns; the values to
    // change come from the session's column settings.
    if (HitListColumns(view) == nullptr)
        return;
    // The ticks go into the program's columns at once, so they are kept and saved even
    // while acquiring or replaying, when the view does not rebuild.
    ParamViewConfig columns = m_session.ColumnConfig();
    for (int id = kColumnCheckFirst; id <= kColumnCheckLast; ++id) {
        // Id 32825 writes IsCheck[3]. A box missing from the ribbon leaves the stored tick of its
        // column alone.
        if (auto* box = m_ribbon->find<ui::RibbonCheckBox>(id, false))
            columns.IsCheck[id - kColumnCheckFirst] = box->isChecked() ? 1 : 0;
    }
    m_session.SetColumnConfig(columns);
    ReportRefused(SendColumns(*view, columns));
}

void CMainFrame::OnToggleColumnCheck(int id)
{
    // Only the box changes. Its tick is the state that OnUpdateCheckFromElement reports and
    // OnParamViewApply collects later.
    if (auto* box = dynamic_cast<ui::RibbonCheckBox*>(ElementUnderPointer(id)))
        box->setChecked(!box->isChecked());
}

void CMainFrame::OnToggleCheck(int id)
{
    auto* box = dynamic_cast<ui::RibbonCheckBox*>(ElementUnderPointer(id));
    if (box == nullptr)
        return;
    const bool ticked = !box->isChecked();
    box->setChecked(ticked);
    // The two automatic-range ticks go into the graph config at once, judged by the id of the box
    // really toggled. For the other boxes only the tick changes here.
    if (box->id() == kCheckYAuto)
        m_graphConfig.Series[0].DefYRange = ticked ? 1 : 0;
    else if (box->id() == kCheckXAuto)
        m_graphConfig.DefXRange = ticked ? 1 : 0;
}

void CMainFrame::OnChannelLayout(int id)
{
    auto* element = dynamic_cast<ui::RibbonCheckBox*>(ElementUnderPointer(id));
    // The element may be another one than the command's, so its id is checked before it is turned
    // into a count.
    if (element == nullptr || element->id() < kSingleChannel || element->id() > kFourChannels)
        return;
    // Id 32818 gives 1 channel, 32819 gives 2 and 32820 gives 4.
    const int32_t count = element->id() == kSingleChannel ? 1 : element->id() == kFourChannels ? 4 : 2;
    // The three boxes are separate check boxes, so the choice of one is made by clearing all and
    // ticking the chosen one afterwards. The ribbon exists here, since without it no element would
    // have been found.
    for (int other = kSingleChannel; other <= kFourChannels; ++other) {
        if (auto* box = m_ribbon->find<ui::RibbonCheckBox>(other, false))
            box->setChecked(false);
    }
    element->setChecked(true);
    IViewSetupSource* view = SelectedViewSource();
    // With another class selected the ticks still move, but no count is sent.
    for (const char* name : kChannelLayoutViews) {
        if (IsClass(view, name)) {
            ReportRefused(view->SetOptions(&count, kOptionsChannels));
            return;
        }
    }
}

// The panel is read into m_graphConfig itself, not into a temporary copy. Series 0 takes the
// panel's y axis; the further series are left alone.
int CMainFrame::ReadRelGraphPanel()
{
    if (m_ribbon == nullptr)
        return 0;
    GraphConfig& g = m_graphConfig;
    GraphSeriesConfig& s = g.Series[0];
    // Each field is stored as it is read: a stop keeps what came before it.
    const auto combo = [this](int id, bool needsSelection, int& out, bool byData) {
        auto* box = m_ribbon->find<ui::RibbonComboBox>(id, false);
        if (box == nullptr || (needsSelection && box->curSel() < 0))
            return false;
        // The combos read by item data are also the ones that require a selection, so itemData is
        // not asked for index -1. The others store their position, which is -1 when nothing is
        // chosen.
        out = byData ? static_cast<int>(box->itemData(box->curSel())) : box->curSel();
        return true;
    };
    const auto edit = [this](int id, double& out) {
        auto* box = m_ribbon->find<ui::RibbonEdit>(id, false);
        if (box == nullptr)
            return false;
        out = AtofText(box->editText());
        return true;
    };
    const auto check = [this](int id, int& out) {
        auto* box = m_ribbon->find<ui::RibbonCheckBox>(id, false);
        if (box == nullptr)
            return false;
        out = box->isChecked() ? 1 : 0;
        return true;
    };
    // The || chain reads in the order written and ends at the first control that fails, which
    // fixes the fields already stored by then. In both ranges the minimum has the higher id: 33087
    // and 33086 for x, 33089 and 33088 for y.
    if (!combo(32857, true, g.XValueType, true) || !combo(33081, false, g.XTypeIndex, false) ||
        !edit(33087, g.MinXRange) || !edit(33086, g.MaxXRange) || !check(kCheckXAuto, g.DefXRange) ||
        !combo(32858, true, s.YValueType, true) || !combo(32859, true, s.LineStyle, true) ||
        !combo(32860, false, s.ChannelId, false) || !combo(kComboStatistic, false, s.StatStyle, false) ||
        !edit(33089, s.MinYRange) || !edit(33088, s.MaxYRange) || !check(kCheckYAuto, s.DefYRange) ||
        !check(kCheckAdded, s.IsAdded))
        return 0;
    auto* color = m_ribbon->find<ui::RibbonColorButton>(kCmdSeriesColor, false);
    if (color == nullptr)
        return 0;
    s.Color = color->color();
    return 1;
}

void CMainFrame::OnRelGraphApply()
{
    // After an incomplete read the view gets nothing, although the fields read so far stay in the
    // graph config.
    if (ReadRelGraphPanel() != 1)
        return;
    IViewSetupSource* view = SelectedViewSource();
    // The whole config is sent, including the further axes that OnMoreYAxisSettings stored in it.
    if (IsClass(view, kRelGraphView))
        ReportRefused(view->SetGraphConfig(&m_graphConfig, kGraphConfigCode));
}

void CMainFrame::OnSeriesColor()
{
    // The colour is taken by Apply.
}

void CMainFrame::OnMoreYAxisSettings()
{
    const SessionSettings settings = m_session.Settings();
    QStringList names;
    // Names are gathered in type order, so that a position in the list is the parameter type
    // itself.
    for (int type = 0; type < 32; ++type)
        names << GraphParamName(settings, type);
    CDialogMultiYAxisSetup dialog(names, this);
    // The result is not needed: the dialog opens with whatever the panel could give and with the
    // earlier values for the rest.
    ReadRelGraphPanel();
    dialog.m_header = m_graphConfig;
    // Series 0 belongs to the ribbon panel, so dialog axis 0 is series 1 and so on; the series
    // array needs one entry more than kAxisCount.
    for (int a = 0; a < CDialogMultiYAxisSetup::kAxisCount; ++a)
        dialog.m_axes[a] = m_graphConfig.Series[a + 1];
    if (dialog.DoModal() != ui::IdOk)
        return;
    // Reached only on OK, so Cancel keeps the further axes as they were. The new ones are stored
    // in the frame and reach the graph with the next Apply.
    for (int a = 0; a < CDialogMultiYAxisSetup::kAxisCount; ++a)
        m_graphConfig.Series[a + 1] = dialog.m_axes[a];
}

void CMainFrame::OnWaveletFunctionChanged()
{
    auto* function = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonComboBox>(kComboWaveletFunction, false) : nullptr;
    auto* order = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonComboBox>(kComboWaveletOrder, false) : nullptr;
    if (function == nullptr || order == nullptr)
        return;
    // The list is emptied first, as orders of the previous family would otherwise stay in front of
    // the new ones.
    order->removeAllItems();
    // Families count from 1 and combo items from 0.
    const int family = function->curSel() + 1;
    const QStringList orders = wavelet::OrderNames(family);
    // The biorthogonal orders are told apart by position, the others by their number.
    const bool byPosition = family == wavelet::Bior || family == wavelet::Rbio;
    // QString::toInt gives 0 for text that is no whole number, so names such as "1.3" would all
    // carry the same data; their position keeps them apart.
    for (int i = 0; i < orders.size(); ++i)
        order->addItem(orders.at(i), byPosition ? i : orders.at(i).toInt());
    order->selectItem(0);
}

void CMainFrame::OnWaveletApply()
{
    if (m_ribbon == nullptr)
        return;
    auto* function = m_ribbon->find<ui::RibbonComboBox>(kComboWaveletFunction, false);
    auto* order = m_ribbon->find<ui::RibbonComboBox>(kComboWaveletOrder, false);
    auto* level = m_ribbon->find<ui::RibbonComboBox>(kComboWaveletLevel, false);
    if (function == nullptr || order == nullptr || level == nullptr)
        return;
    // "dmey" lists no order, so it goes as 0.
    const int32_t record[3] = {function->curSel() + 1, order->curSel() + 1, level->curSel() + 1};
    // The record holds positions counted from 1, not the order's item data: second function, third
    // order and fourth level go as 2, 3, 4.
    IViewSetupSource* view = SelectedViewSource();
    if (IsClass(view, kWaveletView))
        ReportRefused(view->SetOptions(record, kOptionsWavelet));
}

bool CMainFrame::EnableFilterEdits()
{
    if (m_ribbon == nullptr)
        return false;
    auto* type = m_ribbon->find<ui::RibbonComboBox>(kComboFilterType, false);
    if (type == nullptr)
        return false;
    ui::RibbonEdit* edits[std::size(kFilterEdits)] = {};
    // All edits are looked up before one is changed, so a missing control leaves the panel
    // untouched instead of half switched.
    for (size_t i = 0; i < std::size(kFilterEdits); ++i) {
        edits[i] = m_ribbon->find<ui::RibbonEdit>(kFilterEdits[i], false);
        if (edits[i] == nullptr)
            return false;
    }
    for (ui::RibbonEdit* edit : edits)
        edit->setEnabled(FilterEditEnabled(type->curSel(), edit->id()));
    return true;
}

void CMainFrame::OnFilterTypeChanged()
{
    // A true result proves that the type combo and all five edits exist, which is why the lookups
    // below are used without a test for null.
    if (!EnableFilterEdits())
        return;
    const SessionSettings settings = m_session.Settings();
    // The first row's sampling rate stands for all channels, and without rows it is 0. A rate of
    // 3000 gives the middle m = 3000 / 2 / 2 = 750.
    const int rate = settings.Rows.empty() ? 0 : static_cast<int>(settings.Rows.front().SampleFreq);
    // The middle of the band below the Nyquist frequency, in kHz.
    const int m = rate / 2 / 2;
    // The panel lists the types from 0, the filter counts them from 1.
    const int type = m_ribbon->find<ui::RibbonComboBox>(kComboFilterType, false)->curSel();
    const wave::FilterEdges edges = wave::DefaultFilterEdges(type + 1, m);
    const std::pair<int, double> values[] = {
        {kEditFilterLP, edges.lp}, {kEditFilterLS, edges.ls}, {kEditFilterHP, edges.hp}, {kEditFilterHS, edges.hs}};
    // All four edges are rewritten, also those the type leaves disabled, while the order edit
    // keeps its number. The cast cuts fractions, so 187.5 appears as 187.
    for (const auto& [id, value] : values)
        m_ribbon->find<ui::RibbonEdit>(id, false)->setEditText(ui::fmt("%d", static_cast<int>(value)));
}

void CMainFrame::OnUpdateFilterEdit(ui::CmdUI& state)
{
    auto* type = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonComboBox>(kComboFilterType, false) : nullptr;
    // Applies the same rule as EnableFilterEdits, so the idle pass and a type change agree.
    // Without the type combo the edit is disabled.
    state.enable = type != nullptr && FilterEditEnabled(type->curSel(), state.id);
}

void CMainFrame::OnDigitalFilterApply()
{
    if (m_ribbon == nullptr)
        return;
    auto* type = m_ribbon->find<ui::RibbonComboBox>(kComboFilterType, false);
    // The selection is tested here because its item data is read for the record below.
    if (type == nullptr || type->curSel() < 0)
        return;
    // A missing edit or a text without a leading number counts as 0, and a fraction is cut: "12.7"
    // gives 12. Disabled edits are read like the others, so the record always has six numbers.
    const auto number = [this](int id) {
        auto* edit = m_ribbon->find<ui::RibbonEdit>(id, false);
        return edit != nullptr ? std::atoi(edit->editText().toUtf8().constData()) : 0;
    };
    // The view takes the type as 1 low pass to 4 band stop and the edges as LP, HP, LS, HS.
    const int32_t record[6] = {static_cast<int32_t>(type->itemData(type->curSel())),
                               number(kEditFilterOrder),
                               number(kEditFilterLP),
                               number(kEditFilterHP),
                               number(kEditFilterLS),
                               number(kEditFilterHS)};
    IViewSetupSource* view = SelectedViewSource();
    if (IsClass(view, kFilterView))
        ReportRefused(view->SetOptions(record, kOptionsFilter));
}

void CMainFrame::OnAlarmView()
{
    // Shares the path of the view-type buttons: a maximised view is refused only when its group is
    // split.
    RetypeSelectedView(kAlarmView, true);
}

void CMainFrame::OnStrengthActivityView()
{
    RetypeSelectedView(kStrengthView, true);
}

void CMainFrame::OnStrengthActivityCommand(int id)
{
    // This command makes the view, so it runs before the lookup of a selected view that the modes
    // and the settings need.
    if (id == kCmdStrengthView) {
        OnStrengthActivityView();
        return;
    }
    IViewSetupSource* view = SelectedViewSource();
    if (view == nullptr)
        return;
    if (id >= kCmdStrengthFirstMode && id <= kCmdStrengthLastMode) {
        // The ids 33164 to 33167 become modes 0 to 3.
        const int32_t mode = id - kCmdStrengthFirstMode;
        view->SetOptions(&mode, kOptionsStrengthMode);
    } else if (id == kCmdRatingSettings) {
        // This code comes with a null record, so a view that handles -1 must not read from it.
        view->SetOptions(nullptr, kOptionsRatingSettings);
    }
}

void CMainFrame::OnAlarmSettings()
{
    CKEMParamAlarmSetDlg dialog(this);
    dialog.doModal();
}

void CMainFrame::OnUpdateCheckFromElement(ui::CmdUI& state)
{
    // The box itself holds the state, and this copies its tick into the update state. Without such
    // a box state.check stays as it came.
    if (auto* box = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonCheckBox>(state.id, false) : nullptr)
        state.check = box->isChecked() ? 1 : 0;
}

void CMainFrame::OnUpdateAdded(ui::CmdUI& state)
{
    // Decided by the frame's graph config, not by the combo: a new x type on the panel counts once
    // it has been stored there.
    state.enable = m_graphConfig.XValueType != 2;
}

void CMainFrame::OnUpdateStatisticMode(ui::CmdUI& state)
{
    // For x type 2 the statistic box is enabled while the kCheckAdded box is not; for type 1 both
    // are enabled.
    state.enable = m_graphConfig.XValueType == 1 || m_graphConfig.XValueType == 2;
}

void CMainFrame::OnUpdateStrengthMode(ui::CmdUI& state)
{
    // A command without an element on the ribbon keeps its update state unchanged.
    if (m_ribbon == nullptr || m_ribbon->findById(state.id, false) == nullptr)
        return;
    IViewSetupSource* view = SelectedViewSource();
    if (view == nullptr)
        return;
    // Any view may be selected here, and some fill their whole option set whatever they are
    // asked: room for the largest.
    // A view without modes reports nothing, and nothing is marked.
    int32_t mode[kOptionRoom] = {};
    const bool reported = view->GetOptions(mode, 0) != 0;
    // The id's distance from 33164 is compared with the reported mode, so mode 2 marks 33166. The
    // range also brings 33163 and 33168 here, which compare as -1 and 4.
    state.check = reported && mode[0] == state.id - kCmdStrengthFirstMode ? 1 : 0;
}

void CMainFrame::SetViewTypeTooltips()
{
    // Cleared first so that a second call rebuilds the list instead of appending to it. The names
    // are filled even without a gallery, because viewTypeNames() hands them out.
    m_viewTypeNames.clear();
    for (unsigned id = kStrFirstViewType; id <= kStrLastViewType; ++id)
        m_viewTypeNames << ui::str(id);
    auto* gallery = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonListButton>(kGalleryViewType, false) : nullptr;
    if (gallery == nullptr)
        return;
    // Item i gets string 266 + i, so item 3 shows string 269. The strings therefore have to follow
    // the gallery's item order, as kGalleryViewClasses does.
    for (int i = 0; i < m_viewTypeNames.size(); ++i)
        gallery->setItemToolTip(i, m_viewTypeNames.at(i));
}
