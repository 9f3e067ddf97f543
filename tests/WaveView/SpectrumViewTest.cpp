/*
 * Tests the spectrum view and the FFT dialog through notifications, waves handed in, saved
 * settings, keys and scripted answers to file and message boxes. Each test builds its own session
 * and feeds waves from memory or from files it writes to a temporary folder. Plot values and
 * transform lengths are read only after Paint has drawn the view off screen. Where a box is
 * expected to ask for a file or a confirmation, its answer is queued on the scripted host before
 * the call that opens it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "KEMCommon/EventCodes.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMFftDlg.h"
#include "WaveView/KEMWaveFFTView.h"
#include "../Vexcalc/Goldens.h"
#include "support/TempFolder.h"

using wave_test::Header;
using wave_test::WaveSession;

namespace {

// A record of n samples of format 7 (sample / 32768 volts) on a channel.
std::vector<unsigned char> Record(uint32_t index, uint32_t channel, uint32_t n, uint32_t rate = 2000)
{
    std::vector<unsigned char> r = wave_test::MakeWave(index, channel, n, rate);
    // SYSTEMTIME takes the weekday third, before the day of the month, so the 2 here is Tuesday.
    Header(r).wallClock = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 0, 0};
    return r;
}

// A sine of amplitude 16384 (0.5 V) in bin 64 of 2048 samples.
std::vector<unsigned char> Sine(uint32_t index, uint32_t channel)
{
    // Bin 64 means 64 whole periods of 32 samples each, so no energy leaks into the neighbouring
    // bins and the tests can expect 0.5 there and nearly 0 elsewhere.
    std::vector<unsigned char> r = Record(index, channel, 2048);
    for (int i = 0; i < 2048; ++i)
        Header(r).Samples()[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * 64.0 * i / 2048.0)));
    return r;
}

// Draws the plots into an image of the view's size, so a test can read the results without showing
// a window. The image is declared before the painter, so the painter is destroyed first, as
// QPainter requires of its device.
void Paint(CKEMWaveFFTView& view)
{
    QImage image(view.size(), QImage::Format_RGB32);
    QPainter p(&image);
    view.DrawPlots(p);
}

// Reads a file in binary mode, so the carriage returns of a CSV line reach the comparison
// unchanged on every platform.
std::string ReadAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(SpectrumView, EachPlotTransformsTheNewestWaveformOfItsChannel)
{
    WaveSession session(10, 1);
    CKEMWaveFFTView view(session);
    view.resize(800, 600);
    const int32_t four = 4;
    // The second argument selects the option: 3 is the number of plots, 1 the background colour.
    // The result is 1 when the value is taken and 0 when it is refused.
    ASSERT_EQ(view.SetOptions(&four, 3), 1);

    SessionNotification event;
    event.Code = kEventNewWave;
    // Channel 1 comes twice, so plot 0 must pass over waveform 10 and hold 12, although the record
    // of channel 2 lies between them.
    event.Waves = {Sine(10, 1), Record(11, 2, 100), Sine(12, 1)};
    view.OnBusEvent(event);
    EXPECT_EQ(view.RecordCount(), 3);
    Paint(view);

    EXPECT_EQ(view.Plot(0).Held().index, 12u);
    EXPECT_EQ(view.Plot(1).Held().index, 11u);
    EXPECT_EQ(view.Plot(2).Held().sync, 0u) << "no waveform of channel 3";
    // The transform length is the next power of two that holds the samples: 2048 stays as it is,
    // 100 becomes 128. A length of 2048 gives 2048 / 2 + 1 = 1025 bins, both ends included.
    EXPECT_EQ(view.Plot(0).TransformLength(), 2048u);
    EXPECT_EQ(view.Plot(1).TransformLength(), 128u);
    ASSERT_EQ(view.Plot(0).Count(), 1025);
    // 0.5 V in bin 64; the rest near zero.
    EXPECT_NEAR(view.Plot(0).Values()[64], 0.5, 1e-4);
    EXPECT_NEAR(view.Plot(0).Values()[100], 0.0, 1e-4);
    EXPECT_FLOAT_EQ(view.Plot(0).view.yScale, 40.0f);

    // A waveform handed in keeps the user's scale and is transformed even at the same number.
    view.Plot(0).view.yScale = 5.0f;
    // One sample more than 2048 pushes the length up to 4096, and the number 12 equals that of the
    // waveform already held, so a view that compared numbers only would keep the old result.
    std::vector<unsigned char> longer = Record(12, 1, 2049);
    view.SetWave(&Header(longer));
    Paint(view);
    EXPECT_EQ(view.Plot(0).TransformLength(), 4096u);
    EXPECT_FLOAT_EQ(view.Plot(0).view.yScale, 5.0f);

    view.Reset(1);
    EXPECT_EQ(view.RecordCount(), 0);
    EXPECT_EQ(view.PollInterval(), 30) << "a replay driver is polled quickly";
}

// One view saves and a fresh one loads, so the values compared have passed through the XML.
TEST(SpectrumView, SettingsRoundTripAndRefuseAPlotCountOutsideOneToFour)
{
    WaveSession session(10, 1);
    CKEMWaveFFTView view(session);
    const int32_t two[1] = {2};
    ASSERT_EQ(view.SetOptions(two, 3), 1);
    // Plot 1 starts out on channel 2, so a 7 in the loaded view can only come from the saved
    // settings.
    view.Plot(1).channel = 7;
    view.Plot(1).lineColor = 0x00FF00;
    // The three bytes differ, so a load that swapped the colour components would show.
    const int32_t back[1] = {0x102030};
    ASSERT_EQ(view.SetOptions(back, 1), 1);
    EXPECT_EQ(view.SetOptions(two, 2), 0);

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    CKEMWaveFFTView loaded(session);
    ASSERT_EQ(loaded.LoadSettings(&saved), 1);
    EXPECT_EQ(loaded.PlotCount(), 2);
    EXPECT_EQ(loaded.Plot(1).channel, 7);
    EXPECT_EQ(loaded.Plot(1).lineColor, 0x00FF00u);
    EXPECT_EQ(loaded.Plot(0).backColor, 0x102030u);
    // The options come back as an array with the background colour first and the plot count
    // second.
    int32_t options[2] = {};
    int size = 2;
    ASSERT_EQ(loaded.GetOptions(options, size), 1);
    EXPECT_EQ(options[0], 0x102030);
    EXPECT_EQ(options[1], 2);

    // 0 and 5 lie just outside the accepted 1 to 4. A refused load must also leave the two plots
    // as they were.
    for (int count : {0, 5}) {
        TiXmlElement bad("KEMView");
        TiXmlElement param("Param");
        // InsertEndChild stores a copy of the element, so the attribute has to be set before the
        // insertion.
        param.SetAttribute("WaveCount", count);
        bad.InsertEndChild(param);
        EXPECT_EQ(loaded.LoadSettings(&bad), 0) << count;
        EXPECT_EQ(loaded.PlotCount(), 2) << count;
    }
    const int32_t five[1] = {5};
    EXPECT_EQ(loaded.SetOptions(five, 3), 0);

    // A channel no card has is taken with its colour; that plot matches no waveform.
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param WaveCount=\"1\"><Wave Index=\"0\" ChannelId=\"0\" WaveColor=\"255\"/>"
              "</Param></KEMView>");
    ASSERT_EQ(loaded.LoadSettings(doc.RootElement()), 1);
    EXPECT_EQ(loaded.Plot(0).channel, 0);
    EXPECT_EQ(loaded.Plot(0).lineColor, 255u);
}

TEST(SpectrumView, CsvExportWritesTheSpectrumAndSaysWhenItCannot)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_spectrumcsv");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMWaveFFTView view(session);
    view.resize(800, 600);

    // Without a waveform the export ends at this message, which is the one question the host
    // records.
    EXPECT_FALSE(view.ExportCsv(0));
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_TRUE(host.questions()[0].text.contains(ui::L("没有要导出的数据。", "No data to export.")));

    // A single 0.5 V sample has magnitude 0.5 in every bin. Divided by the 4 samples that is
    // 0.125; the middle bin is doubled to 0.25 because it also stands for its mirror bin, which
    // the first and last bins do not have.
    std::vector<unsigned char> r = Record(3, 1, 4);
    Header(r).Samples()[0] = 16384;
    view.SetWave(&Header(r));
    Paint(view);
    // The path carries no extension; the export appends .csv, as the comparison below expects.
    const QString path = QString::fromStdString((folder.Path() / "spectrum").string());
    host.answerFile(path);
    ASSERT_TRUE(view.ExportCsv(0));
    // 4 samples at 2000 kHz: bins 0, 500, 1000 kHz; one 0.5 V sample gives 0.125, 0.25, 0.125.
    EXPECT_EQ(ReadAll(path + ".csv"), "kHz, Value\r\n0.00, 0.12500000\r\n500.00, 0.25000000\r\n1000.00, 0.12500000\r\n");

    // The parent folder does not exist, so the file cannot be created even though its name is
    // valid.
    host.answerFile(QString::fromStdString((folder.Path() / "missing" / "x.csv").string()));
    EXPECT_FALSE(view.ExportCsv(0));
    EXPECT_TRUE(host.questions().back().text.contains("create")) << "a file that cannot be made is named";
}

TEST(FftDialog, OpensARecordingAndStepsThroughItsWaveforms)
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(20, 1);
    shape.EditWave = [](uint32_t, WaveRecord& w) { w.wallClock = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 0, 0}; };
    WaveSession session(0, 1);
    (void)session;
    tarq_test::ProgramFolder program("tarq_fftdlg");
    const std::string folder = (program.Path() / "Data").string() + "/";
    std::filesystem::create_directories(folder);
    const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
    ASSERT_FALSE(first.empty());
    // Swaps the extension of the path Build returned, counting on a dot and three letters, to get
    // the .aed file of the same recording.
    std::string aed = first.substr(0, first.size() - 4) + ".aed";

    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    CKEMFftDlg dialog(session);
    dialog.OnInitDialog();
    ASSERT_NE(dialog.WaveView(), nullptr);
    ASSERT_NE(dialog.SpectrumView(), nullptr);
    // Nothing to step through yet; Reset Wave and the vertical scaling work on what is shown.
    EXPECT_FALSE(ui::findControl(&dialog, 1051)->isEnabled());
    for (int id : {1108, 1112, 1115})
        EXPECT_TRUE(ui::findControl(&dialog, id)->isEnabled()) << id;
    // The argument selects the step: 2 goes to the next waveform, 3 to the last, 4 to the number
    // typed in control 1056. With no waveform loaded the index stays at -1.
    dialog.GoToWave(2);
    EXPECT_EQ(dialog.CurrentIndex(), -1);

    host.answerFile(QString::fromStdString(folder + aed.substr(aed.find_last_of('/') + 1)));
    dialog.OpenWaveFile();
    ASSERT_EQ(host.unanswered(), 0);
    ASSERT_GT(dialog.File().WaveCount(), 1);
    EXPECT_TRUE(ui::findControl(&dialog, 1051)->isEnabled());
    EXPECT_EQ(dialog.CurrentIndex(), 0);
    // Control 1151 shows the number of samples and 1148 the sample rate in kHz.
    EXPECT_EQ(dialog.itemText(1151), "2000");
    EXPECT_EQ(dialog.itemText(1148), "1000");
    dialog.GoToWave(2);
    EXPECT_EQ(dialog.CurrentIndex(), 1);
    EXPECT_EQ(dialog.FullRecord()->index, 1u);
    dialog.GoToWave(3);
    EXPECT_EQ(dialog.CurrentIndex(), dialog.File().WaveCount() - 1);
    // Typed numbers count from 1, so 0 lies before the first waveform and 100000 beyond the last.
    // Both must leave the dialog on the waveform it shows.
    for (const char* number : {"0", "100000"}) {
        dialog.setItemText(1056, number);
        dialog.GoToWave(4);
        EXPECT_EQ(dialog.CurrentIndex(), dialog.File().WaveCount() - 1) << number;
    }

    // The file gone, a step to another of its waveforms says string 104 and moves nothing.
    std::filesystem::remove(folder + aed.substr(aed.find_last_of('/') + 1));
    host.answerMessage(ui::IdOk);
    dialog.GoToWave(0);
    ASSERT_FALSE(host.questions().empty());
    EXPECT_EQ(host.questions().back().text, ui::str(104));
    EXPECT_EQ(dialog.CurrentIndex(), dialog.File().WaveCount() - 1);
}

TEST(FftDialog, AZoomTransformsExactlyTheChosenSamples)
{
    WaveSession session(10, 1);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    // The golden signal: round(30000 x test signal) as code-7 samples.
    const auto records = vexcalc_test::GoldenReader::load();
    const vexcalc_test::GoldenRecord* golden = nullptr;
    // If several records carried the tag, the last would be used; the assertion below stops the
    // test when none does.
    for (const auto& r : records)
        if (r.tag == "spectrum_zoom")
            golden = &r;
    ASSERT_NE(golden, nullptr);
    // The integers of the golden record are the sample count, the second argument of testSignal,
    // and the first and last point of the zoom.
    const int n = golden->ints[0];
    const std::vector<double> signal = vexcalc_test::testSignal(n, golden->ints[1]);
    std::vector<unsigned char> wave = Record(5, 1, uint32_t(n));
    for (int i = 0; i < n; ++i)
        Header(wave).Samples()[i] = int16_t(std::lround(signal[size_t(i)] * 30000.0));

    CKEMFftDlg dialog(session);
    dialog.TakeWave(&Header(wave));
    dialog.OnInitDialog();
    // The number box counts from 1, so the record with index 5 appears as 6.
    EXPECT_EQ(dialog.itemText(1056), "6");
    const ZoomRange range{golden->ints[2], golden->ints[3]};
    // The checks follow without a wait, so the dialog has to handle the event inside this call.
    // Points count from 1 and both ends belong to the range: 101 to 200 is 100 samples, and the
    // first of them is Samples()[100] of the whole wave.
    session.RaiseEvent(kEventWaveZoom, "ZOOM", &range);
    EXPECT_EQ(dialog.StartPoint(), 101);
    EXPECT_EQ(dialog.EndPoint(), 200);
    ASSERT_EQ(dialog.WorkingRecord()->sampleCount, 100u);
    EXPECT_EQ(dialog.WorkingRecord()->Samples()[0], Header(wave).Samples()[100]);
    EXPECT_EQ(dialog.FullRecord()->sampleCount, uint32_t(n)) << "the waveform view keeps the whole wave";

    ASSERT_NE(dialog.SpectrumView(), nullptr);
    CKEMWaveFFTView& view = *dialog.SpectrumView();
    view.resize(800, 300);
    Paint(view);
    // The 100 chosen samples are transformed at length 128, the next power of two.
    EXPECT_EQ(view.Plot(0).TransformLength(), 128u);
    ASSERT_EQ(size_t(view.Plot(0).Count()), golden->values.size());
    // The tolerance is taken from the largest bin, because one relative to each bin would be far
    // too strict where the spectrum is close to zero.
    double largest = 0.0;
    for (double v : golden->values)
        largest = std::max(largest, v);
    for (size_t k = 0; k < golden->values.size(); ++k)
        EXPECT_NEAR(view.Plot(0).Values()[k], golden->values[k], 1e-9 * largest) << k;

    // The zoom back to the whole wave transforms it all again.
    const ZoomRange all{1, n};
    session.RaiseEvent(kEventWaveZoom, "ZOOM", &all);
    Paint(view);
    EXPECT_EQ(view.Plot(0).TransformLength(), 2048u);
}

TEST(FftDialog, KeysScaleTheViewsAndNeverCloseTheWindow)
{
    WaveSession session(10, 1);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    std::vector<unsigned char> wave = Sine(0, 1);
    CKEMFftDlg dialog(session);
    dialog.TakeWave(&Header(wave));
    dialog.OnInitDialog();
    ASSERT_NE(dialog.SpectrumView(), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CKEMWaveFFTView& spectrum = *dialog.SpectrumView();
    const float scale = spectrum.Plot(0).view.yScale;
    const float strip = dialog.WaveView()->Strip(0).zoom.vertical;

    // The keys are sent to the number box, so the dialog has to act on them even while one of its
    // controls receives them.
    auto* number = ui::findControl(&dialog, 1056);
    QTest::keyClick(number, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(spectrum.Plot(0).view.yScale, 2 * scale);
    EXPECT_FLOAT_EQ(dialog.WaveView()->Strip(0).zoom.vertical, strip) << "Ctrl+Up scales the spectrum only";
    QTest::keyClick(number, Qt::Key_Down);
    EXPECT_FLOAT_EQ(spectrum.Plot(0).view.yScale, scale);
    // Zooming out holds the strip's scale at 1.0 or more: 0.8 halves to 0.4 and is raised to 1.0.
    // The spectrum has no such step here and returns from twice its scale to the starting value.
    EXPECT_FLOAT_EQ(dialog.WaveView()->Strip(0).zoom.vertical, std::max(strip * 0.5f, 1.0f));

    // In a plain QDialog Escape rejects the dialog and Return can press a default button; here the
    // window must stay open after both.
    QTest::keyClick(number, Qt::Key_Escape);
    QTest::keyClick(number, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());

    // Zooming in doubles a scale from below 1.0: the waveform strips' (the automatic scale put
    // this 0.5 V sine at 40 % of half the strip, 0.8) and the spectrum's.
    ASSERT_LT(strip, 1.0f);
    // Sets the strip back below 1.0, since the Down key above left it at 1.0. A plain Up then
    // doubles both views: 0.8 to 1.6 and 0.3 to 0.6.
    dialog.WaveView()->Strip(0).zoom.vertical = strip;
    spectrum.Plot(0).view.yScale = 0.3f;
    QTest::keyClick(number, Qt::Key_Up);
    EXPECT_FLOAT_EQ(dialog.WaveView()->Strip(0).zoom.vertical, 2 * strip);
    EXPECT_FLOAT_EQ(spectrum.Plot(0).view.yScale, 0.6f);
    spectrum.Plot(0).view.yScale = 0.3f;
    // The button doubles the spectrum's scale just as the key does.
    qobject_cast<QPushButton*>(ui::findControl(&dialog, 1112))->click();
    EXPECT_FLOAT_EQ(spectrum.Plot(0).view.yScale, 0.6f);

    // Control 1157 holds the path of an opened file. With it empty, Right moves on from the wave
    // handed in, index 0, to index 1.
    dialog.setItemText(1157, QString()); // stepping goes through the recording
    QTest::keyClick(number, Qt::Key_Right);
    EXPECT_EQ(dialog.CurrentIndex(), 1);
    EXPECT_EQ(dialog.FullRecord()->index, 1u);
}

TEST(FftDialog, FilesThatAreNotRecordingsAreRefusedWithTheirOwnMessages)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_fftrefuse");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    CKEMFftDlg dialog(session);
    dialog.OnInitDialog();

    const std::string garbage = (folder.Path() / "garbage.aed").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // dialog opens the file.
    std::ofstream(garbage) << "not a recording at all";
    host.answerFile(QString::fromStdString(garbage));
    host.answerMessage(ui::IdOk);
    dialog.OpenWaveFile();
    ASSERT_FALSE(host.questions().empty());
    EXPECT_EQ(host.questions().back().text, ui::str(104));
    EXPECT_FALSE(ui::findControl(&dialog, 1051)->isEnabled());

    // This file does not exist, which is told apart from one that can be read but holds no
    // recording. The last check would catch string 104 being the same text.
    host.answerFile(QString::fromStdString((folder.Path() / "none.aed").string()));
    host.answerMessage(ui::IdOk);
    dialog.OpenWaveFile();
    EXPECT_EQ(host.questions().back().text, ui::L("无法读取波形文件。", "The waveform file cannot be read."));
    EXPECT_NE(host.questions().back().text, ui::str(104));
}

// A file that cannot be opened at all is told; the wave shown and its controls stay.
TEST(FftDialog, AFileItCannotOpenKeepsTheShownWave)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_fftmissing");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    // Index, channel and length differ from those of a first waveform, so a dialog that fell back
    // to a default record would be noticed below.
    const auto wave = wave_test::MakeWave(3, 2, 256, 1000, [](uint32_t i) { return int(i % 50) * 100; });
    CKEMFftDlg dialog(session);
    dialog.TakeWave(reinterpret_cast<const WaveRecord*>(wave.data()));
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.itemText(1151), "256");

    host.answerFile(QString::fromStdString((folder.Path() / "none.aed").string()));
    host.answerMessage(ui::IdOk);
    dialog.OpenWaveFile();
    EXPECT_EQ(host.questions().back().text, ui::L("无法读取波形文件。", "The waveform file cannot be read."));
    ASSERT_NE(dialog.FullRecord(), nullptr);
    EXPECT_EQ(dialog.FullRecord()->index, 3u);
    EXPECT_EQ(dialog.FullRecord()->sampleCount, 256u);
    EXPECT_EQ(dialog.WorkingRecord()->sampleCount, 256u);
    EXPECT_EQ(dialog.itemText(1151), "256");
    // The index comes from the record handed in; the failed open must not reset it to 0 or -1.
    EXPECT_EQ(dialog.CurrentIndex(), 3);
    for (int id : {1108, 1112, 1115})
        EXPECT_TRUE(ui::findControl(&dialog, id)->isEnabled()) << id;
}

TEST(FftDialog, AnOlderSingleWaveformFileOpensWithNothingToStepTo)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_fftviz");
    // Version 520, rate divisor 40 (1000 kHz), 64 samples of channel 1 at the waveform's offset.
    std::vector<unsigned char> viz(wave::VizLayout::kWaveOffset + 4 * (5 + 64), 0);
    // Copies the bytes instead of writing through an int32_t pointer, which would need an aligned
    // offset.
    auto put = [&](size_t offset, int32_t v) { std::memcpy(viz.data() + offset, &v, sizeof v); };
    std::memcpy(viz.data(), "viz", 3);
    put(wave::VizLayout::kVersionOffset, 520);
    put(wave::VizLayout::kRateDivisorOffset, 40);
    put(wave::VizLayout::kSampleCountOffset, 64);
    // Alternating signs give the 64 samples a signal that is not flat.
    for (int i = 0; i < 64; ++i)
        put(wave::VizLayout::kWaveOffset + 4 * (5 + size_t(i)), i % 2 == 0 ? 1000 : -1000);
    const std::string path = (folder.Path() / "old.viz").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(viz.data()), std::streamsize(viz.size()));

    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    RegisterWaveViewClasses();
    CKEMFftDlg dialog(session);
    dialog.OnInitDialog();
    host.answerFile(QString::fromStdString(path));
    dialog.OpenWaveFile();
    ASSERT_NE(dialog.FullRecord(), nullptr);
    EXPECT_EQ(dialog.FullRecord()->sampleCount, 64u);
    EXPECT_EQ(dialog.itemText(1148), "1000");
    EXPECT_EQ(dialog.itemText(1157), QString::fromStdString(path));
    EXPECT_FALSE(ui::findControl(&dialog, 1051)->isEnabled()) << "one waveform: nowhere to step";
    for (int id : {1108, 1112, 1115})
        EXPECT_TRUE(ui::findControl(&dialog, id)->isEnabled()) << id;
    // A step to the next waveform has nowhere to go, so the index stays at 0, that of the single
    // waveform.
    dialog.GoToWave(2);
    EXPECT_EQ(dialog.CurrentIndex(), 0);
}
