#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>

#include <tinyxml.h>

#include <cstring>
#include <functional>
#include <vector>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMWaveView.h"

using wave_test::WaitFor;
using wave_test::WaveSession;
using wave_test::ZoomEvents;

namespace {

// Waveform 321 (channel 5) starts at 3.21 s and lasts 2 ms: a hit 1.5 ms into it.
HitRecord HitInWaveform321()
{
    HitRecord hit{};
    hit.channel = 5;
    hit.arrivalNs = 3210000000ull + 1500000;
    hit.endNs = hit.arrivalNs + 100000;
    return hit;
}

bool Settled(const CKEMWaveView& view, uint32_t number)
{
    return view.Requested() == -1 && view.LastShown() == number;
}

// G in the view, number typed into the go-to prompt.
void GoToByKey(CKEMWaveView& view, uint32_t number)
{
    CKEMWaveView::SetGoToPrompt([number](const QString&, uint32_t& v) {
        v = number;
        return true;
    });
    view.KeyDown(Qt::Key_G, false);
    CKEMWaveView::SetGoToPrompt({});
}

} // namespace

TEST(WaveView, NavigatesFiveHundredStoredWaveformsWhenStopped)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    CKEMWaveView view(session);
    view.OnInitialUpdate();

    int slider = -1;
    EXPECT_EQ(view.NavigateWave(4, 0, &slider), 500u);
    EXPECT_EQ(slider, 200);
    ASSERT_TRUE(WaitFor([&] { return Settled(view, 500); }));
    EXPECT_FALSE(view.NavigateWave(3, 0, &slider).has_value()); // next at the end
    EXPECT_FALSE(view.NavigateWave(2, 501, &slider).has_value());
    EXPECT_EQ(slider, 0);

    EXPECT_EQ(view.NavigateWave(2, 250, &slider), 250u);
    EXPECT_EQ(slider, 100);
    ASSERT_TRUE(WaitFor([&] { return Settled(view, 250); }));
    // The hundred waveforms up to number 250, channels 1 and 5 in turn.
    ASSERT_EQ(view.SlotCount(), 100);
    EXPECT_EQ(view.SlotHeader(0).index, 150u);
    EXPECT_EQ(view.SlotHeader(99).index, 249u);
    EXPECT_EQ(view.SlotHeader(98).channel, 1u);
    EXPECT_EQ(view.SlotHeader(99).channel, 5u);
    // New tags go to the waveform the caption names: the one strip draws channel 1's 248.
    EXPECT_TRUE(WaitFor([&] { return session.NewestWave().WaveNo == 248u; })) << session.NewestWave().WaveNo;
    EXPECT_EQ(ui::fmtRes(119, int(view.SlotHeader(99).index) + 1), ui::fmt("第 %d 次", 250));

    EXPECT_EQ(view.NavigateWave(0, 0), 1u);
    ASSERT_TRUE(WaitFor([&] { return Settled(view, 1); }));
    EXPECT_EQ(view.SlotCount(), 1);

    // A view embedded in a dialog ignores the ribbon.
    view.EnableContextMenu(false);
    EXPECT_FALSE(view.NavigateWave(4, 0).has_value());
}

// A go-to number the recording does not hold (its pair cycled away, past the newest waveform
// by one, by a hundred, by more) is told and forgotten: the view stays as it is, and the stop
// of a later run shows that run's newest waveform. A number held when asked during a run but
// cycled away before its stop is told and forgotten at the stop. Each cycle is run here.
// A strip on each card's channel (1 and 5), so that the waveform numbered is drawn whichever
// card took it.
static bool StripsOnBothCards(CKEMWaveView& view)
{
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param WaveCount=\"2\"><Wave Index=\"0\" ChannelId=\"1\"/>"
              "<Wave Index=\"1\" ChannelId=\"5\"/></Param></KEMView>");
    return view.LoadSettings(doc.RootElement()) == 1;
}

