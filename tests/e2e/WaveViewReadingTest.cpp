// What a user reads off a waveform view of two strips over cards of other durations: each
// strip's time labels, and the number over the strips, which names a waveform a strip draws.
#include "UserSession.h"

#include <QImage>
#include <QRegularExpression>

#include "KEMCommon/WaveRecord.h"
#include "support/WindowManagerClose.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("WaveViewReading_e2e"));

// A hit list above a waveform view of two strips, on channels 1 and 5, in place of the
// settings file's view groups.
void ListAboveTwoStrips(std::string& settings)
{
    const std::string groups =
        "<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"strips\"><KEMSplitter RowCount=\"2\" "
        "ColCount=\"1\"><KEMView RowIndex=\"0\" ColIndex=\"0\" Width=\"1000\" Height=\"300\" "
        "ClassName=\"CKEMParamView\" /><KEMView RowIndex=\"1\" ColIndex=\"0\" Width=\"1000\" Height=\"300\" "
        "ClassName=\"CKEMWaveView\"><Param BGColor=\"0\" WaveCount=\"2\"><Wave Index=\"0\" ChannelId=\"1\" "
        "WaveColor=\"255\" /><Wave Index=\"1\" ChannelId=\"5\" WaveColor=\"65280\" /></Param></KEMView>"
        "</KEMSplitter></ViewGroupItem></ViewGroup>";
    ASSERT_TRUE(ReplaceViewGroups(settings, groups));
}

struct Wave {
    uint32_t index = 0;
    uint32_t channel = 0;
    uint64_t fromNs = 0;
    uint64_t toNs = 0;
    uint32_t samples = 0;
    uint32_t rate = 0; // kHz
};

// Every waveform of a closed recording, and its hits.
void ReadRecording(const fs::path& hitFile, std::vector<Wave>& waves, std::vector<HitRecord>& hits)
{
    CKEMDataFileManager store;
    ASSERT_EQ(store.CreateDataFiles(hitFile.parent_path().string() + "/", hitFile.filename().string(), 1), 1);
    uint32_t waveCount = 0, hitCount = 0;
    for (int i = 0; i < store.GetPairCount(); ++i) {
        waveCount += store.Pair(i).WaveCount.load();
        hitCount += store.Pair(i).ParamCount.load();
    }
    for (uint32_t index = 0; index < waveCount; ++index) {
        uint32_t bytes = 1;
        const void* p = store.MapWaveView(index, bytes, CKEMDataFileManager::kViewRead);
        ASSERT_NE(p, nullptr) << "waveform " << index;
        const WaveRecord* r = WaveRecordAt(p, bytes);
        ASSERT_NE(r, nullptr) << "waveform " << index;
        waves.push_back({r->index, r->channel, r->timeNs, r->timeNs + uint64_t(r->sampleCount) * 1000000u / r->sampleRate,
                         r->sampleCount, r->sampleRate});
        store.UnmapView(p);
    }
    for (uint32_t done = 0; done < hitCount;) {
        uint32_t count = hitCount - done;
        const HitRecord* h = store.MapParamView(done, count, CKEMDataFileManager::kViewRead);
        ASSERT_TRUE(h != nullptr && count > 0) << "hit " << done;
        hits.insert(hits.end(), h, h + count);
        store.UnmapView(h);
        done += count;
    }
    store.CloseAll(1);
}

// Stops the recording and reads back its waveforms and hits once its files are closed.
void StopAndRead(UserSession& user, fs::path& hitFile, std::vector<Wave>& waves, std::vector<HitRecord>& hits)
{
    user.Stop();
    hitFile = user.OnlyRecording();
    user.WaitFor("the recording closed", [&](const Layout&) { return fs::file_size(hitFile) < (uintmax_t{100} << 20); });
    ReadRecording(hitFile, waves, hits);
}


