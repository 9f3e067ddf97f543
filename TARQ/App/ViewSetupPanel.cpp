// The View category's third panel: the set-up of the selected view, rebuilt from the
// view's options whenever the selection changes.
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "App/MainFrame.h"
#include "App/RibbonIds.h"
#include "KEMCommon/Log.h"
#include "KEMView/DialogMultiYAxisSetup.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"

using namespace ribbon_ids;

namespace {

// Size of the option buffers, also passed to GetOptions as the count. The highest index the panels
// read is o[11], the colour of CKEMParamView, so a new option must stay below 20 or this must
// grow.
constexpr int kOptionCount = 20;
constexpr uint32_t kAutomaticColor = 0; // black
// The position in this array is the item number that OnRefreshContextRibbon selects in the
// location gallery, so the order here must match the order of the gallery's items.
const char* const kLocationClasses[] = {"CKEMLocationView_LineEx",   "CKEMLocationView_Plane",
                                        "CKEMLocationView_Cube",     "CKEMLocationView_TankFloor",
                                        "CKEMLocationView_Cylinder", "CKEMLocationView_SolidCylinder",
                                        "CKEMLocationView_Sphere"};

QString S(unsigned id)
{
    return ui::str(id);
}

QString Num(int value)
{
    return ui::fmt("%d", value);
}

// Prints eight decimals and then drops the idle zeros, so 0.25 becomes "0.25000000" and then
// "0.25", while 100 becomes "100.0".
QString Range(double value)
{
    return TrimDecimalText(ui::fmt("%.8lf", value));
}

// A view of the view base as the panel asks it.
class ViewSource : public IViewSetupSource {
public:
    // Keeps a reference and owns nothing, so the view must outlive this source. SelectedViewSource
    // swaps the source when another view is selected.
    explicit ViewSource(CKEMView& view) : m_view(view) {}
    // Gives the view's identity, which SelectedViewSource compares to decide whether the held
    // source can stay.
    const CKEMView* view() const { return &m_view; }
    std::string RuntimeClassName() const override { return m_view.GetRuntimeClassName(); }
    int GetOptions(int32_t* options, int count) override { return m_view.GetOptions(options, count); }
    int SetOptions(const int32_t* options, int code) override { return m_view.SetOptions(options, code); }
    // The view's call takes a second argument, passed here as 0; the local is dropped afterwards,
    // so callers of the interface only see the options. GetGraphConfig below does the same.
    int GetSphereOptions(double* options) override
    {
        int which = 0;
        return m_view.GetSphereOptions(options, which);
    }
    int GetGraphConfig(GraphConfig* config) override
    {
        int which = 0;
        return m_view.GetGraphConfig(config, which);
    }
    int SetGraphConfig(const GraphConfig* config, int code) override { return m_view.SetGraphConfig(config, code); }
    bool ParamFilterActive() const override { return m_view.ParamFilterActive(); }

private:
    CKEMView& m_view;
};

// The panel under construction with the element kinds it is made of.
class PanelBuilder {
public:
    // Only the pointer is kept and nothing is deleted here, so a builder can be returned by value
    // and go out of scope while the panel stays in its category.
    explicit PanelBuilder(ui::RibbonPanel* panel) : m_panel(panel) {}

    ui::RibbonButton* Button(int id, const QString& label, int large)
    {
        return m_panel->add(new ui::RibbonButton(id, label, -1, large));
    }
    ui::RibbonCheckBox* Check(int id, const QString& label, bool checked)
    {
        auto* box = m_panel->add(new ui::RibbonCheckBox(id, label));
        box->setChecked(checked);
        return box;
    }
    ui::RibbonEdit* Edit(int id, int width, const QString& label, const QString& text)
    {
        auto* edit = m_panel->add(new ui::RibbonEdit(id, width, label));
        edit->setEditText(text);
        return edit;
    }
    ui::RibbonComboBox* Combo(int id, int width, const QString& label, bool hasEdit = false)
    {
        return m_panel->add(new ui::RibbonComboBox(id, hasEdit, width, label));
    }
    ui::RibbonColorButton* Color(int id, const QString& label, uint32_t color)
    {
        auto* button = m_panel->add(new ui::RibbonColorButton(id, label, 34));
        button->enableAutomaticButton(QStringLiteral("&Automatic"), kAutomaticColor);
        button->enableOtherButton(QStringLiteral("&More Colors..."), QStringLiteral("More Colors"));
        button->setColor(color);
        return button;
    }
    void Separator() { m_panel->add(new ui::RibbonSeparator); }
    void Label(const QString& text) { m_panel->add(new ui::RibbonLabel(text)); }
    // Set Sensor, Parameter Filter and Locate Settings of every location panel.
    void LocationTail(int applyId, int sensorId)
    {
        // The apply and sensor commands differ from one location view to the next, so the caller
        // passes them; 33025 and 33077 are the same commands in each of these panels.
        Button(applyId, S(132), 35);
        Separator();
        Button(sensorId, S(324), 69);
        Button(33025, S(481), 1);
        Button(33077, S(482), 72);
    }

private:
    ui::RibbonPanel* m_panel;
};

} // namespace

