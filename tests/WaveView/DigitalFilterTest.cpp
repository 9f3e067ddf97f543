#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FilterResponse/DigitalFilterStatic.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Log.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "support/RefusedText.h"
#include "support/TempFolder.h"

using wave_test::AsRecord;
using wave_test::WaveSession;

namespace {

// A record of n samples of a 200 kHz tone on a channel, data format 7, rate in kHz.
std::vector<unsigned char> Tone(uint32_t index, uint32_t channel, uint32_t n, uint32_t rate = 10000)
{
    return wave_test::MakeWave(index, channel, n, rate, [rate](uint32_t i) {
        return 10000.0 * std::sin(2.0 * M_PI * 200.0 * i / rate) + (i % 7) * 300;
    });
}

std::vector<QString> Messages(const ui::ScriptedHost& host)
{
    std::vector<QString> out;
    for (const auto& q : host.questions())
        if (q.kind == ui::ScriptedHost::Kind::Message)
            out.push_back(q.text);
    return out;
}

} // namespace

TEST(DigitalFilterView, FilterSettingsFromCommandsAndLayoutsPassTheCheck)
{
    WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(800, 600);
    // The ribbon's filter fields: a good low-pass is taken, LP above LS is refused and the
    // previous filter stays, as does an order outside 10..1000 and type 0.
    const int32_t good[6] = {1, 200, 1000, 0, 1200, 0};
    EXPECT_EQ(view.SetOptions(good, 6), 1);
    EXPECT_EQ(view.Filter(), (wave::DigitalFilterSettings{1, 200, 1000, 0, 1200, 0}));
    for (const auto& bad : {std::vector<int32_t>{1, 200, 1300, 0, 1200, 0}, std::vector<int32_t>{1, 9, 900, 0, 1100, 0},
                            std::vector<int32_t>{0, 200, 900, 0, 1100, 0}, std::vector<int32_t>{1, 200, 900, 0, 5000, 0}}) {
        EXPECT_EQ(view.SetOptions(bad.data(), 6), 0);
        EXPECT_EQ(view.Filter(), (wave::DigitalFilterSettings{1, 200, 1000, 0, 1200, 0}));
    }
    int32_t out[7] = {};
    int size = 7;
    ASSERT_EQ(view.GetOptions(out, size), 1);
    EXPECT_EQ(std::vector<int32_t>(out, out + 7), (std::vector<int32_t>{1, 200, 1000, 0, 1200, 0, 0}));
    const int32_t back[1] = {0x00336699};
    EXPECT_EQ(view.SetOptions(back, 1), 1);
    EXPECT_EQ(view.Strip(0).BackColor(), 0x00336699u);

    // A layout: four strips and a band-pass; then one whose filter fails keeps the band-pass
    // but takes its strips, and "WaveCount" 5 is refused outright.
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param BGColor=\"0\" WaveCount=\"4\" DfType=\"3\" DfLevel=\"300\" DfLP=\"700\" DfHP=\"1300\" "
              "DfLS=\"600\" DfHS=\"1400\"><Wave Index=\"0\" ChannelId=\"3\"/><Wave Index=\"1\"/>"
              "<Wave Index=\"3\" ChannelId=\"9\"/><Wave Index=\"7\" ChannelId=\"2\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    EXPECT_EQ(view.StripCount(), 4);
    EXPECT_EQ(view.Filter(), (wave::DigitalFilterSettings{3, 300, 700, 1300, 600, 1400}));
    EXPECT_EQ(view.Strip(0).channel, 3);
    EXPECT_EQ(view.Strip(1).channel, 3) << "an absent channel repeats the previous entry's";
    EXPECT_EQ(view.Strip(3).channel, 9);
    TiXmlDocument saved;
    saved.Parse("<KEMView/>");
    ASSERT_EQ(view.SaveSettings(saved.RootElement()), 1);
    TiXmlDocument bad;
    bad.Parse("<KEMView><Param WaveCount=\"2\" DfType=\"1\" DfLevel=\"100\" DfLP=\"800\" DfLS=\"700\"/></KEMView>");
    ASSERT_EQ(view.LoadSettings(bad.RootElement()), 1);
    EXPECT_EQ(view.StripCount(), 2);
    EXPECT_EQ(view.Filter(), (wave::DigitalFilterSettings{3, 300, 700, 1300, 600, 1400}));
    TiXmlDocument five;
    five.Parse("<KEMView><Param WaveCount=\"5\"/></KEMView>");
    EXPECT_EQ(view.LoadSettings(five.RootElement()), 0);
    EXPECT_EQ(view.StripCount(), 2);

    // What was saved reads back the same.
    CKEMDigitalFilterView again(session);
    ASSERT_EQ(again.LoadSettings(saved.RootElement()), 1);
    EXPECT_EQ(again.StripCount(), 4);
    EXPECT_EQ(again.Filter(), (wave::DigitalFilterSettings{3, 300, 700, 1300, 600, 1400}));
    EXPECT_EQ(again.Strip(3).channel, 9);
}

