#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/SystemPages.h"
#include "Tools/DialogWaveToParam.h"
#include "Tools/DialogWaveToParamRun.h"
#include "Tools/DialogWaveToParamSetup.h"
#include "Thread/ThreadManager.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/LockWait.h"
#include "support/EditInput.h"
#include "support/HeldTickClock.h"
#include "support/RefusedText.h"
#include "support/TempFolder.h"
#include "ToolRecordings.h"
#include "ToolSession.h"

using namespace tarq_test;

namespace {

std::string GroupHeader(int fileIndex, int sampleLength = 4096, uint32_t firstIndex = 0)
{
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30_16Bit\">\n"
                  "    <ViewGroup />\n    <Devices>\n"
                  "        <Channel ChannelId=\"0\" Exsisted=\"1\" SampleFreq=\"1000\" SampleLength=\"%d\" />\n"
                  "        <Channel ChannelId=\"1\" Exsisted=\"1\" SampleFreq=\"1000\" SampleLength=\"%d\" />\n"
                  "    </Devices>\n"
                  "    <DataFile CurFileIndex=\"%d\" ParamStartIndex=\"0\" ParamCount=\"0\" WaveStartIndex=\"%d\""
                  " WaveCount=\"4\" DataOffset=\"131072\" WaveFileSize=\"0\" TickCount=\"77\" />\n"
                  "</TARQ>\n",
                  sampleLength, sampleLength, fileIndex, static_cast<int32_t>(firstIndex + 4u * uint32_t(fileIndex)));
    return text;
}

// Files of one group (two unless said); wave k (0..7, or on) on channel k % 2 + 1 at
// 10:00:k with one burst, 4096 samples under rows of sampleLength, numbered firstIndex + k
// (wrapping past 2^32 - 1), as the header fields hold the numbers: 32-bit, written signed.
std::vector<std::string> WriteGroup(const std::filesystem::path& folder, int files = 2, int sampleLength = 4096,
                                    uint32_t firstIndex = 0)
{
    std::vector<std::string> waves;
    for (int f = 0; f < files; ++f) {
        std::vector<unsigned char> all;
        for (uint32_t k = 4 * f; k < 4u * f + 4; ++k) {
            auto bytes =
                Wave(firstIndex + k, k % 2 + 1, 4096, At(10, 0, static_cast<int>(k)), uint64_t(k) * 10000000, 1000);
            auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
            for (uint32_t n = 0; n < 4096; ++n)
                w->Samples()[n] = n >= 1000 && n < 1200 ? static_cast<int16_t>(8000 * std::sin(6.2831853 * n / 20.0)) : 0;
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        char stamp[64];
        std::snprintf(stamp, sizeof(stamp), "VornData_26121410000%02d000", f);
        const std::string stem = (folder / stamp).string();
        WriteRecording(stem + ".aed", GroupHeader(f, sampleLength, firstIndex), all.data(), all.size());
        WriteRecording(stem + ".pra", GroupHeader(f, sampleLength, firstIndex), nullptr, 0);
        waves.push_back(stem + ".aed");
    }
    return waves;
}

// Definition, lockout and peak times that give one hit a wave.
void OneHitAWave(CDialogWaveToParam& dialog)
{
    dialog.setItemText(1082, QStringLiteral("200"));
    dialog.setItemText(1079, QStringLiteral("300"));
    dialog.setItemText(1080, QStringLiteral("100"));
}

// The reader class of the test recordings, as the program registers it at start.
void RegisterReader()
{
    static const int registered = RegisterKEMDrive_File_USB30_16Bit();
    (void)registered;
}

// The window chosen on the FFT page is the one the recomputation hands Pulsor, whatever the
// row's own spectrum block holds.
TEST(CDialogWaveToParam, TheRecomputationTakesTheWindowOfTheFftPage)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    const ExParamConfig savedEx = g_SystemConfig.ExParam;
    const uint32_t savedRowWindow = g_SystemConfig.Rows[0].Spectrum.WinType;
    g_SystemConfig.Rows[0].Spectrum.WinType = 1;
    {
        CKEMPropPage_FftParamSet page;
        page.Create();
        page.control<QComboBox>(CKEMPropPage_FftParamSet::kWindowList)->setCurrentIndex(3); // Hamming
        page.OnOK();
    }
    std::vector<CChannelConfigGridRow> rows;
    ExParamConfig ex;
    tools::CurrentProcessingSettings(rows, ex);
    PulsorBand bands[tools::kWaveToParamBands];
    const PulsorChannelCfg c = tools::ChannelCfgFor(rows[0], rows[0], ex, tools::WaveToParamValues{}, bands);
    EXPECT_EQ(c.SpectrumSetting[2], 4u);
    g_SystemConfig.ExParam = savedEx;
    g_SystemConfig.Rows[0].Spectrum.WinType = savedRowWindow;
}

