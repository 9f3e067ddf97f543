// The View category's panel for the selected view, built from the view's options.
#include "RibbonFixture.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>

#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include <tinyxml.h>

using namespace ribbon_test;

namespace {

// Element ids of the panel, in order; 0 for separators and the label.
std::vector<int> PanelIds(ui::RibbonPanel* panel)
{
    std::vector<int> ids;
    // Mapping ids that are not positive to 0 keeps the places of such elements in the list, so the
    // tables below check the order as well as the ids.
    for (ui::RibbonElement* element : panel->elements())
        ids.push_back(element->id() > 0 ? element->id() : 0);
    return ids;
}

} // namespace

TEST_F(RibbonTest, EachViewKindGetsItsPanelAndTheGalleryMarksTheLocationKind)
{
    // One row per view class. The ids are compared in panel order, and galleryItem is the entry
    // marked for a location view, 0 to 6, or -1 for a kind that has no entry.
    const struct {
        const char* name;
        const char* title;
        std::vector<int> ids;
        int galleryItem;
    } cases[] = {
        {"CKEMParamView", "参数表设置",
         {32805, 32822, 32823, 32824, 32825, 32826, 32827, 32828, 32829, 32830, 32831, 32832, 0, 33000, 33034, 33025},
         -1},
        {"CKEMWaveView", "波形图设置", {33006, 0, 32818, 32819, 32820}, -1},
        {"CKEMWaveFFTView", "波形图设置", {33006, 0, 32818, 32819, 32820}, -1},
        {"CKEMAllWaveView", "波形图设置", {33006, 0, 32818, 32819, 32820}, -1},
        {"CKEMRelGraphViewEx", "相关图设置",
         {32857, 33081, 0, 33087, 33086, 33091, 0, 32858, 32859, 32860, 32862, 33089, 33088, 33092, 33017, 33015, 33094,
          0, 33007, 33025},
         -1},
        {"CKEMLocationView_LineEx", "线性定位设置", {32833, 32834, 645, 646, 33001, 0, 33029, 33025, 33077}, 0},
        {"CKEMLocationView_Plane", "平面定位设置",
         {32835, 32836, 0, 32837, 32839, 32817, 33002, 0, 33028, 33025, 33077}, 1},
        {"CKEMLocationView_Cube", "立方体定位设置", {32841, 32842, 32843, 32856, 33003, 0, 33030, 33025, 33077}, 2},
        {"CKEMLocationView_TankFloor", "罐底定位设置", {32847, 32850, 32853, 33005, 0, 33032, 33025, 33077}, 3},
        {"CKEMLocationView_Cylinder", "柱面定位设置",
         {32849, 32852, 32861, 32838, 32840, 33074, 33080, 33075, 33036, 0, 33037, 33025, 33077}, 4},
        {"CKEMLocationView_SolidCylinder", "柱体定位设置", {32848, 32851, 32854, 33021, 0, 33033, 33025, 33077}, 5},
        {"CKEMLocationView_Sphere", "球面定位设置", {32845, 32844, 32846, 33004, 0, 33031, 33025, 33077}, 6},
        {"CKEMWaveletView", "小波分析设置", {33006, 0, 33018, 32865, 0, 32866, 0, 33022}, -1},
        {"CKEMDigitalFilterView", "数字滤波器设置", {33006, 0, 33019, 32867, 32868, 0, 32869, 32870, 32864, 0, 33024},
         -1},
        {"CKEMAlarmView", "报警设置", {33102}, -1},
        {"CKEMStrengthActivityAnalyzeView", "强度活度分析", {33164, 33165, 33166, 33167, 0, 33168}, -1},
    };
    auto* gallery = Find<ui::RibbonListButton>(33043);
    ASSERT_NE(gallery, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeView> view = MakeView(c.name);
        ASSERT_NE(view, nullptr);
        Select(view.get());
        // Two panels belong to the category itself and the third is the one built for the view.
        ASSERT_EQ(ViewCategory()->panelCount(), 3);
        EXPECT_EQ(SetupPanel()->name(), QString::fromUtf8(c.title));
        EXPECT_EQ(PanelIds(SetupPanel()), c.ids);
        EXPECT_EQ(gallery->selectedItem(), c.galleryItem);
        // The view is destroyed at the end of this round, so the fixture must stop pointing at it
        // first.
        m_selected = nullptr;
    }

    // The older linear view gets no panel and clears the mark; no view leaves things be.
    std::unique_ptr<FakeView> line = MakeView("CKEMLocationView_Line");
    Select(line.get());
    EXPECT_EQ(ViewCategory()->panelCount(), 2);
    EXPECT_EQ(gallery->selectedItem(), -1);
    std::unique_ptr<FakeView> cube = MakeView("CKEMLocationView_Cube");
    // Gives the category a panel and the gallery a mark, so that the empty selection after it has
    // something to leave in place.
    Select(cube.get());
    Select(nullptr);
    EXPECT_EQ(ViewCategory()->panelCount(), 3);
    EXPECT_EQ(gallery->selectedItem(), 2);
}

