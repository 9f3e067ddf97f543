#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <tinyxml.h>

#include <filesystem>
#include <memory>

#include "AllWaveSession.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/KEMAllWaveView.h"
#include "WaveView/KEMWaveView.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using allwave_test::kDuration;
using wave_test::WaitFor;
using wave_test::WaveSession;

namespace {

std::unique_ptr<CKEMAllWaveView> MakeView(IAcquisitionSession& session, const fs::path& root)
{
    auto view = std::make_unique<CKEMAllWaveView>(session);
    view->SetCacheRoot(root);
    view->SetMetrics(wave::TextMetrics{8, 16});
    view->SetFrameCharWidth(8);
    view->resize(1200, 800);
    return view;
}

int WaveFiles(const fs::path& folder)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().extension() == ".Wave" && e.path().filename().string().rfind("TARQ_Temp_", 0) == 0;
    return n;
}

} // namespace

TEST(AllWaveView, IsMadeByClassName)
{
    RegisterWaveViewClasses();
    WaveSession session(10, 1);
    std::unique_ptr<CKEMView> view(CreateViewByName("CKEMAllWaveView", session));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetRuntimeClassName(), "CKEMAllWaveView");
}

TEST(AllWaveView, TenThousandWaveformsOnSixteenChannelsWithAnHourCutOut)
{
    WaveSession session(allwave_test::SixteenChannels(10000, 5000));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    tarq_test::TempFolder root("allwave_view");
    auto view = MakeView(session, root.Path());
    const int32_t sixteen = 16;
    ASSERT_EQ(view->SetOptions(&sixteen, 3), 1);
    view->Reset(1); // as at an acquisition start: a replay polls every 30 ms
    view->OnInitialUpdate();
    // Ten thousand records through the store: give a busy machine time.
    ASSERT_TRUE(WaitFor([&] { return view->Taken() == 10000; }, std::chrono::seconds(120)));

    // One channel file each, in the private folder under the root.
    const fs::path folder = view->CacheFolder();
    EXPECT_EQ(folder.parent_path(), root.Path());
    EXPECT_EQ(WaveFiles(folder), 16);

    // Waveform 4999 starts at 49.99 s, waveform 5000 an hour and 10 ms later: the marker
    // lies 10 durations after 49.99 s, and all but 20 durations of the gap are removed.
    const std::vector<WaveIndexRecord> gaps = view->Gaps();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].time, 49990000000 + 10 * kDuration);
    EXPECT_EQ(gaps[0].RemovedLength(), int64_t(allwave_test::kHour) + 10000000 - 20 * kDuration);
    EXPECT_EQ(view->IndexLength(1), 625u + 1u);
    // The newest starts at 99.99 s + 1 h; the extent is where it ends on the cut time line.
    const int64_t extent = 99990000000 + int64_t(allwave_test::kHour) - gaps[0].RemovedLength() + kDuration;
    EXPECT_EQ(extent, 99984200000);
    EXPECT_EQ(view->Extent(), extent);

    // The whole recording: 99,984 ms in minutes, the hour given back after the gap.
    view->SetTimeWindow({0, extent});
    EXPECT_EQ(view->TimeWindow().start, 0);
    EXPECT_EQ(view->TimeWindow().end, extent);
    const allwave::TimeAxis axis = allwave::CacheTimeAxis(0, extent, view->Compressed(), gaps);
    EXPECT_EQ(axis.unit, QStringLiteral("min"));
    const QString labels[6] = {"0.000", "0.334", "0.667", "61.000", "61.334", "61.667"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(axis.labels[size_t(i)], labels[i]) << i;
    EXPECT_FALSE(view->grab().isNull());
    EXPECT_EQ(view->DetailCount(), 0);

    // Full-resolution waveforms at exactly 30 durations, the cache one nanosecond wider.
    view->SetTimeWindow({1000000000, 1000000000 + 30 * kDuration});
    view->grab();
    EXPECT_EQ(view->DetailCount(), int(CKEMAllWaveView::kDetailRecords));
    view->SetTimeWindow({1000000000, 1000000000 + 30 * kDuration + 1});
    view->grab();
    EXPECT_EQ(view->DetailCount(), 0);

    view.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(root.Path()));
}

