// The program as a user drives it: a hit list's own parameter filter set from the ribbon and
// found in the saved layout, the view-setup panel following the view-group tabs, and the
// program asked to end from outside while it acquires with a dialog open.
#include "UserSession.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ViewFilterTabs_e2e"));

bool HasPanel(const Layout& l, const QString& title)
{
    return l.Find("panel", [&](const Layout::Item& i) { return i.Text == title; }) != nullptr;
}

const Layout::Item* ViewOf(const Layout& l, const QString& kind)
{
    return l.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == kind; });
}

// The attribute's text in the first element named tag after from; empty when there is none.
std::string AttributeAfter(const std::string& xml, size_t from, const std::string& tag, const std::string& name)
{
    const size_t element = xml.find("<" + tag + " ", from);
    if (element == std::string::npos)
        return std::string();
    const size_t end = xml.find('>', element);
    const size_t at = xml.find(" " + name + "=\"", element);
    if (at == std::string::npos || at > end)
        return std::string();
    const size_t value = at + name.size() + 3;
    return xml.substr(value, xml.find('"', value) - value);
}

double Number(const std::string& text)
{
    return text.empty() ? -1.0 : std::stod(text);
}

} // namespace

TEST(ViewFilterTabs, AHitListFilterIsSavedAndThePanelFollowsTheGroupTabs)
{
    const QString viewCategory = QString::fromUtf8("视图");
    const QString listPanel = QString::fromUtf8("参数表设置");
    const QString graphPanel = QString::fromUtf8("相关图设置");
    const QString sheet = QStringLiteral("CKEMSystemOptionSetDlg");
    UserSession user;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(viewCategory) != nullptr; });

    // Two view groups: a hit list in the first, a correlation graph in the second.
    user.Command(viewCategory, 32776);
    user.WaitFor("a view group", [](const Layout& l) { return l.All("grouptab").size() == 1; });
    user.ClickElement(32776);
    user.WaitFor("two view groups", [](const Layout& l) { return l.All("grouptab").size() == 2; });
    for (const auto& [tab, button, kind] :
         {std::tuple{0, 33038, "CKEMParamView"}, std::tuple{1, 33040, "CKEMRelGraphViewEx"}}) {
        Layout now = user.WaitFor("the view groups", [](const Layout& l) { return l.All("grouptab").size() == 2; });
        UserSession::Click(now.All("grouptab")[static_cast<size_t>(tab)]->Box);
        now = user.WaitFor("an empty view", [](const Layout& l) { return ViewOf(l, "CKEMView") != nullptr; });
        UserSession::Click(ViewOf(now, "CKEMView")->Box);
        user.ClickElement(button);
        user.WaitFor(std::string("the ") + kind, [kind = kind](const Layout& l) { return ViewOf(l, kind) != nullptr; });
    }
    user.WaitFor("the graph's panel", [&](const Layout& l) { return HasPanel(l, graphPanel); });
    ASSERT_FALSE(::testing::Test::HasFailure());

    // A click on a group tab alone sets the panel up for the view selected in that group.
    const auto showTab = [&](size_t tab, const QString& shown, const QString& gone) {
        const Layout now = user.WaitFor("the view groups", [](const Layout& l) { return l.All("grouptab").size() == 2; });
        UserSession::Click(now.All("grouptab")[tab]->Box);
        user.WaitFor("the panel " + shown.toStdString(),
                     [&](const Layout& l) { return HasPanel(l, shown) && !HasPanel(l, gone); });
    };
    showTab(0, listPanel, graphPanel);
    user.Shot("list_panel");
    showTab(1, graphPanel, listPanel);
    showTab(0, listPanel, graphPanel);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The hit list's own filter: parameter 1 from 40 to 80, switched on.
    user.ClickElement(33025);
    user.WaitForWindow(sheet);
    user.Fill(sheet, "c1088", "40");
    user.Fill(sheet, "c1090", "80");
    user.ClickControl(sheet, "c1093");
    user.Tick(sheet, "c1096");
    user.Shot("filter_sheet");
    user.ClickControl(sheet, "c1");
    user.WaitForNoWindow(sheet);
    user.WaitFor("the view filter on", [](const Layout& l) { return l.Pane(529).contains(QString::fromUtf8("视图 - 开启,")); });
    user.Shot("filter_on");
    ASSERT_FALSE(::testing::Test::HasFailure());

    // Asked to end while it acquires with the tag editor open, the program stops the run
    // and closes as on the user's close: the layout is saved and the recording closed.
    const fs::path settingsFile = user.Home() / "default.aec";
    fs::remove(settingsFile);
    user.PrepareAndStart(QString::fromUtf8("硬件与采集"), 1000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.ClickElement(32816);
    user.WaitForWindow("dlg327");
    user.Close();
    uint32_t bad = 0;
    EXPECT_GE(StoredHits(user.OnlyRecording(), bad), 1000u);
    EXPECT_EQ(bad, 0u);
    const std::string saved = tarq_test::ReadFile(settingsFile);
    const size_t list = saved.find("ClassName=\"CKEMParamView\"");
    ASSERT_NE(list, std::string::npos) << saved;
    EXPECT_EQ(AttributeAfter(saved, list, "ParamFilter", "IsActiveFilter"), "1");
    EXPECT_EQ(AttributeAfter(saved, list, "ParamFilter", "FilterCount"), "1");
    EXPECT_EQ(AttributeAfter(saved, list, "Filter", "FilterParam"), "1");
    EXPECT_EQ(Number(AttributeAfter(saved, list, "Filter", "FilterMin")), 40.0);
    EXPECT_EQ(Number(AttributeAfter(saved, list, "Filter", "FilterMax")), 80.0);
    // The correlation graph keeps a filter that is off.
    const size_t graph = saved.find("ClassName=\"CKEMRelGraphViewEx\"");
    ASSERT_NE(graph, std::string::npos);
    EXPECT_EQ(AttributeAfter(saved, graph, "ParamFilter", "IsActiveFilter"), "0");
}