TEST_F(RibbonTest, PanelsShowTheViewsValuesAndASecondViewOfTheKindRebuildsThem)
{
    std::unique_ptr<FakeView> first = MakeView("CKEMLocationView_LineEx");
    // The options are not in panel order: 32833 shows the second value, 8, and 32834 the first,
    // 5000. The third goes to the combo 645 and the fourth to the check box 646.
    first->options = {5000, 8, 7, 1};
    Select(first.get());
    EXPECT_EQ(EditText(32833), "8");
    EXPECT_EQ(EditText(32834), "5000");
    EXPECT_EQ(Find<ui::RibbonComboBox>(645)->curSel(), 0); // 7 is no row count
    EXPECT_TRUE(Checked(646));

    std::unique_ptr<FakeView> second = MakeView("CKEMLocationView_LineEx");
    second->options = {1200, 3, 2, 0};
    Select(second.get());
    // Still three: the second view's panel replaces the first one's instead of being added to it.
    EXPECT_EQ(ViewCategory()->panelCount(), 3);
    EXPECT_EQ(EditText(32833), "3");
    EXPECT_EQ(EditText(32834), "1200");
    // The third option is 2 this time, which is a valid choice, so it selects entry 2 where the 7
    // above fell back to entry 0.
    EXPECT_EQ(Find<ui::RibbonComboBox>(645)->curSel(), 2);
    EXPECT_FALSE(Checked(646));

    std::unique_ptr<FakeView> list = MakeView("CKEMParamView");
    // The first eleven values belong to the check boxes 32822 to 32832 in order, and the twelfth
    // is the colour of 32805. So the 1 at index 10 checks 32832, the last box.
    list->options = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x123456};
    Select(list.get());
    EXPECT_EQ(Find<ui::RibbonColorButton>(32805)->color(), 0x123456u);
    EXPECT_TRUE(Checked(32822));
    EXPECT_FALSE(Checked(32823));
    EXPECT_TRUE(Checked(32824));
    EXPECT_TRUE(Checked(32832));

    std::unique_ptr<FakeView> wave = MakeView("CKEMWaveView");
    // The three boxes show one choice: the value 2 checks the middle one and leaves its neighbours
    // clear.
    wave->options = {0xFF, 2};
    Select(wave.get());
    EXPECT_FALSE(Checked(32818));
    EXPECT_TRUE(Checked(32819));
    EXPECT_FALSE(Checked(32820));

    std::unique_ptr<FakeView> cube = MakeView("CKEMLocationView_Cube");
    cube->options = {100, 200, 300, 10};
    Select(cube.get());
    EXPECT_EQ(Find<ui::RibbonComboBox>(32856)->curSel(), 3);
    EXPECT_EQ(EditText(32843), "300");
    // Selecting the same view again has to read its options afresh. The combo lists fixed values,
    // so 10 was found at entry 3 and 5 is found at entry 0.
    cube->options[3] = 5;
    Select(cube.get());
    EXPECT_EQ(Find<ui::RibbonComboBox>(32856)->curSel(), 0);

    std::unique_ptr<FakeView> cylinder = MakeView("CKEMLocationView_Cylinder");
    // The values are spread over the panel by index: 3 and 4 at indexes 2 and 3 go to 32838 and
    // 32840, the 2 at index 4 picks the combo entry, 900 at index 5 goes to 33074 and the last
    // value, 350, to 33080.
    cylinder->options = {2400, 6000, 3, 4, 2, 900, 0, 1, 350};
    Select(cylinder.get());
    EXPECT_EQ(Find<ui::RibbonComboBox>(32861)->curSel(), 2);
    EXPECT_EQ(EditText(32838), "3");
    EXPECT_EQ(EditText(32840), "4");
    EXPECT_EQ(EditText(33074), "900");
    EXPECT_EQ(EditText(33080), "350");
    EXPECT_TRUE(Checked(33075));

    std::unique_ptr<FakeView> wavelet = MakeView("CKEMWaveletView");
    wavelet->options = {3, 1, 4, 0xABCDEF};
    Select(wavelet.get());
    EXPECT_EQ(Find<ui::RibbonComboBox>(33018)->curSel(), 2);
    EXPECT_EQ(Find<ui::RibbonComboBox>(32865)->curSel(), 3);
    EXPECT_EQ(Find<ui::RibbonColorButton>(33006)->color(), 0xABCDEFu);

    std::unique_ptr<FakeView> filter = MakeView("CKEMDigitalFilterView");
    // The filtered view reports type 2 (high pass) and the edges LP, HP, LS, HS; the panel
    // shows the type's default edges around m = 2000 kHz / 2 / 2 = 500 and the view's order.
    g_SystemConfig.Rows.assign(1, CChannelConfigGridRow{});
    g_SystemConfig.Rows[0].SampleFreq = 2000;
    filter->options = {2, 40, 100, 200, 300, 400, 0x10};
    Select(filter.get());
    // The types are stored as item data starting at 1, so type 2 is found at index 1.
    EXPECT_EQ(Find<ui::RibbonComboBox>(33019)->curSel(), 1);
    EXPECT_EQ(Find<ui::RibbonComboBox>(33019)->itemData(0), 1);
    EXPECT_EQ(EditText(32867), "40");
    // 600 is none of the four reported edges, which shows that the panel uses the defaults: 600
    // and 400 lie 100 to either side of m = 500. The order, 40, does come from the view.
    EXPECT_EQ(EditText(32868), "600");
    EXPECT_EQ(EditText(32869), "400");
    EXPECT_EQ(EditText(32870), "0");
    EXPECT_EQ(EditText(32864), "0");
    EXPECT_TRUE(Find<ui::RibbonEdit>(32869)->isEnabled());
    // A high pass needs one edge of each pair, so the second stop edge shows 0 and cannot be
    // edited.
    EXPECT_FALSE(Find<ui::RibbonEdit>(32870)->isEnabled());
    // The rows are global; a sample rate left here would shift the default edges in other tests.
    g_SystemConfig.Rows.clear();
}

