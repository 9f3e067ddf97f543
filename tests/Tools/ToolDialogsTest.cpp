#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "Session/AcquisitionSession.h"
#include "Thread/ThreadManager.h"
#include "Tools/DialogMerge.h"
#include "Tools/KEMFileConvertDlg.h"
#include "Tools/KEMWaveSplitDlg.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/TempFolder.h"
#include "ToolRecordings.h"

using namespace tarq_test;

namespace {

class StubSession : public IAcquisitionSession {
public:
    SessionDriverStatus Driver() const override { return {}; }
    bool DriverProperty(int, int, int64_t&) const override { return false; }
    uint32_t ReadHits(uint32_t, uint32_t, HitRecord*) override { return 0; }
    bool ReadWave(uint32_t, std::vector<unsigned char>&) override { return false; }
    std::string SettingsHeader() const override { return std::string(); }
    SessionSettings Settings() const override
    {
        SessionSettings s;
        s.LangID = 9;   // English
        return s;
    }
    int Subscribe(Listener) override { return 0; }
    void Unsubscribe(int) override {}
    void StopAcquisition() override {}
    void RequestStatusRefresh() override {}
    void SetSampleMode(int) override {}
    void AttachMainWindow(IViewLayoutHost*) override {}
    void DetachMainWindow(IViewLayoutHost*) override {}
    void Shutdown(int) override {}
};

class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Tools_gui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        g_ThreadManager.Start();
    }
    void TearDown() override
    {
        g_ThreadManager.Stop();
        m_app.reset();
    }

private:
    std::unique_ptr<QApplication> m_app;
};
const auto* const kApp = ::testing::AddGlobalTestEnvironment(new QtApp);

// Pumps events until the condition holds or ten seconds pass.
bool Until(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(DialogMerge, ReplayedMergeClosesWithTheMergedPathInTimeOrder)
{
    TempFolder folder("mergedlg");
    const std::string later = (folder.Path() / "B_1.pra").string();
    const std::string earlier = (folder.Path() / "A_1.pra").string();
    WriteHitFile(later, {}, {Hit(0, 2, At(11, 0, 0))});
    WriteHitFile(earlier, {}, {Hit(0, 1, At(10, 0, 0))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(later), QString::fromStdString(earlier)});

    StubSession session;
    CDialogMerge dialog(session);
    auto* start = dialog.control<QPushButton>(1069);
    EXPECT_FALSE(start->isEnabled());
    dialog.AddFiles();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(dialog.itemText(1067), QString::fromStdString((folder.Path() / "Merge-B_1.pra").string()));
    dialog.control<QCheckBox>(1071)->click();
    start->click();
    dialog.reject();   // refused while the merge runs
    ASSERT_TRUE(Until([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.GetMergedFilePath(), QString::fromStdString((folder.Path() / "Merge-B_1.pra").string()));
    const auto out = ReadAll(dialog.GetMergedFilePath().toStdString());
    ASSERT_EQ(out.size(), 131072u + 512);
    EXPECT_EQ(RecordAt<HitRecord>(out, 131072).channel, 1);
    EXPECT_EQ(RecordAt<HitRecord>(out, 131072 + 256).sequence, 1u);
    EXPECT_EQ(host.unanswered(), 0);
}

TEST(DialogMerge, MixedKindsReportTheRefusedRowAndSizesAreGrouped)
{
    EXPECT_EQ(CDialogMerge::FormatFileSize(int64_t(1234567) * 1024), QStringLiteral("1,234,567 KB"));
    EXPECT_EQ(CDialogMerge::FormatFileSize(1023), QStringLiteral("0 KB"));

    TempFolder folder("mergedlg");
    const std::string hit = (folder.Path() / "A_1.pra").string();
    const std::string wave = (folder.Path() / "B_1.aed").string();
    WriteHitFile(hit, {}, {Hit(0, 1, At(10, 0, 0))});
    WriteWaveFile(wave, {}, {Wave(0, 1, 16, At(9, 0, 0))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(hit), QString::fromStdString(wave)});
    host.answerMessage(ui::IdOk);
    StubSession session;
    CDialogMerge dialog(session);
    dialog.AddFiles();
    dialog.OnStartMerge();
    ASSERT_TRUE(Until([&] { return !dialog.IsMerging(); }));
    auto* list = dialog.findChild<QTreeWidget*>(ui::controlName(1065));
    EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("File Type Is Different"));
    EXPECT_EQ(dialog.GetStateTextColor(1, 3), 0x0000FFu);
    EXPECT_EQ(dialog.GetStateTextColor(0, 3), 0xFF0000u);
    ASSERT_FALSE(host.questions().empty());
    EXPECT_EQ(host.questions().back().text,
              QStringLiteral("These files were left out of the merge:\n") + QString::fromStdString(wave) +
                  QStringLiteral(" (File Type Is Different)\nThe other files were merged into: ") +
                  QString::fromStdString((folder.Path() / "Merge-A_1.pra").string()));
    EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Merge-A_1.pra"));
}

TEST(KEMWaveSplitDlg, DefaultRangesExtractTheWholeGroupAndReportCompletion)
{
    TempFolder folder("splitdlg");
    for (int f = 0; f < 2; ++f) {
        HeaderCounts c;
        c.FileIndex = f;
        c.WaveStart = 2 * f;
        c.WaveCount = 2;
        c.SampleLength = 32;
        const std::string name = "VornData_26121410000" + std::to_string(f) + "000.aed";
        WriteWaveFile((folder.Path() / name).string(), c,
                      {Wave(2 * f, 1, 32, At(10, 0, 2 * f)), Wave(2 * f + 1, 128, 32, At(10, 0, 2 * f + 1))});
    }
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString((folder.Path() / "VornData_261214100001000.aed").string()));
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    dialog.OpenDataFiles();
    EXPECT_TRUE(dialog.control<QCheckBox>(1200)->isChecked());
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("0"));
    EXPECT_EQ(dialog.itemText(1113), QStringLiteral("4"));
    dialog.OnExtract();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && dialog.Completed(); }));
    ASSERT_TRUE(Until([&] { return !host.questions().empty(); }));
    EXPECT_EQ(host.questions().back().text, ui::str(376));
    const std::string out = (folder.Path() / "toVornData_261214100000000.aed").string();
    EXPECT_EQ(dialog.OutputPath(), QString::fromStdString(out));
    EXPECT_EQ(ReadAll(out).size(), 131072 + 4 * WaveRecordSize(32));
}

