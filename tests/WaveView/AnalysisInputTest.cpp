// The analysis dialogs and the waveform view under real clicks and keys on a display.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <tinyxml.h>

#include <type_traits>

#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveSession.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMFftDlg.h"
#include "WaveView/KEMWaveletDlg.h"
#include "support/XInput.h"

namespace {

struct NavigationIds {
    int first;
    int previous;
    int next;
    int last;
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
// away: First shows the oldest waveform held, and a typed 1, cycled away, is told as the views
// tell it while the dialog stays on the waveform it shows (shown reads the index of the
// waveform the dialog holds).
template <class Dialog, class Shown>
void FirstShowsTheOldestHeldAndOneIsTold(Dialog& dlg, const NavigationIds& ids, uint32_t held, uint32_t total,
                                         Shown shown, ui::ScriptedHost& host)
{
    ShowActive(dlg);
    ASSERT_EQ(dlg.CurrentIndex(), int(total - 1));
    Click(dlg, ids.first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == int(held); })) << dlg.CurrentIndex();
    EXPECT_EQ(shown(), held);
    EXPECT_EQ(dlg.itemText(ids.number).toStdString(), std::to_string(held + 1));

    Click(dlg, ids.last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == int(total - 1); }));
    const size_t told = host.questions().size();
    TypeNumber(dlg, ids.number, QStringLiteral("1"));
    host.answerMessage(ui::IdOk);
    Click(dlg, ids.go);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.questions().size() == told + 1; }));
    EXPECT_EQ(host.questions().back().text,
              ui::fmt("第 1 个波形不在记录中，无法显示；记录中的波形为第 %u 至 %u 个。", held + 1, total));
    EXPECT_EQ(dlg.CurrentIndex(), int(total - 1));
    EXPECT_EQ(shown(), total - 1);
    EXPECT_EQ(dlg.itemText(ids.number).toStdString(), std::to_string(total));
    dlg.close();
}

// Opens the spectrum, wavelet and filter dialogs in turn on wave and hands each to check with
// its navigation ids and what gives the index of the waveform it holds.
template <class Check>
void OnEachDialog(IAcquisitionSession& session, const WaveRecord* wave, Check check)
{
    const auto open = [&](auto kind, const NavigationIds& ids, auto held) {
        typename decltype(kind)::type dlg(session);
        dlg.TakeWave(wave);
        ASSERT_TRUE(dlg.OnInitDialog());
        check(dlg, ids, [&] { return held(dlg)->index; });
    };
    open(std::type_identity<CKEMFftDlg>{}, NavigationIds{1054, 1053, 1051, 1052, 1055, 1056},
         [](CKEMFftDlg& d) { return d.FullRecord(); });
    open(std::type_identity<CKEMWaveletDlg>{},
         NavigationIds{CKEMWaveletDlg::kFirst, CKEMWaveletDlg::kPrevious, CKEMWaveletDlg::kNext, CKEMWaveletDlg::kLast,
                       CKEMWaveletDlg::kSpecified, CKEMWaveletDlg::kNumber},
         [](CKEMWaveletDlg& d) { return d.Wave(); });
    open(std::type_identity<CKEMDigitalFilterDlg>{},
         NavigationIds{CKEMDigitalFilterDlg::kFirst, CKEMDigitalFilterDlg::kPrevious, CKEMDigitalFilterDlg::kNext,
                       CKEMDigitalFilterDlg::kLast, CKEMDigitalFilterDlg::kGoTo, CKEMDigitalFilterDlg::kNumber},
         [](CKEMDigitalFilterDlg& d) { return d.Held(); });
}

// A recording of 3000 waveforms whose two oldest pairs (waveforms 0 to 401) are cycled away,
// with waveform 191 read before.
// The dialogs' messages go to host.
struct CycledRecording {
    CycledRecording() { RegisterWaveViewClasses(); }
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    wave_test::WaveSession session{3000, 2};
    std::vector<unsigned char> waveform191;
    uint32_t held = 0;
    uint32_t total = 0;
    bool Cycle()
    {
        if (!session.Ready() || !session.ReadWave(191, waveform191))
            return false;
        session.DropOldestPair();
        session.DropOldestPair();
        return session.Ready() && session.StoredWaveRange(held, total);
    }
};

} // namespace

TEST(AnalysisDialogInput, FirstShowsTheOldestHeldAndANumberCycledAwayIsTold)
{
    CycledRecording recording;
    ASSERT_TRUE(recording.Cycle());
    wave_test::WaveSession& session = recording.session;
    const uint32_t held = recording.held;
    const uint32_t total = recording.total;
    ASSERT_GT(held, 1u);
    ASSERT_EQ(total, 3000u);
    std::vector<unsigned char> newest;
    ASSERT_TRUE(session.ReadWave(total - 1, newest));
    const auto* wave = reinterpret_cast<const WaveRecord*>(newest.data());

    OnEachDialog(session, wave, [&](auto& dlg, const NavigationIds& ids, auto shown) {
        FirstShowsTheOldestHeldAndOneIsTold(dlg, ids, held, total, shown, recording.host);
    });
    EXPECT_EQ(recording.host.unanswered(), 0);
}