TEST(CDialogWaveToParam, ConvertsTheChosenFileAndClosesForReplay)
{
    RegisterReader();
    TempFolder folder("wave2paramdlg");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[1]));

    StubSession session;
    CDialogWaveToParam dialog(session);
    auto* start = dialog.control<QPushButton>(1034);
    EXPECT_FALSE(start->isEnabled());
    dialog.OpenWaveFile();
    ASSERT_TRUE(start->isEnabled());
    // Associated files are off: only the chosen file is listed.
    ASSERT_EQ(dialog.control<QListWidget>(1036)->count(), 1);
    const QString output = dialog.itemText(1038);
    EXPECT_TRUE(output.endsWith(QStringLiteral("_2612141000001000.pra"))) << output.toStdString();
    // The typed values start as the recording's last channel row has them.
    EXPECT_EQ(dialog.itemText(1081), QStringLiteral("40"));
    auto* channels = dialog.control<QListWidget>(1048);
    ASSERT_GE(channels->count(), 2);
    EXPECT_EQ(channels->item(0)->text(), QStringLiteral("01"));
    EXPECT_EQ(channels->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(channels->item(2)->checkState(), Qt::Unchecked);

    dialog.control<QLineEdit>(1081)->setText(QStringLiteral("40"));
    dialog.control<QLineEdit>(1082)->setText(QStringLiteral("200"));
    dialog.control<QLineEdit>(1079)->setText(QStringLiteral("300"));
    dialog.control<QLineEdit>(1080)->setText(QStringLiteral("100"));
    dialog.control<QCheckBox>(1046)->click();
    HeldTickClock clock(5000);
    start->click();
    ASSERT_TRUE(Until([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.ReplayPath(), output);
    // The time the run has taken counts on the monotonic clock, which the PC's clock being
    // set back or forward meanwhile does not move.
    HeldTickClock::Set(5000 + 3725000);
    dialog.UpdateProgress(100, 4, 4);
    EXPECT_EQ(dialog.itemText(1037).toStdString(), "波形总数: 4, 已完成: 4.  耗时: 01时02分05秒.");
    const auto out = ReadAll(output.toStdString());
    ASSERT_EQ(out.size(), 131072u + 4 * 256);
    for (uint32_t k = 0; k < 4; ++k) {
        const HitRecord hit = RecordAt<HitRecord>(out, 131072 + k * 256);
        EXPECT_EQ(hit.sequence, k);
        EXPECT_EQ(hit.channel, static_cast<int>(k % 2 + 1));
    }
    EXPECT_EQ(Attribute(HeaderOf(out), "ParamCount"), "4");
    EXPECT_EQ(host.unanswered(), 0);
}

// The tool's reader opens the recording as a replay does, applying its header: the settings
// in use are then the recording's, with the user's kept aside for saves and to be put back.
TEST(CDialogWaveToParam, ChoosingARecordingKeepsTheUsersSettingsAside)
{
    RegisterReader();
    TempFolder folder("wave2paramhdr");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[0]));
    const std::string settings = (folder.Path() / "user.aec").string();
    ASSERT_EQ(g_SystemConfig.LoadFile(settings), 1);
    g_SystemConfig.Rows[0].SampleFreq = 2500;
    EXPECT_FALSE(g_SystemConfig.HoldsRecordingSettings());
    {
        StubSession session;
        CDialogWaveToParam dialog(session);
        dialog.OpenWaveFile();
        ASSERT_TRUE(dialog.control<QPushButton>(1034)->isEnabled());
    }
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleFreq, 1000u) << "the recording's header is in use";
    EXPECT_TRUE(g_SystemConfig.HoldsRecordingSettings());
    EXPECT_TRUE(g_SystemConfig.RestoreUserSettings());
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleFreq, 2500u);
    EXPECT_FALSE(g_SystemConfig.HoldsRecordingSettings());
}