TEST(WaveView, AGoToNumberTheRecordingDoesNotHoldIsToldAndForgotten)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(3000, 2);
    ASSERT_TRUE(session.Ready());
    session.DropOldestPair();
    ASSERT_TRUE(session.Ready());
    uint32_t held = 0;
    uint32_t end = 0;
    ASSERT_TRUE(session.StoredWaveRange(held, end));
    ASSERT_EQ(held, 201u); // the builder's pairs hold 201 of these waveforms
    session.savedWaves = 1000;
    session.SetDriver(true, 0, 50);
    CKEMWaveView view(session);
    ASSERT_TRUE(StripsOnBothCards(view));
    EXPECT_EQ(view.NavigateWave(2, 400), 400u);
    view.Poll();
    ASSERT_TRUE(Settled(view, 400));
    const int filled = view.SlotCount();

    const auto goTo = [&](uint32_t number) { GoToByKey(view, number); };
    const char* const told = "第 %u 个波形不在记录中，无法显示；记录中的波形为第 202 至 1000 个。";
    size_t asked = 0;
    for (uint32_t number : {1u, 201u, 1001u, 1100u, 1101u, 5000u}) {
        goTo(number);
        view.Poll();
        view.Poll();
        ASSERT_EQ(host.questions().size(), ++asked) << number;
        EXPECT_EQ(host.questions().back().text, ui::fmt(told, number)) << number;
        EXPECT_EQ(view.Requested(), CKEMWaveView::kNoRequest) << number;
        EXPECT_EQ(view.LastShown(), 400u) << number;
        EXPECT_EQ(view.SlotCount(), filled) << number;
        EXPECT_EQ(view.ShownNumber(), 400u) << number;
    }
    // The context menu's Locate to asks the same way.
    CKEMWaveView::SetGoToPrompt([](const QString&, uint32_t& v) {
        v = 1001;
        return true;
    });
    host.answerMenu(104);
    view.ContextMenuAt(QPoint(2, 2), QPoint(2, 2));
    CKEMWaveView::SetGoToPrompt({});
    asked += 2; // the menu, then what it told
    ASSERT_EQ(host.questions().size(), asked);
    EXPECT_EQ(host.questions().back().text, ui::fmt(told, 1001u));
    EXPECT_EQ(view.Requested(), CKEMWaveView::kNoRequest);
    // The first and last held are taken.
    for (uint32_t number : {202u, 1000u}) {
        goTo(number);
        view.Poll();
        EXPECT_TRUE(Settled(view, number)) << number;
    }
    EXPECT_EQ(host.questions().size(), asked);

    // A later run of 1500 waveforms: its stop shows its newest.
    session.SetDriver(true, 1, 50);
    session.savedWaves = 1500;
    view.Poll();
    session.SetDriver(true, 0, 50);
    view.Poll();
    EXPECT_TRUE(Settled(view, 1500));
    EXPECT_EQ(view.ShownNumber(), 1500u);

    // Waveform 300 asked for while a run goes on, its pair cycled away before the stop.
    session.SetDriver(true, 1, 50);
    goTo(300);
    EXPECT_EQ(view.Requested(), 300);
    session.DropOldestPair();
    ASSERT_TRUE(session.Ready());
    ASSERT_TRUE(session.StoredWaveRange(held, end));
    ASSERT_EQ(held, 402u);
    session.SetDriver(true, 0, 50);
    view.Poll();
    ASSERT_TRUE(WaitFor([&] { return host.questions().size() == asked + 1; }));
    EXPECT_EQ(host.questions().back().text,
              QString::fromUtf8("第 300 个波形不在记录中，无法显示；记录中的波形为第 403 至 1500 个。"));
    EXPECT_EQ(view.Requested(), CKEMWaveView::kNoRequest);
    EXPECT_EQ(view.ShownNumber(), 1500u);
    // Nothing else comes of it.
    view.Poll();
    EXPECT_TRUE(Settled(view, 1500));
}

// Two views show waveform 150 while its pair is cycled away (201 on are held): Prior Frame
// has nowhere to go, Next Frame shows number 202, the oldest held, from the keys and from the
// ribbon alike.
TEST(WaveView, NextFromAWaveformCycledAwayShowsTheOldestHeld)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(3000, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    CKEMWaveView keys(session);
    CKEMWaveView ribbon(session);
    for (CKEMWaveView* view : {&keys, &ribbon}) {
        ASSERT_TRUE(StripsOnBothCards(*view));
        EXPECT_EQ(view->NavigateWave(2, 150), 150u);
        view->Poll();
        ASSERT_TRUE(Settled(*view, 150));
    }
    session.DropOldestPair();
    ASSERT_TRUE(session.Ready());

    keys.KeyDown(Qt::Key_Left, false);
    EXPECT_EQ(keys.Requested(), CKEMWaveView::kNoRequest);
    keys.KeyDown(Qt::Key_Right, false);
    EXPECT_EQ(keys.Requested(), 202);
    EXPECT_EQ(ribbon.NavigateWave(1, 0), std::nullopt);
    EXPECT_EQ(ribbon.NavigateWave(3, 0), 202u);
    for (CKEMWaveView* view : {&keys, &ribbon}) {
        view->Poll();
        EXPECT_TRUE(Settled(*view, 202));
        EXPECT_EQ(view->ShownNumber(), 202u);
    }
    EXPECT_TRUE(host.questions().empty());
}

