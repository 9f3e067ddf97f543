// The multi-sensor grouping dialog: the layout map, groups stored from ticked sensors, the
// numbering of added and deleted groups, and what OK hands the owner.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTableWidget>

#include "KEMCommon/Language.h"
#include "LocationView/MultiChannelLocationSetDlg.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

using Dlg = CKEMMultiChannelLocationSetDlg;

// Six sensors, channels 1 to 6, on a 1000 x 1000 plane.
std::vector<SensorPlacement> Layout()
{
    std::vector<SensorPlacement> table(kMaxSensorPlacements);
    for (int i = 0; i < 6; ++i) {
        table[static_cast<size_t>(i)].id = i + 1;
        table[static_cast<size_t>(i)].x = 200.0 * i;
        table[static_cast<size_t>(i)].y = 100.0 * i;
    }
    return table;
}

class MultiChannelDlg : public ::testing::Test {
protected:
    void SetUp() override { dlg.Open(table.data(), 0, 1000, 0, 1000, true, 3, 6); }
    void Tick(std::initializer_list<int> channels)
    {
        for (int i = 0; i < dlg.Map()->EntryCount(); ++i)
            if (QCheckBox* b = dlg.Map()->Button(i))
                b->setChecked(std::find(channels.begin(), channels.end(), dlg.Map()->Entry(i).id) != channels.end());
    }
    // Makes column the current group through its menu.
    void MakeCurrent(int column)
    {
        host.answerMenu(Dlg::kReassign);
        dlg.OnListRightClick(column);
    }
    QStringList Column(int column)
    {
        QStringList cells;
        for (int r = 0; !dlg.CellText(r, column).isEmpty(); ++r)
            cells << dlg.CellText(r, column);
        return cells;
    }
    QStringList Titles()
    {
        QStringList titles;
        for (int c = 0; c < dlg.ColumnCount(); ++c)
            titles << dlg.List()->horizontalHeaderItem(c)->text();
        return titles;
    }
    // Each group OK hands over as its label followed by its sensors' channels.
    static std::vector<std::vector<int>> Ids(const SensorGroupList& groups)
    {
        std::vector<std::vector<int>> ids;
        for (uint32_t g = 0; g < groups.count; ++g) {
            std::vector<int> group{static_cast<int>(groups.groups[g].label)};
            for (uint32_t s = 0; s < groups.groups[g].sensorCount; ++s)
                group.push_back(groups.groups[g].placements[s].id);
            ids.push_back(group);
        }
        return ids;
    }
    static QStringList Groups(std::initializer_list<int> numbers)
    {
        QStringList titles;
        for (int n : numbers)
            titles << ui::fmtRes(350, n);
        return titles;
    }

    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    std::vector<SensorPlacement> table = Layout();
    Dlg dlg;
};

TEST_F(MultiChannelDlg, OpensWithFourGroupsAndTheAutomaticLimits)
{
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4}));
    EXPECT_EQ(dlg.Marker(0), Dlg::kCurrent);
    EXPECT_EQ(dlg.Marker(3), Dlg::kNotSelected);
    EXPECT_EQ(dlg.CurrentGroup(), 0);
    EXPECT_EQ(dlg.List()->rowCount(), 128);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(ui::controlText(dlg.control(Dlg::kMinSensors)), QStringLiteral("3"));
    EXPECT_EQ(ui::controlText(dlg.control(Dlg::kMaxSensors)), QStringLiteral("6"));
    EXPECT_FALSE(dlg.control(Dlg::kVelocityCalibration)->isVisible());
}

TEST(MultiChannelDlgWindow, DefaultColumnsShareTheLaidOutListAndCancelReadsCancel)
{
    const int language = g_LanguageIndex.load();
    g_LanguageIndex.store(1);
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    const std::vector<SensorPlacement> table = Layout();
    Dlg dlg;
    EXPECT_EQ(ui::controlText(dlg.control(2)), QStringLiteral("CANCEL"));
    // Opened larger than its controls need, the list is wider than when it was made: its width
    // is shared by the four default columns, titles to the left.
    dlg.resize(1400, 800);
    dlg.Open(table.data(), 0, 1000, 0, 1000, true, 3, 6);
    const int width = dlg.List()->viewport()->width();
    ASSERT_GT(width, 600);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(dlg.List()->columnWidth(c), width / 4) << c;
        EXPECT_EQ(dlg.List()->horizontalHeaderItem(c)->textAlignment(), Qt::AlignLeft | Qt::AlignVCenter) << c;
    }
    g_LanguageIndex.store(language);
}