TEST(DigitalFilterView, StripsShowTheNewestWaveOfTheirChannelAndKeepTheirsOtherwise)
{
    WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(900, 600);
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param WaveCount=\"3\"><Wave Index=\"0\" ChannelId=\"1\"/><Wave Index=\"1\" ChannelId=\"2\"/>"
              "<Wave Index=\"2\" ChannelId=\"3\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    SessionNotification first;
    first.Code = kEventNewWave;
    first.Waves = {Tone(1, 1, 2048), Tone(2, 2, 2048), Tone(3, 3, 2048)};
    view.OnOtherBusEvent(first);
    (void)view.grab();
    EXPECT_EQ(view.Strip(1).Held().index, 2u);
    EXPECT_EQ(view.Strip(1).Filtered().size(), 2048u);
    // Channels 1 and 3 only: strip 2 (channel 2) draws what it held.
    SessionNotification second;
    second.Code = kEventNewWave;
    second.Waves = {Tone(10, 1, 1024), Tone(11, 3, 1024)};
    view.OnOtherBusEvent(second);
    (void)view.grab();
    EXPECT_EQ(view.Strip(0).Held().index, 10u);
    EXPECT_EQ(view.Strip(1).Held().index, 2u);
    EXPECT_EQ(view.Strip(2).Held().index, 11u);
    EXPECT_EQ(view.Strip(0).sampleCount, 1024u);

    // Keys: Up doubles, Down halves not below 1, 'R' returns to the whole wave at factor 1.
    const float start = view.Strip(0).zoom.amplitude;
    EXPECT_FLOAT_EQ(start, 40.0f);
    view.KeyDown(Qt::Key_Up);
    EXPECT_FLOAT_EQ(view.Strip(2).zoom.amplitude, 80.0f);
    view.KeyDown(Qt::Key_R);
    EXPECT_EQ(view.Strip(1).zoom, (wave::FilteredZoom{1.0f, 0, 1.0f}));
    view.KeyDown(Qt::Key_Down);
    EXPECT_FLOAT_EQ(view.Strip(0).zoom.amplitude, 1.0f);

    // Acquisition start forgets the buffer; on a replay driver the view polls every 30 ms.
    view.Reset(1);
    EXPECT_EQ(view.SlotCount(), 0);
    EXPECT_EQ(view.PollInterval(), 30);
}

// The character cell of the margins is that of the painter's own font: the strip font is
// taken only after the letter is measured.
TEST(DigitalFilterView, TheMarginsComeFromTheCellOfThePaintersOwnFont)
{
    WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(2000, 1200);
    (void)view.grab();
    const QFontMetrics own(view.font());
    const int cx = own.horizontalAdvance(QLatin1Char('a'));
    const int cy = own.height();
    // The strip font here is 15 points (1200 / 12 + 50 tenths), a larger cell.
    ASSERT_GT(CellOf(StripFont(150)).cx, cx);
    const wave::StripBox box = view.StripBoxes()[0];
    EXPECT_EQ(box.left, 7 * cx);
    EXPECT_EQ(box.right, 2000 - 2 * cx);
    EXPECT_EQ(box.top, 2 * cy);
    EXPECT_EQ(box.bottom, 1200 - 3 * cy);
}