TEST(KEMFileConvertDlg, ConvertsTheChosenFileAndSaysWhenItIsDone)
{
    TempFolder folder("convertdlg");
    const std::string input = (folder.Path() / "C_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0)), Hit(1, 2, At(10, 0, 1))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    host.answerMessage(ui::IdOk);
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    EXPECT_TRUE(dialog.control<QCheckBox>(1200)->isChecked());   // one file: the time range is offered
    EXPECT_EQ(dialog.itemText(1211), QString::fromStdString(folder.Path().string()));

    const size_t asked = host.questions().size();
    dialog.OnConvert();   // neither .txt nor .csv
    ASSERT_EQ(host.questions().size(), asked + 1);
    EXPECT_EQ(host.questions().back().text, ui::str(381));

    dialog.control<QCheckBox>(1193)->setChecked(true);
    dialog.OnConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    ASSERT_EQ(host.questions().size(), asked + 2);
    EXPECT_TRUE(host.questions().back().text.startsWith(ui::str(376) + QStringLiteral("\r\n(")));
    auto* outputs = dialog.findChild<QListWidget*>(ui::controlName(1189));
    ASSERT_EQ(outputs->count(), 1);
    EXPECT_EQ(outputs->item(0)->text(), QString::fromStdString((folder.Path() / "Param_1.csv").string()));
    const std::string csv = ReadText((folder.Path() / "Param_1.csv").string());
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

TEST(KEMFileConvertDlg, AnOutputThatCannotBeMadeIsReportedAsAFailure)
{
    TempFolder folder("convertdlg");
    const std::string input = (folder.Path() / "C_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    dialog.setItemText(1211, QString::fromStdString((folder.Path() / "missing").string()));
    dialog.control<QCheckBox>(1191)->setChecked(true);
    dialog.OnConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    ASSERT_FALSE(host.questions().empty());
    EXPECT_TRUE(host.questions().back().text.startsWith(QStringLiteral("转换失败！")));
    EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
}

} // namespace
