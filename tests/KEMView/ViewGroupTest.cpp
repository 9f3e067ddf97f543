/*
 * Exercises groups of split views through their manager: splitting, re-typing, merging, selecting,
 * maximising, closing, and saving to and loading from XML. The fixture gives each test a shown
 * window with one group, and most layout checks turn the saved XML into text and compare it whole,
 * so child order counts as much as content. Round trips load the saved element into a second
 * window that shares the session. Splits and merges can replace the objects in a pane, so tests
 * look panes up again by row and column after such a change.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <tinyxml.h>

#include <chrono>
#include <string>
#include <thread>

#include "HitCountView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewFrame.h"
#include "UiKit/Host.h"
#include "support/ViewSession.h"

using tarq_test::RecordingSession;

namespace {

// Element names and attributes in document order, sizes left out: the shape of a layout.
std::string Shape(const TiXmlElement* e, int depth = 0)
{
    // Two spaces per level, so nesting shows in the text: the root starts at column 0 and a pane
    // of a nested splitter, four levels down, at column 8.
    std::string s(static_cast<size_t>(depth) * 2, ' ');
    s += e->Value();
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        // A size keeps its name but loses its value, so a missing Width still fails the comparison
        // while a different pixel count does not.
        s += " " + name + (name == "Width" || name == "Height" ? std::string() : "=" + std::string(a->Value()));
    }
    s += "\n";
    for (const TiXmlElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
        s += Shape(c, depth + 1);
    return s;
}

// The root is returned as a copy, which stays valid after the local document is destroyed. The
// text must hold a root element, since the pointer is dereferenced unchecked.
TiXmlElement Parse(const char* xml)
{
    TiXmlDocument doc;
    doc.Parse(xml);
    return *doc.RootElement();
}

// The members are built in the order session, window, manager and destroyed in reverse, so the
// manager never outlives the window or the session it was given.
class ViewGroups : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestViews();
        window.resize(800, 600);
        ASSERT_TRUE(manager.Create(&window, QRect(0, 0, 800, 600)));
        window.show();
    }

    // Looked up at each call, because the active group changes with the active tab.
    CKEMViewSplitter* Top() { return manager.GetActiveGroup()->TopSplitter(); }

    // A 2 x 2 group with pane (1, 0) split into 1 x 2 and a counting view in (0, 1).
    void BuildTwoByTwoWithNested()
    {
        CKEMViewGroup* group = manager.GetActiveGroup();
        ASSERT_TRUE(group->SplitView(Top()->ChildAt(0, 0), 2, 2));
        ASSERT_TRUE(group->SplitView(Top()->ChildAt(1, 0), 1, 2));
        ASSERT_TRUE(Top()->ReplacePane(0, 1, CHitCountView::kClassName));
        // The cast is unchecked and relies on the ReplacePane just above having succeeded. The
        // label 7 differs from the 0 of an untouched view, so it shows whether a view's own
        // settings survive a round trip.
        static_cast<CHitCountView*>(Top()->ChildAt(0, 1))->label = 7;
    }

    RecordingSession session{RecordingSession::SmallShape()};
    QWidget window;
    CKEMViewGroupManager manager{session};
};

// The group area of a second main window, to load a saved layout into.
struct OtherWindow {
    // A constructor cannot use ASSERT macros, which return from the function, so the outcome of
    // Create is kept in a flag that the test checks before it uses the manager.
    explicit OtherWindow(IAcquisitionSession& session) : fresh(session)
    {
        window.resize(800, 600);
        created = fresh.Create(&window, QRect(0, 0, 800, 600));
    }
    QWidget window;
    CKEMViewGroupManager fresh;
    bool created = false;
};

} // namespace

TEST_F(ViewGroups, SplitNestedSaveAndReloadKeepTheTree)
{
    BuildTwoByTwoWithNested();
    auto* nested = dynamic_cast<CKEMViewSplitter*>(Top()->ChildAt(1, 0));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->Group(), manager.GetActiveGroup());
    // A group that was never split still has two children, the visible pane (0, 0) and a hidden
    // one at (0, 1), and both are written although the grid says 1 x 1.
    manager.AddGroup("Single");

    TiXmlElement saved("ViewGroup");
    ASSERT_EQ(manager.SaveLayout(&saved), 1);
    // The split pane and the re-typed one come last, in the order they were changed.
    const std::string nestedPanes =
        "        KEMView RowIndex=0 ColIndex=0 Width Height ClassName=CKEMView\n"
        "        KEMView RowIndex=0 ColIndex=1 Width Height ClassName=CKEMView\n";
    const std::string single = "  ViewGroupItem GroupName=Single\n"
                               "    KEMSplitter RowCount=1 ColCount=1\n"
                               "      KEMView RowIndex=0 ColIndex=0 Width Height ClassName=CKEMView\n"
                               "      KEMView RowIndex=0 ColIndex=1 Width Height ClassName=CKEMView\n";
    // After the splits and the re-typing the top level reads (0, 0), (1, 1), then the split pane
    // (1, 0), then the counting view (0, 1).
    const std::string expected =
        "ViewGroup ViewGroupCount=2\n"
        "  ViewGroupItem GroupName=新视图组\n"
        "    KEMSplitter RowCount=2 ColCount=2\n"
        "      KEMView RowIndex=0 ColIndex=0 Width Height ClassName=CKEMView\n"
        "      KEMView RowIndex=1 ColIndex=1 Width Height ClassName=CKEMView\n"
        "      KEMSplitter RowIndex=1 ColIndex=0 Width Height ClassName=CKEMViewSplitter RowCount=1 ColCount=2\n" +
        nestedPanes + "      KEMView RowIndex=0 ColIndex=1 Width Height ClassName=CHitCountView Label=7\n" + single;
    EXPECT_EQ(Shape(&saved), expected);
    // The text comparison ignores sizes, so one real width is read here: down from the root
    // through the group item and its splitter to the first pane.
    int width = 0;
    saved.FirstChildElement()->FirstChildElement()->FirstChildElement()->QueryIntAttribute("Width", &width);
    EXPECT_GT(width, 100);

    OtherWindow other(session);
    ASSERT_TRUE(other.created);
    CKEMViewGroupManager& fresh = other.fresh;
    ASSERT_EQ(fresh.LoadLayout(&saved), 1);
    ASSERT_EQ(fresh.GroupCount(), 2);
    EXPECT_EQ(fresh.Tabs()->activeTab(), 0);
    EXPECT_EQ(static_cast<CHitCountView*>(fresh.GetActiveGroup()->TopSplitter()->ChildAt(0, 1))->label, 7);
    // A load re-types the panes in document order, the hidden one of a single pane left out,
    // and splits after them.
    TiXmlElement again("ViewGroup");
    ASSERT_EQ(fresh.SaveLayout(&again), 1);
    // Compared with the first save, (0, 1) now precedes the split pane (1, 0), because panes are
    // re-typed before any is split. In the single group (0, 0) was re-typed and moved behind the
    // hidden (0, 1), so the two lines swap.
    EXPECT_EQ(Shape(&again),
              "ViewGroup ViewGroupCount=2\n"
              "  ViewGroupItem GroupName=新视图组\n"
              "    KEMSplitter RowCount=2 ColCount=2\n"
              "      KEMView RowIndex=0 ColIndex=0 Width Height ClassName=CKEMView\n"
              "      KEMView RowIndex=1 ColIndex=1 Width Height ClassName=CKEMView\n"
              "      KEMView RowIndex=0 ColIndex=1 Width Height ClassName=CHitCountView Label=7\n"
              "      KEMSplitter RowIndex=1 ColIndex=0 Width Height ClassName=CKEMViewSplitter RowCount=1 ColCount=2\n" +
                  nestedPanes +
                  "  ViewGroupItem GroupName=Single\n"
                  "    KEMSplitter RowCount=1 ColCount=1\n"
                  "      KEMView RowIndex=0 ColIndex=1 Width Height ClassName=CKEMView\n"
                  "      KEMView RowIndex=0 ColIndex=0 Width Height ClassName=CKEMView\n");
}

// Group A fails on a class name, group B on a row number, and the third item is empty. An error
// ends the reading of one splitter, yet the load still returns 1 and goes on to the next group.
TEST_F(ViewGroups, AnUnknownClassStopsOnlyItsSplitter)
{
    TiXmlElement layout = Parse(
        "<ViewGroup ViewGroupCount=\"1\">"
        "<ViewGroupItem GroupName=\"A\"><KEMSplitter RowCount=\"1\" ColCount=\"3\">"
        "<KEMView RowIndex=\"0\" ColIndex=\"0\" ClassName=\"CHitCountView\"/>"
        "<KEMView RowIndex=\"0\" ColIndex=\"1\" ClassName=\"CNoSuchView\"/>"
        "<KEMView RowIndex=\"0\" ColIndex=\"2\" ClassName=\"CHitCountView\"/>"
        "<KEMSplitter RowIndex=\"0\" ColIndex=\"2\" RowCount=\"2\" ColCount=\"1\"/>"
        "</KEMSplitter></ViewGroupItem>"
        "<ViewGroupItem GroupName=\"B\"><KEMSplitter RowCount=\"2\" ColCount=\"1\">"
        "<KEMView RowIndex=\"2\" ColIndex=\"0\" ClassName=\"CHitCountView\"/>"
        "<KEMView RowIndex=\"1\" ColIndex=\"0\" ClassName=\"CHitCountView\" Width=\"-5\"/>"
        "<KEMView RowIndex=\"-1\" ColIndex=\"0\" ClassName=\"CHitCountView\"/>"
        "<KEMView RowIndex=\"0\" ColIndex=\"0\" ClassName=\"CHitCountView\"/>"
        "</KEMSplitter></ViewGroupItem>"
        "<ViewGroupItem/>"
        "</ViewGroup>");
    ASSERT_EQ(manager.LoadLayout(&layout), 1);
    ASSERT_EQ(manager.GroupCount(), 3) << "the count is not compared with the items";

    CKEMViewSplitter* a = manager.GroupAt(0)->TopSplitter();
    // In A the first pane is re-typed, the unknown class at column 1 stops the reading, and column
    // 2 keeps its placeholder although its own entry is valid.
    EXPECT_STREQ(a->ChildAt(0, 0)->GetRuntimeClassName(), "CHitCountView");
    EXPECT_STREQ(a->ChildAt(0, 1)->GetRuntimeClassName(), "CKEMView");
    EXPECT_STREQ(a->ChildAt(0, 2)->GetRuntimeClassName(), "CKEMView") << "read no further";

    // In B row 2 lies outside the rows 0 and 1 and is passed over, row 1 is applied despite its
    // negative width, and row -1 ends the reading, so the valid entry for row 0 is never reached.
    CKEMViewSplitter* b = manager.GroupAt(1)->TopSplitter();
    EXPECT_STREQ(b->ChildAt(1, 0)->GetRuntimeClassName(), "CHitCountView") << "a row past the grid is skipped";
    EXPECT_STREQ(b->ChildAt(0, 0)->GetRuntimeClassName(), "CKEMView") << "a negative row stops the splitter";
    EXPECT_EQ(manager.GroupAt(2)->Name(), QString());

    // The count works as a gate: 1 let three items in above, while a missing or zero count loads
    // none. Either way the groups that were there before are removed.
    for (const char* xml : {"<ViewGroup><ViewGroupItem GroupName=\"A\"/></ViewGroup>",
                            "<ViewGroup ViewGroupCount=\"0\"><ViewGroupItem GroupName=\"A\"/></ViewGroup>"}) {
        TiXmlElement empty = Parse(xml);
        ASSERT_EQ(manager.LoadLayout(&empty), 1);
        EXPECT_EQ(manager.GroupCount(), 0) << xml;
        EXPECT_EQ(manager.Tabs()->count(), 0) << xml;
    }
    // A null element is reported with 0, unlike an empty layout, which counts as loaded.
    EXPECT_EQ(manager.LoadLayout(nullptr), 0);
}

// Right after start-up the loaded view takes the view commands without a click first.
TEST_F(ViewGroups, ALoadedLayoutLeavesItsViewSelected)
{
    // A is a single pane whose hidden second pane is also listed; B has two visible panes. This
    // checks that the hidden pane does not take the selection.
    TiXmlElement layout = Parse(
        "<ViewGroup ViewGroupCount=\"2\">"
        "<ViewGroupItem GroupName=\"A\"><KEMSplitter RowCount=\"1\" ColCount=\"1\">"
        "<KEMView RowIndex=\"0\" ColIndex=\"0\" ClassName=\"CHitCountView\"/>"
        "<KEMView RowIndex=\"0\" ColIndex=\"1\" ClassName=\"CKEMView\"/>"
        "</KEMSplitter></ViewGroupItem>"
        "<ViewGroupItem GroupName=\"B\"><KEMSplitter RowCount=\"1\" ColCount=\"2\">"
        "<KEMView RowIndex=\"0\" ColIndex=\"0\" ClassName=\"CKEMView\"/>"
        "<KEMView RowIndex=\"0\" ColIndex=\"1\" ClassName=\"CHitCountView\"/>"
        "</KEMSplitter></ViewGroupItem>"
        "</ViewGroup>");
    ASSERT_EQ(manager.LoadLayout(&layout), 1);
    ASSERT_EQ(manager.GroupCount(), 2);
    CKEMViewSplitter* a = manager.GroupAt(0)->TopSplitter();
    ASSERT_NE(a->GetSelected(), nullptr);
    EXPECT_EQ(a->GetSelected(), a->ChildAt(0, 0));
    EXPECT_STREQ(a->GetSelected()->GetRuntimeClassName(), "CHitCountView");
    EXPECT_EQ(Top(), a) << "the first tab is active";
    CKEMViewSplitter* b = manager.GroupAt(1)->TopSplitter();
    // In B the view read last is marked as selected. For the splitter the test asks just that some
    // view is found, since GetSelected need not return that one.
    EXPECT_TRUE(b->ChildAt(0, 1)->IsSelected());
    ASSERT_NE(b->GetSelected(), nullptr);
}

// A re-typed, split or merged pane comes last among its splitter's children: it is
// written last. A load re-types the panes in the order written, so the selection it leaves
// finds the view written first.
TEST_F(ViewGroups, ARetypedPaneIsWrittenLastAndSelectionAfterALoadFollowsTheWrittenOrder)
{
    CKEMViewGroup* group = manager.GetActiveGroup();
    ASSERT_TRUE(group->SplitView(Top()->ChildAt(0, 0), 1, 2));
    ASSERT_TRUE(Top()->ReplaceView(Top()->ChildAt(0, 0), CHitCountView::kClassName));
    // Re-typing leaves the new view selected, which is what the reload further down does not
    // reproduce.
    EXPECT_EQ(Top()->GetSelected(), Top()->ChildAt(0, 0));

    TiXmlElement saved("ViewGroup");
    ASSERT_EQ(manager.SaveLayout(&saved), 1);
    EXPECT_EQ(Shape(&saved), "ViewGroup ViewGroupCount=1\n"
                             "  ViewGroupItem GroupName=新视图组\n"
                             "    KEMSplitter RowCount=1 ColCount=2\n"
                             "      KEMView RowIndex=0 ColIndex=1 Width Height ClassName=CKEMView\n"
                             "      KEMView RowIndex=0 ColIndex=0 Width Height ClassName=CHitCountView Label=0\n");

    OtherWindow other(session);
    ASSERT_TRUE(other.created);
    CKEMViewGroupManager& fresh = other.fresh;
    ASSERT_EQ(fresh.LoadLayout(&saved), 1);
    CKEMViewSplitter* top = fresh.GetActiveGroup()->TopSplitter();
    EXPECT_STREQ(top->ChildAt(0, 0)->GetRuntimeClassName(), "CHitCountView");
    // The file lists (0, 1) before (0, 0), so after the load the selection is found at (0, 1), not
    // at the counting view that was selected when the layout was saved.
    EXPECT_EQ(top->GetSelected(), top->ChildAt(0, 1));
}

TEST_F(ViewGroups, DoubleClickTwoLevelsDeepMaximisesAndASecondRestores)
{
    BuildTwoByTwoWithNested();
    auto* nested = dynamic_cast<CKEMViewSplitter*>(Top()->ChildAt(1, 0));
    ASSERT_NE(nested, nullptr);
    CKEMView* deep = nested->ChildAt(0, 1);
    // Lets pending show and layout events run, so that the panes have their real sizes and
    // visibility before the click.
    QCoreApplication::processEvents();

    QTest::mouseDClick(deep, Qt::LeftButton);
    EXPECT_TRUE(deep->IsMaximised());
    EXPECT_EQ(Top()->GetMaximised(), deep);
    // Both levels must shrink to a single pane: the nested splitter to the clicked view and the
    // top one to the pane that holds the nested splitter. If either kept its grid, the view could
    // not fill the tab.
    EXPECT_TRUE(nested->Window()->geometry().hasSinglePane());
    EXPECT_TRUE(Top()->Window()->geometry().hasSinglePane());
    EXPECT_FALSE(Top()->ChildAt(0, 0)->isVisible());
    EXPECT_FALSE(nested->ChildAt(0, 0)->isVisible());
    // The 8 pixels are the sum for both levels in each direction: a top window of 700 x 500 would
    // leave the view 692 x 492.
    EXPECT_EQ(deep->size(), Top()->Window()->size() - QSize(8, 8)) << "the view fills the tab, inside the borders of both levels";

    QTest::mouseDClick(deep, Qt::LeftButton);
    EXPECT_FALSE(deep->IsMaximised());
    EXPECT_FALSE(nested->Window()->geometry().hasSinglePane());
    EXPECT_FALSE(Top()->Window()->geometry().hasSinglePane());
    EXPECT_TRUE(Top()->ChildAt(0, 0)->isVisible());
}

TEST_F(ViewGroups, AClickSelectsOnceAndTheFrameIsToldOnce)
{
    struct Frame : IViewFrame {
        void OnViewSelected(CKEMView* view) override { selected.push_back(view); }
        ILocationNodeList* ShowLocationNodePane(const QString&) override { return nullptr; }
        ILocationNodeList* LocationNodeList() override { return nullptr; }
        std::vector<CKEMView*> selected;
    } frame;
    // The frame is installed before the layout is built, so the list expected below also shows
    // that splitting and re-typing report no selection to it.
    SetViewFrame(&frame);
    BuildTwoByTwoWithNested();
    auto* nested = dynamic_cast<CKEMViewSplitter*>(Top()->ChildAt(1, 0));
    CKEMView* deep = nested->ChildAt(0, 0);
    CKEMView* other = Top()->ChildAt(1, 1);

    QTest::mouseClick(deep, Qt::LeftButton);
    QTest::mouseClick(deep, Qt::LeftButton);
    EXPECT_EQ(frame.selected, std::vector<CKEMView*>{deep}) << "a click on the selected view changes nothing";
    EXPECT_EQ(Top()->GetSelected(), deep);
    QTest::mouseClick(other, Qt::LeftButton);
    // The first view sits in the nested splitter and this one in the top splitter, so the
    // selection has to move across levels and clear the mark on the old view.
    EXPECT_EQ(Top()->GetSelected(), other);
    EXPECT_FALSE(deep->IsSelected());

    manager.ClearSelection();
    EXPECT_EQ(Top()->GetSelected(), nullptr);
    // The frame is a local object, so the registered pointer is reset before it goes out of scope.
    // The checks above are EXPECTs, so one that fails still lets the test get here.
    SetViewFrame(nullptr);
}

TEST_F(ViewGroups, MergeCollapsesTheLevelThatHoldsTheView)
{
    BuildTwoByTwoWithNested();
    CKEMViewGroup* group = manager.GetActiveGroup();
    auto* nested = dynamic_cast<CKEMViewSplitter*>(Top()->ChildAt(1, 0));
    // The nested splitter has two panes, and removing either merges them both into one
    // placeholder. Pane (1, 0) is then looked up again, because it holds a plain view in place of
    // the splitter.
    ASSERT_TRUE(group->RemoveView(nested->ChildAt(0, 1)));
    CKEMView* placeholder = Top()->ChildAt(1, 0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_STREQ(placeholder->GetRuntimeClassName(), "CKEMView");
    EXPECT_TRUE(placeholder->IsSelected());
    EXPECT_TRUE(placeholder->isVisible()) << "the pane hidden while it changed hands shows again";
    // Four children for a 2 x 2 grid: the placeholder took the place of the nested splitter and
    // nothing was left behind.
    EXPECT_EQ(Top()->Children().size(), 4u);

    // This view belongs to the top splitter, so the whole 2 x 2 grid collapses to 1 x 1, the state
    // of a group that was never split, and the tab stays.
    ASSERT_TRUE(group->RemoveView(Top()->ChildAt(0, 1)));
    EXPECT_EQ(Top()->Rows(), 1);
    EXPECT_EQ(Top()->Columns(), 1);
    EXPECT_EQ(Top()->Children().size(), 2u) << "one placeholder and the hidden pane";
    EXPECT_EQ(manager.Tabs()->count(), 1);
    EXPECT_FALSE(group->RemoveView(nullptr));
}

TEST_F(ViewGroups, ClosingATabRemovesItsGroup)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    manager.AddGroup("Second");
    ASSERT_EQ(manager.GroupCount(), 2);
    // The answer has to be scripted before the tab is closed, as closing asks for confirmation
    // through the host.
    host.answerMessage(ui::IdYes);
    ASSERT_TRUE(manager.Tabs()->closeActiveTab());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The group may be removed after closeActiveTab has returned, so events are pumped until the
    // count drops. The deadline of 10 seconds turns a group that never goes into a failed check
    // instead of a hang.
    while (manager.GroupCount() != 1 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(manager.GroupCount(), 1);
    EXPECT_EQ(manager.Tabs()->count(), 1);
    // The group with the default name survives, which shows that AddGroup had made the new tab the
    // active one.
    EXPECT_EQ(manager.GetActiveGroup()->Name(), QStringLiteral("新视图组"));
}

TEST_F(ViewGroups, TheLayoutWriterRefusesOtherThreads)
{
    TiXmlElement splitter("KEMSplitter");
    TiXmlElement viewGroup("ViewGroup");
    // Both results start at -1, a value neither call is expected to return, so a call that never
    // ran cannot pass for a refusal.
    int result = -1;
    int managerResult = -1;
    std::thread other([&] {
        result = Top()->SaveSettings(&splitter);
        managerResult = manager.SaveLayout(&viewGroup);
    });
    // The join comes before the results are read, and this thread does nothing with the fixture
    // meanwhile, so the two threads do not touch it at the same time.
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(splitter.FirstAttribute(), nullptr);
    // The two writers refuse differently: the splitter returns 0 and leaves its element untouched,
    // while the manager returns 1 and writes a count of 0. A caller cannot tell the manager's
    // refusal from its return value.
    EXPECT_EQ(managerResult, 1);
    EXPECT_EQ(Shape(&viewGroup), "ViewGroup ViewGroupCount=0\n");
}

// Splitting a single view and merging in the top splitter move the group's page out of its
// tab and back: the tab keeps its place and label, but gets a new id, and groups are written
// in ascending tab id.
TEST_F(ViewGroups, SplitAndMergeGiveTheGroupANewTabWrittenLast)
{
    // Saves the groups and returns their names in written order together with a copy of the
    // element, which the reload below needs.
    const auto written = [](CKEMViewGroupManager& groups) {
        TiXmlElement saved("ViewGroup");
        EXPECT_EQ(groups.SaveLayout(&saved), 1);
        std::vector<std::string> names;
        for (const TiXmlElement* item = saved.FirstChildElement("ViewGroupItem"); item != nullptr;
             item = item->NextSiblingElement("ViewGroupItem"))
            names.push_back(item->Attribute("GroupName"));
        return std::make_pair(names, saved);
    };
    ASSERT_TRUE(manager.RenameGroup(0, QStringLiteral("A")));
    manager.AddGroup(QStringLiteral("B"));
    manager.Tabs()->setActiveTab(0);
    CKEMViewGroup* a = manager.GetActiveGroup();
    ASSERT_EQ(a->Name(), QStringLiteral("A"));

    // If A had id 1 and B id 2, the split gives A a new id such as 3. The tab bar still shows A
    // first, but ascending ids write B before A.
    ASSERT_TRUE(a->SplitView(a->TopSplitter()->ChildAt(0, 0), 2, 2));
    EXPECT_EQ(manager.Tabs()->tabLabel(0), QStringLiteral("A"));
    EXPECT_EQ(manager.GetActiveGroup(), a);
    EXPECT_EQ(manager.Tabs()->page(0), a->TopSplitter());
    auto [names, saved] = written(manager);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));

    OtherWindow other(session);
    ASSERT_TRUE(other.created);
    CKEMViewGroupManager& reloaded = other.fresh;
    ASSERT_EQ(reloaded.LoadLayout(&saved), 1);
    ASSERT_EQ(reloaded.GroupCount(), 2);
    // Loading creates the tabs in written order, so the place A kept on the bar is lost in the
    // round trip and B comes first.
    EXPECT_EQ(reloaded.Tabs()->tabLabel(0), QStringLiteral("B"));
    EXPECT_EQ(reloaded.GroupAt(1)->TopSplitter()->Rows(), 2);

    // A merge in a nested splitter leaves the tab alone; one in the top splitter does not.
    ASSERT_TRUE(a->SplitView(a->TopSplitter()->ChildAt(1, 1), 1, 2));
    auto* nested = dynamic_cast<CKEMViewSplitter*>(a->TopSplitter()->ChildAt(1, 1));
    ASSERT_NE(nested, nullptr);
    manager.Tabs()->setActiveTab(1);
    CKEMViewGroup* b = manager.GetActiveGroup();
    // Removing the view of a group that is still 1 x 1 succeeds too and renews its tab, so B now
    // has the highest id and is written last.
    ASSERT_TRUE(b->RemoveView(b->TopSplitter()->ChildAt(0, 0)));
    EXPECT_EQ(written(manager).first, (std::vector<std::string>{"A", "B"}));
    // The nested merge keeps A's id, so the order does not change; the merge in A's top splitter
    // below renews it and moves A behind B again.
    ASSERT_TRUE(a->RemoveView(nested->ChildAt(0, 0)));
    EXPECT_EQ(written(manager).first, (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(a->RemoveView(a->TopSplitter()->ChildAt(0, 0)));
    EXPECT_EQ(written(manager).first, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(manager.Tabs()->tabLabel(0), QStringLiteral("A"));
}

TEST_F(ViewGroups, ANestedSplitComesBackAtItsSavedSizesWhateverRoomTheLoadHad)
{
    // 1 x 2 with the left pane split 2 x 1, its column and upper row made narrower than even.
    CKEMViewGroup* group = manager.GetActiveGroup();
    ASSERT_TRUE(group->SplitView(Top()->ChildAt(0, 0), 1, 2));
    ASSERT_TRUE(group->SplitView(Top()->ChildAt(0, 0), 2, 1));
    auto* nested = dynamic_cast<CKEMViewSplitter*>(Top()->ChildAt(0, 0));
    ASSERT_NE(nested, nullptr);
    // An ideal size takes effect at the next RecalcLayout. The outer column is settled before the
    // row inside it is set.
    Top()->Window()->setColumnIdeal(0, 300);
    Top()->RecalcLayout();
    nested->Window()->setRowIdeal(0, 200);
    nested->RecalcLayout();
    TiXmlElement saved("ViewGroup");
    ASSERT_EQ(manager.SaveLayout(&saved), 1);

    // The layout is read while the group area is still small, as before the frame has its size.
    OtherWindow other(session);
    ASSERT_TRUE(other.created);
    // At 120 x 90 neither the saved column of 300 nor the saved row of 200 fits, so the load
    // cannot lay the panes out at their saved sizes.
    other.fresh.Tabs()->setGeometry(0, 0, 120, 90);
    other.window.show();
    ASSERT_EQ(other.fresh.LoadLayout(&saved), 1);
    // The area grows after the load. The exact 300 and 200 below therefore show that the saved
    // sizes were kept as ideals and not overwritten by what fitted at first.
    other.fresh.Tabs()->setGeometry(0, 0, 800, 600);
    QCoreApplication::processEvents();
    CKEMViewSplitter* top = other.fresh.GetActiveGroup()->TopSplitter();
    auto* restored = dynamic_cast<CKEMViewSplitter*>(top->ChildAt(0, 0));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(top->Window()->geometry().columnWidth(0), 300);
    EXPECT_EQ(restored->Window()->geometry().rowHeight(0), 200);
}
