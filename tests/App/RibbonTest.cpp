// The ribbon of the main frame against the command table, its routes, the style switch
// and full-screen mode.
#include "RibbonFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <set>

#include "App/RibbonImages.h"

using namespace ribbon_test;
using K = ui::RibbonKind;

namespace {

// What one line of the ribbon's walk is: a category, a panel or an element.
enum Level { C, P, E };

// Categories, panels, separators and the button group have id 0. For categories and panels the
// kind is only a filler, K::Button, and the test skips it. An icon of -1 means that the row has
// none at that size.
struct Line {
    Level level;
    int id;
    K kind;
    const char* zh;
    const char* en;
    int small; // a panel's collapsed icon
    int large;
};

// The seven categories with their panels and elements, in order.
const Line kExpected[] = {
    {C, 0, K::Button, "文件", "File", -1, -1},
    {P, 0, K::Button, "配置文件", "Settings File", 39, -1},
    {E, 32783, K::Button, "打开配置", "Open Settings", 39, 39},
    {E, 32784, K::Button, "保存配置", "Save Settings", 40, 40},
    {E, 32786, K::Button, "配置另存", "Save Settings As.", 41, 41},
    {E, 0, K::Separator, "", "", -1, -1},
    {E, 32785, K::Button, "加载默认", "Load Default", 38, 38},
    {P, 0, K::Button, "数据文件转换与编辑", "File's Data Edit&Convert", 2, -1},
    {E, 32801, K::Button, "格式转换", "File Conversion", 2, 2},
    {E, 32799, K::Button, "文件拆分", "Split File", 7, 7},
    {E, 33079, K::Button, "文件合并", "Merge FIles", 11, 11},
    {C, 0, K::Button, "硬件与采集", "Hardware And Sample", -1, -1},
    {P, 0, K::Button, "采集", "Sample", 80, -1},
    {E, 32779, K::Button, "采集设置", "Sample Settings", 19, 19},
    {E, 0, K::Separator, "", "", -1, -1},
    {E, 32780, K::Button, "采集", "Sample", 32, 32},
    {E, 32782, K::Button, "暂停", "Pause", 31, 31},
    {E, 32781, K::Button, "停止", "Stop", 30, 30},
    {P, 0, K::Button, "标签", "Tag", 24, -1},
    {E, 32816, K::Button, "添加标签", "Add Tag", 24, 24},
    {E, 32798, K::Button, "查看标签", "Tag View", 13, 13},
    {P, 0, K::Button, "辅助功能", "Auxiliary Function", 3, -1},
    {E, 32807, K::Button, "传感器自动测试", "A S T.", 3, 3},
    {E, 32815, K::Button, "硬件参数滤波器", "Hardware Parameter Filter", -1, 1},
    {C, 0, K::Button, "视图", "View", -1, -1},
    {P, 0, K::Button, "视图操作", "View Operation", 33, -1},
    {E, 32776, K::Button, "新视图组", "New view group", 33, 33},
    {E, 32777, K::Button, "合并", "Merge", 20, 20},
    {E, 32775, K::TableGallery, "分割", "Split", 43, 43},
    {P, 0, K::Button, "视图类型", "View Type", 86, -1},
    {E, 33038, K::Button, "参数表", "Data Table", 86, 86},
    {E, 33039, K::Button, "波形图", "Waveform Graph", 87, 87},
    {E, 33040, K::Button, "相关图", "Correlation Graph", 88, 88},
    {E, 33041, K::Button, "频域波形图", "FFT View", 96, 96},
    {E, 33042, K::Button, "全波形", "Full Wave", 99, 99},
    {E, 33043, K::ListGallery, "定位图", "Location View", 91, 91},
    {E, 33051, K::Button, "报警图", "Alarm View", 0, 0},
    {E, 33163, K::Button, "强度活度分析", "Strength activity analysis", -1, 49},
    {E, 0, K::Separator, "", "", -1, -1},
    {E, 33085, K::Button, "全局参数滤波器", "Global Parameter Filter", -1, 1},
    {E, 33093, K::Button, "全屏显示", "Full Screen", 63, 63},
    {C, 0, K::Button, "数据回放", "Data Replay", -1, -1},
    {P, 0, K::Button, "回放", "Replay", 26, -1},
    {E, 32788, K::Button, "回放设置", "Replay Settings", 26, 26},
    {E, 33085, K::Button, "全局参数滤波器", "Global Parameter Filter", -1, 1},
    {E, 0, K::Separator, "", "", -1, -1},
    {E, 32789, K::Button, "回放", "Replay", 25, 25},
    {E, 32791, K::Button, "暂停", "Pause", 28, 28},
    {E, 32792, K::Button, "停止", "Stop", 29, 29},
    {E, 33072, K::Button, "单步", "Single Step", 100, 100},
    {C, 0, K::Button, "视图工具", "View tool", -1, -1},
    {P, 0, K::Button, "通用", "Common", 2, -1},
    {E, 563, K::Button, "视图重置", "View Reset", 2, -1},
    {E, 564, K::Button, "图片保存", "Save Picture", 41, -1},
    {P, 0, K::Button, "参数表", "Data Table", 65, -1},
    {E, 565, K::Button, "首页", "Home", 52, -1},
    {E, 566, K::Button, "尾页", "End", 85, -1},
    {P, 0, K::Button, "波形图", "Waveform Graph", 6, -1},
    {E, 567, K::Button, "纵向放大", "Zoom in Y", 6, -1},
    {E, 568, K::Button, "纵向缩小", "Zoom out Y", 7, -1},
    {E, 571, K::Button, "上一通道", "Prior channel", 57, -1},
    {E, 0, K::Separator, "", "", -1, -1},
    {E, 569, K::Button, "横向放大", "Zoom in X", 58, -1},
    {E, 570, K::Button, "横向缩小", "Zoom out X", 23, -1},
    {E, 572, K::Button, "下一通道", "Next channel", 56, -1},
    {E, 0, K::Separator, "", "", -1, -1},
    {E, 573, K::Button, "首帧", "Home Frame", 52, -1},
    {E, 574, K::Button, "尾帧", "End Frame", 85, -1},
    {C, 0, K::Button, "分析", "Analysis", -1, -1},
    {P, 0, K::Button, "操作", "Operation", 52, -1},
    {E, 0, K::ButtonGroup, "", "", -1, -1},
    {E, 33055, K::Button, "", "", 52, -1},
    {E, 33056, K::Button, "", "", 65, -1},
    {E, 33057, K::Edit, "", "", -1, -1},
    {E, 33058, K::Button, "", "", 76, -1},
    {E, 33059, K::Button, "", "", 85, -1},
    {E, 33060, K::Slider, "", "", -1, -1},
    {P, 0, K::Button, "波形", "Waveform", 96, -1},
    {E, 33013, K::Button, "快速傅里叶变换", "FFT Analysis", 96, 96},
    {E, 33014, K::Button, "小波变换", "Wavelet Analysis", 97, 97},
    {E, 32797, K::Button, "数字滤波器", "Digital Filter", 98, 98},
    {E, 33078, K::Button, "波形转参数", "Waveform Generation Parameter", 48, 48},
    {E, 33096, K::Button, "强度活度分析", "Strength activity analysis", -1, 49},
    {P, 0, K::Button, "定位", "Location", 59, -1},
    {E, 504, K::Button, "聚类分析", "Cluster Analysis", 59, 59},
    {C, 0, K::Button, "帮助", "Help", -1, -1},
    {P, 0, K::Button, "帮助", "Help", 16, -1},
    {E, 33097, K::Button, "语言选择", "Language", 10, 10},
    {E, 32804, K::Button, "关于", "About", 17, 17},

};

// A row read from the live ribbon, shaped like Line but with one text in the language the frame
// was built with, so the two lists can be compared index by index.
struct Walked {
    Level level;
    int id;
    K kind;
    QString text;
    int small;
    int large;
};

// Appends the element before its children, so a group's row comes directly ahead of the rows of
// its buttons.
void WalkElement(ui::RibbonElement* element, std::vector<Walked>& out)
{
    // Ids of zero or below become 0, so separators and groups match the 0 in the table whatever
    // non-positive id they carry.
    out.push_back({E, element->id() > 0 ? element->id() : 0, element->kind(), element->text(), element->smallImage(),
                   element->largeImage()});
    // Children go into the same flat list with the same level E. The comparison therefore checks
    // their order, but cannot tell an element inside the group from one that follows it in the
    // panel.
    if (auto* group = dynamic_cast<ui::RibbonButtonGroup*>(element)) {
        for (ui::RibbonElement* child : group->elements())
            WalkElement(child, out);
    }
}

// Goes depth first: a category, then its first panel with all its elements, then the next panel.
// kExpected is written in this order, so one element more or less shifts every later row.
std::vector<Walked> Walk(const ui::RibbonBar& ribbon)
{
    std::vector<Walked> out;
    for (int c = 0; c < ribbon.categoryCount(); ++c) {
        ui::RibbonCategory* category = ribbon.category(c);
        out.push_back({C, 0, K::Button, category->name(), -1, -1});
        for (int p = 0; p < category->panelCount(); ++p) {
            ui::RibbonPanel* panel = category->panel(p);
            // The collapsed icon takes the small column and the large one is fixed at -1, as in
            // the table's row for "Settings File" with 39 and -1.
            out.push_back({P, 0, K::Button, panel->name(), panel->collapsedIcon(), -1});
            for (ui::RibbonElement* element : panel->elements())
                WalkElement(element, out);
        }
    }
    return out;
}

} // namespace

