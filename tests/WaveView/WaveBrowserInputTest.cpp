// The wave browser under real input on a display.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "WaveSession.h"
#include "WaveView/DialogWaveBrowser.h"
#include "support/XInput.h"

// A number typed and Locate clicked while a run still loads is not lost: the run it asks for
// is the one shown, with the waveform length of the run asked for before.
TEST(WaveBrowserInput, LocateClickedWhileARunLoadsTakesEffect)
{
    wave_test::WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    CDialogWaveBrowser dialog(session);
    dialog.move(40, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("c1077"));
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("c1074"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr);

    // The load task waits on queue 1 until the test runs it.
    dialog.ShowChannelAt(5, 2000, 200);
    tarq_test::ClickAt(edit, edit->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    tarq_test::TypeKeys(QStringLiteral("100"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == QStringLiteral("100"); }));
    bool clicked = false;
    QObject::connect(button, &QPushButton::clicked, [&clicked] { clicked = true; });
    tarq_test::ClickAt(button, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }));

    wave_test::SettleBrowserLoads();
    const auto& channel5 = dialog.Store().At(5);
    ASSERT_GT(channel5.count, 0);
    EXPECT_EQ(channel5.sequences[0], 101u);
    EXPECT_EQ(dialog.Store().SamplesPerWave(), 2000u);
    EXPECT_EQ(dialog.CurrentChannel(), 5);
}