TEST(AllWaveView, OptionsAndSettings)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder root("allwave_view");
    auto view = MakeView(session, root.Path());
    const int32_t back = 0x123456;
    EXPECT_EQ(view->SetOptions(&back, 1), 1);
    int32_t out[2] = {};
    int size = 1;
    EXPECT_EQ(view->GetOptions(out, size), 0);
    size = 2;
    ASSERT_EQ(view->GetOptions(out, size), 1);
    EXPECT_EQ(out[0], back);
    EXPECT_EQ(out[1], 1);
    for (const int32_t refused : {0, 17}) {
        EXPECT_EQ(view->SetOptions(&refused, 3), 0) << refused;
        EXPECT_EQ(view->StripCount(), 1);
    }
    EXPECT_EQ(view->SetOptions(&back, 2), 0);
    const int32_t five = 5;
    ASSERT_EQ(view->SetOptions(&five, 3), 1);
    EXPECT_EQ(view->Strip(4).channel, 5);

    view->Strip(2).channel = 40;
    view->Strip(2).SetWaveColor(0x00FF00);
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    TiXmlPrinter printer;
    saved.Accept(&printer);
    EXPECT_NE(std::string(printer.CStr()).find("<Param BGColor=\"1193046\" WaveCount=\"5\""), std::string::npos)
        << printer.CStr();
    auto other = MakeView(session, root.Path());
    ASSERT_EQ(other->LoadSettings(&saved), 1);
    EXPECT_EQ(other->StripCount(), 5);
    EXPECT_EQ(other->Strip(2).channel, 40);
    EXPECT_EQ(other->Strip(2).WaveColor(), 0x00FF00u);
    EXPECT_EQ(other->Strip(4).BackColor(), uint32_t(back));

    struct Case {
        const char* xml;
        int result;
        int strips;
    };
    const Case cases[] = {
        {"<KEMView><Param WaveCount=\"0\"/></KEMView>", 0, 1},
        {"<KEMView><Param WaveCount=\"17\"/></KEMView>", 0, 4},
        {"<KEMView/>", 0, 4},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.xml);
        EXPECT_EQ(other->LoadSettings(doc.RootElement()), c.result) << c.xml;
        EXPECT_EQ(other->StripCount(), c.strips) << c.xml;
    }

    // A channel no card has is taken as the layout gives it; its strip shows only its label.
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param WaveCount=\"2\"><Wave Index=\"1\" ChannelId=\"0\"/>"
              "<Wave Index=\"0\" ChannelId=\"129\" WaveColor=\"255\"/></Param></KEMView>");
    ASSERT_EQ(other->LoadSettings(doc.RootElement()), 1);
    EXPECT_EQ(other->Strip(1).channel, 0);
    EXPECT_EQ(other->Strip(0).channel, 129);
    EXPECT_EQ(other->Strip(0).WaveColor(), 255u);
    EXPECT_FALSE(other->grab().isNull());
}