// The planar and tank-floor panels ask the view again and fall back to fixed values.
TEST_F(RibbonTest, PlanarAndTankFloorPanelsFallBackWhenTheViewReportsNothing)
{
    std::unique_ptr<FakeView> plane = MakeView("CKEMLocationView_Plane");
    plane->options = {3000, 2000, 5, 6, 1};
    Select(plane.get());
    EXPECT_EQ(EditText(32835), "3000");
    EXPECT_EQ(EditText(32839), "6");
    EXPECT_TRUE(Checked(32817));

    // The options still hold 3000, 2000, 5, 6 and 1, so the values that appear now can come from
    // nowhere but the fallback.
    plane->laterResult = 0;
    Select(plane.get());
    EXPECT_EQ(EditText(32835), "1000");
    EXPECT_EQ(EditText(32836), "1000");
    EXPECT_EQ(EditText(32837), "4");
    EXPECT_EQ(EditText(32839), "3");
    EXPECT_FALSE(Checked(32817));

    std::unique_ptr<FakeView> tank = MakeView("CKEMLocationView_TankFloor");
    // Set to values unlike the fallback, so that a panel which ignored the failed answer would
    // show 1, 2 and 3 and be noticed.
    tank->options = {1, 2, 3};
    tank->laterResult = 0;
    Select(tank.get());
    EXPECT_EQ(EditText(32847), "1500");
    EXPECT_EQ(EditText(32850), "1000");
    EXPECT_EQ(EditText(32853), "5");
}

TEST_F(RibbonTest, SpherePanelFormatsItsValuesAndOnlyItSetsTheConversionFlag)
{
    std::unique_ptr<FakeView> sphere = MakeView("CKEMLocationView_Sphere");
    // The three numbers are formatted differently: 2000.4 loses its decimals, 33.5103 is shown
    // with three as 33.510, and 5.0 becomes 5. The last two also swap places, as 32844 shows the
    // third value and 32846 the second.
    sphere->sphere = {2000.4, 5.0, 33.5103};
    Select(sphere.get());
    EXPECT_EQ(EditText(32845), "2000");
    EXPECT_EQ(EditText(32844), "33.510");
    EXPECT_EQ(EditText(32846), "5");
    EXPECT_TRUE(m_frame->sphereConversion());

    std::unique_ptr<FakeView> cube = MakeView("CKEMLocationView_Cube");
    Select(cube.get());
    // The flag has to be cleared by the next selection, or it would stay on for a view of another
    // kind.
    EXPECT_FALSE(m_frame->sphereConversion());
}