TEST(DigitalFilterView, PollingTakesTheStoredWaveforms)
{
    WaveSession session(40, 4);
    ASSERT_TRUE(session.Ready());
    session.savedWaves = 0;
    CKEMDigitalFilterView view(session);
    view.resize(800, 500);
    view.OnInitialUpdate();
    const int passes = view.Passes();
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.Passes() > passes; }));
    EXPECT_EQ(view.SlotCount(), 0) << "nothing saved, nothing taken";
    session.savedWaves = 40;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastCounter() == 40; }));
    EXPECT_EQ(view.SlotCount(), 40);
    (void)view.grab();
    // Strip 0 is on channel 1: the newest stored waveform of channel 1 is number 36.
    EXPECT_EQ(view.Strip(0).Held().index, 36u);
}

// A pass while the store switches pairs keeps what the strips hold and asks for the same
// waveforms again; none is passed over.
TEST(DigitalFilterView, APassWhileTheStoreSwitchesIsTakenAgainAfterwards)
{
    wave_test::SwitchingWaveSession session(wave_test::WaveShape(40, 4));
    ASSERT_TRUE(session.Ready());
    session.switching = true;
    CKEMDigitalFilterView view(session);
    view.resize(800, 500);
    view.OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return session.refused.load() >= 3; }));
    EXPECT_EQ(view.SlotCount(), 0);
    EXPECT_EQ(view.LastCounter(), 0u);
    session.switching = false;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastCounter() == 40; }));
    EXPECT_EQ(view.SlotCount(), 40);
}

// Each record is scaled by the gain of its own channel as the settings hold it at the paint:
// 16384 words of format 7 are 0.5 V at the card, 0.005 V at a sensor behind 40 dB and
// 0.05 V behind 20 dB; automatic gain puts that peak at 60 % of half the strip.
TEST(DigitalFilterView, EachRecordIsScaledByItsOwnChannelsGainAsSetNow)
{
    wave_test::ChannelGains gains({{1, 40}});
    WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(800, 500);
    const auto wave = wave_test::MakeWave(5, 1, 2048, 10000, [](uint32_t i) { return i == 100 ? 16384 : 0; });
    view.SetWave(AsRecord(wave));
    view.RequestAutoGain();
    (void)view.grab();
    EXPECT_FLOAT_EQ(view.Strip(0).zoom.amplitude, 0.6f / 0.005f);
    auto peak = [&] {
        double m = 0;
        for (const double v : view.Strip(0).Filtered())
            m = std::max(m, std::fabs(v));
        return m;
    };
    const double at40 = peak();
    ASSERT_GT(at40, 0.0);

    // The gain changed without a new acquisition: the next paint filters with it.
    gains.Set(1, 20);
    view.RequestAutoGain();
    (void)view.grab();
    EXPECT_FLOAT_EQ(view.Strip(0).zoom.amplitude, 0.6f / 0.05f);
    EXPECT_NEAR(peak(), 10.0 * at40, 1e-6 * at40) << "volts are worked in single precision";
}