// The walk of the built ribbon equals the command table, labels and all, in both languages;
// the tab order does not depend on the language.
TEST_F(RibbonTest, CategoriesPanelsAndElementsFollowTheCommandTableInBothLanguages)
{
    // Chinese comes first because the loop only ever switches towards English. The ribbon is
    // fetched from m_frame in each pass and not kept across the switch.
    for (bool english : {false, true}) {
        if (english)
            English();
        SCOPED_TRACE(english ? "English" : "Chinese");
        const std::vector<Walked> walked = Walk(*m_frame->ribbon());
        // This has to stop the test on a mismatch: the loop below indexes kExpected by the walk's
        // length and would read past its end if the ribbon had extra elements.
        ASSERT_EQ(walked.size(), std::size(kExpected));
        for (size_t i = 0; i < walked.size(); ++i) {
            const Line& want = kExpected[i];
            const Walked& got = walked[i];
            const QString label = QString::fromUtf8(english ? want.en : want.zh);
            SCOPED_TRACE(testing::Message() << "line " << i << " id " << want.id << " " << label.toStdString());
            EXPECT_EQ(got.level, want.level);
            EXPECT_EQ(got.id, want.id);
            // Kind and large icon mean something for elements alone. Id, text and small icon are
            // compared for every row, so a separator must also have an empty text and -1.
            if (want.level == E) {
                EXPECT_EQ(got.kind, want.kind);
                EXPECT_EQ(got.large, want.large);
            }
            EXPECT_EQ(got.text, label);
            EXPECT_EQ(got.small, want.small);
        }
    }
}