TEST_F(RibbonTest, ViewCategoryNeverHoldsMoreThanThreePanels)
{
    // Keeps the earlier views alive while later ones are selected, so a pointer to the previous
    // view stays valid during the change.
    std::vector<std::unique_ptr<FakeView>> views;
    // The second round also covers the step from the last class back to the first and building
    // each panel a second time.
    for (int round = 0; round < 2; ++round) {
        for (const char* name : kViewClasses) {
            views.push_back(MakeView(name));
            Select(views.back().get());
            EXPECT_LE(ViewCategory()->panelCount(), 3) << name;
        }
    }
}

TEST_F(RibbonTest, GraphPanelOffersBarsOnlyAlongChannelOrAmplitude)
{
    // The selected entry is a position in the shown list, not the stored mode. Mode 3 is FastLine:
    // with four entries it is at position 3, but along X type 1 the bar entry is left out and it
    // moves up to 2. Mode 2 means bars and has no place there, so the first entry is chosen.
    const struct {
        int xType;
        int mode;
        const char* items;
        int selected;
    } cases[] = {
        {3, 2, "点状,线状,柱状,FastLine", 2},
        {2, 3, "点状,线状,柱状,FastLine", 3},
        {1, 2, "点状,线状,FastLine", 0}, // a stored bar mode shows dots
        {1, 3, "点状,线状,FastLine", 2},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
        graph->graph.XValueType = c.xType;
        graph->graph.Series[0].LineStyle = c.mode;
        Select(graph.get());
        EXPECT_EQ(Items(32859).join(','), QString::fromUtf8(c.items)) << c.xType;
        EXPECT_EQ(Find<ui::RibbonComboBox>(32859)->curSel(), c.selected) << c.xType << "/" << c.mode;
    }
}