// Cuts trailing zeros after the decimal point but leaves at least one digit there. "12.50000000"
// gives "12.5" and "3.00000000" gives "3.0"; a text without a point comes back unchanged, so the
// zeros of "100" are not touched.
QString TrimDecimalText(const QString& text)
{
    const auto point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return text;
    auto k = text.size();
    // The bound point + 2 protects the first decimal: for "3.00000000" the point is at 1, so the
    // loop stops at k = 3 and leaves "3.0".
    while (k > point + 2 && text.at(k - 1) == QLatin1Char('0'))
        --k;
    return text.left(k);
}

// Finds the view whose set-up is shown. A set m_selectedView function takes precedence; otherwise
// the path runs from the active group over its top splitter to the selected view, and a null at
// any step ends in a null result. Callers don't own the pointer: m_selectedSource holds it, and a
// later call after a change of selection destroys it.
IViewSetupSource* CMainFrame::SelectedViewSource()
{
    if (m_selectedView)
        return m_selectedView();
    CKEMViewGroup* group = m_viewGroups ? m_viewGroups->GetActiveGroup() : nullptr;
    CKEMViewSplitter* top = group != nullptr ? group->TopSplitter() : nullptr;
    CKEMView* view = top != nullptr ? top->GetSelected() : nullptr;
    // The panel may ask again while it is being built: the same view keeps its source.
    const auto* held = static_cast<const ViewSource*>(m_selectedSource.get());
    // With no view selected the old source is dropped too, so no reference to a former view is
    // kept and the function returns null.
    if (view == nullptr)
        m_selectedSource.reset();
    else if (held == nullptr || held->view() != view)
        m_selectedSource = std::make_unique<ViewSource>(*view);
    return m_selectedSource.get();
}

// The view passed in is ignored, because the refresh looks up the current selection itself.
void CMainFrame::OnViewSetupRefresh(CKEMView*)
{
    OnRefreshContextRibbon();
}

// Rebuilds the set-up panel in a fixed order: find the source and category, remove the old panel,
// build the new one, mark the gallery item, then lay everything out. The result is 0 on each path,
// so it doesn't tell whether a panel was built.
int CMainFrame::OnRefreshContextRibbon()
{
    IViewSetupSource* view = SelectedViewSource();
    if (view == nullptr || m_ribbon == nullptr)
        return 0;
    // The class name decides both which panel is built and which gallery item is marked, so it is
    // read once and shared.
    const QString className = QString::fromStdString(view->RuntimeClassName());
    const int index = m_ribbon->findCategory(S(kStrViewCategory));
    if (index < 0)
        return 0;
    // Panels from position kViewFixedPanels on belong to the previous selection. They go before
    // the build, since otherwise each refresh would append one more set-up panel.
    m_ribbon->category(index)->removePanelsFrom(kViewFixedPanels);
    BuildContextRibbonCategories(className, *view);

    if (auto* gallery = m_ribbon->find<ui::RibbonListButton>(kGalleryLocation, false)) {
        int item = -1;
        for (int i = 0; i < static_cast<int>(std::size(kLocationClasses)); ++i) {
            if (className == QLatin1String(kLocationClasses[i]))
                item = i;
        }
        // The item is still -1 when the selected view is not one of the listed location classes,
        // so no gallery entry is chosen for a wave or graph view.
        gallery->selectItem(item);
    }
    m_ribbon->updateGeometry();
    m_ribbon->adjustSize();
    RecalcLayout();
    // Fitted before the event loop runs again: a click must not land on panels that are
    // still to move.
    m_ribbon->category(index)->fitPanels();
    UpdateFilterStatusText();
    return 0;
}

