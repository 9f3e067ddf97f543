// The recording tools as a user drives them from the ribbon, on a recording of cards of two
// sample lengths.
#include "UserSession.h"

#include "../Tools/ToolRecordings.h"

using namespace tarq_e2e;
using namespace tarq_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("RecordingTools_e2e"));

const QString kFileCategory = QString::fromUtf8("文件");
const QString kSample = QString::fromUtf8("硬件与采集");

// A waveform file of a two-card recording, its first record of the shorter length.
void WriteTwoCardWaves(const fs::path& data)
{
    fs::create_directories(data);
    WriteWaveFile((data / "Vorn_1.aed").string(), {},
                  {Wave(0, 1, 32, At(10, 0, 0)), Wave(1, 2, 64, At(10, 0, 4)), Wave(2, 2, 64, At(10, 0, 9, 500))});
}

} // namespace

TEST(RecordingTools, TheConversionOfAFileOfTwoRecordLengthsOffersAWindowBehindItsLastRecord)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    WriteTwoCardWaves(data);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    user.Command(kFileCategory, 32801);
    user.ClickControl("dlg291", "c1109");
    user.ChooseFiles({Q(data / "Vorn_1.aed")});
    const Layout shown = user.WaitFor("the span", [&](const Layout& l) {
        const Layout::Item* span = l.Control(l.Window("dlg291"), "c1214");
        return span != nullptr && !span->Text.isEmpty();
    });
    user.Shot("span");
    const Layout::Item* span = shown.Control(shown.Window("dlg291"), "c1214");
    EXPECT_TRUE(span->Text.contains(QStringLiteral("10:00:09:500"))) << span->Text.toStdString();
    const Layout::Item* end = shown.Control(shown.Window("dlg291"), "c1204");
    ASSERT_NE(end, nullptr);
    EXPECT_FALSE(end->Text.contains(QStringLiteral("2000"))) << end->Text.toStdString();
    user.Tick("dlg291", "c1193");
    const QString converted = QString::fromUtf8("转换完成");
    user.Press("dlg291", "c1103", "the conversion", [&](const Layout& l) {
        return UserSession::MessageButton(l, converted) != nullptr || !Enabled(l.Control(l.Window("dlg291"), "c1109"));
    });
    user.Acknowledge(converted);
    user.Shot("converted");
    // A block per record: four header lines and a line per sample.
    EXPECT_EQ(CountLines(data / "CH01_Data_1.csv"), 4u + 32u);
    EXPECT_EQ(CountLines(data / "CH02_Data_1.csv"), 2 * (4u + 64u));
}