// A recomputed hit has the clock time of its waveform's recording: the recording started at
// 18:45:04.879, and the hit of wave k arrives 10 k + 1 ms (and some microseconds) into it.
TEST(CDialogWaveToParam, RecomputedHitsKeepTheClockTimeOfTheirWaveforms)
{
    RegisterReader();
    TempFolder folder("wave2paramclock");
    std::vector<unsigned char> all;
    for (uint32_t k = 0; k < 4; ++k) {
        auto bytes = Wave(k, k % 2 + 1, 4096, At(18, 45, 4, static_cast<int>(879 + 10 * k)), uint64_t(k) * 10000000, 1000);
        auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
        for (uint32_t n = 0; n < 4096; ++n)
            w->Samples()[n] = n >= 1000 && n < 1200 ? static_cast<int16_t>(8000 * std::sin(6.2831853 * n / 20.0)) : 0;
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    const std::string stem = (folder.Path() / "VornData_261214184504879").string();
    WriteRecording(stem + ".aed", GroupHeader(0), all.data(), all.size());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(stem + ".aed"));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.OpenWaveFile();
    dialog.control<QLineEdit>(1082)->setText(QStringLiteral("200"));
    dialog.control<QLineEdit>(1079)->setText(QStringLiteral("300"));
    dialog.control<QLineEdit>(1080)->setText(QStringLiteral("100"));
    dialog.control<QCheckBox>(1046)->click();
    dialog.control<QPushButton>(1034)->click();
    ASSERT_TRUE(Until([&] { return dialog.result() == QDialog::Accepted; }));
    const auto out = ReadAll(dialog.ReplayPath().toStdString());
    ASSERT_EQ(out.size(), 131072u + 4 * 256);
    for (uint32_t k = 0; k < 4; ++k) {
        const HitRecord hit = RecordAt<HitRecord>(out, 131072 + k * 256);
        EXPECT_EQ(hit.arrivalNs / 1000000, 10 * k + 1) << k;
        const SYSTEMTIME& t = hit.wallClock;
        EXPECT_EQ(ui::fmt("%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                          t.wMilliseconds)
                      .toStdString(),
                  ui::fmt("2026-12-14 18:45:04.%03d", 880 + 10 * static_cast<int>(k)).toStdString())
            << k;
    }
}

// The progress line counts the waveforms unsigned, from 2^31 on too.
TEST(CDialogWaveToParam, TheProgressCountsPrintUnsigned)
{
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.UpdateProgress(72, 3000000000u, 2147483648u);
    const auto* status = dialog.control<QLabel>(1037);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(QString::fromUtf8("波形总数: 3000000000, 已完成: 2147483648.  耗时: ")))
        << status->text().toStdString();
}

// The times that open and close the recording show whole, year first, in their edits.
TEST(CDialogWaveToParam, BothEndsOfTheTimeRangeShowWhole)
{
    RegisterReader();
    TempFolder folder("wave2paramtimes");
    const std::vector<std::string> waves = WriteGroup(folder.Path(), 1);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves.front()));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.show();
    dialog.OpenWaveFile();
    QApplication::processEvents();
    for (const int id : {1049, 1100}) {
        const auto* edit = dialog.control<QLineEdit>(id);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().left(5).toStdString(), "2026/") << id;
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 2 * frame + 4, edit->width())
            << id << " " << edit->text().toStdString();
    }
}

