// The sensor-position dialog under real input: a coordinate typed and OK clicked at once, as a
// quick hand does, is kept; cells opened and left as they show keep their values; OK takes what
// the editor holds.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "LocationView/SensorLocateDlg.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/VirtualGridWidget.h"
#include "support/XInput.h"
// After the Qt headers.
#include "support/WindowManagerClose.h"

namespace {

// The dialog shown and active, with the grid's focus.
void ShowActive(CKEMSensorLocateDlg& dlg)
{
    dlg.OnInitDialog();
    dlg.move(100, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Grid()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Grid()->hasFocus(); }));
}

bool SameBits(const CSenesorLocData& a, const CSenesorLocData& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(SensorDialogInput, ACoordinateTypedAndOkClickedAtOnceIsKept)
{
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModeCube;
    dlg.m_rows = {{1, 0.0f, 0.0f, 0.0f, 0}, {2, 0.0f, 0.0f, 0.0f, 0}};
    ASSERT_NO_FATAL_FAILURE(ShowActive(dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->SetCursor(GridCell{1, 0}, 1, 0);
    const QWidget* ok = ui::findControl(&dlg, 1);
    ASSERT_NE(ok, nullptr);

    tarq_test::TypeKeys(QStringLiteral("1234"));
    tarq_test::ClickAt(ok, ok->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(dlg.m_rows[0].x, 1234.0f);
    EXPECT_FLOAT_EQ(dlg.m_rows[1].x, 0.0f);
}

// A coordinate typed, then the right button on another row and "Add" on the real menu: the row
// is added and the typed value is kept.
TEST(SensorDialogInput, ACoordinateTypedIsKeptThroughTheRightButtonMenu)
{
    ui::ForwardingHost realMenus;
    ui::ScopedHost scoped{realMenus};
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModeCube;
    dlg.m_rows = {{1, 0.0f, 0.0f, 0.0f, 0}, {2, 0.0f, 0.0f, 0.0f, 0}, {3, 0.0f, 0.0f, 0.0f, 0}};
    ASSERT_NO_FATAL_FAILURE(ShowActive(dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->SetCursor(GridCell{1, 0}, 1, 0);
    tarq_test::TypeKeys(QStringLiteral("55"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("55"); }, 20000));

    tarq_test::FirstMenuEntryClicker menuClicker;
    tarq_test::ClickAt(grid->viewport(), ToQRect(grid->GetCellRect(GridCell{2, 2})).center(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_rows.size() == 4; }, 20000));
    EXPECT_FLOAT_EQ(dlg.m_rows[0].x, 55.0f);
    EXPECT_FLOAT_EQ(dlg.m_rows[2].x, 0.0f);
    EXPECT_EQ(grid->Rows().GetCount(), 4);
}

// The window's close button is the dialog's Cancel: a coordinate typed is not taken.
TEST(SensorDialogInput, TheCloseButtonTakesNothingTyped)
{
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModeCube;
    dlg.m_rows = {{1, 0.0f, 0.0f, 0.0f, 0}};
    ASSERT_NO_FATAL_FAILURE(ShowActive(dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->SetCursor(GridCell{1, 0}, 1, 0);
    tarq_test::TypeKeys(QStringLiteral("1234"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("1234"); }, 20000));
    ASSERT_TRUE(tarq_test::SendWindowManagerClose(dlg.winId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FLOAT_EQ(dlg.m_rows[0].x, 0.0f);
}

// In every layout mode each shown coordinate cell is opened with a double click and left as it
// shows ("872.7" for 872.66), then OK: the rows keep their unrounded values, so no sensor moves.
TEST(SensorDialogInput, CellsOpenedAndLeftAsTheyShowKeepTheirValues)
{
    const CSenesorLocData row{3, 872.66f, 123.456f, -7.77f, 0};
    for (int mode = kSensorModeLine; mode <= kSensorModeSolidCylinder; ++mode) {
        SCOPED_TRACE(mode);
        CKEMSensorLocateDlg dlg;
        dlg.m_mode = mode;
        dlg.m_rows = {row, {4, 0.04f, 1e-3f, 5.55f, 0}};
        ASSERT_NO_FATAL_FAILURE(ShowActive(dlg));
        CVirtualGridWidget* grid = dlg.Grid();
        for (int r = 0; r < 2; ++r) {
            for (int column = 0; column <= 3; ++column) {
                if (!CKEMSensorLocateDlg::ColumnShown(mode, column))
                    continue;
                tarq_test::DoubleClickAt(grid->viewport(), ToQRect(grid->GetCellRect(GridCell{column, r})).center());
                const CSenesorLocData& shownRow = dlg.m_rows[r];
                const float value[] = {0.0f, shownRow.x, shownRow.y, shownRow.z};
                const QString shown = column == 0 ? QString::number(shownRow.channel)
                                                  : QString::asprintf("%.1f", static_cast<double>(value[column]));
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    return grid->GetEditing() && grid->GetEditCell() == GridCell{column, r} &&
                           grid->Editor()->text() == shown;
                }, 20000)) << "row " << r << " column " << column;
            }
        }
        const QWidget* ok = ui::findControl(&dlg, ui::IdOk);
        ASSERT_NE(ok, nullptr);
        tarq_test::ClickAt(ok, ok->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 20000));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(dlg.m_rows.size(), 2u);
        EXPECT_TRUE(SameBits(dlg.m_rows[0], row)) << dlg.m_rows[0].x << " " << dlg.m_rows[0].y << " " << dlg.m_rows[0].z;
        EXPECT_FLOAT_EQ(dlg.m_rows[1].x, 0.04f);
        EXPECT_FLOAT_EQ(dlg.m_rows[1].y, 1e-3f);
        EXPECT_FLOAT_EQ(dlg.m_rows[1].z, 5.55f);
    }
}

// A coordinate typed, a press on Cancel dragged off it and let go elsewhere (Cancel does not
// act), then OK: the typed coordinate is taken.
TEST(SensorDialogInput, OkTakesWhatTheEditorHoldsAfterAPressOnCancelDraggedOff)
{
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModeCube;
    dlg.m_rows = {{1, 0.0f, 0.0f, 0.0f, 0}, {2, 0.0f, 0.0f, 0.0f, 0}};
    ASSERT_NO_FATAL_FAILURE(ShowActive(dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->SetCursor(GridCell{2, 1}, 1, 0);
    tarq_test::TypeKeys(QStringLiteral("321.5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("321.5"); }, 20000));
    auto* cancel = qobject_cast<QAbstractButton*>(ui::findControl(&dlg, ui::IdCancel));
    ASSERT_NE(cancel, nullptr);
    tarq_test::Xdo(tarq_test::MoveTo(cancel, cancel->rect().center()) << QStringLiteral("mousedown") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isDown(); }, 20000));
    tarq_test::Xdo(tarq_test::MoveTo(&dlg, QPoint(5, 5)) << QStringLiteral("mouseup") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancel->isDown(); }, 20000));
    ASSERT_TRUE(dlg.isVisible());
    const QWidget* ok = ui::findControl(&dlg, ui::IdOk);
    ASSERT_NE(ok, nullptr);
    tarq_test::ClickAt(ok, ok->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(dlg.m_rows[1].y, 321.5f);
    EXPECT_FLOAT_EQ(dlg.m_rows[0].y, 0.0f);
}
