// The sensor-position dialog: its columns per layout mode, the cells it shows and takes, and
// rows added and deleted from its menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "KEMDialog/GridHeaderFit.h"
#include "LocationView/SensorLocateDlg.h"
#include "support/Screenshots.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/Screen.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

namespace {

// Drives the sensor dialog by handing grid notifications straight to OnGridNotify: one helper asks
// for a cell's text, one delivers an edited text, one presses the right button. The tests then
// compare what the grid shows with the rows in m_rows. The menu a right click opens is answered by
// a scripted host, so an answer is queued before the click it is meant for. Mode and starting rows
// are set before OnInitDialog or show, because the columns and the grid's row count are made from
// them there.
std::string Cell(CKEMSensorLocateDlg& dlg, int row, int col)
{
    GridNotifyInfo info;
    info.hdr.code = VGN_GETCELLINFO;
    info.Mask = VGIF_TEXT;
    info.Row = row;
    info.Col = col;
    dlg.OnGridNotify(info);
    return info.Text;
}

void Edit(CKEMSensorLocateDlg& dlg, int row, int col, const char* text)
{
    GridNotifyInfo info;
    info.hdr.code = VGN_SETEDITTEXT;
    info.Row = row;
    info.Col = col;
    info.Text = text;
    dlg.OnGridNotify(info);
}

// Row and Col stay at their defaults, so the row a menu command acts on comes from the grid's
// cursor, not from the click. With no answer queued in the host the menu counts as dismissed.
void RightClick(CKEMSensorLocateDlg& dlg)
{
    GridNotifyInfo info;
    info.hdr.code = VGN_RBUTTONDOWN;
    dlg.OnGridNotify(info);
}

TEST(SensorLocateDlg, GridGrowsOnTheLargeScreen)
{
    for (const bool large : {false, true}) {
        // The flag is global and read while the dialog is constructed. It is cleared before the
        // first ASSERT, which could leave the test early and pass the large size on to other
        // tests.
        ui::setLargeScreen(large);
        CKEMSensorLocateDlg dlg;
        ui::setLargeScreen(false);
        const int h = QFontMetrics(dlg.font()).height();
        ASSERT_GT(h, 0);
        // The order of the whole-number divisions matters: a font height of 16 gives 16 * 13 / 10
        // = 20 and then 20 * 3 / 2 = 30, where a single factor of 1.95 would give 31.
        EXPECT_EQ(dlg.Grid()->Rows().GetHeight(), large ? h * 13 / 10 * 3 / 2 : h * 13 / 10) << large;
        EXPECT_EQ(dlg.Grid()->CheckWidth, large ? h * 3 / 2 : h) << large;
    }
}

TEST(SensorLocateDlg, ColumnsOfEveryMode)
{
    const struct {
        int mode;
        QString first, second;
        // A hidden column still has its caption set, so line mode expects "Y(mm)" for a column it
        // does not show. Mode 9 is none of the named modes and gets the cube's columns.
        bool second_shown, third_shown;
    } cases[] = {
        {kSensorModeLine, QStringLiteral("X(mm)"), QStringLiteral("Y(mm)"), false, false},
        {kSensorModePlane, QStringLiteral("X(mm)"), QStringLiteral("Y(mm)"), true, false},
        {kSensorModeCube, QStringLiteral("X(mm)"), QStringLiteral("Y(mm)"), true, true},
        {kSensorModeTankFloor, ui::str(607), QStringLiteral("Y(mm)"), false, false},
        {kSensorModeSphere, ui::str(608), ui::str(609), true, false},
        {kSensorModeCylinder, QStringLiteral("X(mm)"), QStringLiteral("Y(mm)"), true, false},
        {kSensorModeSolidCylinder, ui::str(607), QStringLiteral("Z(mm)"), true, false},
        {9, QStringLiteral("X(mm)"), QStringLiteral("Y(mm)"), true, true},
    };
    for (const auto& c : cases) {
        CKEMSensorLocateDlg dlg;
        dlg.m_mode = c.mode;
        dlg.OnInitDialog();
        CVirtualGridWidget& grid = *dlg.Grid();
        const CGridHeaderSections& sections = grid.Header().GetSections();
        // Modes hide columns and never remove them, so the indexes below mean the same column in
        // every mode.
        ASSERT_EQ(sections.GetCount(), 4) << c.mode;
        EXPECT_EQ(QString::fromStdString(sections[0].Caption), ui::str(202));
        EXPECT_EQ(QString::fromStdString(sections[1].Caption), c.first) << c.mode;
        EXPECT_EQ(QString::fromStdString(sections[2].Caption), c.second) << c.mode;
        EXPECT_EQ(grid.Columns()[1].GetVisible() != 0, true) << c.mode;
        EXPECT_EQ(grid.Columns()[2].GetVisible() != 0, c.second_shown) << c.mode;
        EXPECT_EQ(grid.Columns()[3].GetVisible() != 0, c.third_shown) << c.mode;
    }
}

// At the size it opens at, in both languages and every mode, the dialog shows each column it
// has whole: its caption and the coordinates of the widest sensors.
TEST(SensorLocateDlg, EveryColumnShowsWholeAtTheSizeItOpensAt)
{
    tarq_test::InBothLanguages([](const QString& language) {
        for (int mode = kSensorModeLine; mode <= kSensorModeSolidCylinder; ++mode) {
            CKEMSensorLocateDlg dlg;
            dlg.m_mode = mode;
            dlg.m_rows = {{128, -99999.9f, -99999.9f, -99999.9f, 0}, {1, 0.0f, 0.0f, 0.0f, 0}};
            // Widths can be measured only once the dialog is shown and its pending layout events
            // have run.
            dlg.show();
            QApplication::processEvents();
            const std::string where = language.toStdString() + " mode " + std::to_string(mode);
            pages_test::ExpectHeaderCaptionsWhole(dlg, where);
            pages_test::ExpectCellTextsWhole(dlg, where, true);
        }
    });
}

TEST(SensorLocateDlg, CellsShowAndTakeTheRowsValues)
{
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModeCube;
    dlg.m_rows = {{7, 12.25f, -3.0f, 1000.0f, 0}};
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Grid()->Rows().GetCount(), 1);
    EXPECT_EQ(Cell(dlg, 0, 0), "7");
    EXPECT_EQ(Cell(dlg, 0, 1), "12.2") << "printf rounds the exact half to even";
    EXPECT_EQ(Cell(dlg, 0, 2), "-3.0");
    EXPECT_EQ(Cell(dlg, 0, 3), "1000.0");
    // A request past the last row leaves the text empty instead of reading beyond m_rows.
    EXPECT_EQ(Cell(dlg, 1, 0), "") << "past the rows";