// Card 1's channels at 5000 kHz x 1024 samples (0.2048 ms), card 2's at 2000 kHz x 2048
// (1.024 ms), a hit list above two strips on channels 1 and 5: recorded until the waveform
// view has shown count waveforms (two cards at 5 waveforms a second each: some 3 s give 30),
// and read back.
void RecordTwoCards(UserSession& user, long long count, std::vector<Wave>& waves, std::vector<HitRecord>& hits)
{
    const QString waveView = QStringLiteral("CKEMWaveView");
    StartWithSettings(user, [](std::string& settings) {
        for (int id = 0; id < 8; ++id)
            ASSERT_TRUE(SetSampling(settings, id, id < 4 ? 5000 : 2000, id < 4 ? 1024 : 2048)) << id;
        ListAboveTwoStrips(settings);
    });
    if (::testing::Test::HasFatalFailure())
        return;
    user.WaitFor("the hit list and the waveform view",
                 [&](const Layout& l) { return l.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == waveView; }); });
    user.PrepareAndStart(QString::fromUtf8("硬件与采集"), 2000);
    if (::testing::Test::HasFatalFailure())
        return;
    user.WaitFor("some " + std::to_string(count) + " waveforms",
                 [&](const Layout& l) { return Shown(l, waveView).first >= count; });
    fs::path hitFile;
    StopAndRead(user, hitFile, waves, hits);
}

// The go-to dialog of the view with the focus, answered with number.
void GoTo(UserSession& user, long long number)
{
    UserSession::Key("g");
    user.WaitForWindow("dlg377");
    user.Fill("dlg377", "c1006", QString::number(number));
    const Layout now = user.WaitFor("the go-to's OK", [](const Layout& l) {
        return l.Button(l.Window("dlg377"), QString::fromUtf8("确定")) != nullptr;
    });
    UserSession::Click(now.Button(now.Window("dlg377"), QString::fromUtf8("确定"))->Box);
    user.WaitForNoWindow("dlg377");
}

QStringList WaveViewTexts(const Layout& l)
{
    QStringList texts;
    for (const Layout::Item* item : l.All(QStringLiteral("viewtext")))
        if (item->Words.value(0) == QLatin1String("CKEMWaveView"))
            texts << item->Text;
    return texts;
}

// What the window drew itself (a plot's read-outs), as the dump lists it.
QStringList PaintedTexts(const Layout& l, const QString& window)
{
    QStringList texts;
    const Layout::Item* w = l.Window(window);
    for (const Layout::Item* item : l.All(QStringLiteral("painted")))
        if (w != nullptr && item->Words.value(0) == w->Words.value(0))
            texts << item->Text;
    return texts;
}

// Right-clicks at and chooses the entry of that id.
void ChooseEntry(UserSession& user, const QPoint& at, int id)
{
    const auto entry = [id](const Layout& l) {
        return l.Find(QStringLiteral("menuitem"), [id](const Layout::Item& i) { return i.Words.value(1).toInt() == id; });
    };
    UserSession::Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
    const Layout menu = user.WaitFor("the menu entry " + std::to_string(id), [&](const Layout& l) { return entry(l); });
    UserSession::Click(entry(menu)->Box);
    user.WaitFor("the menu to close", [&](const Layout& l) { return entry(l) == nullptr; });
}