// Tips are gathered in ribbon order and compared as one joined string, so a moved or missing panel
// shows up as well as a changed letter. Repeats are expected: "s" belongs to both the second and
// the fourth category, and "zs" to three panels.
TEST_F(RibbonTest, KeyTipsOfCategoriesPanelsAndTheNavigationGroup)
{
    ui::RibbonBar* ribbon = m_frame->ribbon();
    QStringList categories;
    QStringList panels;
    for (int c = 0; c < ribbon->categoryCount(); ++c) {
        categories << ribbon->category(c)->keyTip();
        for (int p = 0; p < ribbon->category(c)->panelCount(); ++p)
            panels << ribbon->category(c)->panel(p)->keyTip();
    }
    EXPECT_EQ(categories.join(','), "f,s,v,s,c,a,h");
    EXPECT_EQ(panels.join(','), "zf,zd,zs,zt,za,zs,zt,zp,zc,zh,zw,zs,zw,zl,zh");
    // Only the first five navigation controls are listed. The slider 33060 that follows them in
    // the command table is not checked here.
    const std::pair<int, const char*> navigation[] = {{33055, "q"}, {33056, "m"}, {33057, "w"}, {33058, "x"}, {33059, "v"}};
    for (const auto& [id, tip] : navigation) {
        ui::RibbonElement* element = ribbon->findById(id);
        // Must be an assertion, since the next lines dereference the element.
        ASSERT_NE(element, nullptr) << id;
        EXPECT_EQ(element->keyTip(), tip) << id;
        EXPECT_TRUE(element->text().isEmpty()) << id;
    }
    // Single elements carry no key tips of their own.
    EXPECT_TRUE(ribbon->findById(32783)->keyTip().isEmpty());
}