// Each dialog opened on waveform 191 of a recording whose two oldest pairs (waveforms 0 to
// 401) were then cycled away: Previous has nowhere to go, Next shows waveform 402, the oldest
// held.
TEST(AnalysisDialogInput, NextFromAWaveformCycledAwayShowsTheOldestHeld)
{
    CycledRecording recording;
    ASSERT_TRUE(recording.Cycle());
    ASSERT_EQ(recording.held, 402u);
    const auto* wave = reinterpret_cast<const WaveRecord*>(recording.waveform191.data());

    OnEachDialog(recording.session, wave, [](auto& dlg, const NavigationIds& ids, auto shown) {
        ShowActive(dlg);
        ASSERT_EQ(dlg.CurrentIndex(), 191);
        Click(dlg, ids.previous);
        Click(dlg, ids.next);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == 402; })) << dlg.CurrentIndex();
        EXPECT_EQ(shown(), 402u);
        EXPECT_EQ(dlg.itemText(ids.number).toStdString(), "403");
        dlg.close();
    });
    EXPECT_EQ(recording.host.unanswered(), 0);
}

// Waveform 0 is card 1's (1024 samples at 5000 kHz), waveform 1 card 2's (4096 at 2000 kHz):
// Next in the spectrum and wavelet dialogs shows each one's own rate, length and end point.
TEST(AnalysisDialogInput, NextShowsTheRateLengthAndEndPointOfTheWaveformShown)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    wave_test::WaveSession session(wave_test::MixedCardsShape(10));
    ASSERT_TRUE(session.Ready());
    std::vector<unsigned char> first;
    ASSERT_TRUE(session.ReadWave(0, first));
    const auto* wave = reinterpret_cast<const WaveRecord*>(first.data());
    ASSERT_EQ(wave->sampleCount, 1024u);

    struct Fields {
        int rate, length, start, end;
    };
    auto expectFields = [](const auto& text, const Fields& f, const char* rate, const char* length, const char* end,
                           const char* where) {
        EXPECT_EQ(text(f.rate).toStdString(), rate) << where;
        EXPECT_EQ(text(f.length).toStdString(), length) << where;
        EXPECT_EQ(text(f.start).toStdString(), "1") << where;
        EXPECT_EQ(text(f.end).toStdString(), end) << where;
    };
    {
        CKEMFftDlg dlg(session);
        dlg.TakeWave(wave);
        ASSERT_TRUE(dlg.OnInitDialog());
        ShowActive(dlg);
        const auto text = [&](int id) { return dlg.itemText(id); };
        const Fields f{1148, 1151, 1146, 1147};
        expectFields(text, f, "5000", "1024", "1024", "spectrum, waveform 1");
        Click(dlg, 1051);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == 1; }));
        expectFields(text, f, "2000", "4096", "4096", "spectrum, waveform 2");
        Click(dlg, 1051);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == 2; }));
        expectFields(text, f, "5000", "1024", "1024", "spectrum, waveform 3");
        dlg.close();
    }
    {
        CKEMWaveletDlg dlg(session);
        dlg.TakeWave(wave);
        ASSERT_TRUE(dlg.OnInitDialog());
        ShowActive(dlg);
        const auto text = [&](int id) { return dlg.itemText(id); };
        const Fields f{CKEMWaveletDlg::kRate, CKEMWaveletDlg::kLength, CKEMWaveletDlg::kStart, CKEMWaveletDlg::kEnd};
        expectFields(text, f, "5000", "1024", "1024", "wavelet, waveform 1");
        Click(dlg, CKEMWaveletDlg::kNext);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentIndex() == 1; }));
        expectFields(text, f, "2000", "4096", "4096", "wavelet, waveform 2");
        dlg.close();
    }
}

// A view of two strips, channels 1 and 5, on the recording of two cards of other lengths.
// Each strip draws with the rate and length of its own waveform and strip 0's time axis ends
// at its waveform's duration (1024 samples at 5000 kHz: 0.2048 ms), live and when stepped
// back with the Left key; the number is the newest waveform's.
TEST(WaveViewInput, EachStripDrawsWithItsOwnWaveformsRateAndLength)
{
    wave_test::WaveSession session(wave_test::MixedCardsShape(200));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    // Waveform 100, the newest, is channel 1's: channel 5's newest is 99.
    session.savedWaves = 101;
    CKEMWaveView view(session);
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param BGColor=\"0\" WaveCount=\"2\"><Wave Index=\"0\" ChannelId=\"1\" WaveColor=\"255\"/>"
              "<Wave Index=\"1\" ChannelId=\"5\" WaveColor=\"65280\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    ShowActive(view);
    view.OnInitialUpdate();

    struct Drawn {
        uint32_t rate, count;
        double axisEndMs;
    };
    const Drawn channel1{5000, 1024, 0.2048};
    const Drawn channel5{2000, 4096, 2.048};
    auto expectStrips = [&](const char* where) {
        (void)view.grab(); // one paint
        const CKEMWaveDraw& s0 = view.Strip(0);
        const CKEMWaveDraw& s1 = view.Strip(1);
        EXPECT_EQ(s0.sampleRate, channel1.rate) << where;
        EXPECT_EQ(s0.sampleCount, channel1.count) << where;
        EXPECT_EQ(s1.sampleRate, channel5.rate) << where;
        EXPECT_EQ(s1.sampleCount, channel5.count) << where;
        ASSERT_FALSE(s0.TimeAxisLabels().empty()) << where;
        EXPECT_NEAR(s0.TimeAxisLabels().back().toDouble(), channel1.axisEndMs, 0.001) << where;
    };
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 101; }));
    expectStrips("live, both channels in the window");
    EXPECT_EQ(view.ShownNumber(), 101u);
    // The next window holds waveform 101 only, channel 5's: strip 0 keeps channel 1's values.
    session.savedWaves = 102;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 102; }));
    expectStrips("live, only channel 5 in the window");
    EXPECT_EQ(view.ShownNumber(), 102u);

    session.SetDriver(true, 0, 50);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }));
    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Left")});
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 101 && view.Requested() == -1; }));
    expectStrips("stepped back to 101");
    EXPECT_EQ(view.ShownNumber(), 101u);
    view.close();
}