TEST_F(MultiChannelDlg, UpdateStoresTickedSensorsUnlessTooFewOrADuplicate)
{
    Tick({1, 4});
    dlg.OnUpdateGroup();
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, ui::str(352));
    EXPECT_TRUE(Column(0).isEmpty());

    Tick({1, 2, 3});
    dlg.OnUpdateGroup();
    EXPECT_EQ(Column(0), (QStringList{QStringLiteral("   CH 1"), QStringLiteral("   CH 2"), QStringLiteral("   CH 3")}));

    MakeCurrent(1);
    EXPECT_EQ(dlg.Marker(0), Dlg::kNotSelected);
    EXPECT_EQ(dlg.Marker(1), Dlg::kCurrent);
    Tick({2, 3, 4});
    dlg.OnUpdateGroup();
    EXPECT_EQ(Column(1).size(), 3);

    // Group 2's sensors again, into group 3.
    MakeCurrent(2);
    Tick({2, 3, 4});
    dlg.OnUpdateGroup();
    EXPECT_EQ(host.questions().back().text, ui::fmtRes(351, 2));
    EXPECT_TRUE(Column(2).isEmpty());

    // Reassigning shows the group's sensors on the map.
    MakeCurrent(0);
    EXPECT_EQ(dlg.Map()->GetCheckedChannel(0), 1);
    EXPECT_EQ(dlg.Map()->GetCheckedChannel(3), -1);
    EXPECT_EQ(dlg.Map()->GetCheckedChannel(200), -2);
}