TEST(DigitalFilterDlg, DefaultsWithAndWithoutAWaveform)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    {
        CKEMDigitalFilterDlg dlg(session);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.objectName(), "dlg300");
        EXPECT_EQ(dlg.LP(), 900.0);
        EXPECT_EQ(dlg.LS(), 1100.0);
        EXPECT_EQ(dlg.itemText(CKEMDigitalFilterDlg::kLP), "900");
        // The filter range starts at 0 ms to 0 ms, as its edits show.
        EXPECT_EQ(dlg.itemText(CKEMDigitalFilterDlg::kRangeFrom), "0");
        EXPECT_EQ(dlg.itemText(CKEMDigitalFilterDlg::kRangeTo), "0");
        EXPECT_FALSE(dlg.control(CKEMDigitalFilterDlg::kHP)->isEnabled());
        // "Frequency" designs at 4000 kHz: 101 taps, a 128-point transform, 65 values over
        // 0..2000 kHz.
        dlg.DesignFilter();
        EXPECT_EQ(dlg.Response()->Values().size(), 65u);
        EXPECT_EQ(dlg.Response()->Fields.axisEnd, 2000.0);
        EXPECT_EQ(dlg.Response()->Fields.fullScale, 2000.0);
        EXPECT_FALSE(dlg.Response()->Fields.waveform);
        EXPECT_NEAR(dlg.Response()->Values()[0], 1.0, 0.02) << "a low-pass passes DC";
        // "Filter" does nothing until a wave is loaded.
        dlg.ApplyFilter();
        EXPECT_EQ(dlg.FilterView()->SlotCount(), 0);
        EXPECT_TRUE(Messages(host).empty());
    }
    {
        const auto tone = Tone(41, 5, 2048, 10000);
        CKEMDigitalFilterDlg dlg(session);
        dlg.TakeWave(AsRecord(tone));
        EXPECT_EQ(dlg.HP(), 2700.0);
        EXPECT_EQ(dlg.HS(), 2600.0);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.LP(), 2400.0);
        EXPECT_EQ(dlg.LS(), 2600.0);
        EXPECT_EQ(dlg.itemText(CKEMDigitalFilterDlg::kNumber), "42");
        dlg.findChild<QComboBox*>(ui::controlName(CKEMDigitalFilterDlg::kType))->setCurrentIndex(3);
        EXPECT_EQ(dlg.LS(), 2100.0);
        EXPECT_EQ(dlg.LP(), 2200.0);
        EXPECT_EQ(dlg.HP(), 2800.0);
        EXPECT_EQ(dlg.HS(), 2900.0);
        EXPECT_TRUE(dlg.control(CKEMDigitalFilterDlg::kHS)->isEnabled());
        // Both panes show the wave; the lower one filtered, 2048 values.
        (void)dlg.FilterView()->grab();
        EXPECT_EQ(dlg.FilterView()->Strip(0).channel, 5);
        EXPECT_EQ(dlg.FilterView()->Strip(0).Filtered().size(), 2048u);
    }
}

TEST(DigitalFilterDlg, TheParameterCheckTellsWhatIsWrongAndChangesNothing)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    CKEMDigitalFilterDlg dlg(session);
    ASSERT_TRUE(dlg.OnInitDialog());
    struct Case {
        const char* order;
        const char* lp;
        const char* ls;
        int message;
    };
    for (const Case& c : {Case{"9", "900", "1100", 343}, Case{"1001", "900", "1100", 343},
                          Case{"100", "1000", "1000", 593}, Case{"100", "900", "2000", 696}}) {
        dlg.setItemText(CKEMDigitalFilterDlg::kOrder, c.order);
        dlg.setItemText(CKEMDigitalFilterDlg::kLP, c.lp);
        dlg.setItemText(CKEMDigitalFilterDlg::kLS, c.ls);
        const size_t before = Messages(host).size();
        dlg.DesignFilter();
        ASSERT_EQ(Messages(host).size(), before + 1);
        // Without a waveform the sample rate taken is 4000 kHz: LS may not reach its half.
        EXPECT_EQ(Messages(host).back(), c.message == 696 ? ui::fmtRes(696u, 2000) : ui::str(unsigned(c.message)));
        EXPECT_TRUE(dlg.Response()->Values().empty()) << "the curve stays as it was";
    }
    for (const char* order : {"10", "1000"}) {
        dlg.setItemText(CKEMDigitalFilterDlg::kOrder, order);
        dlg.setItemText(CKEMDigitalFilterDlg::kLP, "900");
        dlg.setItemText(CKEMDigitalFilterDlg::kLS, "1100");
        const size_t before = Messages(host).size();
        dlg.DesignFilter();
        EXPECT_EQ(Messages(host).size(), before) << order;
    }
    dlg.findChild<QComboBox*>(ui::controlName(CKEMDigitalFilterDlg::kType))->setCurrentIndex(0);
    dlg.DesignFilter();
    EXPECT_EQ(Messages(host).back(), ui::str(341));
}