// Adds the one panel that matches the class name and fills it from the view's options; an unknown
// class adds none. What an index in o means depends on the class, so each branch has to be read
// with its own view's option layout.
void CMainFrame::BuildContextRibbonCategories(const QString& className, IViewSetupSource& view)
{
    // Off during every build; only the sphere branch turns it on again, once its edits are filled.
    m_sphereConversion = false;
    // Zeroed first, so an option the view doesn't write reads as 0, which is an unchecked box or a
    // 0 in an edit.
    int32_t o[kOptionCount] = {};
    view.GetOptions(o, kOptionCount);
    const int index = m_ribbon->findCategory(S(kStrViewCategory));
    if (index < 0)
        return;
    ui::RibbonCategory* category = m_ribbon->category(index);
    const SessionSettings settings = m_session.Settings();
    const auto is = [&className](const char* name) { return className == QLatin1String(name); };
    // Calling this helper already adds the panel to the category, so it belongs inside the branch
    // that fills the panel.
    const auto panel = [category](unsigned titleId) { return PanelBuilder(category->addPanel(S(titleId))); };
    // Like panel, but for titles given as a Chinese and English pair instead of a string id.
    const auto panelL = [category](const char* zh, const char* en) {
        return PanelBuilder(category->addPanel(ui::L(zh, en)));
    };
    // The planar and tank-floor panels ask the selected view once more.
    const auto refetch = [this, &className](int32_t* out) {
        // Returns 0 when nothing is selected any more or the selection is now of another class;
        // the caller then fills in default dimensions.
        IViewSetupSource* again = SelectedViewSource();
        if (again == nullptr || QString::fromStdString(again->RuntimeClassName()) != className)
            return 0;
        return again->GetOptions(out, kOptionCount);
    };

    if (is("CKEMParamView")) {
        PanelBuilder p = panel(128);
        // For this view o[0] to o[10] are the check states and the colour comes after them in
        // o[11].
        p.Color(32805, S(129), static_cast<uint32_t>(o[11]));
        for (int i = 0; i <= 10; ++i)
            p.Check(32822 + i, GraphParamName(settings, i), o[i] != 0);
        p.Separator();
        p.Button(33000, S(414), 37);
        p.Button(33034, S(132), 35);
        p.Button(33025, S(32815), 1);
    } else if (is("CKEMWaveView") || is("CKEMWaveFFTView") || is("CKEMAllWaveView")) {
        PanelBuilder p = panel(136);
        p.Color(33006, S(129), static_cast<uint32_t>(o[0]));
        p.Separator();
        // o[1] holds a single choice coded as 1, 2 or 4, not a set of flags: 2 checks only the
        // second box, and 3 checks none.
        p.Check(32818, S(153), o[1] == 1);
        p.Check(32819, S(154), o[1] == 2);
        p.Check(32820, S(155), o[1] == 4);
    } else if (is("CKEMRelGraphViewEx")) {
        // Reset before the read so that nothing from an earlier graph view remains. It is a member
        // because OnGraphAxisSelect goes on changing it after the build.
        m_graphConfig = GraphConfig{};
        view.GetGraphConfig(&m_graphConfig);
        const GraphConfig& g = m_graphConfig;
        // The panel shows only the first series; s refers into m_graphConfig and is not a copy.
        const GraphSeriesConfig& s = g.Series[0];
        PanelBuilder p = panel(139);
        ui::RibbonComboBox* x = p.Combo(kComboGraphX, 77, S(156));
        // The parameter id travels as item data because ids 13 to 23 are left out: position 12
        // carries id 24. Code reading this combo must use the data, not the position.
        for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 25, 26})
            x->addItem(GraphParamName(settings, id), id);
        x->selectItem(x->findItemByData(g.XValueType));
        // Set after the initial selection. Through the callback, FillStepCombo would be called
        // with -1 and choose the default step in place of the stored XTypeIndex.
        x->setSelectionCallback([this](int id, int item) { OnGraphAxisSelect(id, item); });
        // Has to be in the panel before the next call, since FillStepCombo finds this combo by its
        // id.
        p.Combo(kComboGraphStep, 65, S(637));
        // Passes the position in the X combo, not the parameter id; FillStepCombo translates it
        // through the item data.
        FillStepCombo(x->curSel(), g.XTypeIndex);
        // A blank that keeps the range edits in the column of their own.
        p.Label(QString());
        p.Edit(33087, 60, ui::L("X范围最小", "X Range Min"), Range(g.MinXRange));
        p.Edit(33086, 60, ui::L("最大", "X Range Max"), Range(g.MaxXRange));
        p.Check(33091, S(33091), g.DefXRange != 0);
        p.Separator();
        ui::RibbonComboBox* y = p.Combo(kComboGraphY, 77, S(157));
        for (int id = 3; id <= 31; ++id)
            y->addItem(GraphParamName(settings, id), id);
        const int yItem = y->findItemByData(s.YValueType);
        // A stored Y parameter outside 3 to 31 isn't in the list, and the first item, parameter 3,
        // is chosen.
        y->selectItem(yItem >= 0 ? yItem : 0);
        y->setSelectionCallback([this](int id, int item) { OnGraphAxisSelect(id, item); });
        ui::RibbonComboBox* mode = p.Combo(32859, 50, S(158));
        mode->addItem(S(159), 0);
        mode->addItem(S(160), 1);
        // Bars only along channel or amplitude.
        if (g.XValueType == 2 || g.XValueType == 3)
            mode->addItem(S(161), 2);
        // Without the bar item this entry sits at position 2 while its data is still 3, which is
        // why the line style is looked up by data. A stored style 2 on an axis without bars isn't
        // found and falls back to item 0.
        mode->addItem(S(292), 3);
        const int modeItem = mode->findItemByData(s.LineStyle);
        mode->selectItem(modeItem >= 0 ? modeItem : 0);
        ui::RibbonComboBox* channel = p.Combo(32860, 65, S(162), true);
        channel->addItem(S(163));
        for (int c = 1; c <= 128; ++c)
            channel->addItem(Num(c));
        // The extra first item makes positions equal channel numbers: ChannelId 5 selects "5", and
        // 0 selects the leading text.
        channel->selectItem(s.ChannelId);
        ui::RibbonComboBox* statistic = p.Combo(32862, 60, S(164));
        for (unsigned id : {165u, 166u, 167u})
            statistic->addItem(S(id));
        // StatStyle is used directly as a position, 0 to 2, so the order of the three texts is
        // part of its meaning. OnGraphAxisSelect relies on it as well.
        statistic->selectItem(s.StatStyle);
        p.Edit(33089, 60, S(33089), Range(s.MinYRange));
        p.Edit(33088, 60, S(33088), Range(s.MaxYRange));
        p.Check(33092, S(33092), s.DefYRange != 0);
        p.Check(33017, S(288), s.IsAdded != 0);
        p.Color(33015, S(432), s.Color);
        p.Button(33094, ui::L("更多Y轴", "More y-axis"), 59);
        p.Separator();
        p.Button(33007, S(132), 35);
        p.Button(33025, S(32815), 1);
    } else if (is("CKEMLocationView_LineEx")) {
        PanelBuilder p = panel(140);
        // The edits don't follow the option order: o[1] is shown first, then o[0].
        p.Edit(32833, 60, S(168), Num(o[1]));
        p.Edit(32834, 56, S(169), Num(o[0]));
        ui::RibbonComboBox* rows = p.Combo(645, 50, S(645));
        for (const char* text : {"1", "2", "3", "4"})
            rows->addItem(QString::fromLatin1(text));
        // The option counts from 0, so o[2] = 3 shows "4"; a value outside 0 to 3 shows "1".
        rows->selectItem(o[2] >= 0 && o[2] <= 3 ? o[2] : 0);
        p.Check(646, S(646), o[3] != 0);
        p.LocationTail(33001, 33029);
    } else if (is("CKEMLocationView_Plane")) {
        int32_t plane[kOptionCount] = {};
        if (refetch(plane) == 0) {
            // Defaults for when refetch yields nothing. Index 4, the check box, is not among them.
            plane[0] = 1000;
            plane[1] = 1000;
            plane[2] = 4;
            plane[3] = 3;
        }
        PanelBuilder p = panel(142);
        p.Edit(32835, 60, S(171), Num(plane[0]));
        p.Edit(32836, 60, S(173), Num(plane[1]));
        p.Separator();
        p.Edit(32837, 60, S(141), Num(plane[2]));
        p.Edit(32839, 60, S(177), Num(plane[3]));
        p.Check(32817, S(147), plane[4] != 0);
        p.LocationTail(33002, 33028);
    } else if (is("CKEMLocationView_Cube")) {
        PanelBuilder p = panel(149);
        p.Edit(32841, 60, S(171), Num(o[0]));
        p.Edit(32842, 60, S(173), Num(o[1]));
        p.Edit(32843, 60, S(174), Num(o[2]));
        ui::RibbonComboBox* sensors = p.Combo(32856, 40, S(168));
        for (const char* text : {"4", "6", "8", "10", "12", "14"})
            sensors->addItem(QString::fromLatin1(text));
        // o[3] is the number itself, not a position, and is matched by its text: 8 selects item 2.
        // A number not in the list, such as 5, leaves item 0, "4".
        int chosen = 0;
        for (int i = 0; i < sensors->count(); ++i) {
            if (sensors->itemText(i) == Num(o[3]))
                chosen = i;
        }
        sensors->selectItem(chosen);
        p.LocationTail(33003, 33030);
    } else if (is("CKEMLocationView_Sphere")) {
        double sphere[3] = {};
        view.GetSphereOptions(sphere);
        PanelBuilder p = panel(150);
        // The radius is rounded to a whole number and the volume to three decimals. The members
        // keep exactly the texts the two edits start with, so a change of the rounding must go
        // through them.
        m_lastRadiusText = ui::fmt("%.0lf", sphere[0]);
        m_lastVolumeText = ui::fmt("%.3lf", sphere[2]);
        p.Edit(frame_ids::kEditSphereRadius, 70, S(178), m_lastRadiusText);
        p.Edit(frame_ids::kEditSphereVolume, 70, S(648), m_lastVolumeText);
        p.Edit(32846, 70, S(179), ui::fmt("%.0lf", sphere[1]));
        p.LocationTail(33004, 33031);
        // Switched on last, so the edits above are created and filled while the conversion is
        // still off.
        m_sphereConversion = true;
    } else if (is("CKEMLocationView_TankFloor")) {
        int32_t tank[kOptionCount] = {};
        if (refetch(tank) == 0) {
            // Start values for when refetch yields nothing, so the three edits don't show 0.
            tank[0] = 1500;
            tank[1] = 1000;
            tank[2] = 5;
        }
        PanelBuilder p = panel(151);
        p.Edit(32847, 76, S(175), Num(tank[0]));
        p.Edit(32850, 61, S(180), Num(tank[1]));
        p.Edit(32853, 72, S(168), Num(tank[2]));
        p.LocationTail(33005, 33032);
    } else if (is("CKEMLocationView_SolidCylinder")) {
        PanelBuilder p = panel(321);
        p.Edit(32848, 70, S(322), Num(o[0]));
        p.Edit(32851, 51, S(174), Num(o[1]));
        p.Edit(32854, 55, S(168), Num(o[2]));
        p.LocationTail(33021, 33033);
    } else if (is("CKEMLocationView_Cylinder")) {
        PanelBuilder p = panel(425);
        p.Edit(32849, 72, S(322), Num(o[0]));
        p.Edit(32852, 46, S(619), Num(o[1]));
        ui::RibbonComboBox* caps = p.Combo(32861, 80, S(431));
        for (unsigned id : {427u, 428u, 429u, 430u})
            caps->addItem(S(id));
        // o[4] is a position from 0 to 3 in the list above; the edits after it go back to o[2] and
        // o[3].
        caps->selectItem(o[4]);
        p.Edit(32838, 79, S(141), Num(o[2]));
        p.Edit(32840, 53, S(426), Num(o[3]));
        p.Edit(33074, 37, S(173), Num(o[5]));
        p.Edit(33080, 37, S(620), Num(o[8]));
        p.Check(33075, S(606), o[7] != 0);
        p.LocationTail(33036, 33037);
    } else if (is("CKEMWaveletView")) {
        PanelBuilder p = panel(293);
        p.Color(33006, S(129), static_cast<uint32_t>(o[3]));
        p.Separator();
        ui::RibbonComboBox* function = p.Combo(33018, 77, S(294));
        int data = 0;
        for (const char* name : {"db", "sym", "coif", "bior", "rbio", "dmey"})
            function->addItem(QString::fromLatin1(name), data++);
        // The view counts functions from 1 and the combo from 0, so o[0] = 1 selects "db". The
        // item data also counts from 0.
        function->selectItem(o[0] - 1);
        ui::RibbonComboBox* level = p.Combo(32865, 77, S(295));
        for (int i = 1; i <= 9; ++i)
            level->addItem(Num(i), i);
        // Levels run from 1 to 9, so o[2] = 4 selects position 3, which shows "4".
        level->selectItem(o[2] - 1);
        p.Separator();
        ui::RibbonComboBox* order = p.Combo(32866, 30, QString());
        // The function's handler lists the orders of the chosen function.
        m_router.execute(33018);
        // Must follow the handler call, as the combo has no items before it. Orders count from 1
        // as well, so o[1] = 2 selects the second one.
        order->selectItem(o[1] - 1);
        p.Separator();
        p.Button(33022, S(132), 35);
    } else if (is("CKEMDigitalFilterView")) {
        PanelBuilder p = panel(296);
        p.Color(33006, S(129), static_cast<uint32_t>(o[6]));
        p.Separator();
        ui::RibbonComboBox* type = p.Combo(33019, 60, S(298));
        // Item data starts at 1 to match the type number in o[0], so the selection below can look
        // it up directly.
        int data = 1;
        for (unsigned id : {186u, 187u, 188u, 189u})
            type->addItem(S(id), data++);
        // The view reports type 1 to 4 and the edges LP, HP, LS, HS.
        type->selectItem(type->findItemByData(o[0]));
        p.Edit(32867, 75, S(299), Num(o[1]));
        p.Edit(32868, 85, QStringLiteral("LP"), Num(o[2]));
        p.Separator();
        // The edits run LP, LS, HP, HS while the options run LP, HP, LS, HS, hence o[4] before
        // o[3].
        p.Edit(32869, 70, QStringLiteral("LS"), Num(o[4]));
        p.Edit(32870, 70, QStringLiteral("HP"), Num(o[3]));
        p.Edit(32864, 70, QStringLiteral("HS"), Num(o[5]));
        // The type's handler opens the edits the type uses and writes its default edges.
        m_router.execute(33019);
        p.Separator();
        p.Button(33024, S(132), 35);
    } else if (is("CKEMAlarmView")) {
        PanelBuilder p = panelL("报警设置", "Alarm settings");
        p.Button(33102, ui::L("报警设置", "Alarm settings"), 53);
    } else if (is("CKEMStrengthActivityAnalyzeView")) {
        PanelBuilder p = panelL("强度活度分析", "Strength activity analysis");
        // These four boxes start unchecked at each rebuild and take no value from the options.
        p.Check(33164, ui::L("强度列表", "Strength alarm"), false);
        p.Check(33165, ui::L("综合列表", "Comprehensive rating"), false);
        p.Check(33166, ui::L("统计强度", "Strength statistics"), false);
        p.Check(33167, ui::L("统计活度", "Activity statistics"), false);
        p.Separator();
        p.Button(33168, ui::L("评级设置", "Rating settings"), 37);
    }
}