// Steps asked for while a recording or a replay runs: each is shown by the next cycle, a number
// not held is told and dropped, newer waveforms bring the view back to the newest, and the stop
// leaves each strip on its channel's newest, also right after a step; a new tag is stamped with
// the waveform the caption names and the hits that arrived by its first sample. Channel 1 takes the even waveforms, channel 5 the odd ones:
// number n is waveform n - 1.
TEST(WaveView, AStepDuringARunIsShownAtOnceAndTheStopShowsTheNewestOfEachChannel)
{
    for (const int kind : {0, 100}) {
        SCOPED_TRACE(kind == 0 ? "recording" : "replay");
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(400, 2);
        shape.EditWave = [](uint32_t, WaveRecord& w) { w.wallClock.wYear = 2026; };
        WaveSession session(shape);
        ASSERT_TRUE(session.Ready());
        session.kind = kind;
        session.savedWaves = 300;
        session.SetDriver(true, 1, 50);
        CKEMWaveView view(session);
        ASSERT_TRUE(StripsOnBothCards(view));
        view.resize(600, 400);
        const auto goTo = [&](uint32_t number) { GoToByKey(view, number); };
        // What the strips on channels 1 and 5 draw after a cycle, and the caption.
        struct Step {
            const char* what;
            std::function<void()> act;
            int64_t strip1, strip5; // waveform numbers worked by hand, -1 for none
            uint32_t caption;
        };
        const Step steps[] = {
            {"live", [] {}, 298, 299, 300},
            {"Left", [&] { view.KeyDown(Qt::Key_Left, false); }, 298, 297, 299},
            {"G 50", [&] { goTo(50); }, 48, 49, 50},
            {"the ribbon's Previous", [&] { view.NavigateWave(1, 0); }, 48, 47, 49},
            {"the ribbon's Last", [&] { view.NavigateWave(4, 0); }, 298, 299, 300},
            // Only waveform 0 is up to number 1: channel 5 keeps what it showed.
            {"Home Frame", [&] { view.OnViewCommand(10, 0); }, 0, 299, 1},
            {"Right", [&] { view.KeyDown(Qt::Key_Right, false); }, 0, 1, 2},
            {"G past the newest", [&] { goTo(1000); }, 0, 1, 2},
            {"the menu's Prior Frame",
             [&] {
                 host.answerMenu(102);
                 view.ContextMenuAt(QPoint(2, 2), QPoint(2, 2));
             },
             0, 1, 1},
            {"newer waveforms", [&] { session.savedWaves = 340; }, 338, 339, 340},
            {"G 100 with nothing newer", [&] { goTo(100); }, 98, 99, 100},
            {"the stop", [&] { session.SetDriver(true, 0, 50); }, 338, 339, 340},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.act();
            view.Poll();
            QCoreApplication::sendPostedEvents();
            (void)view.grab();
            const auto drawn = [&](int i) {
                const WaveRecord& w = view.Strip(i).Stored();
                return w.sync == kWaveSync ? int64_t(w.index) : int64_t(-1);
            };
            EXPECT_EQ(drawn(0), s.strip1);
            EXPECT_EQ(drawn(1), s.strip5);
            EXPECT_EQ(view.ShownNumber(), s.caption);
            EXPECT_EQ(view.Requested(), CKEMWaveView::kNoRequest);
            EXPECT_EQ(session.NewestWave().WaveNo, s.caption - 1);
            // Hit g arrives at g ms, of 50; waveform n - 1 starts at 10 (n - 1) ms.
            EXPECT_EQ(session.NewestWave().ParamNo, std::min(10 * (s.caption - 1) + 1, 50u));
        }
        ASSERT_EQ(host.questions().size(), 2u); // what G was told, then the menu
        EXPECT_EQ(host.questions()[0].text,
                  QString::fromUtf8("第 1000 个波形不在记录中，无法显示；记录中的波形为第 1 至 300 个。"));
        // Nothing comes of the steps after the stop.
        view.Poll();
        EXPECT_EQ(view.ShownNumber(), 340u);
        EXPECT_EQ(view.LastShown(), 340u);
    }
}

// A strip draws its channel's newest waveform whatever cycles a repaint came after: channel 1
// takes waveforms 10 and 25 only, channel 5 all the others. The first cycle's waveform 10 is
// painted; the cycle that takes 25 is not, and the one after it takes channel 5's alone. The
// stop keeps 25 drawn, and a new tag goes there.
TEST(WaveView, EachStripDrawsItsChannelsNewestThoughARepaintCameAfterSeveralCycles)
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(60, 1);
    shape.EditWave = [](uint32_t k, WaveRecord& w) { w.channel = k == 10 || k == 25 ? 1 : 5; };
    WaveSession session(shape);
    ASSERT_TRUE(session.Ready());
    session.kind = 0;
    session.SetDriver(true, 1, 50);
    CKEMWaveView view(session);
    view.resize(600, 400);
    const auto cycle = [&](uint32_t saved) {
        session.savedWaves = saved;
        view.Poll();
        QCoreApplication::sendPostedEvents();
    };
    cycle(20);
    (void)view.grab();
    EXPECT_EQ(view.Strip(0).Stored().index, 10u);
    cycle(30);
    cycle(40);
    (void)view.grab();
    EXPECT_EQ(view.Strip(0).Stored().index, 25u);
    session.SetDriver(true, 0, 50);
    cycle(45);
    (void)view.grab();
    EXPECT_EQ(view.Strip(0).Stored().index, 25u);
    EXPECT_EQ(view.ShownNumber(), 26u);
    EXPECT_EQ(session.NewestWave().WaveNo, 25u);
}

TEST(WaveView, LiveCycleTakesTheNewestWaveformOfEachChannelAndRaisesIt)
{
    WaveSession session(60, 4);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 40;
    std::vector<SessionNotification> waves;
    SessionSubscription listen(session, [&](const SessionNotification& n) {
        if (n.Code == kEventNewWave)
            waves.push_back(n);
    });
    CKEMWaveView view(session);
    view.OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 40 && !waves.empty(); }));
    ASSERT_EQ(view.SlotCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view.SlotHeader(i).channel, uint32_t(1 + 4 * i));
        EXPECT_EQ(view.SlotHeader(i).index, uint32_t(36 + i));
    }
    EXPECT_TRUE(waves.front().HasWave);
    EXPECT_EQ(waves.front().WaveIndex, 36u);
    ASSERT_EQ(waves.front().Waves.size(), 4u) << "every slot travels with the event, in channel order";
    for (size_t i = 0; i < 4; ++i) {
        const auto* w = reinterpret_cast<const WaveRecord*>(waves.front().Waves[i].data());
        EXPECT_EQ(w->channel, uint32_t(1 + 4 * i));
        EXPECT_EQ(w->index, uint32_t(36 + i));
        EXPECT_EQ(waves.front().Waves[i].size(), WaveRecordSize(w->sampleCount));
    }
    // New tags go to the waveform the caption names: the one strip draws channel 1's 36.
    EXPECT_TRUE(WaitFor([&] { return session.NewestWave().WaveNo == 36u; })) << session.NewestWave().WaveNo;

    // A replay moved back starts over and shows its newest waveforms again.
    session.savedWaves = 22;
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 22; }));
    EXPECT_EQ(view.SlotHeader(1).index, 21u);
}

