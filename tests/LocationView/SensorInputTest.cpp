// The sensor-position dialog under real input: a coordinate typed and OK clicked at once, as a
// quick hand does, is kept.
#include <gtest/gtest.h>

#include <QTest>

#include "LocationView/SensorLocateDlg.h"
#include "UiKit/Dialog.h"
#include "VirtualGridWidget/VirtualGridWidget.h"
#include "support/XInput.h"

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