// A press of the left button at from, moved to and let go at to.
void DragWith(const QPoint& from, const QPoint& to)
{
    UserSession::Xdo({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    const QPoint half = (from + to) / 2;
    UserSession::Xdo({"mousemove", QString::number(half.x()), QString::number(half.y())});
    UserSession::Xdo({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
}

// The pixels of a colour in a part of the screen, from a screenshot.
int PixelsOf(const QImage& shot, const QRect& part, const QColor& color)
{
    int n = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            n += shot.pixelColor(x, y) == color ? 1 : 0;
    return n;
}

// The labels of a waveform view's time axis as the dump gives them ("0.000 ... 1.024 ms").
std::vector<double> AxisValues(const QString& axis)
{
    std::vector<double> values;
    for (const QString& word : axis.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word != QLatin1String("ms"))
            values.push_back(word.toDouble());
    return values;
}

// The caption of strips on channels 1 and 5 that show number r: the newest waveform of either
// channel up to waveform r - 1 (any hundred waveforms hold both); empty when there is none.
QString CaptionUpTo(const std::vector<Wave>& waves, long long r)
{
    long long newest = -1;
    for (const Wave& w : waves)
        if ((w.channel == 1 || w.channel == 5) && w.index < r)
            newest = std::max<long long>(newest, w.index);
    return newest < 0 ? QString() : QString::fromUtf8("第 %1 次").arg(newest + 1);
}

// Waits until the waveform view's newest waveform stays the same for 1.5 s: a paused run that
// has saved what it had.
long long SettledShown(UserSession& user, const QString& view)
{
    long long last = -2;
    QElapsedTimer same;
    same.start();
    const Layout settled = user.WaitFor("the paused run settled", [&](const Layout& l) {
        const long long shown = Shown(l, view).first;
        if (shown != last) {
            last = shown;
            same.restart();
        }
        return shown >= 0 && same.elapsed() > 1500;
    }, 30000);
    return Shown(settled, view).first;
}

// The spectrum dialog opened from the upper strip of a paused run, newest n: a number held
// typed is shown at once, one past the newest is told and the field goes back to it.
void SpectrumDialogWhilePaused(UserSession& user, const QRect& view, long long n)
{
    const QString dialog = QStringLiteral("dlg277");
    const auto field = [&](const Layout& l) {
        const Layout::Item* edit = l.Control(l.Window(dialog), QStringLiteral("c1056"));
        return edit != nullptr ? edit->Text : QString();
    };
    ChooseEntry(user, QPoint(view.center().x(), view.top() + view.height() / 4), 113);
    user.WaitForWindow(dialog);
    user.Fill(dialog, QStringLiteral("c1056"), QStringLiteral("5"));
    user.ClickControl(dialog, QStringLiteral("c1055"));
    user.Shot("spectrum_5");
    user.Fill(dialog, QStringLiteral("c1056"), QString::number(n + 1000));
    user.ClickControl(dialog, QStringLiteral("c1055"));
    user.Acknowledge(QString::fromUtf8("第 %1 个波形不在记录中").arg(n + 1000));
    const std::optional<Layout> back = user.TryWaitFor("the field back on 5", [&](const Layout& l) {
        return field(l) == QStringLiteral("5");
    }, UserSession::kWaitMs);
    ASSERT_TRUE(back.has_value()) << "shown:\n" << tarq_test::ReadFile(user.DumpPath());
    // Closed as by its window's close button: its keys never close it.
    QProcess search;
    search.start("xdotool", {"search", "--name", QString::fromUtf8("FFT分析")});
    ASSERT_TRUE(search.waitForFinished(UserSession::kWaitMs));
    for (const QString& window : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        tarq_test::SendWindowManagerClose(window.trimmed().toULong());
    user.WaitForNoWindow(dialog);
}

// Steps in the waveform view of a paused run, newest n: G 10, Left, the ribbon's Previous, the
// context menu's Prior Frame, a number not held told, and the ribbon's Last. Each is shown at
// once; the captions of the first four are kept to be read against the files. The spectrum
// dialog goes to a number meanwhile.
void StepWhilePaused(UserSession& user, const QRect& view, long long n, QStringList& captions)
{
    const QString waveView = QStringLiteral("CKEMWaveView");
    // The caption is painted after the step: a step down to number is read once the caption
    // names no later waveform (an earlier caption that already did names the same one).
    const auto shows = [&](const std::string& what, long long number) {
        static const QRegularExpression digits(QStringLiteral("(\\d+)"));
        const std::optional<Layout> l = user.TryWaitFor(what, [&](const Layout& l) {
            const QRegularExpressionMatch caption = digits.match(WaveViewTexts(l).value(0));
            return Shown(l, waveView).first == number - 1 && caption.hasMatch() &&
                   caption.captured(1).toLongLong() <= number;
        }, UserSession::kWaitMs);
        user.Shot(what);
        ASSERT_TRUE(l.has_value()) << what << ": expected wave " << number - 1 << "; shown:\n"
                                   << tarq_test::ReadFile(user.DumpPath());
        captions << WaveViewTexts(*l).value(0);
    };
    UserSession::Click(view.center());
    GoTo(user, 10);
    shows("G_10_shown", 10);
    if (::testing::Test::HasFatalFailure())
        return;
    UserSession::Key("Left");
    shows("left_shown", 9);
    if (::testing::Test::HasFatalFailure())
        return;
    user.Command(QString::fromUtf8("分析"), 33056);
    shows("previous_shown", 8);
    if (::testing::Test::HasFatalFailure())
        return;
    ChooseEntry(user, view.center(), 102);
    shows("prior_frame_shown", 7);
    if (::testing::Test::HasFatalFailure())
        return;
    SpectrumDialogWhilePaused(user, view, n);
    if (::testing::Test::HasFatalFailure())
        return;
    UserSession::Click(view.center());
    GoTo(user, n + 1000);
    user.Acknowledge(QString::fromUtf8("第 %1 个波形不在记录中").arg(n + 1000));
    user.Command(QString::fromUtf8("分析"), 33059);
    user.WaitFor("the ribbon's Last shown", [&](const Layout& l) { return Shown(l, waveView).first == n - 1; });
}


} // namespace

// Card 1's channels at 5000 kHz x 1024 samples (0.2048 ms), card 2's at 2000 kHz x 2048
// (1.024 ms); strips on channels 1 and 5. After the stop each strip reads against its own
// labels. Then the view goes to a waveform of channel 1 and W on a hit of channel 4 (whose
// waveform no strip shows) brings that waveform in: the number stays that of channel 1's
// waveform, the newest drawn.
TEST(WaveViewReading, EachStripReadsItsOwnTimeAndTheNumberNamesAWaveformDrawn)
{
    const QString waveView = QStringLiteral("CKEMWaveView");
    const QString hitList = QStringLiteral("CKEMParamView");
    UserSession user;
    std::vector<Wave> waves;
    std::vector<HitRecord> hits;
    RecordTwoCards(user, 30, waves, hits);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_FALSE(waves.empty());

    // After the stop each strip draws a waveform of its channel (the last it took; a slow
    // paint may have let newer ones go by), no later than the newest taken, n: the number is
    // that of one of them. The labels run to 1024 / 5000 kHz and 2048 / 2000 kHz.
    const auto namesAStripsWaveform = [&](const QString& caption, long long n) {
        for (const Wave& w : waves)
            if ((w.channel == 1 || w.channel == 5) && w.index <= n && caption == QString::fromUtf8("第 %1 次").arg(w.index + 1))
                return true;
        return false;
    };
    const auto axisEnd = [](const QStringList& texts, int axis) {
        return texts.value(1 + axis).section(QLatin1Char(' '), -2, -2);
    };
    const auto ownAxes = [&](const Layout& l) {
        const QStringList texts = WaveViewTexts(l);
        return texts.size() == 3 && namesAStripsWaveform(texts[0], Shown(l, waveView).first) &&
               axisEnd(texts, 0) == QLatin1String("0.205") && axisEnd(texts, 1) == QLatin1String("1.024");
    };
    std::optional<Layout> read = user.TryWaitFor("a time axis for each strip", ownAxes, UserSession::kWaitMs);
    user.Shot("stopped");
    ASSERT_TRUE(read.has_value()) << "expected the number of a waveform drawn over 0.205 and 1.024 ms; shown:\n"
                                  << tarq_test::ReadFile(user.DumpPath());

    // The last hit of channel 4 that lies in its own stored waveform A (they are 4 ms apart:
    // a waveform holds one at most); and g, the last waveform of channel 1 before A.
    const HitRecord* chosen = nullptr;
    const Wave* own = nullptr;
    for (const HitRecord& h : hits) {
        if (h.channel != 4)
            continue;
        for (const Wave& w : waves)
            if (w.channel == 4 && w.fromNs <= h.arrivalNs && h.arrivalNs <= w.toNs) {
                chosen = &h;
                own = &w;
            }
    }
    ASSERT_NE(chosen, nullptr) << "no hit of channel 4 has its waveform stored";
    long long g = -1;
    for (const Wave& w : waves)
        if (w.channel == 1 && w.index < own->index)
            g = w.index;
    ASSERT_GE(g, 0);

    // G in the waveform view, number g + 1.
    const Layout now = user.WaitFor("the views", [](const Layout&) { return true; });
    const auto box = [&](const QString& viewClass) {
        const Layout::Item* v = now.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == viewClass; });
        return v != nullptr ? v->Box : QRect();
    };
    UserSession::Click(box(waveView).center());
    GoTo(user, g + 1);
    user.WaitFor("the waveform view at g", [&](const Layout& l) { return Shown(l, waveView).first == g; });

    // G in the hit list, the chosen hit's number; Ctrl+Home goes to its row, the first, Right
    // selects it there, and W brings up its waveform.
    UserSession::Click(QPoint(box(hitList).center().x(), box(hitList).bottom() - 20));
    GoTo(user, chosen->sequence + 1);
    user.WaitFor("the hit list at the chosen hit", [&](const Layout& l) { return Shown(l, hitList).first == chosen->sequence; });
    UserSession::Key("ctrl+Home");
    UserSession::Key("Right");
    UserSession::Key("w");
    const QString drawn = QString::fromUtf8("第 %1 次").arg(g + 1);
    read = user.TryWaitFor("the chosen hit's waveform taken, the number of the one drawn", [&](const Layout& l) {
        return Shown(l, waveView).first == own->index && WaveViewTexts(l).value(0) == drawn;
    }, UserSession::kWaitMs);
    user.Shot("hit_of_channel_4");
    ASSERT_TRUE(read.has_value()) << "expected wave " << own->index << " taken and " << drawn.toStdString()
                                  << "; shown:\n" << tarq_test::ReadFile(user.DumpPath());
    user.Close();
}

// Card 1's channels at 5000 kHz x 1024 samples, card 2's at 2000 kHz x 2048, strips on
// channels 1 and 5. The wave browser, opened on either strip's waveform, shows each channel at
// its own duration, samples / rate as the files hold them (1024 / 5000 kHz = 0.2048 ms reads
// 0.20, 2048 / 2000 kHz = 1.024 ms reads 1.02), and exports a waveform whole. A zoom dragged on
// either strip is one time span on both: one axis, the short strip drawing what it holds of it.
TEST(WaveViewReading, TheBrowserAndTheZoomReadEachCardsOwnLengthAndDuration)
{
    const QString waveView = QStringLiteral("CKEMWaveView");
    const QString browser = QStringLiteral("dlg643");
    UserSession user;
    std::vector<Wave> waves;
    std::vector<HitRecord> hits;
    RecordTwoCards(user, 40, waves, hits);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Each channel's waveforms as the files hold them; the durations they read.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> lengths; // channel: samples, rate
    for (const Wave& w : waves) {
        if (w.channel != 1 && w.channel != 5)
            continue;
        const auto [at, added] = lengths.emplace(w.channel, std::pair{w.samples, w.rate});
        ASSERT_EQ(at->second, (std::pair{w.samples, w.rate})) << "waveform " << w.index;
    }
    ASSERT_EQ(lengths[1], (std::pair{1024u, 5000u}));
    ASSERT_EQ(lengths[5], (std::pair{2048u, 2000u}));
    const auto duration = [&](uint32_t channel) {
        return QString::asprintf("Duration:  %.2f ms", double(lengths[channel].first) / double(lengths[channel].second));
    };
    ASSERT_EQ(duration(1), "Duration:  0.20 ms");
    ASSERT_EQ(duration(5), "Duration:  1.02 ms");

    // The view goes to the first waveform of channel 5 after one of channel 1, so that a run
    // from either strip's waveform holds waveforms of both channels.
    long long first1 = -1;
    long long after = -1;
    for (const Wave& w : waves) {
        if (w.channel == 1 && first1 < 0)
            first1 = w.index;
        if (w.channel == 5 && first1 >= 0 && after < 0)
            after = w.index;
    }
    ASSERT_GE(after, 0);
    Layout now = user.WaitFor("the views", [](const Layout&) { return true; });
    const auto viewBox = [&](const Layout& l) {
        const Layout::Item* v = l.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == waveView; });
        return v != nullptr ? v->Box : QRect();
    };
    const QRect view = viewBox(now);
    UserSession::Click(view.center());
    GoTo(user, after + 1);
    user.WaitFor("the waveform view at the chosen waveform", [&](const Layout& l) { return Shown(l, waveView).first == after; });
    const QPoint onStrip[2] = {QPoint(view.center().x(), view.top() + view.height() / 4),
                               QPoint(view.center().x(), view.top() + view.height() * 7 / 10)};

    // The browser on each strip's waveform, then on the other channel; each exported.
    const struct {
        int strip;
        uint32_t shown;
        uint32_t other;
    } opened[] = {{0, 1, 5}, {1, 5, 1}};
    for (const auto& o : opened) {
        ChooseEntry(user, onStrip[o.strip], 116);
        std::optional<Layout> read = user.TryWaitFor("the browser on channel " + std::to_string(o.shown), [&](const Layout& l) {
            return PaintedTexts(l, browser).contains(duration(o.shown));
        }, UserSession::kWaitMs);
        user.Shot("browser_from_strip_" + std::to_string(o.strip));
        ASSERT_TRUE(read.has_value()) << "expected " << duration(o.shown).toStdString() << "; shown:\n"
                                      << tarq_test::ReadFile(user.DumpPath());
        user.ClickControl(browser, "c1072");
        UserSession::Type(QString::number(o.other));
        UserSession::Key("Return");
        read = user.TryWaitFor("the browser on channel " + std::to_string(o.other), [&](const Layout& l) {
            return PaintedTexts(l, browser).contains(duration(o.other));
        }, UserSession::kWaitMs);
        user.Shot("browser_on_channel_" + std::to_string(o.other));
        ASSERT_TRUE(read.has_value()) << "expected " << duration(o.other).toStdString() << "; shown:\n"
                                      << tarq_test::ReadFile(user.DumpPath());

        // The waveform of the first sample shown, exported: three lines and one per sample.
        const Layout::Item* window = read->Window(browser);
        const Layout::Item* locate = read->Control(window, "c1077");
        ASSERT_TRUE(window != nullptr && locate != nullptr);
        const QPoint onTrace(window->Box.left() + 100, (locate->Box.bottom() + window->Box.bottom()) / 2);
        ChooseEntry(user, onTrace, 106);
        const fs::path csv = user.Home() / ("channel" + std::to_string(o.other) + ".csv");
        user.ChooseFiles({Q(csv)});
        user.Acknowledge(QString::fromUtf8("导出成功。"));
        EXPECT_EQ(CountLines(csv), 3 + lengths[o.other].first) << csv;

        // Closed as by its window's close button: hidden, to be shown again by the next opening.
        QProcess search;
        search.start("xdotool", {"search", "--name", QStringLiteral("Wave Browser")});
        ASSERT_TRUE(search.waitForFinished(UserSession::kWaitMs));
        for (const QString& id : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            tarq_test::SendWindowManagerClose(id.trimmed().toULong());
        user.WaitForNoWindow(browser);
    }

    // A zoom on each strip, from the whole waveforms: the long strip's from 60 % to 80 % of the
    // view's width lies past the short waveform's end, which draws nothing of it; the short
    // strip's from 30 % to 60 % lies within both, and both draw.
    const QColor red(255, 0, 0);   // strip 0, channel 1
    const QColor green(0, 255, 0); // strip 1, channel 5
    const QRect stripArea[2] = {QRect(view.left() + view.width() / 8, view.top() + view.height() / 8, view.width() * 3 / 4,
                                      view.height() / 4),
                                QRect(view.left() + view.width() / 8, view.top() + view.height() * 5 / 8,
                                      view.width() * 3 / 4, view.height() / 4)};
    const auto x = [&](int percent) { return view.left() + view.width() * percent / 100; };
    const struct {
        int strip;
        int from;
        int to;
        double within; // the span lies in [past, within] ms
        double past;
        bool shortDraws;
    } zooms[] = {{1, 60, 80, 1.024, 0.205, false}, {0, 30, 60, 0.205, 0.0, true}};
    for (const auto& z : zooms) {
        const int y = onStrip[z.strip].y();
        DragWith(QPoint(x(90), y), QPoint(x(20), y));
        user.WaitFor("each strip whole", [&](const Layout& l) { return WaveViewTexts(l).size() == 3; });
        DragWith(QPoint(x(z.from), y), QPoint(x(z.to), y + 3));
        std::optional<Layout> read = user.TryWaitFor("one time span on both strips", [&](const Layout& l) {
            return WaveViewTexts(l).size() == 2;
        }, UserSession::kWaitMs);
        const std::string file = user.Shot("zoom_on_strip_" + std::to_string(z.strip));
        ASSERT_TRUE(read.has_value()) << "expected one axis after the zoom on strip " << z.strip << "; shown:\n"
                                      << tarq_test::ReadFile(user.DumpPath());
        const std::vector<double> axis = AxisValues(WaveViewTexts(*read).value(1));
        ASSERT_EQ(axis.size(), 11u);
        EXPECT_GE(axis.front(), z.past) << z.strip;
        EXPECT_LE(axis.back(), z.within + 0.001) << z.strip;
        // A fifth or a third of the view's width, a little more of the strip's own.
        const double part = double(z.to - z.from) / 100.0 * z.within;
        EXPECT_GT(axis.back() - axis.front(), part) << z.strip;
        EXPECT_LT(axis.back() - axis.front(), part * 1.3) << z.strip;
        const QImage shot(QString::fromStdString(file));
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(PixelsOf(shot, stripArea[0], red) > 0, z.shortDraws) << z.strip;
        EXPECT_GT(PixelsOf(shot, stripArea[1], green), 0) << z.strip;
    }
    user.Close();
}

// Steps in the waveform view (G, Left, the ribbon's Previous and Last, the context menu's Prior
// Frame) while a recording and
// then its replay are paused are shown at once; steps made while they run are overtaken by
// newer waveforms. Steps made just before each stop leave nothing behind: the stop shows
// the newest waveform of each strip's channel, and a tag added then is stamped with the
// waveform the caption names, as its header is read back.
TEST(WaveViewReading, StepsDuringARunAreShownAtOnceAndTheStopLeavesTheNewestForTheTag)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString replay = QString::fromUtf8("数据回放");
    const QString waveView = QStringLiteral("CKEMWaveView");
    UserSession user;
    StartWithSettings(user, [](std::string& settings) { ListAboveTwoStrips(settings); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Layout started = user.WaitFor("the waveform view", [&](const Layout& l) {
        return l.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == waveView; });
    });
    const QRect view = started.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == waveView; })->Box;

    // Recording: some 20 waveforms, paused, the steps, then on again.
    user.PrepareAndStart(sample, 2000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("some 20 waveforms", [&](const Layout& l) { return Shown(l, waveView).first >= 20; }, 30000);
    user.Command(sample, 32782);
    const long long recorded = SettledShown(user, waveView) + 1;
    QStringList recordingCaptions;
    StepWhilePaused(user, view, recorded, recordingCaptions);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Command(sample, 32782);
    // Enough after the pause that the replay below, at 2 a second, still runs some 60 s after
    // it is resumed: the steps made then, and its stop, find it running on a loaded machine.
    user.WaitFor("the recording followed again", [&](const Layout& l) { return Shown(l, waveView).first >= recorded + 120; },
                 60000);
    // Left, G 10, the menu's Prior Frame and the ribbon's Previous while it runs, then the stop.
    UserSession::Click(view.center());
    UserSession::Key("Left");
    GoTo(user, 10);
    ChooseEntry(user, view.center(), 102);
    user.Command(QString::fromUtf8("分析"), 33056);
    user.ClickTab(sample);
    user.ClickTab(sample);
    fs::path hitFile;
    std::vector<Wave> waves;
    std::vector<HitRecord> hits;
    StopAndRead(user, hitFile, waves, hits);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const long long total = static_cast<long long>(waves.size());
    EXPECT_EQ(recordingCaptions, QStringList({CaptionUpTo(waves, 10), CaptionUpTo(waves, 9), CaptionUpTo(waves, 8), CaptionUpTo(waves, 7)}));
    const QString newest = CaptionUpTo(waves, total);
    std::optional<Layout> read = user.TryWaitFor("the newest of each strip's channel after the stop", [&](const Layout& l) {
        return Shown(l, waveView).first == total - 1 && WaveViewTexts(l).value(0) == newest;
    }, UserSession::kWaitMs);
    user.Shot("recording_stopped");
    ASSERT_TRUE(read.has_value()) << "expected wave " << total - 1 << " and " << newest.toStdString() << "; shown:\n"
                                  << tarq_test::ReadFile(user.DumpPath());
    user.ClickTab(sample);
    AddTag(user, QStringLiteral("stopped"));
    std::vector<StoredTag> tags = HeaderTags(hitFile);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(QString::fromUtf8("第 %1 次").arg(tags[0].WaveNo + 1), newest);

    // Its replay at 2 waveforms a second: some 20 replayed, paused, the steps, then on again.
    ReplayRecording(user, hitFile, false, 2);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("some 20 waveforms replayed", [&](const Layout& l) {
        const long long shown = Shown(l, waveView).first;
        return shown >= 20 && shown < total - 20;
    }, 60000);
    user.Command(replay, 32791);
    const long long replayed = SettledShown(user, waveView) + 1;
    QStringList replayCaptions;
    StepWhilePaused(user, view, replayed, replayCaptions);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(replayCaptions, QStringList({CaptionUpTo(waves, 10), CaptionUpTo(waves, 9), CaptionUpTo(waves, 8), CaptionUpTo(waves, 7)}));
    user.Command(replay, 32791);
    user.WaitFor("the replay followed again", [&](const Layout& l) { return Shown(l, waveView).first >= replayed; });
    UserSession::Click(view.center());
    UserSession::Key("Left");
    GoTo(user, 10);
    ChooseEntry(user, view.center(), 102);
    user.Command(QString::fromUtf8("分析"), 33056);
    user.Command(replay, 32792);
    // The replay stops where it stands: once it has stopped and the view has taken the last
    // waveform it gave, the view shows the newest of each strip's channel up to there, not the
    // waveforms G asked for.
    user.WaitFor("the replay stopped", [](const Layout& l) { return Enabled(l.Element(32789)); });
    const long long stoppedAt = SettledShown(user, waveView) + 1;
    EXPECT_GT(stoppedAt, replayed);
    read = user.TryWaitFor("the newest of each strip's channel after the replay's stop", [&](const Layout& l) {
        return Shown(l, waveView).first == stoppedAt - 1 && WaveViewTexts(l).value(0) == CaptionUpTo(waves, stoppedAt);
    }, UserSession::kWaitMs);
    user.Shot("replay_stopped");
    ASSERT_TRUE(read.has_value()) << "expected the newest past wave " << replayed - 1 << "; shown:\n"
                                  << tarq_test::ReadFile(user.DumpPath());
    user.ClickTab(sample);
    AddTag(user, QStringLiteral("replayed"));
    tags = HeaderTags(hitFile);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(QString::fromUtf8("第 %1 次").arg(tags[1].WaveNo + 1), CaptionUpTo(waves, stoppedAt));
    user.Close();
}