TEST_F(RibbonTest, TabRowGalleriesAndNavigationSetUp)
{
    ui::RibbonBar* ribbon = m_frame->ribbon();
    // Guards the two indexed reads below: the style button is expected at 0 and the element with
    // id 57664 at 1.
    ASSERT_EQ(ribbon->tabElements().size(), 2u);
    auto* style = dynamic_cast<ui::RibbonButton*>(ribbon->tabElements()[0]);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->text(), QString::fromUtf8("样式"));
    EXPECT_EQ(style->toolTipText(), QString::fromUtf8("修改样式"));
    ASSERT_NE(style->menu(), nullptr);
    // Each entry is flattened to its caption and command id, such as "Windows 7(&D)=258", so one
    // comparison covers captions, ids and order. The ids are not consecutive, so they can't be
    // worked out from the position in the menu.
    QStringList items;
    for (QAction* action : style->menu()->actions())
        items << action->text() + ui::fmt("=%d", ui::commandId(action));
    EXPECT_EQ(items.join('|'), "Office 2007 (Blue)(&B)=249|Office 2007 (Black)(&L)=251|Office 2007 (Silver)(&S)=253|"
                               "Office 2007 (Aqua)(&A)=256|Windows 7(&D)=258");
    EXPECT_EQ(ribbon->tabElements()[1]->id(), 57664);
    EXPECT_TRUE(ribbon->tabElements()[1]->text().isEmpty());

    auto* gallery = ribbon->find<ui::RibbonListButton>(33043);
    ASSERT_NE(gallery, nullptr);
    QStringList labels;
    for (int i = 0; i < gallery->itemCount(); ++i)
        labels << gallery->itemLabel(i);
    EXPECT_EQ(labels.join(','), QString::fromUtf8("线性定位图,平面定位图,立方体定位图,罐底定位图,柱面定位图,柱体定位图,球面定位图"));
    // Seven labels at three per row fill two rows and leave one item in a third.
    EXPECT_EQ(gallery->itemsPerRow(), 3);
    // -1 stands for no selection; a freshly built frame has not picked a location view.
    EXPECT_EQ(gallery->selectedItem(), -1);

    auto* slider = ribbon->find<ui::RibbonSlider>(33060);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->slider()->minimum(), 0);
    EXPECT_EQ(slider->slider()->maximum(), 200);
    EXPECT_EQ(slider->pos(), 0);
}

TEST_F(RibbonTest, ApplicationButtonNamesTheLiveFamilyFirstInItsTip)
{
    // The two Chinese cases differ in the tip alone, as the description lists both families in the
    // same order in either mode. The blank at the end of the English tip counts, because the texts
    // are compared exactly.
    const struct {
        int mode;
        bool english;
        const char* tip;
        const char* description;
    } cases[] = {
        {0, false, "当前支持是：K9T。", "支持设备：K9T、DRALM1。不同设备，代表不同的数据来源。更改后需要重新启动才生效。"},
        {1, false, "当前支持是：DRALM1。", "支持设备：K9T、DRALM1。不同设备，代表不同的数据来源。更改后需要重新启动才生效。"},
        {1, true, "The currently supported: DRALM1. ",
         "Supported devices are: K9T, DRALM1. Different devices represent different data sources. The changes need to "
         "be restarted to take effect."},
    };
    // The mode is set before the frame is made, so the button is built with it already in place.
    // The English case stands last because nothing in the loop switches the language back.
    for (const auto& c : cases) {
        g_SystemConfig.SetSampleMode(c.mode);
        if (c.english)
            English();
        else
            MakeFrame();
        ui::RibbonButton* button = m_frame->ribbon()->applicationButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->id(), 33169);
        EXPECT_EQ(button->toolTipText(), QString::fromUtf8(c.tip));
        EXPECT_EQ(button->description(), QString::fromUtf8(c.description));
    }
}

