#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMView/DialogMultiYAxisSetup.h"
#include "support/Screenshots.h"
#include "UiKit/Res.h"

// A real window under Xvfb: the more-Y-axes dialog with Y2 enabled in magenta, in Chinese
// and in English, saved for a person to look at.
TEST(MultiYAxisShot, DialogInBothLanguages)
{
    tarq_test::InBothLanguages([](const QString& language) {
        ResetParamDescriptors();
        BuildParamNameTable();
        QStringList names;
        for (int type = 0; type < kParamDescriptorCount; ++type)
            names << QString::fromStdString(g_ParamDescriptors[static_cast<size_t>(type)].name);
        CDialogMultiYAxisSetup dialog(names);
        dialog.m_header.XValueType = 3;
        dialog.m_axes[0] = GraphSeriesConfig{1, 9, 2, 5, 0xFF00FF, 120.0, 10.0, 0, 0, 1};
        dialog.m_axes[1] = GraphSeriesConfig{0, 24, 1, 0, 0x008000, 0.0, 0.0, 1, 0, 2};
        dialog.m_axes[2] = GraphSeriesConfig{0, 3, 3, 128, 0xFF0000, 0.0, 0.0, 1, 0, 0};
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(100);
        EXPECT_EQ(dialog.windowTitle(), ui::L("更多的 Y 轴设置", "More Y-axis settings"));
        EXPECT_EQ(dialog.control<QComboBox>(1075)->currentText(), ui::str(161));
        const QImage shot = dialog.grab().toImage();
        ASSERT_TRUE(shot.save(tarq_test::ArtifactPath(QStringLiteral("multi_y_axes_%1.png").arg(language))));
        // Not blank: the magenta swatch of Y2.
        EXPECT_GT(tarq_test::CountPixels(shot, qRgb(255, 0, 255)), 100) << language.toStdString();
        dialog.hide();
    });
    ResetParamDescriptors();
}
