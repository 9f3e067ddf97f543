// The wave browser as the user works it: its context menu, keys, drag zoom and Locate button,
// and its opening from the waveform view's menu. Recordings hold waveforms of 2000 samples,
// channels 1 and 5 in turn (waveform k on channel 1 + 4 x (k mod 2)) unless said otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KEMCommon/ClassRegistry.h"
#include "Platform/TickCount.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveSession.h"
#include "WaveView/AnalysisWaveFile.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMFftDlg.h"
#include "WaveView/KEMWaveletDlg.h"
#include "WaveView/KEMWaveView.h"
#include "support/HeldTickClock.h"
#include "support/TempFolder.h"

using wave_test::WaitFor;
using wave_test::WaveSession;

namespace {

constexpr int kMenuZoomOut = 100;
constexpr int kMenuZoomIn = 101;
constexpr int kMenuPrior = 102;
constexpr int kMenuNext = 103;
constexpr int kMenuLocate = 104;
constexpr int kMenuWaveColor = 105;
constexpr int kMenuCsv = 106;
constexpr int kMenuFft = 108;
constexpr int kMenuWavelet = 109;
constexpr int kMenuFilter = 110;
constexpr int kMenuMarkColor = 112;
constexpr int kMenuBackColor = 113;

// A browser of the size the tests work out their points for, on a full-screen width of 1920:
// 80 x 2000 / 1920 = 83, so a run of 2000-sample waveforms starts at 84 samples per column.
class Browser {
public:
    explicit Browser(WaveSession& session) : dialog(session)
    {
        dialog.resize(1100, 430);
        dialog.Plot().fullScreenWidth = 1920;
    }
    ~Browser() { wave_test::SettleBrowserLoads(); }
    // A new run, read as the browser reads it.
    void Show(uint32_t channel, uint32_t seq)
    {
        dialog.ShowChannelAt(channel, seq);
        wave_test::SettleBrowserLoads();
    }
    // Paints once, so the plot knows its size and where its trace ends.
    void Paint() { (void)dialog.grab(); }
    // A client point at x pixels right of the plot's left margin, half-way down.
    QPoint AtTrace(int x)
    {
        const QRect plot = dialog.PlotRect();
        return QPoint(plot.left() + dialog.Plot().L + x, plot.top() + plot.height() / 2);
    }
    int Menu(ui::ScriptedHost& host, int id, QPoint at)
    {
        host.answerMenu(id);
        const size_t before = host.questions().size();
        dialog.ContextMenuAt(at, QPoint());
        return int(host.questions().size() - before);
    }

    CDialogWaveBrowser dialog;
};

std::vector<int> MenuIds(const ui::ScriptedHost::Question& q)
{
    std::vector<int> ids;
    for (const ui::MenuItem& item : q.menu)
        if (item.id != 0)
            ids.push_back(item.id);
    return ids;
}

QStringList LinesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// Stands in for the analysis dialogs under their class names and keeps the waveform each
// was handed.
class FakeAnalysisDialogs {
public:
    FakeAnalysisDialogs()
    {
        for (const char* name : kNames) {
            GetClassRegistry().Unregister(name);
            const std::string n = name;
            GetClassRegistry().Register<CKEMWaveView::IAnalysisDialog>(n, "", [this, n] {
                return std::make_unique<Fake>(*this, n);
            });
        }
    }
    ~FakeAnalysisDialogs()
    {
        for (const char* name : kNames)
            GetClassRegistry().Unregister(name);
    }
    // Class name and the sequence number of the waveform taken (-1 none), per dialog run.
    std::vector<std::pair<std::string, int64_t>> runs;

private:
    static constexpr const char* kNames[] = {"CKEMFftDlg", "CKEMWaveletDlg", "CKEMDigitalFilterDlg"};
    class Fake : public CKEMWaveView::IAnalysisDialog {
    public:
        Fake(FakeAnalysisDialogs& owner, std::string name) : m_owner(owner), m_name(std::move(name)) {}
        void TakeWave(const WaveRecord* w) override { m_taken = w != nullptr ? int64_t(w->index) : -1; }
        int DoModal() override
        {
            m_owner.runs.emplace_back(m_name, m_taken);
            return 1;
        }

    private:
        FakeAnalysisDialogs& m_owner;
        std::string m_name;
        int64_t m_taken = -1;
    };
};

} // namespace