TEST_F(RibbonTest, GraphPanelShowsTheConfigAndTheAxisCombosDriveTheSteps)
{
    // Index 1 is the second external parameter. The names are global and are read when the panel
    // is built, so they must be set before Select and cleared at the end.
    g_SystemConfig.ColumnConfig.ParamAlias[1] = "Load";
    g_SystemConfig.ColumnConfig.ParamUnit[1] = "kN";
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    GraphConfig& g = graph->graph;
    g.XValueType = 3;
    g.XTypeIndex = 1;
    g.MaxXRange = 1000.0;
    // The limits differ in their digits on purpose: 1000.0 must keep one decimal and 0.25 must
    // lose its trailing zeros when shown in the edits.
    g.MinXRange = 0.25;
    g.DefXRange = 1;
    // In this series the 6 is the Y parameter and the 5 picks the entry of 32860, followed by the
    // colour and the upper and lower Y limits. The 0 after the limits leaves 33092 unchecked.
    g.Series[0] = GraphSeriesConfig{1, 6, 1, 5, 0x00FF00, 0.12345678, -2.0, 0, 1, 1};
    Select(graph.get());

    auto* x = Find<ui::RibbonComboBox>(32857);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->count(), 15);
    EXPECT_EQ(x->itemData(x->curSel()), 3);
    EXPECT_EQ(x->itemText(11), "Load");
    // An entry's position and its parameter value differ, here 12 and 24, so the selections below
    // look the entry up with findItemByData.
    EXPECT_EQ(x->itemData(12), 24);
    EXPECT_EQ(Items(33081).join(','), "0.1dB,0.5dB,1dB");
    // XTypeIndex 1 chooses the second of the three steps, 0.5dB.
    EXPECT_EQ(Find<ui::RibbonComboBox>(33081)->curSel(), 1);
    EXPECT_EQ(EditText(33086), "1000.0");
    EXPECT_EQ(EditText(33087), "0.25");
    EXPECT_EQ(EditText(33088), "0.12345678");
    EXPECT_EQ(EditText(33089), "-2.0");
    EXPECT_TRUE(Checked(33091));
    EXPECT_FALSE(Checked(33092));
    EXPECT_TRUE(Checked(33017));
    auto* y = Find<ui::RibbonComboBox>(32858);
    EXPECT_EQ(y->count(), 29);
    EXPECT_EQ(y->itemData(y->curSel()), 6);
    EXPECT_EQ(Find<ui::RibbonComboBox>(32860)->curSel(), 5);
    EXPECT_EQ(Find<ui::RibbonComboBox>(32860)->count(), 129);
    EXPECT_EQ(Find<ui::RibbonComboBox>(32862)->curSel(), 1);
    EXPECT_EQ(Find<ui::RibbonColorButton>(33015)->color(), 0x00FF00u);
    auto* label = dynamic_cast<ui::RibbonLabel*>(SetupPanel()->elements()[2]);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().isEmpty()) << "no class name for a user to read: " << label->text().toStdString();

    // The range edits are open while their axis is not automatic.
    ui::IdleUpdater idle(m_frame->router());
    idle.addRoot(m_frame.get());
    idle.runOnce();
    EXPECT_FALSE(Find<ui::RibbonEdit>(33086)->isEnabled());
    EXPECT_FALSE(Find<ui::RibbonEdit>(33087)->isEnabled());
    // DefXRange is 1, which closes both X edits, while the Y range is not automatic and its edit
    // stays open.
    EXPECT_TRUE(Find<ui::RibbonEdit>(33088)->isEnabled());

    // Arrival time as X: seven steps, 100ms chosen, and the copy takes the parameter.
    x->onSelectItem(x->findItemByData(1));
    // The old steps in dB must be gone: the list is refilled for the new parameter and not
    // extended. The test calls the selection handler directly, as a choice in the combo would.
    EXPECT_EQ(Items(33081).join(','), "1us,1ms,100ms,1s,1min,1h,1day");
    EXPECT_EQ(Find<ui::RibbonComboBox>(33081)->editText(), "100ms");
    EXPECT_EQ(m_frame->graphConfig().XValueType, 1);

    // External parameter 2 lists steps in its own unit.
    x->onSelectItem(x->findItemByData(12));
    EXPECT_EQ(Items(33081).join(','), "(kN),(10kN),(100kN)");
    EXPECT_EQ(Find<ui::RibbonComboBox>(33081)->curSel(), 0);

    // Hits per channel are summed.
    x->onSelectItem(x->findItemByData(2));
    y->onSelectItem(y->findItemByData(24));
    EXPECT_EQ(m_frame->graphConfig().Series[0].YValueType, 24);
    // The panel opened with entry 1 here, so the 2 shows that choosing the Y parameter changed
    // this combo as well.
    EXPECT_EQ(Find<ui::RibbonComboBox>(32862)->curSel(), 2);
    g_SystemConfig.ColumnConfig.ParamAlias[1].clear();
    g_SystemConfig.ColumnConfig.ParamUnit[1].clear();
}

TEST_F(RibbonTest, GraphWithAnXParameterOutsideTheListShowsNoStepsAndLogsOnce)
{
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    graph->graph.XValueType = 23;
    // The log may already hold such lines, so the test counts them before and after and expects
    // exactly one more, although two combos are left without a choice.
    const size_t before = Count(LogText(), "错误: 没有设置的索引？？ [MainFrm ");
    Select(graph.get());
    EXPECT_EQ(Find<ui::RibbonComboBox>(32857)->curSel(), -1);
    EXPECT_EQ(Find<ui::RibbonComboBox>(33081)->count(), 0);
    EXPECT_EQ(Count(LogText(), "错误: 没有设置的索引？？ [MainFrm "), before + 1);
}