// The first file of a fresh group chosen, and replay asked.
struct ReplayAsked {
    explicit ReplayAsked(const char* name) : folder(name), waves(WriteGroup(folder.Path())), scoped(host)
    {
        RegisterReader();
        host.answerFile(QString::fromStdString(waves[0]));
        dialog.OpenWaveFile();
        output = dialog.itemText(1038);
        dialog.control<QCheckBox>(1046)->click();
    }
    TempFolder folder;
    std::vector<std::string> waves;
    ui::ScriptedHost host;
    ui::ScopedHost scoped;
    StubSession session;
    CDialogWaveToParam dialog{session};
    QString output;
};

// Asked to replay, the dialog closes with OK after a failed run too; a failed run is not
// replayed.
TEST(CDialogWaveToParam, AskedToReplayItClosesAfterAFailedRunWithNothingToReplay)
{
    ReplayAsked r("wave2paramfail");
    // The wave file is gone when the run comes to it: the run fails.
    std::filesystem::remove(r.waves[0]);
    r.host.answerMessage(ui::IdOk);
    r.dialog.control<QPushButton>(1034)->click();
    ASSERT_TRUE(Until([&] { return r.dialog.result() == QDialog::Accepted; }));
    ASSERT_FALSE(r.host.questions().empty());
    EXPECT_TRUE(r.host.questions().back().text.startsWith(ui::str(329))) << r.host.questions().back().text.toStdString();
    EXPECT_TRUE(r.dialog.ReplayPath().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(r.output.toStdString()));
}

// Holds queue 1 until released, so a run posted behind it is cancelled before it reads a wave.
class QueueGate : public Task {
public:
    explicit QueueGate(std::shared_ptr<platform::Event> release) : m_release(std::move(release)) {}
    void Run() override { m_release->Wait(); }

private:
    std::shared_ptr<platform::Event> m_release;
};

// A cancelled run keeps what it wrote (result 1); asked to replay, that file is replayed.
TEST(CDialogWaveToParam, ACancelledRunAskedToReplayIsReplayed)
{
    ReplayAsked r("wave2paramcancel");
    auto release = std::make_shared<platform::Event>(true);
    g_ThreadManager.PostTask(1, new QueueGate(release));
    auto* start = r.dialog.control<QPushButton>(1034);
    start->click();
    r.host.answerMessage(ui::IdYes);
    start->click();
    release->Set();
    ASSERT_TRUE(Until([&] { return r.dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(r.dialog.Result(), 1);
    EXPECT_EQ(r.dialog.ReplayPath(), r.output);
    const auto out = ReadAll(r.output.toStdString());
    ASSERT_EQ(out.size(), 131072u);
    EXPECT_EQ(Attribute(HeaderOf(out), "ParamCount"), "0");
}

TEST(CDialogWaveToParam, ARunWithAReportWritesItAndABadTimeStopsTheStart)
{
    RegisterReader();
    TempFolder folder("wave2paramrep");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[0]));
    QString opened;
    CDialogWaveToParam::SetReportOpener([&](const QString& path) {
        opened = path;
        return true;
    });

    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.control<QCheckBox>(1083)->click();   // associated files
    dialog.OpenWaveFile();
    ASSERT_EQ(dialog.control<QListWidget>(1036)->count(), 2);
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("7"));

    dialog.control<QCheckBox>(1039)->click();   // time range
    dialog.control<QLineEdit>(1049)->setText(QStringLiteral("1999/12/14 10:00:00:0"));
    host.answerMessage(ui::IdOk);
    dialog.OnStartConvert();
    EXPECT_FALSE(dialog.IsRunning());
    ASSERT_FALSE(host.questions().empty());
    EXPECT_EQ(host.questions().back().text, ui::str(634));

    dialog.control<QLineEdit>(1049)->setText(QStringLiteral("2026/12/14 10:00:02:0"));
    dialog.control<QLineEdit>(1100)->setText(QStringLiteral("2026/12/14 10:00:05:0"));
    dialog.control<QCheckBox>(1045)->click();   // report
    dialog.OnStartConvert();
    ASSERT_TRUE(Until([&] { return !opened.isEmpty(); }));
    const std::string report = ReadText(opened.toStdString());
    EXPECT_NE(report.find("Wave Count:        8\r\n"), std::string::npos);
    EXPECT_NE(report.find("Number Of Conversions:        4\r\n"), std::string::npos);
    EXPECT_NE(report.find("Begin Time:        2026/12/14 10:00:02:000\r\n"), std::string::npos);
    EXPECT_NE(report.find("Channel[ 1] Wave Count:        4\r\n"), std::string::npos);
    EXPECT_TRUE(dialog.ReplayPath().isEmpty());

    // Where no program opens text files, the user is told where the report is.
    const size_t asked = host.questions().size();
    CDialogWaveToParam::SetReportOpener([](const QString&) { return false; });
    host.answerMessage(ui::IdOk);
    dialog.OnStartConvert();
    EXPECT_TRUE(Until([&] {
        const auto& q = host.questions();
        return std::any_of(q.begin() + static_cast<std::ptrdiff_t>(asked), q.end(),
                           [&](const auto& m) { return m.text.indexOf(opened) != -1; });
    }));
    CDialogWaveToParam::SetReportOpener([](const QString&) { return true; });
}