// Every command an element carries has a route, the view-setup panels included; commands
// whose handlers exist stay enabled.
TEST_F(RibbonTest, EveryElementIdHasARoute)
{
    const ui::CommandRouter& router = m_frame->router();
    // Runs again for each selected view, because the set-up panels in the ribbon change with the
    // selection. An element passes with either kind of handler, whereas a menu item must have one
    // that executes it.
    const auto check = [&router](ui::RibbonBar& ribbon) {
        // The search is recursive, so elements nested in button groups are covered without a walk
        // of their own.
        for (ui::RibbonElement* element : ribbon.findChildren<ui::RibbonElement*>()) {
            const int id = element->id();
            // Separators and groups carry no command and need no route.
            if (id <= 0)
                continue;
            EXPECT_TRUE(router.hasHandler(id) || router.hasUpdateHandler(id)) << id;
        }
        for (QAction* action : ribbon.findChildren<QAction*>()) {
            const int id = ui::commandId(action);
            if (id > 0) {
                EXPECT_TRUE(router.hasHandler(id)) << "menu item " << id;
            }
        }
    };
    check(*m_frame->ribbon());
    // Holds every view until the test ends, so that none is destroyed while it is still the
    // selected one.
    std::vector<std::unique_ptr<FakeView>> views;
    for (const char* name : kViewClasses) {
        views.push_back(MakeView(name));
        ASSERT_NE(views.back(), nullptr) << name;
        Select(views.back().get());
        check(*m_frame->ribbon());
    }
    int count = 0;
    // The table is checked separately from the widgets, so an id in it needs a route even if no
    // element showed it during the loops above. The call fills in count.
    const ribbon_ids::RibbonCommand* table = ribbon_ids::RibbonCommandTable(count);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(router.hasHandler(table[i].id) || router.hasUpdateHandler(table[i].id)) << table[i].id;
    }

    // Selects a view of a known class before the enabled states are read; otherwise they would
    // depend on whichever class comes last in kViewClasses.
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    Select(graph.get());
    // One pass by hand runs the update handlers over the frame's elements without waiting for the
    // event loop to go idle. The states read below are those the handlers have just set.
    ui::IdleUpdater idle(m_frame->router());
    idle.addRoot(m_frame.get());
    idle.runOnce();
    for (int id : {33093, 32804, 33097, 33169, 57664, 33060, 32857, 33081}) {
        ui::RibbonElement* element = m_frame->ribbon()->findById(id, false);
        ASSERT_NE(element, nullptr) << id;
        EXPECT_TRUE(element->isEnabled()) << id;
    }
}

// The style menu sits at the right end of the tab row and opens towards the left, its right
// edge under the button's.
TEST_F(RibbonTest, StyleMenuOpensRightAligned)
{
    // The frame needs a real place on the screen and a finished layout, or the button's global
    // position would not match where the menu opens.
    m_frame->setGeometry(100, 60, 1000, 700);
    m_frame->show();
    QApplication::processEvents();
    auto* style = dynamic_cast<ui::RibbonButton*>(m_frame->ribbon()->tabElements()[0]);
    ASSERT_NE(style, nullptr);
    QMenu* menu = style->menu();
    ASSERT_NE(menu, nullptr);
    QRect opened;
    // showMenu() does not return until the menu has closed, so the test cannot look at it in the
    // lines after the call. The timer fires inside the menu's own event loop, notes the rectangle
    // and closes the menu, which lets showMenu() return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, menu, [&] {
        // Ticks that come before the menu is up are ignored, so opened stays null if it never
        // appears, and the assertion below catches that.
        if (menu->isVisible()) {
            opened = menu->geometry();
            menu->close();
        }
    });
    poll.start(10);
    style->button()->showMenu();
    QToolButton* button = style->button();
    // QRect::right() is the last pixel inside, left + width - 1, so the button's corner is taken
    // the same way. A button 60 wide at global x 900 ends at 959; the menu's right edge must be
    // 959 too, and its top is the pixel row just below the button.
    const QPoint bottomRight = button->mapToGlobal(QPoint(button->width() - 1, button->height() - 1));
    ASSERT_FALSE(opened.isNull());
    // With equal widths, a menu aligned left and one aligned right would share the same right
    // edge, and the check below would prove nothing.
    ASSERT_GT(menu->width(), button->width()) << "a menu as narrow as its button shows nothing";
    EXPECT_EQ(opened.right(), bottomRight.x());
    EXPECT_EQ(opened.top(), bottomRight.y() + 1);
}

