// The analysis dialogs under real clicks and keys on a display.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "WaveSession.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMFftDlg.h"
#include "WaveView/KEMWaveletDlg.h"
#include "support/XInput.h"

namespace {

struct NavigationIds {
    int first;
    int last;
    int next;
    int go;
    int number;
};

void ShowActive(QWidget& w)
{
    w.move(40, 40);
    w.resize(1000, 720);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

void Click(QWidget& dialog, int id)
{
    auto* button = dialog.findChild<QPushButton*>(ui::controlName(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    tarq_test::ClickAt(button, button->rect().center());
}

// Types text over whatever the number edit holds.
void TypeNumber(QWidget& dialog, int id, const QString& text)
{
    auto* edit = dialog.findChild<QLineEdit*>(ui::controlName(id));
    ASSERT_NE(edit, nullptr);
    tarq_test::ClickAt(edit, edit->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    tarq_test::TypeKeys(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == text; }));
}

// The dialog opened on the newest waveform of a recording whose oldest pairs were cycled
// away: First, then a typed 1, each show the oldest waveform held (shown reads the index of
// the waveform the dialog holds).
template <class Dialog, class Shown>
void FirstAndOneShowTheOldestHeld(Dialog& dlg, const NavigationIds& ids, uint32_t held, uint32_t total, Shown shown)
{
    ShowActive(dlg);
    ASSERT_EQ(dlg.CurrentIndex(), int(total - 1));
    Click(dlg, ids.first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == int(held); })) << dlg.CurrentIndex();
    EXPECT_EQ(shown(), held);
    EXPECT_EQ(dlg.itemText(ids.number).toStdString(), std::to_string(held + 1));

    Click(dlg, ids.last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == int(total - 1); }));
    TypeNumber(dlg, ids.number, QStringLiteral("1"));
    Click(dlg, ids.go);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == int(held); })) << dlg.CurrentIndex();
    EXPECT_EQ(shown(), held);
    EXPECT_EQ(dlg.itemText(ids.number).toStdString(), std::to_string(held + 1));
    dlg.close();
}

} // namespace

TEST(AnalysisDialogInput, FirstAndANumberBelowTheOldestHeldShowTheOldestWaveformHeld)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    wave_test::WaveSession session(3000, 2);
    ASSERT_TRUE(session.Ready());
    session.DropOldestPair();
    session.DropOldestPair();
    ASSERT_TRUE(session.Ready());
    uint32_t held = 0;
    uint32_t total = 0;
    ASSERT_TRUE(session.StoredWaveRange(held, total));
    ASSERT_GT(held, 1u);
    ASSERT_EQ(total, 3000u);
    std::vector<unsigned char> newest;
    ASSERT_TRUE(session.ReadWave(total - 1, newest));
    const auto* wave = reinterpret_cast<const WaveRecord*>(newest.data());

    {
        CKEMFftDlg dlg(session);
        dlg.TakeWave(wave);
        ASSERT_TRUE(dlg.OnInitDialog());
        FirstAndOneShowTheOldestHeld(dlg, {1054, 1052, 1051, 1055, 1056}, held, total,
                                     [&] { return dlg.FullRecord()->index; });
    }
    {
        CKEMWaveletDlg dlg(session);
        dlg.TakeWave(wave);
        ASSERT_TRUE(dlg.OnInitDialog());
        FirstAndOneShowTheOldestHeld(
            dlg, {CKEMWaveletDlg::kFirst, CKEMWaveletDlg::kLast, CKEMWaveletDlg::kNext, CKEMWaveletDlg::kSpecified,
                  CKEMWaveletDlg::kNumber},
            held, total, [&] { return dlg.Wave()->index; });
    }
    {
        CKEMDigitalFilterDlg dlg(session);
        dlg.TakeWave(wave);
        ASSERT_TRUE(dlg.OnInitDialog());
        FirstAndOneShowTheOldestHeld(dlg,
                                     {CKEMDigitalFilterDlg::kFirst, CKEMDigitalFilterDlg::kLast,
                                      CKEMDigitalFilterDlg::kNext, CKEMDigitalFilterDlg::kGoTo,
                                      CKEMDigitalFilterDlg::kNumber},
                                     held, total, [&] { return dlg.Held()->index; });
    }
    EXPECT_EQ(host.unanswered(), 0);
}
