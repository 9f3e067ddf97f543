/*
 * Runs the wavelet dialog and its view through the steps a user would take, with a scripted host
 * answering the file and message prompts and keeping them in questions(). The usual path is a
 * synthetic record passed to TakeWave, then OnInitDialog, choices set in controls addressed by
 * number, and a click on 1110 that makes the view take them up. The view's strips, bands and
 * Result() are then compared with a stored reference, with the wave itself or with a saved text
 * file. TakeWave comes before OnInitDialog wherever the dialog starts with a wave; leaving it out
 * gives the dialog without one.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Language.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMWaveletDlg.h"
#include "../Vexcalc/Goldens.h"
#include "support/TempFolder.h"

using wave_test::WaveSession;

namespace {

// n samples of format 7 (sample / 32768 volts) at 2000 kHz.
std::vector<unsigned char> Record(uint32_t index, uint32_t channel, const std::vector<int16_t>& samples)
{
    return wave_test::MakeWave(index, channel, uint32_t(samples.size()), 2000, [&](uint32_t i) { return samples[i]; });
}

// A decaying burst over a slow swell, within 0.03 V.
std::vector<int16_t> Burst(int n)
{
    // The two sines add up to at most 0.01 + 0.02 = 0.03 V, which is about 983 counts, so the cast
    // to int16_t cannot overflow.
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = int16_t(std::lround(
            32768.0 * (0.01 * std::sin(i * 0.02) + 0.02 * std::sin(i * 1.3) * std::exp(-i / 300.0))));
    return s;
}

// The pointer looks straight into the vector's bytes, so it holds good just as long as the vector
// lives and is not resized. The tests keep the vector in a local declared before the dialog.
const WaveRecord* Wave(const std::vector<unsigned char>& r) { return reinterpret_cast<const WaveRecord*>(r.data()); }

// The id has to name a combo box of the dialog, because the result is dereferenced at once.
QComboBox& Combo(CKEMWaveletDlg& dlg, int id) { return *dlg.control<QComboBox>(id); }

void Click(CKEMWaveletDlg& dlg, int id) { dlg.control<QPushButton>(id)->click(); }

void Paint(CKEMWaveletView& view)
{
    // The image is at least 800 x 600 even when the view has not been laid out or shown, and grows
    // in either direction with a larger view.
    QImage image(view.size().expandedTo(QSize(800, 600)), QImage::Format_RGB32);
    // Declared after the image so that the painter is destroyed first; a QPainter must end before
    // its device goes.
    QPainter p(&image);
    view.DrawAll(p);
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps CR LF pairs as they are on disk. A file that does not open reads as an
    // empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Text after the last CR LF is not returned as a line; it makes the check on the end position fail
// instead. That check is an EXPECT because gtest's ASSERT macros need a function returning void.
std::vector<std::string> Lines(const std::string& path)
{
    const std::string text = ReadAll(path);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "every line ends in CR LF";
    return lines;
}

// gtest builds a new fixture for each test, so questions() starts empty every time. The host is
// declared before the ScopedHost that refers to it, and so is destroyed after it.
class WaveletDialogTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterWaveViewClasses(); }
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
};

} // namespace

TEST_F(WaveletDialogTest, ChoicesWaitForTransformAndBandsFollowTheEdits)
{
    WaveSession session(10, 1);
    const std::vector<unsigned char> r = Record(6, 3, Burst(64));
    CKEMWaveletDlg dlg(session);
    dlg.TakeWave(Wave(r));
    ASSERT_TRUE(dlg.OnInitDialog());
    CKEMWaveletView& view = *dlg.View();

    // db, its first order and level 1: the waveform, a1 and d1.
    EXPECT_EQ(view.StripCount(), 3);
    EXPECT_EQ(view.Strip(0).channel, 3);
    // Control numbers with the text each should show. The record's index 6 appears as 7 because
    // shown wave numbers start at 1, and 1146 and 1147 span all 64 samples.
    const std::pair<int, const char*> texts[] = {{1148, "2000"}, {1153, "64"},     {1146, "1"}, {1147, "64"},
                                                 {1064, "7"},    {1101, "40000"}, {1102, "0"}};
    for (const auto& [id, text] : texts)
        EXPECT_EQ(dlg.itemText(id), text) << id;
    EXPECT_TRUE(dlg.control(1059)->isEnabled());

    QComboBox& family = Combo(dlg, 1122);
    QComboBox& order = Combo(dlg, 1123);
    // Combo positions start at 0 and family values at 1, so position 5 is family 6. It has no
    // orders to list, yet Order() must still give 1, a value the options accept.
    family.setCurrentIndex(5); // dmey
    EXPECT_FALSE(order.isEnabled());
    EXPECT_EQ(order.count(), 0);
    EXPECT_EQ(dlg.Order(), 1);
    family.setCurrentIndex(3); // bior
    ASSERT_TRUE(order.isEnabled());
    ASSERT_EQ(order.count(), 15);
    EXPECT_EQ(order.itemText(0), "1.1");
    EXPECT_EQ(order.itemText(14), "6.8");
    order.setCurrentIndex(14);
    // Position 8 is level 9, which will need 9 + 2 = 11 strips. Until the click the view must keep
    // the 3 strips of level 1.
    Combo(dlg, 1124).setCurrentIndex(8);
    EXPECT_EQ(view.StripCount(), 3) << "a choice alone recomputes nothing";
    Click(dlg, 1110);
    EXPECT_EQ(view.Options().family, wavelet::Bior);
    // The order is the one-based place in the list, not its name: "6.8" is the fifteenth entry.
    EXPECT_EQ(view.Options().order, 15);
    EXPECT_EQ(view.StripCount(), 11);

    // An empty base keeps 40000; at 2000 kHz (40000 / 2000 = 20) a divider of -20 leaves no
    // band and the view keeps 0.
    dlg.setItemText(1101, QString());
    dlg.setItemText(1102, "-20");
    Click(dlg, 1110);
    EXPECT_EQ(dlg.itemText(1101), "40000");
    EXPECT_EQ(dlg.itemText(1102), "0");
    EXPECT_EQ(view.Divider(), 0);
    // 20000 / (20 + 5) = 800 kHz at the top; a9 below 800 / 2^9, d9 from there to 800 / 2^8.
    dlg.setItemText(1101, "20000");
    dlg.setItemText(1102, "5");
    Click(dlg, 1110);
    Paint(view);
    EXPECT_DOUBLE_EQ(view.Strip(0).band.high, 800.0);
    EXPECT_DOUBLE_EQ(view.Strip(1).band.high, 1.5625);
    EXPECT_DOUBLE_EQ(view.Strip(10).band.low, 1.5625);
    EXPECT_DOUBLE_EQ(view.Strip(10).band.high, 3.125);

    // The view's zoom tells the points; other codes are not taken.
    const ZoomRange range{33, 49};
    const ZoomRange other{2, 3};
    session.RaiseEvent(kEventWaveletZoom, "ZOOM", &range);
    // Sent last, with the same name and type of data, so if the dialog went by the name alone, 2
    // and 3 would overwrite the expected 33 and 49.
    session.RaiseEvent(kEventWaveZoom, "ZOOM", &other);
    EXPECT_EQ(dlg.itemText(1146), "33");
    EXPECT_EQ(dlg.itemText(1147), "49");
}

TEST_F(WaveletDialogTest, AHaarDecompositionMatchesTheReferenceStripByStrip)
{
    const vexcalc_test::GoldenRecord* golden = nullptr;
    // Kept in a local because golden points into it. The loop does not stop at a match, so the
    // last record with the tag would be used.
    const auto records = vexcalc_test::GoldenReader::load();
    for (const auto& g : records)
        if (g.tag == "wavelet_view")
            golden = &g;
    ASSERT_NE(golden, nullptr);
    const int n = golden->ints[0];
    const int level = golden->ints[4];
    // The strip and block numbers used further down hold for this family, order and level, so a
    // changed reference stops the test here rather than comparing the wrong blocks.
    ASSERT_EQ(golden->ints[2], wavelet::Db);
    ASSERT_EQ(golden->ints[3], 1);
    ASSERT_EQ(level, 2);
    // The reference's wave: round(30000 x test signal) as code-7 samples.
    std::vector<int16_t> samples;
    // The product has to fit in int16_t, which leaves room for signal values up to about 1.09 in
    // size.
    for (double v : vexcalc_test::testSignal(n, golden->ints[1]))
        samples.push_back(int16_t(std::lround(v * 30000.0)));

    WaveSession session(10, 1);
    const std::vector<unsigned char> r = Record(0, 1, samples);
    CKEMWaveletDlg dlg(session);
    dlg.TakeWave(Wave(r));
    ASSERT_TRUE(dlg.OnInitDialog());
    Combo(dlg, 1124).setCurrentIndex(level - 1);
    Click(dlg, 1110);
    CKEMWaveletView& view = *dlg.View();
    Paint(view);
    ASSERT_EQ(view.StripCount(), 4);
    ASSERT_EQ(view.TransformLength(), n);
    ASSERT_EQ(view.Result().size(), golden->values.size());
    // The tolerance is scaled by the largest reference value, so coefficients close to zero are
    // not held to a fraction of their own tiny size.
    double largest = 0.0;
    for (double v : golden->values)
        largest = std::max(largest, std::abs(v));
    // Strip 1 shows a2 (block 2 of the library's four), strips 2 and 3 d1 and d2.
    for (int strip = 1; strip <= 3; ++strip) {
        // Result() stores whole blocks of n values, approximations first and then details: a1, a2,
        // d1, d2 at level 2. Strip 1 has kind 1 and gives block 1 + 2 - 2 = 1, counted from 0,
        // which is a2; strip 3 gives block 3, d2.
        const size_t block = size_t(view.Strip(strip).kind + level - 2);
        for (int i = 0; i < n; ++i) {
            const size_t at = block * size_t(n) + size_t(i);
            ASSERT_NEAR(view.Result()[at], golden->values[at], 1e-9 * largest)
                << wavelet::TransformCaption(view.Strip(strip).kind, level).toStdString() << " sample " << i;
        }
    }
}

TEST_F(WaveletDialogTest, DmeyToLevelNineDecomposesAnOddLengthWave)
{
    WaveSession session(10, 1);
    // 2049 is 4 x 512 + 1, so it does not divide evenly at any of the nine levels. The length must
    // still come out as 2049, neither padded nor cut.
    const std::vector<int16_t> samples = Burst(2049);
    const std::vector<unsigned char> r = Record(0, 1, samples);
    CKEMWaveletDlg dlg(session);
    dlg.TakeWave(Wave(r));
    ASSERT_TRUE(dlg.OnInitDialog());
    Combo(dlg, 1122).setCurrentIndex(5);
    Combo(dlg, 1124).setCurrentIndex(8);
    Click(dlg, 1110);
    CKEMWaveletView& view = *dlg.View();
    Paint(view);
    EXPECT_EQ(view.Options().family, wavelet::Dmey);
    ASSERT_EQ(view.StripCount(), 11);
    ASSERT_EQ(view.TransformLength(), 2049);
    ASSERT_EQ(view.Result().size(), size_t(2 * 9 * 2049));
    // a9 and d1 .. d9 add up to the wave again (dmey's bank to about 1 %).
    double worst = 0.0;
    for (size_t i = 0; i < 2049; ++i) {
        double sum = 0.0;
        // Blocks 0 to 7 hold a1 to a8, which the sum must leave out: a9 in block 8 and the details
        // in 9 to 17 already contain them.
        for (size_t block = 8; block < 18; ++block) {
            // A NaN would otherwise go unnoticed, since std::max(worst, NaN) compares false and
            // returns worst.
            ASSERT_TRUE(std::isfinite(view.Result()[block * 2049 + i]));
            sum += view.Result()[block * 2049 + i];
        }
        worst = std::max(worst, std::abs(sum - samples[i] / 32768.0));
    }
    // The limit is 2 % of the burst's 0.03 V bound, or 0.0006 V.
    EXPECT_LT(worst, 0.03 * 0.02);
}

TEST_F(WaveletDialogTest, TheWaveletFileHoldsTheTransformAndReadsBackAsTheSameStrips)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_waveletdlg");
    CKEMWaveletDlg empty(session);
    ASSERT_TRUE(empty.OnInitDialog());
    empty.SaveWaveletFile();
    // One question means that the message came instead of a file dialog, not after it.
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, QStringLiteral("There is no wavelet current."));

    const std::vector<unsigned char> r = Record(4, 1, Burst(2048));
    CKEMWaveletDlg dlg(session);
    dlg.TakeWave(Wave(r));
    ASSERT_TRUE(dlg.OnInitDialog());
    Combo(dlg, 1124).setCurrentIndex(8);
    Click(dlg, 1110);
    const std::string path = (folder.Path() / "Wavelet_Data.txt").string();
    // No message answer is scripted, because the path does not exist yet and no question about
    // replacing it arises.
    host.answerFile(QString::fromStdString(path));
    dlg.SaveWaveletFile();
    const std::vector<double> saved = dlg.View()->Result();
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), size_t(6 + 2 * 2048 * 9));
    // The six header lines are marker, family, order, level, rate in kHz and sample count.
    const std::vector<std::string> head = {"kw_wavelet_data", "1", "1", "9", "2000", "2048"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), head);
    EXPECT_EQ(lines[6], ui::fmt("%.6f", saved[0]).toStdString());
    EXPECT_EQ(lines.back(), ui::fmt("%.6f", saved.back()).toStdString());

    // An existing file is replaced only on OK.
    std::ofstream(path, std::ios::binary) << "kept";
    // Answers are lined up before the call that uses them: first the path for the file dialog,
    // then the button for the question about replacing.
    host.answerFile(QString::fromStdString(path));
    host.answerMessage(ui::IdCancel);
    dlg.SaveWaveletFile();
    EXPECT_EQ(host.questions().back().buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(ReadAll(path), "kept");
    host.answerFile(QString::fromStdString(path));
    host.answerMessage(ui::IdOk);
    dlg.SaveWaveletFile();
    EXPECT_EQ(Lines(path).size(), size_t(6 + 2 * 2048 * 9));

    // Read back in a dialog without a wave: its wavelet chosen and the same strips.
    CKEMWaveletDlg reader(session);
    ASSERT_TRUE(reader.OnInitDialog());
    host.answerFile(QString::fromStdString(path));
    reader.OpenWaveletFile();
    EXPECT_EQ(Combo(reader, 1124).currentText(), "9");
    EXPECT_EQ(reader.Level(), 9);
    CKEMWaveletView& view = *reader.View();
    Paint(view);
    ASSERT_EQ(view.StripCount(), 11);
    ASSERT_EQ(view.TransformLength(), 2048);
    ASSERT_EQ(view.Result().size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_NEAR(view.Result()[i], saved[i], 5e-7) << i;
    // The file's rate gives 40000 / 2000 = 20 and a top of 40000 / 20 = 2000 kHz; a9 ends at 2000
    // / 2^9 = 3.90625.
    EXPECT_DOUBLE_EQ(view.Strip(1).band.high, 2000.0 / 512.0) << "bands from the file's rate";
    // Values read from six decimals print as the same six decimals, so a second save has to match
    // the first line for line.
    const std::string again = (folder.Path() / "again.txt").string();
    host.answerFile(QString::fromStdString(again));
    reader.SaveWaveletFile();
    EXPECT_EQ(Lines(again), lines) << "what was read writes the same file";

    // Narrowed by a zoom, the file declares the samples transformed.
    CKEMWaveletView& zoomed = *dlg.View();
    zoomed.resize(856, 600);
    zoomed.SetMetrics({8, 16});
    Paint(zoomed);
    const wave::StripBox box = zoomed.Strip(0).rect;
    const int y = (box.top + box.bottom) / 2;
    zoomed.PressAt({448, y});
    zoomed.ReleaseAt({644, y});
    // Without a real narrowing, the checks below would also pass for a file holding the whole
    // wave.
    ASSERT_LT(zoomed.RangeEnd() - zoomed.RangeStart() + 1, 2048);
    // RangeEnd() is the last sample included, hence the + 1.
    const int length = zoomed.RangeEnd() - zoomed.RangeStart() + 1;
    const std::string narrow = (folder.Path() / "narrow.txt").string();
    host.answerFile(QString::fromStdString(narrow));
    dlg.SaveWaveletFile();
    lines = Lines(narrow);
    ASSERT_EQ(lines.size(), size_t(6 + 2 * length * 9));
    EXPECT_EQ(lines[5], std::to_string(length));

    // A file that is missing, not a wavelet file or cannot be written is told.
    const size_t asked = host.questions().size();
    host.answerFile(QString::fromStdString((folder.Path() / "none.txt").string()));
    reader.OpenWaveletFile();
    const std::string junk = (folder.Path() / "junk.txt").string();
    // The marker is right but the header stops after two of its six lines. The temporary stream
    // closes at the end of the statement, so the text is on disk before the dialog reads it.
    std::ofstream(junk, std::ios::binary) << "kw_wavelet_data\r\n1\r\n";
    host.answerFile(QString::fromStdString(junk));
    reader.OpenWaveletFile();
    host.answerFile(QString::fromStdString((folder.Path() / "no" / "such.txt").string()));
    dlg.SaveWaveletFile();
    // Each of the three attempts adds two entries, the file dialog and then its message, so the
    // messages are at the odd offsets 1, 3 and 5.
    ASSERT_EQ(host.questions().size(), asked + 6);
    EXPECT_EQ(host.questions()[asked + 1].text, QStringLiteral("File is not exist"));
    EXPECT_TRUE(host.questions()[asked + 3].text.contains("damaged header"));
    EXPECT_TRUE(host.questions()[asked + 5].text.startsWith(ui::L("导出失败。", "The export failed.")));
    EXPECT_EQ(view.TransformLength(), 2048) << "a refused file leaves the strips";
}

// The wavelet file's messages are one text each, whatever the language.
TEST_F(WaveletDialogTest, TheWaveletFileMessagesReadTheSameInEitherLanguage)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_waveletdlg");
    const std::string kept = (folder.Path() / "kept.txt").string();
    std::ofstream(kept, std::ios::binary) << "kept";
    const std::vector<unsigned char> r = Record(4, 1, Burst(256));
    // The language index is a global that later tests also see. A destructor puts it back even
    // when an ASSERT leaves the test early.
    struct Restore {
        int index;
        ~Restore() { g_LanguageIndex = index; }
    } restore{g_LanguageIndex};
    for (const int language : {0, 1}) {
        g_LanguageIndex = language;
        // The host goes on collecting over both passes, so the positions are counted from where
        // this pass begins.
        const size_t asked = host.questions().size();
        CKEMWaveletDlg empty(session);
        ASSERT_TRUE(empty.OnInitDialog());
        empty.SaveWaveletFile();
        CKEMWaveletDlg dlg(session);
        dlg.TakeWave(Wave(r));
        ASSERT_TRUE(dlg.OnInitDialog());
        host.answerFile(QString::fromStdString(kept));
        // Cancelling leaves the file in place, so the second pass meets an existing file and gets
        // the same question.
        host.answerMessage(ui::IdCancel);
        dlg.SaveWaveletFile();
        host.answerFile(QString::fromStdString((folder.Path() / "none.txt").string()));
        dlg.OpenWaveletFile();
        // The message, the save dialog and its question, the open dialog and its message.
        ASSERT_EQ(host.questions().size(), asked + 5) << language;
        EXPECT_EQ(host.questions()[asked].text, QStringLiteral("There is no wavelet current.")) << language;
        EXPECT_EQ(host.questions()[asked + 2].text, QString::fromUtf8("文件已存在,是否替换?")) << language;
        EXPECT_EQ(host.questions()[asked + 4].text, QStringLiteral("File is not exist")) << language;
        EXPECT_EQ(ReadAll(kept), "kept");
    }
}

TEST_F(WaveletDialogTest, StepsThroughTheRecordingAndWaveFilesAndKeepsItsKeys)
{
    WaveSession session(20, 1);
    std::vector<unsigned char> record;
    ASSERT_TRUE(session.ReadWave(6, record));
    CKEMWaveletDlg dlg(session);
    dlg.TakeWave(Wave(record));
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    // The window has to be on screen before key events are sent to its controls.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CKEMWaveletView& view = *dlg.View();
    EXPECT_EQ(dlg.itemText(1064), "7");

    // 2 steps to the next wave, here from index 6 to 7.
    dlg.GoToWave(2);
    EXPECT_EQ(dlg.CurrentIndex(), 7);
    EXPECT_EQ(dlg.itemText(1064), "8");
    QWidget* number = dlg.control(1064);
    // The arrow keys step through waves even with the number field as their target: right takes 7
    // to 8, and two lefts bring it to 6.
    QTest::keyClick(number, Qt::Key_Right);
    EXPECT_EQ(dlg.CurrentIndex(), 8);
    QTest::keyClick(number, Qt::Key_Left);
    QTest::keyClick(number, Qt::Key_Left);
    EXPECT_EQ(dlg.CurrentIndex(), 6);
    Paint(view);
    EXPECT_EQ(view.TransformLength(), int(dlg.Wave()->sampleCount));
    dlg.setItemText(1064, "20");
    Click(dlg, 1061);
    EXPECT_EQ(dlg.CurrentIndex(), 19);
    // The session has 20 waves, so 0 and 21 lie just outside the accepted numbers 1 to 20 and must
    // leave index 19 current.
    for (const char* outside : {"0", "21"}) {
        dlg.setItemText(1064, outside);
        Click(dlg, 1061);
        EXPECT_EQ(dlg.CurrentIndex(), 19) << outside;
    }

    QTest::keyClick(number, Qt::Key_Up);
    // Up multiplies the scale by 1.2 and Down by 0.8. They do not cancel: 40 becomes 48 and then
    // 38.4.
    EXPECT_FLOAT_EQ(view.Scale(), 40.0f * 1.2f);
    QTest::keyClick(number, Qt::Key_Down);
    EXPECT_FLOAT_EQ(view.Scale(), 40.0f * 1.2f * 0.8f);
    // In a plain QDialog Return presses the default button and Escape closes the window; here the
    // dialog has to stay open after both.
    QTest::keyClick(dlg.control(1101), Qt::Key_Return);
    QTest::keyClick(number, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());

    // A recording's waveform file: stepped through by its own count.
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(12, 1);
    // The third member of SYSTEMTIME is the day of the week; the day of the month comes after it.
    shape.EditWave = [](uint32_t, WaveRecord& w) { w.wallClock = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 0, 0}; };
    tarq_test::ProgramFolder program("tarq_waveletfile");
    const std::string folder = (program.Path() / "Data").string() + "/";
    std::filesystem::create_directories(folder);
    const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
    ASSERT_FALSE(first.empty());
    // Build returns the path of the first file it wrote; the waveform file has the same stem in
    // the same folder with the ending .aed.
    const std::string aed = folder + std::filesystem::path(first).stem().string() + ".aed";
    host.answerFile(QString::fromStdString(aed));
    dlg.OpenDataFile();
    // Opening a file starts at its first wave, although index 19 was current in the session.
    ASSERT_EQ(dlg.CurrentIndex(), 0);
    EXPECT_EQ(dlg.itemText(1157), QString::fromStdString(aed));
    EXPECT_EQ(dlg.itemText(1065), "( 1 - 12 )");
    EXPECT_EQ(dlg.itemText(1064), "1");
    EXPECT_TRUE(dlg.control(1059)->isEnabled());
    // 3 jumps to the last wave, index 11 of the 12 in the file.
    dlg.GoToWave(3);
    EXPECT_EQ(dlg.CurrentIndex(), 11);
    EXPECT_EQ(dlg.Wave()->index, 11u);

    // Not a recording: the message, and the wave held stays in the view.
    const std::string garbage = folder + "garbage.aed";
    std::ofstream(garbage) << "not a recording at all";
    host.answerFile(QString::fromStdString(garbage));
    dlg.OpenDataFile();
    EXPECT_EQ(host.questions().back().text, ui::str(104));
    EXPECT_EQ(dlg.Wave()->index, 11u);
    EXPECT_FALSE(dlg.control(1059)->isEnabled());
    // A file that cannot be opened: string 316. The waveform file gone, a step in it: 104.
    host.answerFile(QString::fromStdString(folder + "none.aed"));
    dlg.OpenDataFile();
    EXPECT_EQ(host.questions().back().text, ui::str(316));
    std::filesystem::remove(aed);
    dlg.GoToWave(0);
    EXPECT_EQ(host.questions().back().text, ui::str(104));
    // A step that fails must not move the index, or it would no longer match the wave still shown.
    EXPECT_EQ(dlg.CurrentIndex(), 11);
    dlg.close();
}

TEST_F(WaveletDialogTest, OpenedFromTheRibbonItHasNoWaveAndTransformsNothing)
{
    WaveSession session(10, 1);
    RegisterWaveletDialog(session);
    // The registry hands back the interface and made owns the object; dlg is a plain pointer into
    // it, valid until made.reset().
    auto made = GetClassRegistry().Create<CKEMWaveView::IAnalysisDialog>(CKEMWaveletDlg::kClassName);
    auto* dlg = dynamic_cast<CKEMWaveletDlg*>(made.get());
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_FALSE(dlg->control(1059)->isEnabled());
    dlg->GoToWave(0);
    Click(*dlg, 1110);
    // With no wave the index is -1, and neither the step nor the click may change that.
    EXPECT_EQ(dlg->CurrentIndex(), -1);
    EXPECT_EQ(dlg->View()->RecordCount(), 0);
    EXPECT_EQ(dlg->itemText(1153), QString());
    // The dialog is destroyed first, then its class is taken out of the registry, which outlives
    // this test while the session it was registered with does not.
    made.reset();
    GetClassRegistry().Unregister(CKEMWaveletDlg::kClassName);
}