// Each choice goes through the router as a menu click would, and is then read back in two places:
// the look of the ribbon and the checked menu item.
TEST_F(RibbonTest, StyleChoiceMovesTheRadioMarkAndTheWindows7LookAndSurvivesARestart)
{
    auto* style = dynamic_cast<ui::RibbonButton*>(m_frame->ribbon()->tabElements()[0]);
    ASSERT_NE(style, nullptr);
    // The marks are set by the update handlers, so an idle pass has to run before they are read.
    // All checked ids are joined, so a mark left on the old item would give "253,258" and fail.
    // Style is captured by reference, which lets the lambda follow the button of a rebuilt frame.
    const auto marked = [&style, this] {
        ui::IdleUpdater idle(m_frame->router());
        idle.addRoot(m_frame.get());
        idle.runOnce();
        QStringList ids;
        for (QAction* action : style->menu()->actions()) {
            if (action->isChecked())
                ids << QString::number(ui::commandId(action));
        }
        return ids.join(',');
    };
    EXPECT_TRUE(m_frame->router().execute(258));
    EXPECT_TRUE(m_frame->ribbon()->windows7Look());
    EXPECT_EQ(marked(), "258");
    EXPECT_TRUE(m_frame->router().execute(253));
    EXPECT_FALSE(m_frame->ribbon()->windows7Look());
    EXPECT_EQ(marked(), "253");

    // A new frame reads the stored look: mark and look follow the last choice.
    m_frame->router().execute(258);
    // The frame owns the style button, so style dangles from here until it is looked up again
    // below.
    m_frame.reset();
    // theApp outlives the frame and still holds 258. Clearing it means that the 258 expected below
    // can only come from the stored setting.
    theApp.m_nAppLook = 0;
    MakeFrame();
    style = dynamic_cast<ui::RibbonButton*>(m_frame->ribbon()->tabElements()[0]);
    EXPECT_EQ(theApp.m_nAppLook, 258);
    EXPECT_TRUE(m_frame->ribbon()->windows7Look());
    EXPECT_EQ(marked(), "258");
    // The stored look outlasts the frame, so the test ends on 249 and does not leave the Windows 7
    // look behind for whatever reads the setting next.
    m_frame->router().execute(249);
}