TEST(WaveBrowserMenu, ZoomAndFramesStepAsWorkedByHand)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    Browser b(session);
    b.Show(1, 0);
    b.Paint();
    WavePlot& plot = b.dialog.Plot();
    ASSERT_EQ(b.dialog.Store().At(1).count, 250);
    ASSERT_EQ(plot.d, 84);
    const QPoint at = b.AtTrace(10);

    // Zoom out 16 columns' worth, back in, and no further in than 83 samples a column allow.
    b.Menu(host, kMenuZoomOut, at);
    EXPECT_EQ(plot.d, 68);
    b.Menu(host, kMenuZoomIn, at);
    EXPECT_EQ(plot.d, 84);
    b.Menu(host, kMenuZoomIn, at);
    EXPECT_EQ(plot.d, 84);

    // A frame is one waveform of 2000 samples; before the first held one there is nothing.
    plot.first = 5000;
    b.Menu(host, kMenuPrior, at);
    EXPECT_EQ(plot.first, 3000);
    plot.first = 1000;
    b.Menu(host, kMenuPrior, at);
    EXPECT_EQ(plot.first, 1000);
    b.Menu(host, kMenuNext, at);
    EXPECT_EQ(plot.first, 3000);
    // 250 x 2000 samples held: the last frame does not step past the end.
    plot.first = 499000;
    b.Menu(host, kMenuNext, b.AtTrace(2));
    EXPECT_EQ(plot.first, 499000);
}

TEST(WaveBrowserMenu, ColoursAreKeptUnderTheirKeysForTheNextBrowser)
{
    WaveSession session(20, 2);
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    {
        Browser b(session);
        b.Show(1, 0);
        b.Paint();
        const QPoint at = b.AtTrace(10);
        const struct {
            int menu;
            const char* key;
            uint32_t initial;
            uint32_t chosen;
        } cases[] = {{kMenuWaveColor, "WaveBrowser_WaveColor", 255, 0x00FF00},
                     {kMenuMarkColor, "WaveBrowser_GraduationColor", 0xC000C0, 0x808080},
                     {kMenuBackColor, "WaveBrowser_BackgroundColor", 0, 0x402000}};
        for (const auto& c : cases) {
            host.answerColor(c.chosen);
            b.Menu(host, c.menu, at);
            ASSERT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Color) << c.key;
            EXPECT_EQ(host.questions().back().color, c.initial) << c.key;
            EXPECT_EQ(session.ProgramSetting(c.key), std::to_string(c.chosen)) << c.key;
            // Cancelled: the colour and its key stay.
            host.answerColor(std::nullopt);
            b.Menu(host, c.menu, at);
            EXPECT_EQ(session.ProgramSetting(c.key), std::to_string(c.chosen)) << c.key;
        }
    }
    // The next browser starts from the kept colours.
    Browser next(session);
    next.Show(1, 0);
    next.Paint();
    for (const auto& [menu, color] : {std::pair{kMenuWaveColor, 0x00FF00u}, std::pair{kMenuMarkColor, 0x808080u},
                                      std::pair{kMenuBackColor, 0x402000u}}) {
        host.answerColor(std::nullopt);
        next.Menu(host, menu, next.AtTrace(10));
        EXPECT_EQ(host.questions().back().color, color) << menu;
    }
}

// Four samples of format 7 (sample / 32768 volts at the card) on channel 2, which has a
// 20 dB preamplifier (ratio 10): each value is 10 x volts / 10.
TEST(WaveBrowserMenu, ExportWritesTheWaveformOfTheFirstShownSample)
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(20, 1);
    shape.Plan.WaveSamples = 4;
    shape.EditWave = [](uint32_t k, WaveRecord& w) {
        w.channel = 2;
        w.dataFormat = 7;
        w.timeNs = 5000000000ull + k * 1000001ull;
        w.wallClock.wDay = 3;
        w.wallClock.wHour = 9;
        w.wallClock.wMinute = 15;
        w.wallClock.wSecond = 42;
        w.wallClock.wMilliseconds = uint16_t(k);
        const int16_t s[4] = {3277, -16384, 0, 32767};
        for (int i = 0; i < 4; ++i)
            w.Samples()[i] = s[i];
    };
    WaveSession session(shape);
    ASSERT_TRUE(session.Ready());
    wave_test::ChannelGains gains({{2, 20}});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    tarq_test::TempFolder folder("browser_export");
    Browser b(session);
    b.Show(2, 0);
    b.Paint();
    ASSERT_EQ(b.dialog.Store().At(2).count, 20);
    // Sample 13 is the second of waveform 3, which is written whoever was clicked.
    b.dialog.Plot().first = 13;
    const QString base = QString::fromStdString((folder.Path() / "three").string());
    host.answerFile(base);
    b.Menu(host, kMenuCsv, b.AtTrace(1));
    const QStringList csv = LinesOf(base + ".csv");
    ASSERT_EQ(csv.size(), 7);
    EXPECT_EQ(csv[0], ui::str(195) + ":  2");
    // Day, hour, minute, second, millisecond, then 5,003,000,003 ns mod 1,000,000.
    EXPECT_EQ(csv[1], ui::str(194) + ":\t 03:09:15:42:003:000003");
    EXPECT_EQ(csv[2], ui::str(240));
    EXPECT_EQ(csv[3], "0.100006"); // 3277 / 32768 = 0.1000061 V
    EXPECT_EQ(csv[4], "-0.500000");
    EXPECT_EQ(csv[5], "0.000000");
    EXPECT_EQ(csv[6], "0.999969"); // 32767 / 32768
    EXPECT_EQ(host.questions().back().text, ui::str(328));
}