namespace {

// The step combo's complaints go under the frame's name, where support looks for them.
constexpr const char* kFrameLogSource = "MainFrm";

} // namespace

// Refills the step combo for the X parameter at position itemIndex of the X combo. A stepIndex of
// -1 asks for that parameter's default step; another value is the position to select. If a combo
// is missing or the parameter has no steps, it logs and leaves the step combo as it was.
void CMainFrame::FillStepCombo(int itemIndex, int stepIndex)
{
    auto* x = m_ribbon->find<ui::RibbonComboBox>(kComboGraphX, false);
    if (x == nullptr) {
        KEM_LOG_AS(kFrameLogSource, "错误: 查询不到列表控件？？");
        return;
    }
    // A position outside the list, such as -1 for no selection, becomes parameter -1 and ends in
    // the default case below.
    const int param = itemIndex >= 0 && itemIndex < x->count() ? static_cast<int>(x->itemData(itemIndex)) : -1;
    QStringList steps;
    int defaultIndex = 0;
    const auto list = [&steps](std::initializer_list<const char*> texts) {
        for (const char* text : texts)
            steps << QString::fromUtf8(text);
    };
    switch (param) {
    case 1:
        list({"1us", "1ms", "100ms", "1s", "1min", "1h", "1day"});
        // Position 2 is "100ms". The defaults are positions, so adding a step in front of one
        // shifts it, and it shifts the meaning of a stored XTypeIndex too.
        defaultIndex = 2;
        break;
    case 2:
        list({"1"});
        break;
    case 3:
    case 10:
        list({"0.1dB", "0.5dB", "1dB"});
        defaultIndex = 2;
        break;
    case 4:
    case 7:
    case 24:
        list({"1", "10", "100", "1000"});
        break;
    case 5:
    case 8:
        list({"1us", "10us", "100us", "1000us"});
        defaultIndex = 1;
        break;
    case 6:
        list({"0.1KPJ", "1KPJ", "10KPJ", "100KPJ"});
        break;
    case 9:
        list({"0.1mv", "1mv", "10mv", "100mv"});
        defaultIndex = 2;
        break;
    case 11:
    case 12: {
        // Rebuilt from the unit in force now.
        const SessionSettings settings = m_session.Settings();
        // Parameters 11 and 12 use entries 0 and 1 of ParamUnit. With the unit "mV" the steps read
        // "(mV)", "(10mV)" and "(100mV)"; a missing entry leaves the unit empty.
        const auto k = static_cast<size_t>(param - 11);
        const QString unit = k < settings.ParamUnit.size() ? QString::fromStdString(settings.ParamUnit[k]) : QString();
        steps << QStringLiteral("(") + unit + QStringLiteral(")") << QStringLiteral("(10") + unit + QStringLiteral(")")
              << QStringLiteral("(100") + unit + QStringLiteral(")");
        break;
    }
    case 25:
    case 26:
        list({"1Hz", "1KHz", "10KHz", "100KHz"});
        break;
    default:
        KEM_LOG_AS(kFrameLogSource, "错误: 没有设置的索引？？");
        return;
    }
    auto* combo = m_ribbon->find<ui::RibbonComboBox>(kComboGraphStep, false);
    if (combo == nullptr) {
        KEM_LOG_AS(kFrameLogSource, "错误: 没有步长控件？？");
        return;
    }
    // Cleared only now, after both the steps and the combo are known, so an early return above
    // keeps the old list.
    combo->removeAllItems();
    for (int i = 0; i < steps.size(); ++i)
        combo->addItem(steps.at(i), i);
    // For parameter 1, -1 selects "100ms" and 0 selects "1us".
    combo->selectItem(stepIndex == -1 ? defaultIndex : stepIndex);
}