// A run may end between two cycles of the view: the waveforms saved after the last cycle that
// saw it running are shown by the first cycle after the stop, also when the store refused
// them for a while. 60 waveforms on 4 channels: the newest of each channel are 56 to 59, and
// the view shows No. 60.
TEST(WaveView, TheLastWaveformsOfARunAreShownAfterItStops)
{
    wave_test::SwitchingWaveSession session(60, 4);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 52;
    CKEMWaveView view(session);
    view.Poll();
    ASSERT_EQ(view.LastShown(), 52u);

    session.savedWaves = 60;
    session.SetDriver(true, 0, 50);
    session.switching = true;
    view.Poll();
    EXPECT_EQ(view.LastShown(), 52u);
    session.switching = false;
    view.Poll();
    EXPECT_EQ(view.LastShown(), 60u);
    ASSERT_EQ(view.SlotCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.SlotHeader(i).index, uint32_t(56 + i));
}

// A short replay may start and end between two cycles of the view, which then never sees it
// running, also when a cycle came between its announcement and its first waveform: the first
// cycle after it shows its last waveforms (No. 60).
TEST(WaveView, ARunThatStartsAndEndsBetweenTwoCyclesShowsItsLastWaveforms)
{
    wave_test::SwitchingWaveSession session(60, 4);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 150);
    session.savedWaves = 0;
    CKEMWaveView view(session);
    view.Poll();
    ASSERT_EQ(view.LastShown(), 0u);

    SessionNotification start;
    start.Code = kEventSampleStart;
    view.OnBusEvent(start);
    view.Poll();
    session.savedWaves = 60;
    view.Poll();
    EXPECT_EQ(view.LastShown(), 60u);
    ASSERT_EQ(view.SlotCount(), 4);
    EXPECT_EQ(view.SlotHeader(3).index, 59u);
}

// Live cycles only mark the view for a repaint; the repaint comes at the start of a cycle once
// more than 100 ms of cycles have passed since the last one. Cycles run here one at a time, and
// what one asks to be repainted is painted before the next.
TEST(WaveView, ALiveCyclesWaveformsArePaintedThoughNoNewerOnesFollow)
{
    WaveSession session(60, 1); // every waveform on channel 1
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    CKEMWaveView view(session);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::sendPostedEvents();
    // The waveform strip 0 painted last: its sequence number, -1 before any.
    auto painted = [&] {
        const WaveRecord& w = view.Strip(0).Stored();
        return w.sync == kWaveSync ? int64_t(w.index) : int64_t(-1);
    };
    auto cycle = [&](uint32_t saved) {
        session.savedWaves = saved;
        view.Poll();
        QCoreApplication::sendPostedEvents(); // the repaint request
        QCoreApplication::sendPostedEvents(); // the paint it asked for
        return painted();
    };
    // Poll interval 100 ms: cycle 1 marks the view and cycle 2, only 100 ms on, does not
    // repaint; cycle 3 does, after which its own new waveforms are drawn.
    EXPECT_EQ(cycle(10), -1);
    EXPECT_EQ(cycle(20), -1);
    EXPECT_EQ(cycle(30), 29);
    // Then nothing new: the newest stay painted.
    EXPECT_EQ(cycle(30), 29);
    EXPECT_EQ(cycle(30), 29);
}

TEST(WaveView, AChosenHitBringsUpItsOwnWaveformOrTellsTheUserOnce)
{
    ui::ScriptedHost host;
    ui::setHost(&host);
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    CKEMWaveView view(session);
    view.OnInitialUpdate();

    HitRecord hit = HitInWaveform321();
    session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
    ASSERT_TRUE(WaitFor([&] { return !view.HitPending() && view.SlotCount() == 1; }));
    EXPECT_EQ(view.SlotHeader(0).index, 321u);

    // After every stored waveform: not found, one message, nothing pending.
    hit.arrivalNs = 9000000000ull;
    hit.endNs = hit.arrivalNs + 1000;
    session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
    ASSERT_TRUE(WaitFor([&] { return host.questions().size() == 1; }));
    EXPECT_FALSE(view.HitPending());
    EXPECT_EQ(host.questions()[0].text, ui::str(434));
    EXPECT_EQ(view.SlotCount(), 1);
    ui::setHost(nullptr);
}

// A hit is found in the waveform that holds it, however long before the arrival that
// waveform started: waveform 321 (channel 5) lasts 400 ms here (2000 samples at 5 kHz), and
// channel 5's waveforms that start nearer the arrival end before it or start after the hit.
// Each polling cycle is run here, one at a time.
TEST(WaveView, AChosenHitIsFoundInItsOwnWaveformHoweverLongBeforeItStarted)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(500, 2);
    shape.EditWave = [](uint32_t k, WaveRecord& w) {
        if (k == 321)
            w.sampleRate = 5;
    };
    WaveSession session(shape);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    const struct {
        uint64_t intoWaveform; // ns after waveform 321 started
    } cases[] = {{1500000}, {250000000}, {399000000}};
    for (const auto& c : cases) {
        CKEMWaveView view(session);
        HitRecord hit = HitInWaveform321();
        hit.arrivalNs = 3210000000ull + c.intoWaveform;
        hit.endNs = hit.arrivalNs + 100000;
        session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
        view.Poll();
        EXPECT_FALSE(view.HitPending()) << c.intoWaveform;
        ASSERT_EQ(view.SlotCount(), 1) << c.intoWaveform;
        EXPECT_EQ(view.SlotHeader(0).index, 321u) << c.intoWaveform;
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(host.questions().empty());
}