// A recording stopped, the view stepped back to waveform 10 with G and a tag added: the tag
// holds waveform 10's number and the hits that arrived by its first sample, as the files hold
// them, not every hit of the recording.
TEST(WaveViewReading, ATagAfterAStepBackHoldsTheHitsOfItsWaveform)
{
    const QString waveView = QStringLiteral("CKEMWaveView");
    UserSession user;
    std::vector<Wave> waves;
    std::vector<HitRecord> hits;
    RecordTwoCards(user, 30, waves, hits);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_GE(waves.size(), 10u);
    const Layout now = user.WaitFor("the views", [](const Layout&) { return true; });
    UserSession::Click(now.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == waveView; })->Box.center());
    GoTo(user, 10);
    user.WaitFor("the waveform view at waveform 10", [&](const Layout& l) { return Shown(l, waveView).first == 9; });
    user.ClickTab(QString::fromUtf8("硬件与采集"));
    AddTag(user, QStringLiteral("stepped"));
    const std::vector<StoredTag> tags = HeaderTags(user.OnlyRecording());
    ASSERT_EQ(tags.size(), 1u);
    long long byItsStart = 0;
    for (const HitRecord& h : hits)
        byItsStart += h.arrivalNs <= waves[9].fromNs ? 1 : 0;
    EXPECT_EQ(tags[0].WaveNo, 9);
    EXPECT_EQ(tags[0].ParamNo, byItsStart) << "of " << hits.size() << " hits";
    user.Close();
}