// Carries a choice in the X or Y combo into m_graphConfig. Other combo ids are ignored.
void CMainFrame::OnGraphAxisSelect(int comboId, int index)
{
    if (comboId == kComboGraphX) {
        // The old step position has no meaning for a new parameter's list, so -1 asks for the
        // default.
        FillStepCombo(index, -1);
        if (auto* x = m_ribbon->find<ui::RibbonComboBox>(kComboGraphX, false); x != nullptr && x->curSel() >= 0)
            m_graphConfig.XValueType = static_cast<int>(x->itemData(x->curSel()));
    } else if (comboId == kComboGraphY) {
        auto* y = m_ribbon->find<ui::RibbonComboBox>(kComboGraphY, false);
        // Without a combo or a selection the stored Y parameter stays as it is.
        if (y == nullptr || y->curSel() < 0)
            return;
        m_graphConfig.Series[0].YValueType = static_cast<int>(y->itemData(y->curSel()));
        // Hits per channel are counted up.
        if (m_graphConfig.XValueType == 2 && m_graphConfig.Series[0].YValueType == 24) {
            // Only a choice in the Y combo gets here. Position 2 is the third statistic in the
            // list built for the graph panel.
            if (auto* statistic = m_ribbon->find<ui::RibbonComboBox>(32862, false))
                statistic->selectItem(2);
        }
    }
}