// The caption numbers a waveform a strip draws: the one asked for (a hit's, a number's) when
// a strip draws it, else the newest drawn. Waveforms alternate between channel 1 (even numbers)
// and channel 5 (odd ones), 10 ms apart; a hit 1.5 ms into waveform k is in it.
TEST(WaveView, TheCaptionNumbersAWaveformAStripDraws)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    CKEMWaveView view(session);
    const auto hitIn = [](uint32_t k) {
        HitRecord hit{};
        hit.channel = k % 2 == 0 ? 1 : 5;
        hit.arrivalNs = uint64_t(k) * 10000000ull + 1500000;
        hit.endNs = hit.arrivalNs + 100000;
        return hit;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t caption; // worked by hand from the channels the strips show
    };
    const Step steps[] = {
        // Channel 1's 498 and channel 5's 499: the one strip draws 498.
        {"live, one strip on channel 1", [&] { view.Poll(); }, 499},
        {"a hit of channel 5 (waveform 321) no strip shows",
         [&] {
             session.SetDriver(true, 0, 50);
             view.Poll();
             HitRecord hit = hitIn(321);
             session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
             view.Poll();
         },
         499},
        {"a hit of channel 1 (waveform 320)",
         [&] {
             HitRecord hit = hitIn(320);
             session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
             view.Poll();
         },
         321},
        // The hundred up to waveform 321, channel 5's: the strip draws channel 1's 320.
        {"number 322", [&] { view.NavigateWave(2, 322); view.Poll(); }, 321},
        {"a second strip on channel 5", [&] { ASSERT_EQ(view.StripCount(), 1); const int32_t two = 2;
             view.SetOptions(&two, 3); view.Strip(1).channel = 5; }, 322},
        {"number 300 with both strips", [&] { view.NavigateWave(2, 300); view.Poll(); }, 300},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_FALSE(view.HitPending());
        EXPECT_EQ(view.ShownNumber(), s.caption);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(host.questions().empty());
}

// A hit whose own waveform was not stored brings up no other waveform: channel 5's waveforms
// start at 3.21 and 3.23 s and last 2 ms, channel 1's at 3.22 s; channel 1's first at 0 s
// ends 18 ms before its next. Each is message 434, once, and nothing is shown.
TEST(WaveView, AChosenHitWhoseOwnWaveformWasNotStoredIsTold)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    const struct {
        uint32_t channel;
        uint64_t arrivalNs;
    } cases[] = {{5, 3215000000ull}, {5, 3225000000ull}, {1, 5000000ull}, {1, 3212500000ull}};
    size_t told = 0;
    for (const auto& c : cases) {
        CKEMWaveView view(session);
        HitRecord hit{};
        hit.channel = c.channel;
        hit.arrivalNs = c.arrivalNs;
        hit.endNs = hit.arrivalNs + 100000;
        session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
        view.Poll();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(view.HitPending()) << c.arrivalNs;
        EXPECT_EQ(view.SlotCount(), 0) << c.arrivalNs;
        ASSERT_EQ(host.questions().size(), ++told) << c.arrivalNs;
        EXPECT_EQ(host.questions().back().text, ui::str(434));
    }
}

// A hit whose waveform was found but whose reading the store then refused for the moment is
// looked for again next cycle, as the search itself asks again; one it refuses for good is
// told to the user.
TEST(WaveView, AChosenHitWhoseWaveformIsRefusedAfterTheSearchIsAskedForAgain)
{
    // Refuses the next reads of a single waveform (the search reads windows), as told.
    class RefusingSession : public WaveSession {
    public:
        using WaveSession::WaveSession;
        WaveWalk WalkWaves(uint32_t first, uint32_t bytes, const std::function<bool(const WaveRecord&)>& take) override
        {
            if (bytes == 1 && refuse > 0) {
                --refuse;
                return why;
            }
            return WaveSession::WalkWaves(first, bytes, take);
        }
        int refuse = 0;
        WaveWalk why = WaveWalk::Later;
    };
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RefusingSession session(wave_test::WaveShape(500, 2));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    CKEMWaveView view(session);
    HitRecord hit = HitInWaveform321();

    session.refuse = 1;
    session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
    view.Poll();
    EXPECT_EQ(session.refuse, 0);
    EXPECT_TRUE(view.HitPending());
    EXPECT_EQ(view.SlotCount(), 0);
    view.Poll();
    EXPECT_FALSE(view.HitPending());
    ASSERT_EQ(view.SlotCount(), 1);
    EXPECT_EQ(view.SlotHeader(0).index, 321u);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(host.questions().empty());

    session.refuse = 1;
    session.why = IAcquisitionSession::WaveWalk::Gone;
    view.Reset(1);
    session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
    view.Poll();
    EXPECT_FALSE(view.HitPending());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, ui::str(434));
}