TEST_F(RibbonTest, FullScreenTwiceMakesOneExitDialogAndLeavingRestoresTheRectangle)
{
    const QRect before(37, 52, 911, 633);
    m_frame->setGeometry(before);
    m_frame->show();
    // If the window system had adjusted the rectangle, the comparisons after leaving full screen
    // would fail for a reason unrelated to it.
    ASSERT_EQ(m_frame->geometry(), before);

    ASSERT_TRUE(m_frame->router().execute(33093));
    ASSERT_TRUE(m_frame->isFullScreen());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The test screen is narrower than the ribbon's least width; the picture test checks
    // the exact size on a real screen.
    EXPECT_EQ(m_frame->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(m_frame->height(), screen.height());
    EXPECT_GE(m_frame->width(), screen.width());
    EXPECT_TRUE(m_frame->ribbon()->isHidden());
    EXPECT_TRUE(m_frame->statusBar()->isHidden());
    CDialogEndFullScreen* dialog = m_frame->endFullScreenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->objectName(), "dlg644");
    // Top right, as far from the right edge as from the top.
    EXPECT_EQ(dialog->x() + dialog->width() + (m_frame->ribbon()->captionHeight() - dialog->height()) / 2,
              screen.width());

    // A second entry while already in full screen must neither build another dialog nor take the
    // full-screen rectangle as the one to restore. The geometry check after the click would show
    // the latter.
    m_frame->EnterFullScreen();
    EXPECT_EQ(m_frame->endFullScreenDialog(), dialog);
    // Counts children of the frame, hidden ones included, so a spare dialog is found even when the
    // accessor still returns the first.
    EXPECT_EQ(m_frame->findChildren<CDialogEndFullScreen*>().size(), 1);

    auto* exit = dialog->control<QPushButton>(1078);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text(), QString::fromUtf8("退出全屏"));
    // The button is the way out for the user: one click has to restore the window, hide the dialog
    // and bring back the ribbon and the status bar.
    exit->click();
    EXPECT_FALSE(m_frame->isFullScreen());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(m_frame->geometry(), before);
    EXPECT_FALSE(m_frame->ribbon()->isHidden());
    EXPECT_FALSE(m_frame->statusBar()->isHidden());

    // Entering again shows the same dialog once more.
    m_frame->EnterFullScreen();
    EXPECT_EQ(m_frame->endFullScreenDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    // Enter and Esc on the button's window only hide it, as in any dialog.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The key before has hidden the dialog, so it is shown again for each round.
        dialog->show();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent to the button itself, where Return could count as a click. A click would leave full
        // screen, and the check two lines down rules that out.
        QApplication::sendEvent(exit, &press);
        EXPECT_FALSE(dialog->isVisible()) << key;
        EXPECT_TRUE(m_frame->isFullScreen());
    }
    // Leaving has to work with the dialog already hidden by Esc, and must still bring back the
    // first rectangle.
    EXPECT_EQ(m_frame->ExitFullScreen(), 0);
    EXPECT_EQ(m_frame->geometry(), before);
}