TEST(WaveBrowserMenu, AnalysisDialogsTakeTheClickedWaveformAndTheMenuFitsTheClick)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    FakeAnalysisDialogs dialogs;
    Browser b(session);
    b.Show(1, 0);
    b.Paint();
    ASSERT_EQ(b.dialog.Plot().d, 84);

    // 100 columns of 84 samples: sample 8400 lies in held waveform 4, sequence number 8.
    const QPoint at = b.AtTrace(100);
    for (int id : {kMenuFft, kMenuWavelet, kMenuFilter})
        b.Menu(host, id, at);
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"CKEMFftDlg", 8}, {"CKEMWaveletDlg", 8}, {"CKEMDigitalFilterDlg", 8}};
    EXPECT_EQ(dialogs.runs, expected);
    EXPECT_EQ(MenuIds(host.questions().back()),
              (std::vector<int>{100, 101, 102, 103, 104, 105, 112, 113, 106, 107, 108, 109, 110}));

    // Right of the trace's end only the plot's own commands are offered.
    b.dialog.Plot().first = 250 * 2000 - 4000;
    b.Menu(host, 0, b.AtTrace(100));
    EXPECT_EQ(MenuIds(host.questions().back()), (std::vector<int>{100, 101, 102, 103, 104, 105, 112, 113}));
    // In a margin: no menu.
    EXPECT_EQ(b.Menu(host, 0, b.AtTrace(-4)), 0);
}

TEST(WaveBrowserKeys, ArrowsReachThePlotWhicheverControlHasTheFocus)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    Browser b(session);
    b.Show(1, 0);
    b.Paint();
    WavePlot& plot = b.dialog.Plot();
    auto* combo = b.dialog.findChild<QComboBox*>(QStringLiteral("c1072"));
    auto* locate = b.dialog.findChild<QLineEdit*>(QStringLiteral("c1077"));
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(locate, nullptr);
    ASSERT_EQ(combo->count(), 2);
    ASSERT_EQ(b.dialog.CurrentChannel(), 1);

    for (QWidget* target : {static_cast<QWidget*>(combo), static_cast<QWidget*>(locate),
                            static_cast<QWidget*>(&b.dialog)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        plot.vertical = 1000.0;
        plot.d = 84;
        plot.first = 0;
        QTest::keyClick(target, Qt::Key_Up);
        EXPECT_DOUBLE_EQ(plot.vertical, 1200.0);
        QTest::keyClick(target, Qt::Key_Down);
        EXPECT_DOUBLE_EQ(plot.vertical, 960.0);
        // 84 is already past the 83 samples a column that fit the screen: no wider.
        QTest::keyClick(target, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(plot.d, 84);
        QTest::keyClick(target, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(plot.d, 82);
        QTest::keyClick(target, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(plot.d, 84);
        QTest::keyClick(target, Qt::Key_Right);
        EXPECT_EQ(plot.first, 840);
        QTest::keyClick(target, Qt::Key_Left);
        EXPECT_EQ(plot.first, 0);
        EXPECT_EQ(b.dialog.CurrentChannel(), 1) << "the channel list kept its choice";
        EXPECT_EQ(combo->currentIndex(), 0);
    }
    // Up stops raising the scale once it has reached 9,000,000; Down holds it at 1.
    plot.vertical = 9000000.0;
    QTest::keyClick(&b.dialog, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(plot.vertical, 9000000.0);
    plot.vertical = 1.001;
    QTest::keyClick(&b.dialog, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(plot.vertical, 1.001);
}

TEST(WaveBrowserMouse, DragZoomsIntoTheSpanAndLeftwardsAllTheWayOut)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    Browser b(session);
    b.dialog.show();
    b.Show(1, 0);
    b.Paint();
    WavePlot& plot = b.dialog.Plot();
    const int w = plot.Inner();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), b.dialog.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&b.dialog, &e);
    };
    auto release = [&](QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); };
    // The press starts the tracker, which runs until its end comes: the moves and the end are
    // sent while it tracks.
    auto track = [&](QPoint from, const std::function<void()>& whileTracking) {
        QTimer::singleShot(0, &b.dialog, whileTracking);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    };
    auto drag = [&](int x1, int x2, const std::function<void(QPoint)>& end) {
        const QPoint to = b.AtTrace(x2 - plot.L);
        track(b.AtTrace(x1 - plot.L), [&, to] {
            send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            end(to);
        });
    };

    // While the button is held the band runs from the press to the mouse, inverting what lies
    // under it (its cyan pen NOT-XORed: red turned over, green and blue kept), and never above
    // the plot, even when the mouse is.
    const QPoint press = b.AtTrace(101 - plot.L);
    const int top = b.dialog.PlotRect().top();
    const QImage before = b.dialog.grab().toImage();
    const QPoint onEdge(press.x(), (top + press.y()) / 2);
    const QPoint aboveTop(press.x(), top - 1);
    track(press, [&] {
        send(QEvent::MouseMove, QPoint(plot.L + 300, 0), Qt::NoButton, Qt::LeftButton);
        const QImage during = b.dialog.grab().toImage();
        const QColor under = before.pixelColor(onEdge);
        EXPECT_EQ(during.pixelColor(onEdge), QColor(255 - under.red(), under.green(), under.blue()));
        EXPECT_EQ(during.pixelColor(aboveTop), before.pixelColor(aboveTop));
        // Back where it was pressed and released there: nothing zooms.
        send(QEvent::MouseMove, press, Qt::NoButton, Qt::LeftButton);
        release(press);
    });
    EXPECT_EQ(b.dialog.grab().toImage().pixelColor(onEdge), before.pixelColor(onEdge)) << "gone with the release";
    EXPECT_EQ(plot.d, 84);

    // 19 pixels: nothing.
    drag(plot.L + 101, plot.L + 120, release);
    EXPECT_EQ(plot.d, 84);
    EXPECT_EQ(plot.first, 0);
    // 100 columns in, 200 wide: the 200 x 84 samples under the span fill the inner width.
    drag(plot.L + 101, plot.L + 301, release);
    EXPECT_EQ(plot.first, 100 * 84);
    EXPECT_EQ(plot.d, std::max(1, 200 * 84 / w));
    const int zoomed = plot.d;
    // Leftwards, ended by Escape: 2 at a time up to the 83 samples a column that fit the
    // screen, and the browser stays open.
    drag(plot.L + 301, plot.L + 101, [&](QPoint) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&b.dialog, &escape);
    });
    EXPECT_EQ(plot.d, zoomed % 2 == 0 ? 84 : 83);
    EXPECT_EQ(plot.first, 100 * 84) << "the start stays";
    EXPECT_TRUE(b.dialog.isVisible());
    // Ended by the right button, which opens no menu; the end is kept inside the window.
    const int d = plot.d;
    track(b.AtTrace(101), [&] {
        const QPoint beyond(b.dialog.width() + 50, b.AtTrace(0).y());
        send(QEvent::MouseMove, beyond, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonPress, beyond, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    });
    EXPECT_TRUE(host.questions().empty()) << "no menu";
    EXPECT_EQ(plot.first, 100 * 84 + 100 * d);
    EXPECT_EQ(plot.d, std::max(1, (b.dialog.width() - 1 - (plot.L + 101)) * d / w));
    // At one sample a column there is nothing left to zoom into.
    plot.d = 1;
    const int first = plot.first;
    drag(plot.L + 101, plot.L + 301, release);
    EXPECT_EQ(plot.d, 1);
    EXPECT_EQ(plot.first, first);
}