// The threshold, the three times and, with the frame range on, the wave indexes are whole
// numbers: other text is refused with the usual message, the edit takes the focus and no run
// starts; a frame bound is not read while its range is off.
TEST(CDialogWaveToParam, TypedValuesThatAreNoWholeNumbersStartNothing)
{
    RegisterReader();
    TempFolder folder("wave2paramnumbers");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[0]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.OpenWaveFile();
    ASSERT_EQ(dialog.control<QListWidget>(1036)->count(), 1);
    dialog.control<QCheckBox>(1044)->click();   // frame range
    const QString notInteger = NotAnInteger();
    const struct {
        int id;
        const char* text;
    } cases[] = {{1081, "40dB"}, {1082, "12.5"}, {1079, ""}, {1080, "1e3"}, {1047, "-"}, {1099, "3x"}};
    for (const auto& c : cases) {
        for (const int id : {1081, 1082, 1079, 1080, 1047, 1099})
            dialog.setItemText(id, QStringLiteral("3"));
        dialog.setItemText(c.id, QString::fromUtf8(c.text));
        const size_t asked = host.questions().size();
        dialog.OnStartConvert();
        EXPECT_FALSE(dialog.IsRunning()) << c.id;
        ASSERT_EQ(host.questions().size(), asked + 1) << c.id;
        EXPECT_EQ(host.questions().back().text, notInteger) << c.id;
        EXPECT_TRUE(dialog.control(1035)->isEnabled()) << c.id;
    }
    EXPECT_FALSE(std::filesystem::exists(dialog.itemText(1038).toStdString()));

    // With the frame range off its bounds are not used, so they are not read.
    dialog.control<QCheckBox>(1044)->click();
    dialog.setItemText(1047, QStringLiteral("first"));
    const size_t asked = host.questions().size();
    dialog.OnStartConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && host.questions().size() > asked; }));
    EXPECT_EQ(host.questions().back().text, ui::str(376));
}