TEST(AllWaveView, KeysWheelAndMenuWhileAcquiringAndStopped)
{
    WaveSession session(allwave_test::SixteenChannels(2000));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 1000;
    tarq_test::TempFolder root("allwave_view");
    auto view = MakeView(session, root.Path());
    view->OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return view->Taken() == 1000; }));
    // 9.99 s + 200 us; the window ends with the newest (no channel has 330 yet: it starts at 0).
    const int64_t extent = 9990000000 + kDuration;
    ASSERT_EQ(view->Extent(), extent);
    EXPECT_EQ(view->TimeWindow().start, 0);
    EXPECT_EQ(view->TimeWindow().end, extent);

    // Acquiring: Left and Right do nothing; Home, End and the pages still work.
    const int64_t width = 1000000000;
    view->SetTimeWindow({3 * width, 4 * width});
    const allwave::Window before = view->TimeWindow();
    view->KeyDown(Qt::Key_Left, false);
    EXPECT_EQ(view->TimeWindow().start, before.start);
    view->KeyDown(Qt::Key_Home, false);
    EXPECT_EQ(view->TimeWindow().start, 0);
    EXPECT_EQ(view->TimeWindow().end, width);
    view->KeyDown(Qt::Key_PageDown, false);
    EXPECT_EQ(view->TimeWindow().start, width);
    view->KeyDown(Qt::Key_End, false);
    EXPECT_EQ(view->TimeWindow().end, extent);
    view->PressAt(QPoint(300, 300)); // no rubber band either
    view->ReleaseAt(QPoint(600, 320));
    EXPECT_EQ(view->TimeWindow().start, extent - width);

    session.SetDriver(true, 0, 50);
    view->KeyDown(Qt::Key_Right, true);
    const allwave::Window narrowed{extent - width, extent - width + static_cast<int64_t>(0.95 * double(width))};
    EXPECT_EQ(view->TimeWindow().end, narrowed.end);

    // The ribbon's view-tool commands are not this view's: none of them changes anything.
    view->Strip(0).zoom.vertical = 4.0f;
    for (int code = 0; code <= 11; ++code) {
        view->OnViewCommand(code, 0);
        EXPECT_EQ(view->TimeWindow().start, narrowed.start) << code;
        EXPECT_EQ(view->TimeWindow().end, narrowed.end) << code;
        EXPECT_EQ(view->Strip(0).zoom.vertical, 4.0f) << code;
    }

    // Amplitude limits.
    view->Strip(0).zoom.vertical = 1.0f;
    view->KeyDown(Qt::Key_Down, false);
    EXPECT_EQ(view->Strip(0).zoom.vertical, 1.0f);
    view->Strip(0).zoom.vertical = 16384.0f;
    view->KeyDown(Qt::Key_Up, false);
    EXPECT_EQ(view->Strip(0).zoom.vertical, 16384.0f);

    // The wheel reaches channels 1 to 127.
    const QPoint inStrip(400, 300);
    view->Strip(0).channel = 127;
    view->WheelAt(inStrip, 120, false);
    EXPECT_EQ(view->Strip(0).channel, 127);
    view->WheelAt(inStrip, -120, false);
    EXPECT_EQ(view->Strip(0).channel, 126);
    view->WheelAt(inStrip, -120, true);
    EXPECT_EQ(view->Strip(0).channel, 126);
    view->Strip(0).channel = 1;
    view->WheelAt(inStrip, -120, false);
    EXPECT_EQ(view->Strip(0).channel, 1);

    // The menu: compression off, then sixteen strips.
    ui::ScriptedHost host;
    ui::setHost(&host);
    host.answerMenu(105);
    view->ContextMenuAt(inStrip, QPoint());
    EXPECT_FALSE(view->Compressed());
    host.answerMenu(117);
    view->ContextMenuAt(inStrip, QPoint());
    EXPECT_EQ(view->StripCount(), 16);
    EXPECT_EQ(view->Strip(15).channel, 16);
    ui::setHost(nullptr);
    view->KeyDown(Qt::Key_C, true); // with Ctrl held too
    EXPECT_EQ(view->Extent(), 0);
    EXPECT_FALSE(view->Compressed()); // the flag outlives the clearing

    // 'C' empties the view, and nothing is taken until the next acquisition start. Passes
    // run here one at a time on a view whose thread never started.
    session.savedWaves = 2000;
    auto manual = MakeView(session, root.Path());
    manual->KeyDown(Qt::Key_C, false);
    manual->Poll();
    EXPECT_EQ(manual->Taken(), 0u);
    EXPECT_EQ(manual->Extent(), 0);
    manual->Reset(1);
    manual->Poll();
    EXPECT_EQ(manual->Taken(), CKEMAllWaveView::kPollRecords); // at most 300 a pass
    EXPECT_EQ(manual->NextSequence(), CKEMAllWaveView::kPollRecords);
}