// The order is read as an integer and the edges and the range as numbers: text that is none
// is refused with the usual message before any check, and nothing is designed or filtered.
TEST(DigitalFilterDlg, ValuesThatAreNoNumbersAreRefusedAsTheyAreRead)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    const auto tone = Tone(41, 5, 2048, 10000);
    const QString notInteger = tarq_test::NotAnInteger();
    const QString notNumber = tarq_test::NotANumber();
    const tarq_test::RefusedText cases[] = {{CKEMDigitalFilterDlg::kOrder, "100x", notInteger},
                                            {CKEMDigitalFilterDlg::kLP, "22OO", notNumber},
                                            {CKEMDigitalFilterDlg::kHS, "", notNumber},
                                            {CKEMDigitalFilterDlg::kRangeTo, "5 ms", notNumber}};
    for (const auto& c : cases) {
        CKEMDigitalFilterDlg dlg(session);
        dlg.TakeWave(AsRecord(tone));
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.findChild<QComboBox*>(ui::controlName(CKEMDigitalFilterDlg::kType))->setCurrentIndex(3);
        dlg.setItemText(c.id, QString::fromUtf8(c.text));
        const size_t before = Messages(host).size();
        dlg.DesignFilter();
        dlg.ApplyFilter();
        ASSERT_EQ(Messages(host).size(), before + 2) << c.text;
        EXPECT_EQ(Messages(host)[before], c.said) << c.text;
        EXPECT_EQ(Messages(host)[before + 1], c.said) << c.text;
        EXPECT_TRUE(dlg.Response()->Values().empty()) << c.text;
    }
}

TEST(DigitalFilterDlg, ZoomEventsFilterThePartShownAndNavigationStepsThroughTheRecording)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(12, 2);
    ASSERT_TRUE(session.Ready());
    std::vector<unsigned char> third;
    ASSERT_TRUE(session.ReadWave(3, third));
    CKEMDigitalFilterDlg dlg(session);
    dlg.TakeWave(AsRecord(third));
    ASSERT_TRUE(dlg.OnInitDialog());
    const WaveRecord& held = *dlg.Held();
    ASSERT_GE(held.sampleCount, 200u);

    // Samples 101..200 of the upper pane: the lower pane filters exactly those 100.
    const ZoomRange range{101, 200};
    session.RaiseEvent(kEventWaveZoom, kTextZoom, &range);
    (void)dlg.FilterView()->grab();
    const FilteredWaveDraw& strip = dlg.FilterView()->Strip(0);
    ASSERT_EQ(strip.Filtered().size(), 100u);
    EXPECT_EQ(strip.sampleCount, 100u);
    EXPECT_EQ(strip.Held().Samples()[0], held.Samples()[100]);
    EXPECT_EQ(strip.Held().Samples()[99], held.Samples()[199]);
    // A range beyond the waveform is not taken; the whole wave comes back with 1..count.
    const ZoomRange beyond{1, int32_t(held.sampleCount) + 1};
    session.RaiseEvent(kEventWaveZoom, kTextZoom, &beyond);
    (void)dlg.FilterView()->grab();
    EXPECT_EQ(dlg.FilterView()->Strip(0).Filtered().size(), 100u);
    const ZoomRange whole{1, int32_t(held.sampleCount)};
    session.RaiseEvent(kEventWaveZoom, kTextZoom, &whole);
    (void)dlg.FilterView()->grab();
    EXPECT_EQ(dlg.FilterView()->Strip(0).Filtered().size(), held.sampleCount);

    // Next, previous and the Left key pressed in the order edit step through the recording.
    session.savedWaves = 12;
    dlg.GoToWave(2);
    EXPECT_EQ(dlg.CurrentIndex(), 4);
    EXPECT_EQ(dlg.itemText(CKEMDigitalFilterDlg::kNumber), "5");
    QLineEdit* order = dlg.findChild<QLineEdit*>(ui::controlName(CKEMDigitalFilterDlg::kOrder));
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(order, &left);
    EXPECT_EQ(dlg.CurrentIndex(), 3);
    dlg.GoToWave(3);
    EXPECT_EQ(dlg.CurrentIndex(), 11);
    dlg.GoToWave(2);
    EXPECT_EQ(dlg.CurrentIndex(), 11) << "beyond the end nothing moves";
    dlg.setItemText(CKEMDigitalFilterDlg::kNumber, "1");
    dlg.GoToWave(4);
    EXPECT_EQ(dlg.CurrentIndex(), 0);
    EXPECT_EQ(dlg.Held()->index, 0u);
}