// A hit picked while the store cannot hand over waveforms stays pending, with no message,
// and brings up its waveform once the store can.
TEST(WaveView, AChosenHitWaitsForAStoreThatClosesItsFiles)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    wave_test::SwitchingWaveSession session(wave_test::WaveShape(500, 2));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    session.switching = true;
    CKEMWaveView view(session);
    view.OnInitialUpdate();
    HitRecord hit = HitInWaveform321();
    session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
    ASSERT_TRUE(WaitFor([&] { return session.refused.load() >= 3; }));
    EXPECT_TRUE(view.HitPending());
    session.switching = false;
    ASSERT_TRUE(WaitFor([&] { return !view.HitPending() && view.SlotCount() == 1; }));
    EXPECT_EQ(view.SlotHeader(0).index, 321u);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(host.questions().empty()) << "no message while the store could not answer";
}

TEST(WaveView, LayoutSettingsAreCheckedBeforeTheyAreTaken)
{
    WaveSession session(0, 1);
    CKEMWaveView view(session);
    auto load = [&](const char* xml) {
        TiXmlDocument doc;
        doc.Parse(xml);
        return view.LoadSettings(doc.RootElement());
    };
    EXPECT_EQ(load("<KEMView><Param WaveCount=\"5\"/></KEMView>"), 0);
    EXPECT_EQ(load("<KEMView/>"), 0);
    EXPECT_EQ(view.StripCount(), 1);
    EXPECT_EQ(load("<KEMView><Param BGColor=\"17\" WaveCount=\"3\" GDColor=\"99\">"
                   "<Wave Index=\"0\" ChannelId=\"7\" WaveColor=\"5\"/>"
                   "<Wave Index=\"1\" ChannelId=\"8\"/>"
                   "<Wave Index=\"9\" ChannelId=\"9\" WaveColor=\"6\"/>"
                   "<Wave Index=\"2\" ChannelId=\"300\"/></Param></KEMView>"),
              1);
    EXPECT_EQ(view.StripCount(), 3);
    EXPECT_EQ(view.Strip(0).channel, 7);
    EXPECT_EQ(view.Strip(1).channel, 8);
    EXPECT_EQ(view.Strip(1).WaveColor(), 5u); // repeats the element before
    // Index 9 is not taken; channel 300 is, with the colour that carries on to it, and its
    // strip matches no waveform.
    EXPECT_EQ(view.Strip(2).channel, 300);
    EXPECT_EQ(view.Strip(2).WaveColor(), 5u);
    view.resize(600, 400);
    EXPECT_FALSE(view.grab().isNull());
    EXPECT_EQ(view.Strip(2).BackColor(), 17u);
    EXPECT_EQ(view.Strip(2).axisColor, 99u);

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    CKEMWaveView other(session);
    ASSERT_EQ(other.LoadSettings(&saved), 1);
    EXPECT_EQ(other.StripCount(), 3);
    EXPECT_EQ(other.Strip(1).channel, 8);
    EXPECT_EQ(other.Strip(1).WaveColor(), 5u);
    EXPECT_EQ(view.SaveSettings(nullptr), 0);
}

TEST(WaveView, OptionsAndAWaveformHandedIn)
{
    WaveSession session(0, 1);
    CKEMWaveView view(session);
    const int32_t four = 4;
    const int32_t three = 3;
    EXPECT_EQ(view.SetOptions(&three, 3), 0);
    EXPECT_EQ(view.SetOptions(&four, 3), 1);
    EXPECT_EQ(view.Strip(3).channel, 4);
    EXPECT_EQ(view.Strip(2).WaveColor(), ui::colorRef(27, 174, 231));
    int32_t out[2] = {};
    int size = 1;
    EXPECT_EQ(view.GetOptions(out, size), 0);
    size = 2;
    ASSERT_EQ(view.GetOptions(out, size), 1);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(view.SetOptions(&four, 2), 0);

    // A header without samples or rate gets usable values in the copy.
    WaveRecord empty{};
    empty.sync = kWaveSync;
    empty.channel = 9;
    view.SetWave(&empty);
    view.SetWave(nullptr);
    ASSERT_EQ(view.SlotCount(), 1);
    EXPECT_EQ(view.SlotHeader(0).sampleCount, 2048u);
    EXPECT_EQ(view.SlotHeader(0).sampleRate, 10000u);
    EXPECT_EQ(view.Strip(0).channel, 9);
}

TEST(WaveView, StripsScaleAndDrawVoltsAtTheSensor)
{
    WaveSession session(0, 1);
    wave_test::ChannelGains gains({{1, 40}});
    CKEMWaveView view(session);
    view.SetMetrics(wave::TextMetrics{8, 16});
    view.resize(600, 600);
    // A flat waveform of channel 1 at half the card's range: 0.5 V / 100 = 5 mV at the sensor.
    std::vector<unsigned char> bytes = wave_test::MakeWave(0, 1, 2048, 10000, [](uint32_t) { return 16384; });
    const WaveRecord& w = wave_test::Header(bytes);
    view.SetWave(&w);

    // One strip from y 32 to 552, half height 260: the automatic scale brings the largest
    // sample to 40 % of it, 104 / (0.005 x 260) = 80.
    view.RequestAutoScale();
    (void)view.grab();
    EXPECT_FLOAT_EQ(view.Strip(0).zoom.vertical, 80.0f);

    // At that scale the line lies 0.005 x 260 x 80 = 104 pixels above the centre line 292.
    view.Strip(0).zoom.vertical = 80.0f;
    const QImage shot = view.grab().toImage();
    std::vector<int> redRows;
    for (int y = 0; y < shot.height(); ++y)
        if (shot.pixelColor(300, y) == QColor(255, 0, 0))
            redRows.push_back(y);
    EXPECT_EQ(redRows, std::vector<int>{188});
}