// With nothing to show the plot is its background alone: not even the frame is drawn.
TEST(WaveBrowserPlot, NothingToShowDrawsNoFrame)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    Browser b(session);
    const QImage empty = b.dialog.grab().toImage();
    const QRect plot = b.dialog.PlotRect();
    const WavePlot& p = b.dialog.Plot();
    // The frame's left edge half-way down, and a corner of the plot that only the fill reaches.
    const QPoint onFrame(plot.left() + p.L, plot.top() + plot.height() / 2);
    const QPoint corner(plot.left() + 2, plot.top() + 2);
    EXPECT_EQ(empty.pixelColor(onFrame).name(), empty.pixelColor(corner).name());
    b.Show(1, 0);
    const QImage shown = b.dialog.grab().toImage();
    EXPECT_EQ(shown.pixelColor(onFrame).name(), QColor(192, 192, 192).name());
}

// One waveform of channel 3 among 3000 of channels 1 and 5: the run is read by the load task
// on queue 1, not on the UI thread, and walks the window once, whatever the channel holds.
TEST(WaveBrowserLoad, ARunIsReadOnTheQueueInOnePassOverTheWindow)
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(3000, 2);
    shape.EditWave = [](uint32_t k, WaveRecord& w) {
        if (k == 10)
            w.channel = 3;
    };
    wave_test::CountingSession session(shape);
    ASSERT_TRUE(session.Ready());
    Browser b(session);
    b.dialog.ShowChannelAt(3, 0);
    EXPECT_EQ(b.dialog.Store().At(3).count, 0) << "nothing is read on the UI thread";
    EXPECT_EQ(session.reads + session.walks, 0);

    wave_test::SettleBrowserLoads();
    EXPECT_EQ(b.dialog.CurrentChannel(), 3);
    ASSERT_EQ(b.dialog.Store().At(3).count, 1);
    EXPECT_EQ(b.dialog.Store().At(3).sequences[0], 10u);
    EXPECT_EQ(b.dialog.Store().At(1).count, 320);
    EXPECT_EQ(b.dialog.StatusText(), "Channel Count: 3   Wave Count: 3000");
    EXPECT_EQ(session.reads, 0);
    // A mapped window lies in one file pair: one walk per pair.
    const int pairs = session.Store().GetPairCount();
    const int walks = session.walks;
    EXPECT_GE(walks, 1);
    EXPECT_LE(walks, pairs);

    // Reading on from the end of the run finds no newer waveform of channel 3, in one pass.
    int first = 0;
    EXPECT_FALSE(b.dialog.Store().LoadNewer(3, first));
    EXPECT_EQ(session.reads, 0);
    EXPECT_LE(session.walks - walks, pairs);
}