TEST(TrimDecimalText, DropsTrailingZerosButKeepsOneDecimal)
{
    // Zeros are removed from the end of the decimals until one decimal is left, so 1000.00000000
    // gives 1000.0. Text without a point, such as 1500, must pass unchanged or its own zeros would
    // be lost, and "3." has no decimals to trim.
    const std::pair<const char*, const char*> cases[] = {
        {"1000.00000000", "1000.0"}, {"0.25000000", "0.25"}, {"0.12345678", "0.12345678"},
        {"-2.00000000", "-2.0"},     {"1500", "1500"},        {"3.", "3."},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TrimDecimalText(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

namespace {

// A view of the view base standing in for the cube location view.
class CubeView : public CKEMView {
public:
    using CKEMView::CKEMView;
    const char* GetRuntimeClassName() const override { return "CKEMLocationView_Cube"; }
    int GetOptions(int32_t* options, int& which) override
    {
        // On entry `which` is taken as the number of slots the caller offers; with fewer than the
        // four written below, nothing is written and the result is 0.
        if (which < 4)
            return 0;
        options[0] = 700;
        options[1] = 800;
        options[2] = 900;
        options[3] = 8;
        return 1;
    }
};

} // namespace

// A click on a view of the active group brings up that view's panel.
TEST_F(RibbonTest, AClickedViewOfTheActiveGroupGetsItsPanel)
{
    // Frees the name first, so that the registration after it returns 1 and ReplacePane creates a
    // CubeView.
    GetClassRegistry().Unregister("CKEMLocationView_Cube");
    ASSERT_EQ(RegisterViewClass<CubeView>("CKEMLocationView_Cube", "CKEMView"), 1);
    // With the fixture's lookup removed, the frame has to find the selected view in its own view
    // groups.
    m_frame->SetSelectedViewLookup(nullptr);
    m_frame->resize(1200, 800);
    m_frame->show();
    TiXmlDocument doc;
    // One group with a splitter of one row and two columns: the left pane keeps its view and the
    // right one becomes the cube.
    doc.Parse("<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"A\">"
              "<KEMSplitter RowCount=\"1\" ColCount=\"2\"/></ViewGroupItem></ViewGroup>");
    ASSERT_EQ(m_frame->LoadLayout(doc.RootElement()), 1);
    CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
    ASSERT_TRUE(top->ReplacePane(0, 1, "CKEMLocationView_Cube"));
    CKEMView* plain = top->ChildAt(0, 0);
    CKEMView* cube = top->ChildAt(0, 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(cube, nullptr);
    // The panel may be rebuilt after SelectByClick has returned, so the helper runs events until
    // the expected number of panels is reached. It gives up after five seconds and returns false.
    const auto clickAndWait = [this](CKEMView* view, int panels) {
        view->SelectByClick();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ViewCategory()->panelCount() != panels && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ViewCategory()->panelCount() == panels;
    };
    Select(nullptr);
    // Going from cube to plain and back shows that the panel is built, taken away and built again;
    // the plain view leaves the two fixed panels.
    ASSERT_TRUE(clickAndWait(cube, 3));
    ASSERT_TRUE(clickAndWait(plain, 2));
    ASSERT_TRUE(clickAndWait(cube, 3));
    ASSERT_NE(SetupPanel(), nullptr);
    EXPECT_EQ(SetupPanel()->name(), QString::fromUtf8("立方体定位设置"));
    EXPECT_EQ(EditText(32841), "700");
    EXPECT_EQ(EditText(32843), "900");
    // The view reports 8 as its fourth option, which is the combo's entry 2.
    EXPECT_EQ(Find<ui::RibbonComboBox>(32856)->curSel(), 2);
    EXPECT_EQ(Find<ui::RibbonListButton>(33043)->selectedItem(), 2);
}

// Merge discards every pane: its panel must not shrink into a small button under the cursor
// as soon as a view with a wide set-up panel is selected.
TEST_F(RibbonTest, ViewTypeAndOperationStayWholeAt1600PixelsInBothLanguages)
{
    const char* kinds[] = {"CKEMParamView", "CKEMWaveView", "CKEMRelGraphViewEx", "CKEMLocationView_Plane",
                           "CKEMLocationView_Cylinder", "CKEMDigitalFilterView", "CKEMStrengthActivityAnalyzeView"};
    // The default language comes first because English() switches the language and the loop does
    // not switch back.
    for (bool english : {false, true}) {
        if (english)
            English();
        m_frame->setGeometry(0, 0, 1600, 900);
        m_frame->show();
        ASSERT_TRUE(m_frame->ribbon()->setActiveCategory(ViewCategory()));
        for (const char* kind : kinds) {
            SCOPED_TRACE(std::string(kind) + (english ? " en" : " zh"));
            std::unique_ptr<FakeView> view = MakeView(kind);
            ASSERT_NE(view, nullptr);
            Select(view.get());
            // Lets pending layout work finish before the panels are asked whether they are
            // collapsed.
            QApplication::processEvents();
            ASSERT_EQ(ViewCategory()->panelCount(), 3);
            // Panels 0 and 1 are the fixed ones that must stay whole; panel 2, the view's own, is
            // free to collapse and is not checked.
            EXPECT_EQ(ViewCategory()->panel(0)->name(), ui::str(492));
            EXPECT_FALSE(ViewCategory()->panel(0)->isCollapsed());
            EXPECT_EQ(ViewCategory()->panel(1)->name(), ui::str(495));
            EXPECT_FALSE(ViewCategory()->panel(1)->isCollapsed());
            m_selected = nullptr;
        }
        m_frame->hide();
    }
}

TEST_F(RibbonTest, FilterPaneNamesTheSelectedViewsOwnFilterUnlessItShowsWaveforms)
{
    // Reads the pane anew at each call, so the text belongs to the view selected just before.
    const auto filterParts = [this] { return m_frame->statusBar()->findPane(529)->description(); };
    const struct {
        const char* className;
        bool filterOn;
        const char* tail; // "" when the pane has no view part
    } cases[] = {
        {"CKEMParamView", false, "   视图 - 关闭,"},
        {"CKEMRelGraphViewEx", true, "   视图 - 开启,"},
        {"CKEMLocationView_Plane", false, "   视图 - 关闭,"},
        {"CKEMWaveView", true, ""},
        {"CKEMAllWaveView", false, ""},
        {"CKEMWaveletView", false, ""},
        {"CKEMWaveFFTView", false, ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FakeView> view = MakeView(c.className);
        // The filter is on for CKEMWaveView and off for the other waveform classes, yet none of
        // them gets a view part: the class decides, not the filter state.
        view->filterActive = c.filterOn;
        Select(view.get());
        const QString parts = filterParts();
        EXPECT_TRUE(parts.startsWith(QString::fromUtf8("硬件 - "))) << parts.toStdString();
        // Counting catches a part that was appended twice, which a check of the ending alone would
        // let pass.
        EXPECT_EQ(parts.count(QString::fromUtf8("视图")), *c.tail == 0 ? 0 : 1) << c.className;
        if (*c.tail != 0) {
            EXPECT_TRUE(parts.endsWith(QString::fromUtf8(c.tail))) << c.className << " " << parts.toStdString();
        }
        // Deselects before the view is destroyed at the end of the round.
        Select(nullptr);
    }

    English();
    std::unique_ptr<FakeView> list = MakeView("CKEMParamView");
    Select(list.get());
    EXPECT_TRUE(filterParts().endsWith(QStringLiteral("   Global - Close,   View - Close,"))) << filterParts().toStdString();
    Select(nullptr);
}

TEST_F(RibbonTest, StepsAskedForWithoutAGraphPanelAreLoggedUnderTheFramesName)
{
    // No graph view is selected, so there is no step combo to fill; the call must log that and
    // return.
    m_frame->FillStepCombo(0, -1);
    EXPECT_NE(LogText().find("错误: 查询不到列表控件？？ [MainFrm "), std::string::npos);
}

// The rebuild for a newly selected view fits the panels before it returns: a click that comes
// next finds each panel, collapsed or not, where it stays.
TEST_F(RibbonTest, ThePanelsStandWhereTheyStayOnceTheRebuildReturns)
{
    m_frame->resize(1000, 800);
    m_frame->show();
    ASSERT_TRUE(m_frame->ribbon()->setActiveCategory(ViewCategory()));
    QCoreApplication::processEvents();
    // Takes a picture of each panel's collapsed state and rectangle, so that two moments can be
    // compared as a whole.
    const auto placed = [this] {
        std::vector<std::pair<bool, QRect>> panels;
        for (int i = 0; i < ViewCategory()->panelCount(); ++i)
            panels.emplace_back(ViewCategory()->panel(i)->isCollapsed(), ViewCategory()->panel(i)->geometry());
        return panels;
    };
    std::vector<std::unique_ptr<FakeView>> views;
    // The first class comes back at the end, so the rebuild is checked towards a different panel
    // in both directions.
    for (const char* name : {"CKEMParamView", "CKEMRelGraphViewEx", "CKEMParamView"}) {
        views.push_back(MakeView(name));
        Select(views.back().get());
        // Taken before events run. If part of the layout were put off to the event loop, the
        // second picture below would differ.
        const std::vector<std::pair<bool, QRect>> rebuilt = placed();
        QCoreApplication::processEvents();
        EXPECT_EQ(rebuilt, placed()) << name;
        // The window is too narrow for the view's own panel, which opens from its button.
        EXPECT_TRUE(SetupPanel()->isCollapsed()) << name;
    }
}