TEST(WaveView, ViewToolCommandsZoomAndMoveTheChannels)
{
    WaveSession session(0, 1);
    CKEMWaveView view(session);
    ZoomEvents events(session, kEventWaveZoom);
    const int32_t four = 4;
    view.SetOptions(&four, 3);
    view.Strip(0).sampleCount = 2048;

    view.OnViewCommand(7, 0); // zoom out at 1: back by half the samples, not below 0
    EXPECT_FLOAT_EQ(view.Strip(0).zoom.horizontal, 1.0f);
    EXPECT_EQ(view.Strip(0).zoom.first, 0);
    view.OnViewCommand(6, 0);
    EXPECT_FLOAT_EQ(view.Strip(3).zoom.horizontal, 2.0f);
    EXPECT_EQ(view.Strip(3).zoom.first, 512);
    ASSERT_EQ(events.ranges.size(), 2u);
    EXPECT_EQ(events.ranges[1].First, 513);
    EXPECT_EQ(events.ranges[1].Last, 1537);

    for (int i = 0; i < 8; ++i)
        view.OnViewCommand(4, 0);
    EXPECT_FLOAT_EQ(view.Strip(1).zoom.vertical, 16384.0f);

    view.Strip(0).channel = 122;
    view.OnViewCommand(9, 0);
    EXPECT_EQ(view.Strip(0).channel, 123);
    EXPECT_EQ(view.Strip(3).channel, 126);
    view.OnViewCommand(9, 0);
    EXPECT_EQ(view.Strip(0).channel, 123);
    view.OnViewCommand(0, 0);
    EXPECT_FLOAT_EQ(view.Strip(2).zoom.vertical, 1.0f);
}

TEST(WaveView, MouseDragAndWheelOnTheStrips)
{
    WaveSession session(0, 1);
    CKEMWaveView view(session);
    ZoomEvents events(session, kEventWaveZoom);
    view.resize(1000, 600);
    view.SetMetrics({8, 16});
    const int32_t two = 2;
    view.SetOptions(&two, 3);
    for (int i = 0; i < 2; ++i)
        view.Strip(i).sampleCount = 2000;
    const auto boxes = view.StripBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    const int width = boxes[0].right - boxes[0].left;

    // Across a tenth of the width in strip 1: every strip zooms, the event names the span.
    const QPoint start(boxes[1].left + width / 10, boxes[1].top + 20);
    view.PressAt(start);
    view.ReleaseAt(start + QPoint(width / 10, 5));
    EXPECT_FLOAT_EQ(view.Strip(0).zoom.horizontal, float(width) / float(width / 10));
    EXPECT_EQ(view.Strip(0).zoom.first, view.Strip(1).zoom.first);
    ASSERT_EQ(events.ranges.size(), 1u);
    EXPECT_EQ(events.ranges[0].First, view.Strip(0).zoom.first + 1);

    // A press and release in place changes nothing; a drag to the left undoes the zoom.
    view.PressAt(start);
    view.ReleaseAt(start + QPoint(4, 4));
    EXPECT_EQ(events.ranges.size(), 1u);
    view.PressAt(start);
    view.ReleaseAt(start - QPoint(50, 0));
    EXPECT_FLOAT_EQ(view.Strip(1).zoom.horizontal, 1.0f);
    ASSERT_EQ(events.ranges.size(), 2u);
    EXPECT_EQ(events.ranges[1].Last, 2000);

    // The wheel moves the channel of the strip under the mouse, within 1 and 127.
    const QPoint inFirst(boxes[0].left + 5, boxes[0].top + 5);
    view.WheelAt(inFirst, -120);
    EXPECT_EQ(view.Strip(0).channel, 1);
    view.WheelAt(inFirst, 120);
    EXPECT_EQ(view.Strip(0).channel, 2);
    EXPECT_EQ(view.Strip(1).channel, 2);
    view.Strip(0).channel = 127;
    view.WheelAt(inFirst, 120);
    EXPECT_EQ(view.Strip(0).channel, 127);
}

TEST(WaveView, ContextMenuAndTheGoToKey)
{
    ui::ScriptedHost host;
    ui::setHost(&host);
    WaveSession session(100, 1);
    session.SetDriver(true, 1, 50);
    CKEMWaveView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const auto box = view.StripBoxes()[0];
    const QPoint inside(box.left + 10, box.top + 10);

    auto find = [](const std::vector<ui::MenuItem>& items, int id) -> const ui::MenuItem* {
        for (const auto& item : items) {
            if (item.id == id)
                return &item;
            for (const auto& sub : item.items)
                if (sub.id == id)
                    return &sub;
        }
        return nullptr;
    };
    // dB on; the readout stays greyed while the driver samples.
    host.answerMenu(105);
    view.ContextMenuAt(inside, inside);
    EXPECT_TRUE(view.Strip(3).dB);
    host.answerMenu(0);
    view.ContextMenuAt(QPoint(2, 2), QPoint(2, 2));
    ASSERT_EQ(host.questions().size(), 2u);
    const auto& menu = host.questions()[1].menu;
    ASSERT_NE(find(menu, 106), nullptr);
    EXPECT_FALSE(find(menu, 106)->enabled);
    EXPECT_TRUE(find(menu, 105)->checked);
    EXPECT_FALSE(find(menu, 107)->enabled); // the click was in no strip

    // The background colour of every shown strip.
    host.answerMenu(108);
    host.answerColor(0x123456u);
    view.ContextMenuAt(inside, inside);
    EXPECT_EQ(view.Strip(0).BackColor(), 0x123456u);

    // G asks for a number through the program's prompt; a held one is the next cycle's.
    CKEMWaveView::SetGoToPrompt([](const QString&, uint32_t& v) {
        v = 42;
        return true;
    });
    view.KeyDown(Qt::Key_G, false);
    EXPECT_EQ(view.Requested(), 42);
    CKEMWaveView::SetGoToPrompt({});
    view.OnViewCommand(10, 0);
    EXPECT_EQ(view.Requested(), 1);
    ui::setHost(nullptr);
}