// A waveform peaking at sample 20000 of format 100 (20000 x 5 / 65536 = 1.5259 V) gets the
// amplitude factor 0.6 / 1.5259 = 0.3932 in the lower pane. Zooming in doubles it to 0.7864,
// whose top label reads 10 / 0.7864 = 12.72, and doubles the upper pane's scale, below 1.0
// too; zooming out stops both at 1.0. The filtered view's own Up key doubles from below 1.0.
TEST(DigitalFilterDlg, ZoomingInDoublesScalesBelowOne)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    std::vector<unsigned char> peak =
        wave_test::MakeWave(0, 1, 2048, 10000, [](uint32_t i) { return i == 100 ? 20000 : 0; });
    wave_test::Header(peak).dataFormat = 100;
    CKEMDigitalFilterDlg dlg(session);
    dlg.TakeWave(AsRecord(peak));
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    (void)dlg.grab();
    const FilteredWaveDraw& filtered = dlg.FilterView()->Strip(0);
    ASSERT_NEAR(filtered.zoom.amplitude, 0.3932f, 1e-4);
    const float upper = dlg.WaveView()->Strip(0).zoom.vertical;
    ASSERT_LT(upper, 0.5f);

    dlg.ZoomBothVertically();
    EXPECT_NEAR(filtered.zoom.amplitude, 0.7864f, 1e-4);
    EXPECT_EQ(wave::AmplitudeLabels(filtered.zoom.amplitude, false)[0], "12.72");
    EXPECT_FLOAT_EQ(dlg.WaveView()->Strip(0).zoom.vertical, 2 * upper);
    dlg.ShrinkBothVertically();
    EXPECT_FLOAT_EQ(filtered.zoom.amplitude, 1.0f);
    EXPECT_FLOAT_EQ(dlg.WaveView()->Strip(0).zoom.vertical, 1.0f);

    dlg.FilterView()->Strip(0).zoom.amplitude = 0.3f;
    dlg.FilterView()->KeyDown(Qt::Key_Up);
    EXPECT_FLOAT_EQ(filtered.zoom.amplitude, 0.6f);
}

// A file the dialog cannot open, picked with Browse or gone when it steps through it, is told
// with string 104; the wave shown stays.
TEST(DigitalFilterDlg, AFileItCannotOpenIsToldWithString104)
{
    tarq_test::ProgramFolder program("tarq_filterdlg");
    const std::string folder = (program.Path() / "Data").string() + "/";
    std::filesystem::create_directories(folder);
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(20, 1);
    shape.EditWave = [](uint32_t, WaveRecord& w) { w.wallClock = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 0, 0}; };
    const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
    ASSERT_FALSE(first.empty());
    const std::string aed = folder + std::filesystem::path(first).stem().string() + ".aed";
    ASSERT_TRUE(std::filesystem::exists(aed));

    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    CKEMDigitalFilterDlg dlg(session);
    ASSERT_TRUE(dlg.OnInitDialog());
    host.answerFile(QString::fromStdString(folder + "none.aed"));
    host.answerMessage(ui::IdOk);
    dlg.OpenWaveFile();
    ASSERT_EQ(Messages(host).size(), 1u);
    EXPECT_EQ(Messages(host).back(), ui::str(104));
    EXPECT_EQ(dlg.Held(), nullptr);

    host.answerFile(QString::fromStdString(aed));
    dlg.OpenWaveFile();
    ASSERT_EQ(dlg.CurrentIndex(), 0);
    std::filesystem::remove(aed);
    const size_t told = Messages(host).size();
    host.answerMessage(ui::IdOk);
    dlg.GoToWave(2);
    ASSERT_EQ(Messages(host).size(), told + 1);
    EXPECT_EQ(Messages(host).back(), ui::str(104));
    EXPECT_EQ(dlg.CurrentIndex(), 0);
}