// Painting a run that ends at its last waveform reads on from there on queue 1, never on the
// UI thread, and the newer waveforms come in once that read is done. Channel 3 has waveforms
// 10 and 2990 of 3000; 2000 are stored when the run is loaded.
TEST(WaveBrowserLoad, PaintingAtTheEndReadsOnOffTheUiThread)
{
    wave_test::CountingSession session(wave_test::SparseChannel3Shape());
    ASSERT_TRUE(session.Ready());
    session.visible = 2000;
    Browser b(session);
    b.Show(3, 0);
    const auto& channel3 = b.dialog.Store().At(3);
    ASSERT_EQ(channel3.count, 1);
    // 25 columns of 80 samples: the trace ends on the run's last sample.
    b.dialog.Plot().d = 80;
    session.visible = 3000;
    const int walks = session.walks;
    ASSERT_TRUE(WaitFor([&] {
        b.Paint();
        return CThreadManager::Instance().WaitingCount() > 0;
    }));
    EXPECT_EQ(session.walks, walks) << "painting reads nothing itself";
    EXPECT_EQ(channel3.sequences[0], 10u);
    wave_test::SettleBrowserLoads();
    // As many of the oldest held go as come in: the one held gives way to 2990.
    ASSERT_EQ(channel3.count, 1);
    EXPECT_EQ(channel3.sequences[0], 2990u);
}

// Reading on starts at every step of the columns, also where the last column runs past the
// run's last sample: none of these steps divides the 2000 samples held. The clock moves past
// the 2000 ms between two readings on before each.
TEST(WaveBrowserLoad, PaintingAtTheEndReadsOnAtEveryStep)
{
    int64_t now = GetTickCountMs64() + 100000;
    tarq_test::HeldTickClock clock(now);
    wave_test::CountingSession session(wave_test::SparseChannel3Shape());
    ASSERT_TRUE(session.Ready());
    for (int d : {84, 86, 126, 120, 42, 64}) {
        session.visible = 2000;
        Browser b(session);
        b.Show(3, 0);
        const auto& channel3 = b.dialog.Store().At(3);
        ASSERT_EQ(channel3.count, 1) << d;
        b.dialog.Plot().d = d;
        session.visible = 3000;
        now += 2001;
        clock.Set(now);
        ASSERT_TRUE(WaitFor([&] {
            b.Paint();
            return CThreadManager::Instance().WaitingCount() > 0;
        })) << "reading on starts at d = " << d;
        wave_test::SettleBrowserLoads();
        ASSERT_EQ(channel3.count, 1) << d;
        EXPECT_EQ(channel3.sequences[0], 2990u) << d;
    }
}

// In a replay at waveform 100 of 500, the browser's total and Locate, and the analysis
// dialogs' "End" and number, reach every waveform of the recording.
TEST(WaveBrowserLocate, TotalAndEndAreTheRecordingsNotTheReplaysPosition)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.savedWaves = 100;
    Browser b(session);
    b.Show(5, 0);
    EXPECT_EQ(b.dialog.StatusText(), "Channel Count: 2   Wave Count: 500");
    auto* edit = b.dialog.findChild<QLineEdit*>(QStringLiteral("c1077"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("450"));
    b.dialog.Locate();
    wave_test::SettleBrowserLoads();
    ASSERT_GT(b.dialog.Store().At(5).count, 0);
    EXPECT_EQ(b.dialog.Store().At(5).sequences[0], 451u);

    const wave::CAnalysisWaveFile noFile;
    const struct {
        int mode;
        int64_t typed;
        int64_t target;
    } steps[] = {{3, 0, 499}, {4, 450, 449}, {4, 501, -1}};
    for (const auto& c : steps) {
        const wave::SteppedWave step = wave::StepToWave(c.mode, 0, c.typed, false, noFile, session);
        EXPECT_EQ(step.Target, c.target) << c.mode << " " << c.typed;
        if (c.target >= 0) {
            ASSERT_FALSE(step.Slot.empty());
            EXPECT_EQ(reinterpret_cast<const WaveRecord*>(step.Slot.data())->index, uint32_t(c.target));
        }
    }
}

