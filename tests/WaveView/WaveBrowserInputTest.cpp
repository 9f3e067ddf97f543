// The wave browser under real input on a display.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "WaveSession.h"
#include "WaveView/DialogWaveBrowser.h"
#include "Platform/TickCount.h"
#include "Thread/ThreadManager.h"
#include "support/HeldTickClock.h"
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
    dialog.ShowChannelAt(5, 200);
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
    EXPECT_EQ(channel5.Longest(), 2000);
    EXPECT_EQ(dialog.CurrentChannel(), 5);
}

// At the finest zoom, a Right key that reaches the end of the waveforms held reads on, and the
// waveform shown stays where it was: the oldest held that give way are not the one in view.
TEST(WaveBrowserInput, ReadingOnAtTheEndKeepsTheWaveformShown)
{
    int64_t now = GetTickCountMs64() + 100000;
    tarq_test::HeldTickClock clock(now);
    wave_test::WaveSession session(900, 1);
    ASSERT_TRUE(session.Ready());
    CDialogWaveBrowser dialog(session);
    dialog.resize(1100, 430);
    dialog.move(40, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.ShowChannelAt(1, 0);
    wave_test::SettleBrowserLoads();
    const auto& channel1 = dialog.Store().At(1);
    ASSERT_EQ(channel1.count, 320);
    // The finest zoom: a pixel a sample.
    WavePlot& plot = dialog.Plot();
    plot.d = 1;
    (void)dialog.grab();
    // Five samples short of a full plot of the last waveform's end: one Right key (10 samples)
    // draws to the last sample held.
    const int held = 320 * 2000;
    plot.first = held - plot.Inner() - 5;
    const int offset = plot.first % 2000;
    ASSERT_EQ(channel1.sequences[size_t(plot.first / 2000)], 319u);
    now += 2001;
    clock.Set(now);
    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Right")});
    ASSERT_TRUE(QTest::qWaitFor([] { return CThreadManager::Instance().WaitingCount() > 0; }));
    wave_test::SettleBrowserLoads();
    // 240 of the oldest gave way to 240 newer: waveform 319 is now the 80th held.
    ASSERT_EQ(channel1.sequences[0], 240u);
    EXPECT_EQ(plot.first, 79 * 2000 + offset + 10);
    EXPECT_EQ(channel1.sequences[size_t(plot.first / 2000)], 319u);
}