TEST(DigitalFilterDlg, ARecordWithoutSamplesIsSilenceAndTheDialogIsMadeByName)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    // The caller's record ends at its header: nothing behind it is read.
    std::vector<unsigned char> bytes(sizeof(WaveRecord) + 8, 0x5A);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    std::memset(w, 0, sizeof(WaveRecord));
    w->sync = kWaveSync;
    w->channel = 2;
    w->sampleRate = 0;
    CKEMDigitalFilterDlg dlg(session);
    dlg.TakeWave(w);
    ASSERT_NE(dlg.Held(), nullptr);
    EXPECT_EQ(dlg.Held()->sampleCount, 2048u);
    EXPECT_EQ(dlg.Held()->sampleRate, 10000u);
    for (uint32_t i = 0; i < 2048; ++i)
        ASSERT_EQ(dlg.Held()->Samples()[i], 0) << i;

    RegisterWaveViewClasses();
    RegisterDigitalFilterDialog(session);
    EXPECT_TRUE(IsViewClass(CKEMDigitalFilterView::kClassName));
    auto made = GetClassRegistry().Create<CKEMWaveView::IAnalysisDialog>(CKEMDigitalFilterDlg::kClassName);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CKEMDigitalFilterDlg*>(made.get()), nullptr);
    // Run modally through the host: the script sees it built and closes it.
    host.answerDialog([](QDialog& d) {
        EXPECT_NE(d.findChild<CKEMDigitalFilterView*>(), nullptr);
        return int(QDialog::Rejected);
    });
    made->TakeWave(AsRecord(Tone(3, 1, 512)));
    made->DoModal();
    EXPECT_EQ(host.unanswered(), 0);
    made.reset();
    GetClassRegistry().Unregister(CKEMDigitalFilterDlg::kClassName);
}

// A recording whose header gives no wave count opens with its first waveform and is logged
// under the dialog's name.
TEST(DigitalFilterDlg, AHeaderWithoutAWaveCountIsLoggedUnderTheDialogsName)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(0, 1);
    tarq_test::TempFolder folder("tarq_dfcount");
    struct Restore {
        std::filesystem::path programFolder = LogChannel0().Folder().parent_path();
        ~Restore() { LogSetProgramFolder(programFolder); }
    } restore;
    LogSetProgramFolder(folder.Path());

    std::string file(wave::CAnalysisWaveFile::kHeaderBytes, '\0');
    const std::string header = "<?xml version=\"1.0\" ?><TARQ/>";
    file.replace(0, header.size(), header);
    std::vector<unsigned char> wave = Tone(0, 3, 256);
    reinterpret_cast<WaveRecord*>(wave.data())->wallClock = SYSTEMTIME{2025, 6, 0, 14, 8, 0, 0, 0};
    file.append(reinterpret_cast<const char*>(wave.data()), wave.size());
    const std::filesystem::path path = folder.Write("nocount.aed", file);

    CKEMDigitalFilterDlg dlg(session);
    ASSERT_TRUE(dlg.OnInitDialog());
    host.answerFile(QString::fromStdString(path.string()));
    dlg.OpenWaveFile();
    EXPECT_TRUE(Messages(host).empty());
    EXPECT_EQ(dlg.Held()->channel, 3u);
    LogChannel0().Flush();
    const std::string log = tarq_test::ReadFile(LogChannel0().CurrentPath());
    EXPECT_NE(log.find("波形文件数据异常. [KEMDialog/KEMDigitalFilterDlg "), std::string::npos) << log;
}