TEST_F(MultiChannelDlg, AddedGroupsFillTheFirstGapOrFollowTheLastNumber)
{
    const auto deleteColumn = [this](int column) {
        dlg.OnColumnClick(column);
        dlg.OnDeleteGroups();
    };
    dlg.OnAddGroup(); // 5
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4, 5}));
    EXPECT_EQ(dlg.CurrentGroup(), 4);
    EXPECT_EQ(dlg.Marker(0), Dlg::kNotSelected);

    // 1 to 5 without 5, then an added group: 5 again, at the end, current.
    deleteColumn(4);
    EXPECT_EQ(dlg.CurrentGroup(), -1);
    dlg.OnAddGroup();
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4, 5}));
    EXPECT_EQ(dlg.CurrentGroup(), 4);
    EXPECT_EQ(dlg.Marker(4), Dlg::kCurrent);

    // 1 to 6 without 6: the next is 7.
    dlg.OnAddGroup();
    deleteColumn(5);
    dlg.OnAddGroup();
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4, 5, 7}));

    // 1 to 7 without 6: 6 comes back in the sixth place.
    dlg.OnAddGroup(); // 6 fills the gap
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4, 5, 6, 7}));
    deleteColumn(5);
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4, 5, 7}));
    dlg.OnAddGroup();
    EXPECT_EQ(Titles(), Groups({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(dlg.CurrentGroup(), 5);

    // A default group ticked for deletion is emptied and stays.
    Tick({1, 2, 3});
    MakeCurrent(1);
    Tick({1, 2, 3});
    dlg.OnUpdateGroup();
    ASSERT_EQ(Column(1).size(), 3);
    deleteColumn(1);
    EXPECT_EQ(dlg.ColumnCount(), 7);
    EXPECT_TRUE(Column(1).isEmpty());
    EXPECT_EQ(dlg.Marker(1), Dlg::kSelected);
}

TEST_F(MultiChannelDlg, OkHandsOverNonEmptyGroupsOnlyWithManualGrouping)
{
    std::vector<std::vector<int>> received;
    bool automatic = false;
    dlg.SetGroupsHandler([&](Dlg& d, const SensorGroupList& groups) {
        automatic = d.AutoGroup();
        received = Ids(groups);
    });
    Tick({1, 2, 3});
    dlg.OnUpdateGroup();
    dlg.OnAddGroup(); // 5
    Tick({3, 4, 5, 6});
    dlg.OnUpdateGroup();

    dlg.OnOK();
    EXPECT_TRUE(received.empty()) << "manual grouping not ticked";
    EXPECT_TRUE(automatic);
    EXPECT_FALSE(dlg.isVisible());

    ui::findControl(&dlg, Dlg::kManualGroup)->setProperty("checked", true);
    dlg.OnOK();
    EXPECT_EQ(received, (std::vector<std::vector<int>>{{1, 1, 2, 3}, {5, 3, 4, 5, 6}}));

    // Channel 3 leaves the layout: the layout's map changes, the groups stay, and the group
    // cells of channel 3 are skipped.
    table[2].id = 0;
    dlg.Open(table.data(), 0, 1000, 0, 1000, false, 0, 0);
    dlg.OnOK();
    EXPECT_EQ(received, (std::vector<std::vector<int>>{{1, 1, 2}, {5, 4, 5, 6}}));
    EXPECT_FALSE(automatic);
    // The next opening clears the groups of the changed layout.
    dlg.Open(table.data(), 0, 1000, 0, 1000, false, 0, 0);
    EXPECT_EQ(dlg.ColumnCount(), 4);
    EXPECT_TRUE(Column(0).isEmpty());
}

TEST_F(MultiChannelDlg, AColumnWhoseChannelsLeftTheMapMakesNoGroup)
{
    std::vector<std::vector<int>> received;
    dlg.SetGroupsHandler([&](Dlg&, const SensorGroupList& groups) { received = Ids(groups); });
    Tick({1, 2, 3});
    dlg.OnUpdateGroup();
    MakeCurrent(1);
    Tick({4, 5, 6});
    dlg.OnUpdateGroup();
    ASSERT_EQ(Column(1).size(), 3);

    // Channels 4 to 6 leave the layout; group 2 keeps its cells but no sensor of the map.
    for (size_t k : {3u, 4u, 5u})
        table[k].id = 0;
    dlg.Open(table.data(), 0, 1000, 0, 1000, false, 0, 0);
    ASSERT_EQ(Column(1).size(), 3);
    ui::findControl(&dlg, Dlg::kManualGroup)->setProperty("checked", true);
    dlg.OnOK();
    EXPECT_EQ(received, (std::vector<std::vector<int>>{{1, 1, 2, 3}}));
}

TEST(LocationStaticPlane, TicksSurviveSmallMovesAndPositionsFollowTheRange)
{
    CLocationStaticPlane map;
    std::vector<SensorPlacement> table = Layout();
    EXPECT_EQ(map.SetSensors(table.data()), 0);
    map.Button(1)->setChecked(true);
    table[1].x += 0.1;
    EXPECT_EQ(map.SetSensors(table.data()), 1);
    EXPECT_EQ(map.GetCheckedChannel(1), 2);
    table[1].id = 9;
    EXPECT_EQ(map.SetSensors(table.data()), 0);
    EXPECT_EQ(map.GetCheckedChannel(1), -1) << "made anew";
    EXPECT_EQ(map.GetCheckedChannel(6), -1) << "no sensor";

    const QSize client(440, 340); // an inner frame of 400 x 300 from (20, 20)
    const struct {
        double x, y;
        int xMin, xMax, yMin, yMax;
        QPoint at;
    } cases[] = {
        {0, 0, 0, 1000, 0, 1000, {20, 320}},
        {1000, 1000, 0, 1000, 0, 1000, {420, 20}},
        {500, 250, 0, 1000, 0, 1000, {220, 245}},
        {-250, 0, -500, 500, 0, 1000, {120, 320}},
        {300, 40, 300, 300, 40, 40, {220, 170}}, // no width either way: the middle
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLocationStaticPlane::SensorPosition(c.x, c.y, c.xMin, c.xMax, c.yMin, c.yMax, client), c.at)
            << c.x << "," << c.y;

    // A group of any size is shown: here all 100 sensors of a layout.
    std::vector<SensorPlacement> many(kMaxSensorPlacements);
    for (int i = 0; i < 100; ++i) {
        many[static_cast<size_t>(i)].id = i + 1;
        many[static_cast<size_t>(i)].x = i;
    }
    CLocationStaticPlane large;
    large.SetSensors(many.data());
    large.CheckSensors(std::vector<SensorPlacement>(many.begin(), many.begin() + 100));
    EXPECT_EQ(large.GetCheckedChannel(0), 1);
    EXPECT_EQ(large.GetCheckedChannel(99), 100);

    // The sphere's map shows degrees; the same channels keep the buttons.
    CLocationStaticPlane sphere;
    std::vector<SensorPlacement> onSphere(kMaxSensorPlacements);
    onSphere[0].id = 4;
    onSphere[0].x = 3.14159265358979323846 / 2;
    onSphere[0].y = 3.14159265358979323846 / 4;
    EXPECT_EQ(sphere.SetSensorsSphere(onSphere.data()), 0);
    EXPECT_NEAR(sphere.Entry(0).x, 90.0, 1e-9);
    EXPECT_NEAR(sphere.Entry(0).y, 45.0, 1e-9);
    onSphere[0].x = 0.0;
    EXPECT_EQ(sphere.SetSensorsSphere(onSphere.data()), 1);
}

} // namespace