// A recording of 3000 waveforms whose sixth pair lost its waveform file: the browser counts
// the waveforms the files hold and reaches those after the gap; the analysis dialogs' "End"
// is the last waveform, and Next and Previous step over the gap.
TEST(WaveBrowserLocate, AMissingMiddleWaveFileLeavesTheLaterWaveformsReachable)
{
    WaveSession session(3000, 2);
    ASSERT_TRUE(session.Ready());
    ASSERT_GT(session.Store().GetPairCount(), 7);
    const uint32_t gap = session.Store().Pair(5).WaveStartIndex;
    const uint32_t lost = session.Store().Pair(5).WaveCount;
    ASSERT_GT(lost, 0u);
    ASSERT_TRUE(session.RemovePairFile(5, ".aed"));

    Browser b(session);
    b.Show(5, 0);
    EXPECT_EQ(b.dialog.StatusText(), QString("Channel Count: 2   Wave Count: %1").arg(3000 - lost));
    auto* edit = b.dialog.findChild<QLineEdit*>(QStringLiteral("c1077"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("2990"));
    b.dialog.Locate();
    wave_test::SettleBrowserLoads();
    ASSERT_GT(b.dialog.Store().At(5).count, 0);
    EXPECT_EQ(b.dialog.Store().At(5).sequences[0], 2991u);

    const wave::CAnalysisWaveFile noFile;
    const struct {
        int mode;
        int64_t current;
        int64_t target;
    } steps[] = {{3, 0, 2999}, {2, gap - 1, gap + lost}, {1, gap + lost, gap - 1}};
    for (const auto& c : steps) {
        const wave::SteppedWave step = wave::StepToWave(c.mode, c.current, 0, false, noFile, session);
        EXPECT_EQ(step.Target, c.target) << c.mode << " " << c.current;
        ASSERT_FALSE(step.Slot.empty()) << c.mode << " " << c.current;
        EXPECT_EQ(reinterpret_cast<const WaveRecord*>(step.Slot.data())->index, uint32_t(c.target));
    }
}

// Next and Previous of the analysis dialogs from a waveform that cycling took away: Next goes
// to the oldest waveform held, Previous has nowhere to go. The builder's pairs hold 201
// waveforms: one pair gone leaves 201 on, two 402 on; numbered from 300 below the wrap, one
// pair gone leaves 4294967197 on, the held numbers passing the wrap. A number typed below the
// oldest held goes nowhere and is marked as not held, with the numbers held.
TEST(AnalysisSteps, NextFromAWaveformCycledAwayGoesToTheOldestHeld)
{
    const wave::CAnalysisWaveFile noFile;
    const struct {
        uint32_t firstWave;
        int pairsGone;
        int mode;
        int64_t current;
        int64_t target; // -1: nowhere to go
        int64_t typed = 0;
    } steps[] = {{0, 0, 2, 500, 501},
                 {0, 0, 1, 500, 499},
                 {0, 1, 2, 191, 201},
                 {0, 1, 1, 191, -1},
                 {0, 2, 2, 392, 402},
                 {0, 2, 2, 191, 402},
                 {0, 2, 1, 392, -1},
                 {0, 2, 1, 403, 402},
                 {4294966996u, 1, 2, 4294967000u, 4294967197u},
                 {4294966996u, 1, 1, 4294967000u, -1},
                 {4294966996u, 1, 2, 4294967295u, 0},
                 // Typed below the oldest held.
                 {4294966996u, 1, 4, 5, -1, 4294967001},
                 {0, 1, 4, 500, -1, 5}};
    std::unique_ptr<WaveSession> session;
    uint32_t firstWave = 0;
    int gone = 0;
    for (const auto& c : steps) {
        if (!session || firstWave != c.firstWave) {
            firstWave = c.firstWave;
            tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(3000, 2);
            shape.FirstWave = c.firstWave;
            session = std::make_unique<WaveSession>(shape);
            ASSERT_TRUE(session->Ready());
            gone = 0;
        }
        for (; gone < c.pairsGone; ++gone) {
            session->DropOldestPair();
            ASSERT_TRUE(session->Ready());
        }
        const wave::SteppedWave step = wave::StepToWave(c.mode, c.current, c.typed, false, noFile, *session);
        EXPECT_EQ(step.Target, c.target) << c.pairsGone << " " << c.mode << " " << c.current;
        EXPECT_EQ(step.Slot.empty(), c.target < 0) << c.pairsGone << " " << c.mode << " " << c.current;
        EXPECT_EQ(step.NotHeld, c.mode == 4 && c.target < 0) << c.typed;
        if (step.NotHeld) {
            uint32_t held = 0;
            uint32_t end = 0;
            ASSERT_TRUE(session->StoredWaveRange(held, end));
            EXPECT_EQ(step.HeldFirst, held);
            EXPECT_EQ(step.HeldEnd, end);
        }
        if (!step.Slot.empty()) {
            EXPECT_EQ(reinterpret_cast<const WaveRecord*>(step.Slot.data())->index, uint32_t(c.target));
        }
    }
}

// A number typed into the spectrum, wavelet or filter dialog that the recording does not hold
// (past the newest, cycled away with the oldest pair, or 0, the last before the wrap) is told,
// with the numbers held, and the dialog stays on its waveform; a number held is shown at once.
// A run goes on meanwhile.
TEST(AnalysisSteps, ANumberTypedThatTheRecordingDoesNotHoldIsTold)
{
    WaveSession session(3000, 2);
    ASSERT_TRUE(session.Ready());
    session.DropOldestPair();
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    std::vector<unsigned char> newest;
    ASSERT_TRUE(session.ReadWave(2999, newest));
    const auto check = [&](auto& dialog, int numberId) {
        dialog.TakeWave(reinterpret_cast<const WaveRecord*>(newest.data()));
        ASSERT_TRUE(dialog.OnInitDialog());
        for (const char* number : {"3001", "4000000000", "201", "5", "0"}) {
            const size_t told = host.questions().size();
            dialog.setItemText(numberId, number);
            dialog.GoToWave(4);
            EXPECT_EQ(dialog.CurrentIndex(), 2999) << number;
            ASSERT_EQ(host.questions().size(), told + 1) << number;
            EXPECT_EQ(host.questions().back().text,
                      ui::fmt("第 %s 个波形不在记录中，无法显示；记录中的波形为第 202 至 3000 个。", number));
            // Told, the number is forgotten: the field names the waveform still shown.
            EXPECT_EQ(dialog.itemText(numberId).toStdString(), "3000") << number;
        }
        // The oldest held, the newest, and Next from it say nothing.
        const size_t told = host.questions().size();
        dialog.setItemText(numberId, "202");
        dialog.GoToWave(4);
        EXPECT_EQ(dialog.CurrentIndex(), 201);
        dialog.setItemText(numberId, "3000");
        dialog.GoToWave(4);
        dialog.GoToWave(2);
        EXPECT_EQ(dialog.CurrentIndex(), 2999);
        EXPECT_EQ(host.questions().size(), told);
    };
    CKEMFftDlg spectrum(session);
    check(spectrum, 1056);
    CKEMWaveletDlg wavelet(session);
    check(wavelet, CKEMWaveletDlg::kNumber);
    CKEMDigitalFilterDlg filter(session);
    check(filter, CKEMDigitalFilterDlg::kNumber);
}

TEST(WaveBrowserLocate, TheButtonAndTheGoToDialogStartTheRunThere)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    // A run goes on meanwhile: the browser reads what is asked for at once all the same.
    session.SetDriver(true, 1, 50);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    Browser b(session);
    b.Show(5, 200);
    auto* edit = b.dialog.findChild<QLineEdit*>(QStringLiteral("c1077"));
    auto* button = b.dialog.findChild<QPushButton*>(QStringLiteral("c1074"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr);
    const auto& channel5 = b.dialog.Store().At(5);
    ASSERT_EQ(channel5.sequences[0], 201u);

    // Numbers count from 0 here; the typed one starts the run, on the channel shown.
    const struct {
        const char* typed;
        uint32_t first;
    } cases[] = {{"100", 101}, {"", 101}, {"500", 101}, {"0", 1}, {"499", 499}};
    for (const auto& c : cases) {
        edit->setText(QString::fromLatin1(c.typed));
        button->click();
        wave_test::SettleBrowserLoads();
        EXPECT_EQ(b.dialog.CurrentChannel(), 5) << c.typed;
        ASSERT_GT(channel5.count, 0) << c.typed;
        EXPECT_EQ(channel5.sequences[0], c.first) << c.typed;
    }

    // The go-to dialog counts from 1: 1 shows the run from 0. Its label names the count.
    b.Paint();
    QString label;
    CKEMWaveView::SetGoToPrompt([&label](const QString& text, uint32_t& value) {
        label = text;
        value = 1;
        return true;
    });
    b.Menu(host, kMenuLocate, b.AtTrace(10));
    wave_test::SettleBrowserLoads();
    CKEMWaveView::SetGoToPrompt({});
    EXPECT_EQ(label, ui::fmtRes(113, 500));
    EXPECT_EQ(channel5.sequences[0], 1u);
    EXPECT_EQ(b.dialog.Store().At(1).sequences[0], 0u);

    // 501 is not held: told, and the run stays.
    CKEMWaveView::SetGoToPrompt([](const QString&, uint32_t& value) {
        value = 501;
        return true;
    });
    b.Menu(host, kMenuLocate, b.AtTrace(10));
    wave_test::SettleBrowserLoads();
    CKEMWaveView::SetGoToPrompt({});
    EXPECT_EQ(host.questions().back().text,
              QString::fromUtf8("第 501 个波形不在记录中，无法显示；记录中的波形为第 1 至 500 个。"));
    EXPECT_EQ(b.dialog.Store().At(1).sequences[0], 0u);
}

// Recordings of 500 waveforms numbered from below the 32-bit wrap: the Locate button reaches a
// held number before the wrap in a recording that passes it, and a number not held is told,
// counted from 1 as every go-to counts, while the run stays. The count is the 500 held, not the
// number after the newest.
TEST(WaveBrowserLocate, NumbersAcrossTheWrapAreLocatedAndCountsPrintUnsigned)
{
    const struct {
        uint32_t firstWave;
        const char* status;
        const char* typed;
        uint32_t runFrom;      // the run's first waveform of channel 1 after the Locate
        const char* told;      // what the user is told, or nothing
    } cases[] = {
        // 4294966996 to 199: 300 before the wrap, 200 after it.
        {4294966996u, "Channel Count: 2   Wave Count: 500", "4294967250", 4294967250u, nullptr},
        {4294966996u, "Channel Count: 2   Wave Count: 500", "150", 150u, nullptr},
        {4294966996u, "Channel Count: 2   Wave Count: 500", "200", 4294966996u,
         "第 201 个波形不在记录中，无法显示；记录中的波形为第 4294966997 至 200 个。"},
        {4294966996u, "Channel Count: 2   Wave Count: 500", "4294966994", 4294966996u,
         "第 4294966995 个波形不在记录中，无法显示；记录中的波形为第 4294966997 至 200 个。"},
        // 4294952296 to 4294952795, past 2^31.
        {4294952296u, "Channel Count: 2   Wave Count: 500", "4294952700", 4294952700u, nullptr},
    };
    for (const auto& c : cases) {
        tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(500, 2);
        shape.FirstWave = c.firstWave;
        WaveSession session(shape);
        ASSERT_TRUE(session.Ready());
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        Browser b(session);
        b.Show(1, c.firstWave);
        EXPECT_EQ(b.dialog.StatusText().toStdString(), c.status) << c.typed;
        auto* edit = b.dialog.findChild<QLineEdit*>(QStringLiteral("c1077"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromLatin1(c.typed));
        b.dialog.Locate();
        wave_test::SettleBrowserLoads();
        ASSERT_GT(b.dialog.Store().At(1).count, 0) << c.typed;
        EXPECT_EQ(b.dialog.Store().At(1).sequences[0], c.runFrom) << c.typed;
        EXPECT_EQ(host.questions().size(), c.told != nullptr ? 1u : 0u) << c.typed;
        if (c.told != nullptr && !host.questions().empty()) {
            EXPECT_EQ(host.questions()[0].text, QString::fromUtf8(c.told)) << c.typed;
        }
    }
}

// Stopped at number 250, strip 0 shows channel 1's newest of waveforms 151 to 250 (sequence
// number 248) and strip 1 channel 5's (249).
TEST(WaveBrowserFromView, ContinuousWaveOpensOneBrowserOnTheClickedStripsWaveform)
{
    WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    std::unique_ptr<CKEMWaveView> view = wave_test::TwoStripsAt(session, 250);
    ASSERT_EQ(view->LastShown(), 250u);
    const std::vector<wave::StripBox> strips = view->StripBoxes();
    ASSERT_EQ(strips.size(), 2u);
    auto middle = [](const wave::StripBox& s) { return QPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2); };

    const struct {
        QPoint at;
        int channel;
        uint32_t first;
    } cases[] = {{middle(strips[1]), 5, 249}, {middle(strips[0]), 1, 248}, {QPoint(2, 2), 1, 248}};
    for (const auto& c : cases) {
        host.answerMenu(116);
        view->ContextMenuAt(c.at, QPoint());
        wave_test::SettleBrowserLoads();
        const std::vector<CDialogWaveBrowser*> browsers = wave_test::Browsers();
        ASSERT_EQ(browsers.size(), 1u) << "one browser for the view";
        CDialogWaveBrowser& browser = *browsers[0];
        EXPECT_TRUE(browser.isVisible());
        EXPECT_EQ(browser.CurrentChannel(), c.channel);
        ASSERT_GT(browser.Store().At(c.channel).count, 0);
        EXPECT_EQ(browser.Store().At(c.channel).sequences[0], c.first);
        // Every held waveform is as long as the recorded ones, so the boundaries fall on them.
        EXPECT_EQ(browser.Store().At(c.channel).Longest(), 2000);
    }
    view.reset();
    EXPECT_TRUE(wave_test::Browsers().empty()) << "the browser goes with its view";
}