// The dB readout under the mouse is drawn by the next paint, centred above strip 0 in its
// colours, and the paint after it is gone. One strip in 600 x 600 with 8 x 16 cells: x 56 to
// 584 (centre 320), y 32 to 552 (middle 292, half height 260).
TEST(WaveView, TheDecibelReadoutIsPaintedOnceAboveStripZero)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    session.SetDriver(true, 0, 50);
    CKEMWaveView view(session);
    view.resize(600, 600);
    view.SetMetrics({8, 16});
    view.SetFrameCell(QSize(10, 20));
    const QPoint inside(300, 100);
    host.answerMenu(105);
    view.ContextMenuAt(inside, inside);
    host.answerMenu(106);
    view.ContextMenuAt(inside, inside);
    ASSERT_TRUE(view.HoverReadout());
    view.Strip(0).zoom.vertical = 1.0f;
    view.Strip(0).axisColor = ui::colorRef(255, 115, 255);
    (void)view.grab(); // the strips are where the last paint put them

    // 26 pixels above the middle at scale 1: 20 log10(10 x 26 / 260 x 1,000,000) = 120 dB.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 266), QPointF(300, 266), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.Readout(), QStringLiteral("120.000 dB"));
    EXPECT_TRUE(view.toolTip().isEmpty());

    // Ten characters of a 10 x 20 cell: from x 270, at y 32 - 24 = 8.
    auto readoutPixels = [&](const QImage& shot) {
        int n = 0;
        for (int y = 8; y < 8 + 20; ++y)
            for (int x = 270; x < 370; ++x)
                n += shot.pixelColor(x, y) == QColor(255, 115, 255);
        return n;
    };
    const QImage first = view.grab().toImage();
    EXPECT_GT(readoutPixels(first), 10);
    EXPECT_TRUE(view.Readout().isEmpty());
    EXPECT_EQ(readoutPixels(view.grab().toImage()), 0) << "the next paint removes it";
}

// G, with or without Ctrl, and 7 on the number pad open the go-to prompt.
TEST(WaveView, TheGoToPromptOpensForGAndNumberPadSeven)
{
    WaveSession session(0, 1);
    CKEMWaveView view(session);
    int asked = 0;
    CKEMWaveView::SetGoToPrompt([&](const QString&, uint32_t&) {
        ++asked;
        return false;
    });
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int asks;
    } keys[] = {{Qt::Key_G, Qt::NoModifier, 1},
                {Qt::Key_G, Qt::ControlModifier, 1},
                {Qt::Key_7, Qt::KeypadModifier, 1},
                {Qt::Key_7, Qt::NoModifier, 0}};
    for (const auto& k : keys) {
        asked = 0;
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QCoreApplication::sendEvent(&view, &press);
        EXPECT_EQ(asked, k.asks) << k.key << " " << int(k.modifiers);
    }
    CKEMWaveView::SetGoToPrompt({});
}

namespace {

struct FakeAnalysis : CKEMWaveView::IAnalysisDialog {
    static inline uint32_t taken = 0;
    static inline int runs = 0;
    void TakeWave(const WaveRecord* w) override { taken = w != nullptr ? w->channel : 0; }
    int DoModal() override { return ++runs; }
};

} // namespace

TEST(WaveView, AnalysisDialogsAreMadeByNameWithTheStripsWaveform)
{
    ui::ScriptedHost host;
    ui::setHost(&host);
    ASSERT_EQ(GetClassRegistry().Register<CKEMWaveView::IAnalysisDialog>(
                  "CKEMFftDlg", "", [] { return std::make_unique<FakeAnalysis>(); }),
              1);
    WaveSession session(0, 1);
    CKEMWaveView view(session);
    view.resize(800, 600);
    std::vector<unsigned char> bytes = wave_test::MakeWave(0, 6, 100, 1000);
    WaveRecord* w = &wave_test::Header(bytes);
    w->dataFormat = 0;
    view.SetWave(w);
    (void)view.grab(); // the strip keeps what it drew
    const auto box = view.StripBoxes()[0];
    const QPoint inside(box.left + 10, box.top + 10);
    host.answerMenu(113);
    view.ContextMenuAt(inside, inside);
    EXPECT_EQ(FakeAnalysis::taken, 6u);
    EXPECT_EQ(FakeAnalysis::runs, 1);
    // Outside every strip nothing opens; a dialog not registered opens nothing.
    host.answerMenu(113);
    view.ContextMenuAt(QPoint(1, 1), QPoint(1, 1));
    host.answerMenu(114);
    view.ContextMenuAt(inside, inside);
    EXPECT_EQ(FakeAnalysis::runs, 1);
    GetClassRegistry().Unregister("CKEMFftDlg");
    ui::setHost(nullptr);
}