// A later file of a group chosen alone: its waves are stored with the indexes 4 to 7, which
// the frame range offers at first, so that the initial range converts every wave; a range of
// one index converts the wave stored with it.
TEST(CDialogWaveToParam, TheInitialFrameRangeOfALaterFileConvertsEveryWave)
{
    RegisterReader();
    TempFolder folder("wave2paramframes");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[1]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.OpenWaveFile();
    ASSERT_EQ(dialog.control<QListWidget>(1036)->count(), 1);
    EXPECT_EQ(dialog.itemText(1047), QStringLiteral("4"));
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("7"));
    OneHitAWave(dialog);
    dialog.control<QCheckBox>(1044)->click();   // frame range
    const struct {
        const char* first;
        const char* last;
        std::vector<int> channels;   // of the hits, one per wave converted
    } cases[] = {{nullptr, nullptr, {1, 2, 1, 2}}, {"5", "5", {2}}};
    for (const auto& c : cases) {
        if (c.first != nullptr) {
            dialog.setItemText(1047, QString::fromUtf8(c.first));
            dialog.setItemText(1099, QString::fromUtf8(c.last));
        }
        const size_t asked = host.questions().size();
        host.answerMessage(ui::IdOk);
        dialog.OnStartConvert();
        ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && host.questions().size() > asked; }));
        EXPECT_EQ(host.questions().back().text, ui::str(376));
        const auto out = ReadAll(dialog.itemText(1038).toStdString());
        ASSERT_EQ(out.size(), 131072u + 256 * c.channels.size()) << (c.first ? c.first : "initial");
        for (size_t k = 0; k < c.channels.size(); ++k)
            EXPECT_EQ(RecordAt<HitRecord>(out, 131072 + k * 256).channel, c.channels[k]);
    }
}

// A group whose middle pair is gone: the later file keeps its indexes, and the initial frame
// range reaches its last wave, so every wave the files hold is converted.
TEST(CDialogWaveToParam, TheInitialFrameRangeReachesPastAMissingMiddlePair)
{
    RegisterReader();
    TempFolder folder("wave2parammissing");
    const std::vector<std::string> waves = WriteGroup(folder.Path(), 3);
    for (const char* ext : {".aed", ".pra"})
        ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(waves[1]).replace_extension(ext)));
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[0]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.control<QCheckBox>(1083)->click();   // associated files
    dialog.OpenWaveFile();
    ASSERT_EQ(dialog.control<QListWidget>(1036)->count(), 2);
    EXPECT_EQ(dialog.itemText(1047), QStringLiteral("0"));
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("11"));
    OneHitAWave(dialog);
    dialog.control<QCheckBox>(1044)->click();   // frame range
    host.answerMessage(ui::IdOk);
    dialog.OnStartConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && !host.questions().empty(); }));
    const auto out = ReadAll(dialog.itemText(1038).toStdString());
    EXPECT_EQ(out.size(), 131072u + 256 * 8);
}

// A group numbered across the wrap, 4294967292 to 3: the initial frame range offers its first
// and last numbers unsigned, and bounds typed and pasted past 2^31 and across the wrap convert
// the waves numbered from one to the other: 4294967295 (channel 2) and 0 (channel 1).
TEST(CDialogWaveToParam, AFrameRangeAcrossTheWrapIsTypedOrPastedAndConvertsItsWaves)
{
    RegisterReader();
    TempFolder folder("wave2paramwrap");
    const std::vector<std::string> waves = WriteGroup(folder.Path(), 2, 4096, 4294967292u);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[0]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.control<QCheckBox>(1083)->click();   // associated files
    dialog.OpenWaveFile();
    ASSERT_EQ(dialog.control<QListWidget>(1036)->count(), 2);
    EXPECT_EQ(dialog.itemText(1047), QStringLiteral("4294967292"));
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("3"));
    OneHitAWave(dialog);
    dialog.control<QCheckBox>(1044)->click();   // frame range
    tarq_test::TypeOver(dialog.control<QLineEdit>(1047), QStringLiteral("4294967295"));
    auto* last = dialog.control<QLineEdit>(1099);
    tarq_test::PasteOver(last, QStringLiteral("0"));
    ASSERT_EQ(last->text(), QStringLiteral("0"));
    const size_t asked = host.questions().size();
    host.answerMessage(ui::IdOk);
    dialog.OnStartConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && host.questions().size() > asked; }));
    EXPECT_EQ(host.questions().back().text, ui::str(376));
    const auto out = ReadAll(dialog.itemText(1038).toStdString());
    ASSERT_EQ(out.size(), 131072u + 256 * 2);
    EXPECT_EQ(RecordAt<HitRecord>(out, 131072).channel, 2);
    EXPECT_EQ(RecordAt<HitRecord>(out, 131072 + 256).channel, 1);
}