namespace {

// What an element of the ribbon shows: its picture at the size it is drawn.
struct Shown {
    int id;
    QImage image;
    QImage fallback; // the strip's drawn image for the element
};

// QImage equality also compares the pixel format, so both sides are brought to one format first.
// Premultiplying turns every fully transparent pixel into zero, so colours hidden under zero alpha
// make no difference.
QImage Normalised(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Adds one entry per element that draws a picture. Groups are opened up and not recorded
// themselves; edits, sliders, separators and buttons without an icon are passed over.
void Collect(const ui::RibbonBar& ribbon, ui::RibbonElement* element, std::vector<Shown>& out)
{
    if (auto* group = dynamic_cast<ui::RibbonButtonGroup*>(element)) {
        for (ui::RibbonElement* inner : group->elements())
            Collect(ribbon, inner, out);
        return;
    }
    const K kind = element->kind();
    if (kind != K::Button && kind != K::ColorButton && kind != K::TableGallery && kind != K::ListGallery)
        return;
    auto* button = element->findChild<QToolButton*>();
    if (button == nullptr || button->icon().isNull())
        return;
    // The size comes from the button as it is laid out, not from the element's image numbers. 32
    // pixels selects the large strip for the fallback and any other size the small one.
    const int side = button->iconSize().width();
    const bool large = side == 32;
    Shown shown{element->id(), Normalised(button->icon().pixmap(side, side).toImage()),
                Normalised(large ? ribbon.largeImages().image(element->largeImage())
                                 : ribbon.smallImages().image(element->smallImage()))};
    // The bottom quarter is cut from both images: at 16 pixels rows 0 to 11 remain, at 32 rows 0
    // to 23. Otherwise the colour currently chosen would decide the comparison.
    if (kind == K::ColorButton) {
        // Only what lies above the bar of the chosen colour.
        shown.image = shown.image.copy(0, 0, side, side - side / 4);
        shown.fallback = shown.fallback.copy(0, 0, side, side - side / 4);
    }
    out.push_back(shown);
}

} // namespace

// The ribbon's pictures come from the icon theme beside the program, one per action: the
// commands of the table show their own picture, commands the table names differently never
// look alike, and only the commands it leaves out keep the drawn images.
TEST_F(RibbonTest, CommandsShowTheirThemePicturesAndOnlyTheRestTheDrawnOnes)
{
    // Keyed by command id, so emplace() reports a second entry for the same id as a failure. Two
    // different ids may still share one picture name.
    std::map<int, std::string> names;
    for (const ribbon_images::CommandIconName& entry : ribbon_images::CommandIconTable())
        EXPECT_TRUE(names.emplace(entry.id, entry.name).second) << "one picture per command: " << entry.id;
    const fs::path folder = ribbon_images::ThemeFolder();
    for (const char* licence : {"COPYRIGHT", "LGPL-3", "GPL-3"})
        EXPECT_TRUE(fs::is_regular_file(folder / licence)) << licence;
    std::map<std::string, QImage> pictures; // by name, 32 pixels
    // Each name must exist in both folders, as "16x16/name.png" and "32x32/name.png". A file that
    // is missing or unreadable loads as a null image of size 0 by 0 and fails the size check.
    for (const auto& [id, name] : names)
        for (int side : {16, 32}) {
            const fs::path file = folder / (std::to_string(side) + "x" + std::to_string(side)) / (name + ".png");
            const QImage image(QString::fromStdString(file.string()));
            EXPECT_EQ(image.size(), QSize(side, side)) << file;
            if (side == 32)
                pictures[name] = Normalised(image);
        }
    // The map has one entry per name, so commands sharing a name are not compared with themselves.
    // Starting b after a visits each pair once.
    for (auto a = pictures.begin(); a != pictures.end(); ++a)
        for (auto b = std::next(a); b != pictures.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first << " are one picture";

    // Every element with a picture: the categories, the tab row and each kind's set-up panel.
    ui::RibbonBar* ribbon = m_frame->ribbon();
    std::vector<Shown> shown;
    // Appends without clearing. It runs once at first and once per view, so the fixed categories
    // enter shown many times; the loops below allow for such repeats.
    const auto collectAll = [&] {
        for (int c = 0; c < ribbon->categoryCount(); ++c)
            for (int p = 0; p < ribbon->category(c)->panelCount(); ++p)
                for (ui::RibbonElement* element : ribbon->category(c)->panel(p)->elements())
                    Collect(*ribbon, element, shown);
    };
    collectAll();
    // The tab row lies outside the categories, so collectAll() does not reach it.
    for (ui::RibbonElement* element : ribbon->tabElements())
        Collect(*ribbon, element, shown);
    std::vector<std::unique_ptr<FakeView>> views;
    for (const char* name : kViewClasses) {
        views.push_back(MakeView(name));
        Select(views.back().get());
        // Events queued by the selection get their turn before the buttons are read.
        QApplication::processEvents();
        collectAll();
    }
    // The loops below pass on an empty list, so this makes sure that something was collected.
    ASSERT_GT(shown.size(), 60u);

    std::set<int> drawn;
    for (const Shown& s : shown) {
        const auto named = names.find(s.id);
        if (named == names.end()) {
            drawn.insert(s.id);
            EXPECT_EQ(s.image, s.fallback) << s.id << " has no picture of its own and keeps the drawn one";
            continue;
        }
        // Width is passed for both sides because a colour button's image has been cut to 12 rows
        // at 16 pixels wide. The full square is drawn first, then cut to the same height.
        const QImage own = Normalised(ribbon_images::ThemeIcon(named->second.c_str())
                                          .pixmap(s.image.width(), s.image.width())
                                          .toImage())
                               .copy(0, 0, s.image.width(), s.image.height());
        EXPECT_EQ(s.image, own) << s.id << " shows " << named->second;
    }
    // The set has to end empty, so the comparison with the drawn image above only adds detail
    // about an element that fails here.
    EXPECT_TRUE(drawn.empty()) << "every command with a picture has one of its own; " << drawn.size() << " do not";
    for (size_t a = 0; a < shown.size(); ++a)
        for (size_t b = a + 1; b < shown.size(); ++b) {
            const auto na = names.find(shown[a].id), nb = names.find(shown[b].id);
            // Equal names are skipped because shown holds repeats: 33085, for one, sits in both
            // the View and the Data Replay category, and each further view collects it again.
            if (na == names.end() || nb == names.end() || na->second == nb->second)
                continue;
            EXPECT_NE(shown[a].image, shown[b].image) << shown[a].id << " and " << shown[b].id << " look alike";
        }
}