    // The leading number of a typed text counts and the rest is ignored. Text without a number is
    // taken as 0, so the 1000.0 in column 3 is overwritten, not kept.
    Edit(dlg, 0, 0, "12abc");
    Edit(dlg, 0, 2, "45.67");
    Edit(dlg, 0, 3, "not a number");
    EXPECT_EQ(dlg.m_rows[0].channel, 12);
    EXPECT_FLOAT_EQ(dlg.m_rows[0].y, 45.67f);
    EXPECT_FLOAT_EQ(dlg.m_rows[0].z, 0.0f);
    // Only the display is rounded; the row itself keeps 45.67.
    EXPECT_EQ(Cell(dlg, 0, 2), "45.7");
}

TEST(SensorLocateDlg, MenuAddsAndDeletesRowsUpToATablesWorth)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModePlane;
    dlg.OnInitDialog();
    host.answerMenu(CKEMSensorLocateDlg::kAdd);
    RightClick(dlg);
    ASSERT_EQ(dlg.m_rows.size(), 1u);
    EXPECT_EQ(Cell(dlg, 0, 0), "0");
    EXPECT_EQ(Cell(dlg, 0, 1), "0.0");
    EXPECT_EQ(dlg.Grid()->Rows().GetCount(), 1);
    ASSERT_EQ(host.questions()[0].menu.size(), 2u);
    EXPECT_EQ(host.questions()[0].menu[0].text, ui::str(611));
    EXPECT_EQ(host.questions()[0].menu[1].text, ui::str(612));

    // Delete takes the row of the current cell; the rows after it move up.
    dlg.m_rows = {{1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}, {3, 3, 0, 0, 0}};
    // Writing m_rows directly does not tell the grid, so its row count is set by hand before the
    // cursor is put on one of the new rows.
    dlg.Grid()->Rows().SetCount(3);
    // GridCell takes the column first: this is column 0, row 1, the row of channel 2.
    dlg.Grid()->SetCursor(GridCell{0, 1}, 1, 1);
    host.answerMenu(CKEMSensorLocateDlg::kDelete);
    RightClick(dlg);
    ASSERT_EQ(dlg.m_rows.size(), 2u);
    EXPECT_EQ(dlg.m_rows[1].channel, 3);
    EXPECT_EQ(dlg.Grid()->Rows().GetCount(), 2);
    // A dismissed menu changes nothing.
    RightClick(dlg);
    EXPECT_EQ(dlg.m_rows.size(), 2u);

    // The last row deleted, no row is chosen until a cell is: Delete then deletes nothing.
    dlg.m_rows = {{1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}, {3, 3, 0, 0, 0}, {4, 4, 0, 0, 0}};
    dlg.Grid()->Rows().SetCount(4);
    dlg.Grid()->SetCursor(GridCell{1, 3}, 1, 1);
    const auto channels = [&] {
        std::vector<int> c;
        for (const CSenesorLocData& row : dlg.m_rows)
            c.push_back(row.channel);
        return c;
    };
    // The same list is expected twice: the first pass deletes channel 4 in the last row, the
    // second finds no current row and leaves all three.
    for (const std::vector<int>& left : {std::vector<int>{1, 2, 3}, std::vector<int>{1, 2, 3}}) {
        host.answerMenu(CKEMSensorLocateDlg::kDelete);
        RightClick(dlg);
        EXPECT_EQ(channels(), left);
        EXPECT_EQ(dlg.Grid()->Rows().GetCount(), 3);
    }
    dlg.Grid()->SetCursor(GridCell{1, 1}, 1, 1);
    host.answerMenu(CKEMSensorLocateDlg::kDelete);
    RightClick(dlg);
    EXPECT_EQ(channels(), (std::vector<int>{1, 3}));
    // Nor is a row chosen in a dialog just opened.
    CKEMSensorLocateDlg opened;
    opened.m_rows = {{1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}};
    opened.OnInitDialog();
    host.answerMenu(CKEMSensorLocateDlg::kDelete);
    RightClick(opened);
    EXPECT_EQ(opened.m_rows.size(), 2u);

    // At 128 rows Add is offered greyed and does nothing.
    dlg.m_rows.assign(kMaxSensorRows, CSenesorLocData{});
    host.answerMenu(CKEMSensorLocateDlg::kAdd);
    RightClick(dlg);
    EXPECT_EQ(dlg.m_rows.size(), static_cast<size_t>(kMaxSensorRows));
    EXPECT_FALSE(host.questions().back().menu[0].enabled);
}

} // namespace