// The run's end messages find the dialog idle: its start button, no bar, Open File enabled.
TEST(CDialogWaveToParam, TheDialogIsIdleAtTheMessagesThatEndARun)
{
    RegisterReader();
    TempFolder folder("wave2paramidle");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    ui::ScriptedHost script;
    script.answerFile(QString::fromStdString(waves[0]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    SeenAtMessage host(script, [&] {
        return dialog.itemText(1034) + (dialog.control(1072)->isVisible() ? " bar" : " no bar") +
               (dialog.control(1035)->isEnabled() ? " open" : " no open");
    });
    ui::ScopedHost scoped(host);
    dialog.show();
    dialog.OpenWaveFile();
    for (const bool fails : {false, true}) {
        if (fails)
            std::filesystem::remove(waves[0]);   // gone when the run comes to it
        const size_t asked = script.questions().size();
        dialog.OnStartConvert();
        ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && script.questions().size() > asked; }));
        EXPECT_EQ(script.questions().back().text.startsWith(ui::str(329)), fails);
        EXPECT_EQ(host.seen.back(), ui::str(378) + " no bar open") << fails;
    }
}

// A group whose rows give its channels a block shorter than its waveforms (the burst lies
// past it) is refused with the message that says so, not told converted, and no output is
// made.
TEST(CDialogWaveToParam, WaveformsLongerThanTheirRowsAreRefusedWithNoOutput)
{
    RegisterReader();
    TempFolder folder("wave2paramcut");
    const std::vector<std::string> waves = WriteGroup(folder.Path(), 2, 1000);
    ui::ScriptedHost script;
    script.answerFile(QString::fromStdString(waves[0]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    ui::ScopedHost scoped(script);
    dialog.show();
    dialog.OpenWaveFile();
    const size_t asked = script.questions().size();
    dialog.OnStartConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && script.questions().size() > asked; }));
    EXPECT_EQ(script.questions().back().text.toStdString(), ui::str(683).toStdString());
    for (size_t i = asked; i < script.questions().size(); ++i)
        EXPECT_NE(script.questions()[i].text.toStdString(), ui::str(376).toStdString());
    EXPECT_EQ(dialog.Result(), 0);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2 * waves.size());
}

// The group is looked up under the wait cursor, which is gone before anything is said. A
// pipe named as a file of the group shows what the cursor is while the lookup reads it.
TEST(CDialogWaveToParam, TheGroupIsLookedUpUnderTheWaitCursor)
{
    RegisterReader();
    TempFolder folder("wave2paramwait");
    const std::vector<std::string> waves = WriteGroup(folder.Path());
    const std::string pipe = (folder.Path() / "VornData_2612141000002000.pra").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<int> seen{-1};
    const pid_t ui = ::gettid();
    std::thread reader([&] {
        // The lookup sleeps in its open of the pipe until the other end is opened: the cursor
        // is looked at while it sleeps there, not after the open let it run on.
        for (int tries = 0; tries < 1000; ++tries) {
            if (SleepsIn(ui, SYS_openat)) {
                const QCursor* cursor = QApplication::overrideCursor();
                seen = cursor != nullptr && cursor->shape() == Qt::WaitCursor ? 1 : 0;
                ::close(::open(pipe.c_str(), O_WRONLY | O_CLOEXEC));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(waves[1]));
    StubSession session;
    CDialogWaveToParam dialog(session);
    dialog.OpenWaveFile();
    reader.join();
    EXPECT_EQ(seen.load(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialog.control(1034)->isEnabled());
}

} // namespace