namespace {

// Counts the paints a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& w) { w.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// New waveforms ask for a repaint once more than 120 ms of passes have gone since the last
// one. An acquisition start counts the passes from 0 again, so its first waveforms are not
// painted at once for the time passed before it. Passes run here one at a time, 100 ms
// apart, and what a pass asks to be painted is painted before the next.
TEST(AllWaveView, AStartCountsThePassesToTheNextRepaintAfresh)
{
    WaveSession session(100, 1);
    session.kind = 0; // a live driver: passes 100 ms apart
    tarq_test::TempFolder root("tarq_allwave_passes");
    auto view = MakeView(session, root.Path());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::sendPostedEvents();
    PaintCount count(*view);
    auto pass = [&](uint32_t saved) {
        session.savedWaves = saved;
        const int before = count.paints;
        view->Poll();
        QCoreApplication::sendPostedEvents(); // the repaint request
        QCoreApplication::sendPostedEvents(); // the paint it asked for
        return count.paints - before;
    };
    // Waveforms at pass 1, painted at pass 3 (200 ms on); then passes with nothing new.
    EXPECT_EQ(pass(10), 0);
    EXPECT_EQ(pass(10), 0);
    EXPECT_EQ(pass(10), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pass(10), 0);

    view->Reset(1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pass(20), 0);
    EXPECT_EQ(pass(20), 0) << "100 ms after the start's first waveforms";
    EXPECT_EQ(pass(20), 1);
}

namespace {

void SendMouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// Press at from, move to to, release there: the way a hand drags.
void Drag(QWidget& w, QPoint from, QPoint to)
{
    SendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, to, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void SendKey(QWidget& w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&w, &e);
}

} // namespace

// One strip on a 1200 x 800 view with 8 x 16 character cells: the strip runs from x 56 to
// 1184 and ends at y 752, so the bar lies 8 pixels in from its corner, 35 cells wide: x 896
// to 1176, y 736 to 744 (the thumb 3 pixels shorter). The recording of 1000 waveforms ends at
// 9.99 s + 200 us.
TEST(AllWaveView, ThumbDragBarClickAndGoToKeyMoveTheWindow)
{
    WaveSession session(allwave_test::SixteenChannels(1000));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    tarq_test::TempFolder root("allwave_view");
    auto view = MakeView(session, root.Path());
    view->OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return view->Taken() == 1000; }));
    const int64_t extent = 9990000000 + kDuration;
    ASSERT_EQ(view->Extent(), extent);
    const int64_t width = 1000000000;
    view->SetTimeWindow({0, width});

    const allwave::ScrollBar bar = view->Bar();
    ASSERT_TRUE(bar.shown);
    EXPECT_EQ(bar.bar.left, 896);
    EXPECT_EQ(bar.bar.right, 1176);
    EXPECT_EQ(bar.bar.top, 736);
    EXPECT_EQ(bar.thumb.bottom, 741);
    // The thumb covers 280 x 1 s / 9.9902 s = 28 pixels.
    EXPECT_EQ(bar.thumb.left, 896);
    EXPECT_EQ(bar.thumb.right, 924);
    const int y = 738;

    // 100 pixels of 280 to the right: the window starts at 100 / 280 of the extent.
    Drag(*view, {910, y}, {1010, y});
    EXPECT_EQ(view->TimeWindow().start, 3567928571);
    EXPECT_EQ(view->TimeWindow().end, 3567928571 + width);
    // Past the bar's right end the thumb stops there: the window ends with the extent.
    Drag(*view, {view->Bar().thumb.left + 5, y}, {1400, y});
    EXPECT_EQ(view->TimeWindow().start, extent - width);
    EXPECT_EQ(view->TimeWindow().end, extent);
    // And past its left end the window starts at 0.
    Drag(*view, {view->Bar().thumb.left + 5, y}, {100, y});
    EXPECT_EQ(view->TimeWindow().start, 0);
    EXPECT_EQ(view->TimeWindow().end, width);
    // Esc while dragging puts the thumb back; the release changes nothing.
    SendMouse(*view, QEvent::MouseButtonPress, {910, y}, Qt::LeftButton);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor) << "the hand while the thumb is dragged";
    SendMouse(*view, QEvent::MouseMove, {1010, y}, Qt::LeftButton);
    SendKey(*view, Qt::Key_Escape);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    SendMouse(*view, QEvent::MouseButtonRelease, {1010, y}, Qt::NoButton);
    EXPECT_EQ(view->TimeWindow().start, 0);
    // A right-button press ends the drag where the thumb stands, and no menu opens; the
    // thumb no longer follows the mouse.
    {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        SendMouse(*view, QEvent::MouseButtonPress, {910, y}, Qt::LeftButton);
        SendMouse(*view, QEvent::MouseMove, {1010, y}, Qt::LeftButton);
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(1010, y), QPointF(view->mapToGlobal(QPoint(1010, y))),
                          Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &right);
        EXPECT_EQ(view->TimeWindow().start, 3567928571);
        EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
        SendMouse(*view, QEvent::MouseMove, {1100, y}, Qt::LeftButton);
        SendMouse(*view, QEvent::MouseButtonRelease, {1100, y}, Qt::NoButton);
        EXPECT_EQ(view->TimeWindow().start, 3567928571);
        EXPECT_TRUE(host.questions().empty()) << "no context menu";
    }
    view->SetTimeWindow({0, width});

    // A click on the bar's middle centres the window on the middle of the extent.
    Drag(*view, {1036, y}, {1036, y});
    EXPECT_EQ(view->TimeWindow().start, extent / 2 - width / 2);
    EXPECT_EQ(view->TimeWindow().end, extent / 2 + width / 2);

    // 'G' asks for a number from 1, the next to be taken first, and centres on that waveform
    // when it is out of view: number 501 is sequence number 500, 5 s in. With Ctrl held too.
    view->SetTimeWindow({0, width});
    QString label;
    uint32_t offered = 0;
    uint32_t answer = 0;
    CKEMWaveView::SetGoToPrompt([&](const QString& text, uint32_t& value) {
        label = text;
        offered = value;
        value = answer;
        return answer != 0;
    });
    const struct {
        Qt::KeyboardModifiers modifiers;
        uint32_t answer;
        int64_t start;
    } goes[] = {{Qt::NoModifier, 501, 4500000000}, {Qt::NoModifier, 3, 0}, {Qt::ControlModifier, 501, 4500000000},
                {Qt::NoModifier, 0, 4500000000}};
    for (const auto& g : goes) {
        answer = g.answer;
        SendKey(*view, Qt::Key_G, g.modifiers);
        EXPECT_EQ(view->TimeWindow().start, g.start) << g.answer;
        EXPECT_EQ(view->TimeWindow().end, g.start + width) << g.answer;
    }
    EXPECT_EQ(label, ui::fmtRes(113, 1000));
    EXPECT_EQ(offered, 1000u);

    // While the driver runs neither the thumb, the bar nor 'G' does anything.
    session.SetDriver(true, 1, 50);
    view->SetTimeWindow({0, width});
    label.clear();
    Drag(*view, {910, y}, {1010, y});
    Drag(*view, {1036, y}, {1036, y});
    answer = 501;
    SendKey(*view, Qt::Key_G);
    EXPECT_EQ(view->TimeWindow().start, 0);
    EXPECT_TRUE(label.isEmpty());
    CKEMWaveView::SetGoToPrompt({});
}

