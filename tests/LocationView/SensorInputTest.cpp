// The sensor-position dialog under real input: a coordinate typed and OK clicked at once, as a
// quick hand does, is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "LocationView/SensorLocateDlg.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/VirtualGridWidget.h"
#include "support/XInput.h"
// After the Qt headers.
#include "support/WindowManagerClose.h"

TEST(SensorDialogInput, ACoordinateTypedAndOkClickedAtOnceIsKept)
{
    CKEMSensorLocateDlg dlg;
    dlg.m_mode = kSensorModeCube;
    dlg.m_rows = {{1, 0.0f, 0.0f, 0.0f, 0}, {2, 0.0f, 0.0f, 0.0f, 0}};
    dlg.OnInitDialog();
    dlg.move(100, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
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
    dlg.OnInitDialog();
    dlg.move(100, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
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
    dlg.OnInitDialog();
    dlg.move(100, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    CVirtualGridWidget* grid = dlg.Grid();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
    grid->SetCursor(GridCell{1, 0}, 1, 0);
    tarq_test::TypeKeys(QStringLiteral("1234"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("1234"); }, 20000));
    ASSERT_TRUE(tarq_test::SendWindowManagerClose(dlg.winId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FLOAT_EQ(dlg.m_rows[0].x, 0.0f);
}