// The same 1000 waveforms numbered from 500 below the 32-bit wrap: 'G' finds numbers typed
// past 2^31 and across it. Number 0 is the last waveform before the wrap, k = 499 at 4.99 s;
// 400 is k = 899 at 8.99 s; 4294967000 is k = 203 at 2.03 s. Each is centred in the window.
TEST(AllWaveView, TheGoToKeyFindsNumbersAcrossTheWrap)
{
    tarq_test::RecordingBuilder::Shape shape = allwave_test::SixteenChannels(1000);
    shape.FirstWave = 0xFFFFFFFFu - 499;
    WaveSession session(shape);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    tarq_test::TempFolder root("allwave_wrap");
    auto view = MakeView(session, root.Path());
    view->OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return view->Taken() == 1000; }));
    const int64_t width = 1000000000;
    uint32_t answer = 0;
    QString label;
    CKEMWaveView::SetGoToPrompt([&](const QString& text, uint32_t& value) {
        label = text;
        value = answer;
        return true;
    });
    const struct {
        uint32_t answer;
        int64_t start;
    } goes[] = {{0, 4490000000}, {400, 8490000000}, {4294967000u, 1530000000}};
    for (const auto& g : goes) {
        view->SetTimeWindow({9000000000, 9000000000 + width});
        answer = g.answer;
        SendKey(*view, Qt::Key_G);
        EXPECT_EQ(view->TimeWindow().start, g.start) << g.answer;
    }
    // The prompt gives the numbers held across the wrap.
    EXPECT_EQ(label, QString::fromUtf8("参数序号（4294966797 - 500）"));
    // Numbers just past either end of the 1000 are told, the window left where it was.
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    for (uint32_t outside : {501u, 4294966796u}) {
        view->SetTimeWindow({9000000000, 9000000000 + width});
        answer = outside;
        SendKey(*view, Qt::Key_G);
        EXPECT_EQ(view->TimeWindow().start, 9000000000) << outside;
        ASSERT_FALSE(host.questions().empty()) << outside;
        EXPECT_EQ(host.questions().back().text,
                  ui::fmt("第 %u 个波形不在记录中，无法显示；记录中的波形为第 4294966797 至 500 个。", outside));
    }
    EXPECT_EQ(host.questions().size(), 2u);
    CKEMWaveView::SetGoToPrompt({});
}

// Every read is refused while the store switches pairs: the waveforms that arrived meanwhile
// are taken once it has switched, none passed over.
TEST(AllWaveView, WaveformsThatArriveWhileTheStoreSwitchesAreTakenAfterwards)
{
    wave_test::SwitchingWaveSession session(allwave_test::SixteenChannels(40));
    ASSERT_TRUE(session.Ready());
    session.switching = true;
    tarq_test::TempFolder root("allwave_view");
    auto view = MakeView(session, root.Path());
    view->Reset(1);
    view->OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return session.refused.load() >= 3; }));
    EXPECT_EQ(view->Taken(), 0u);
    session.switching = false;
    ASSERT_TRUE(WaitFor([&] { return view->Taken() == 40; }));
    EXPECT_EQ(view->NextSequence(), 40u);
}
