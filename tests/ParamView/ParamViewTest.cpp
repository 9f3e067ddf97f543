/*
 * Drives the hit list view as a user and a running acquisition would: following a live run,
 * paging, sorting, exporting, choosing columns and being clicked in a split window. A test sets
 * the driver state and the saved count on a session, builds the view, and then waits with the
 * event loop running, because updates and page scans finish later than the call that starts them.
 * Dialogs, menus and message boxes are answered from a scripted host, whose answers must be queued
 * before the call that opens them. Filters, settings and spectrum options are shared with the
 * program, so tests that change them also limit how long the change lasts.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "KEMView/ParamView/ParamViewGoToDlg.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/FileLimits.h"
#include "support/SpectrumScope.h"
#include "support/SyntheticHitSession.h"
#include "support/TempFolder.h"
#include "support/Unpacked.h"
#include "support/ViewSession.h"

namespace {

using tarq_test::RecordingBuilder;
using tarq_test::RecordingSession;

// Keeps the Qt event loop running while it waits, up to 20 seconds, so timers and queued results
// can still reach the view. A timeout returns false, which the callers assert on.
bool WaitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 20000);
}

// Binary mode keeps the line ends as they are, so comparisons are byte for byte. A file that
// cannot be opened reads as an empty string, which is why the golden text is checked for content
// before use.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets "ParamViewCount" for the views built meanwhile.
class CapacitySetting {
public:
    // A view reads the setting when it is constructed, so this object has to exist before the view
    // does.
    explicit CapacitySetting(const std::string& value) { IniCache::SetString("ParamViewCount", value); }
    ~CapacitySetting() { IniCache::SetString("ParamViewCount", ""); }
};

// The columns the program starts with.
void DefaultColumns(IAcquisitionSession& session)
{
    ParamViewConfig columns;
    columns.SetDefaults();
    session.SetColumnConfig(columns);
}

} // namespace

TEST(ParamView, LiveListSettlesOneBelowCapacityAndABigBatchFillsIt)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    {
        // The inner block ends the setting together with the view, and the second half then runs
        // with the default of 2000.
        CapacitySetting capacity("100");
        session.SetDriver(true, 1, 0);
        CKEMParamView view(session);
        ASSERT_EQ(view.Capacity(), 100);
        view.Reset(1);
        view.SetPollInterval(2);
        view.OnInitialUpdate();
        // The saved count grows by one per cycle, as a slow acquisition shows it.
        for (uint32_t k = 1; k <= 150; ++k) {
            session.SetSavedHits(k);
            // Waiting for hit k - 1 before saving the next one makes each update a batch of one.
            // Several hits taken together could leave a different row count.
            ASSERT_TRUE(WaitFor([&] { return view.LastShown() == k - 1; })) << k;
        }
        // Hits 0 to 149 have passed; 51 to 149 are left, 99 rows for a capacity of 100.
        EXPECT_EQ(view.RowCount(), 99u);
        EXPECT_EQ(view.Model()->rowCount(), 99);
        EXPECT_EQ(view.FirstShown(), 51u);
    }
    {
        session.SetDriver(true, 1, 0);
        CKEMParamView view(session);
        ASSERT_EQ(view.Capacity(), 2000);
        view.Reset(1);
        view.SetPollInterval(2);
        view.OnInitialUpdate();
        // The count jumps by 2500 in one step, more than the list can hold. The newest 2000 fill
        // it completely: hits 500 to 2499.
        session.SetSavedHits(2500);
        ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 2499; }));
        const std::vector<HitRecord> rows = view.RowsSnapshot();
        ASSERT_EQ(rows.size(), 2000u);
        EXPECT_EQ(rows.front().sequence, 500u);
        EXPECT_EQ(rows.back().sequence, 2499u);
    }
}

TEST(ParamView, HitsStoredAsTheRunEndsAreShownAfterTheStop)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 1, 0);
    CKEMParamView view(session);
    view.Reset(1);
    view.SetPollInterval(2);
    view.OnInitialUpdate();
    session.SetSavedHits(8990);
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 8989; }));

    // The save thread stores the last ten hits as the driver stops.
    session.SetDriver(true, 0, 9000);
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 8999; }));
    EXPECT_EQ(view.RowsSnapshot().back().sequence, 8999u);
}

// The global filter sheet may change the filter while the list follows a run.
TEST(ParamView, TheLiveListTakesTheGlobalFilterAsItStandsAtEachUpdate)
{
    RecordingBuilder::Shape shape;
    shape.Hits = 30;
    // Ten hits of 40 dB, then 40 and 70 dB by turns.
    shape.Edit = [](uint32_t k, HitRecord& hit) { hit.amplitudeDb = k >= 10 && k % 2 == 1 ? 70.0 : 40.0; };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    HitEventFilter global;
    // The program keeps the address of this local filter, so it is taken back at the end of the
    // test, after the view is gone and before the filter is.
    CKEMView::SetGlobalFilter(&global);
    session.SetDriver(true, 1, 10);
    {
        CKEMParamView view(session);
        view.Reset(1);
        view.SetPollInterval(2);
        view.OnInitialUpdate();
        ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 9; }));
        ASSERT_EQ(view.RowCount(), 10u) << "the filter is off";

        {
            // The three fields belong together. Holding the lock while they are written keeps an
            // update from reading the new condition with the old count or switch.
            std::lock_guard lock(HitEventFilter::GlobalFilterLock());
            global.Conditions[0] = {HitEventFilter::kParamAmplitude, 60.0, 200.0};
            global.FilterCount = 1;
            global.IsActiveFilter = 1;
        }
        session.SetSavedHits(30);
        ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 29; }));
        const std::vector<HitRecord> rows = view.RowsSnapshot();
        // Ten rows from before the filter stay, although their 40 dB would fail it; of hits 10 to
        // 29 the ten odd ones pass.
        ASSERT_EQ(rows.size(), 20u);
        for (size_t i = 10; i < rows.size(); ++i) {
            // Row 10 is hit 11 and row 19 is hit 29, so the number is 2i - 9.
            EXPECT_EQ(+rows[i].sequence, 2 * i - 9); // packed fields: compared as copies
            EXPECT_EQ(+rows[i].amplitudeDb, 70.0);
        }
    }
    CKEMView::SetGlobalFilter(nullptr);
}

TEST(ParamView, PagingGoToSortAndHitToWaveWhenIdle)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 0, session.Shape().Hits);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMParamView view(session);
    view.resize(800, 400);

    // Home starts at sequence number 1; the go-to dialog with record 1 shows the first hit.
    view.OnViewCommand(2, 0);
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 1; }));
    EXPECT_EQ(view.RowsSnapshot().front().sequence, 1u);
    host.answerDialog([](QDialog& dialog) {
        // Records are counted from 1 and hits from 0, so the text 1 leads to hit 0.
        dialog.findChild<QLineEdit*>(ui::controlName(CParamViewGoToDlg::kEditId))->setText("1");
        return ui::IdOk;
    });
    ASSERT_TRUE(view.GoTo());
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 2; }));
    EXPECT_EQ(view.FirstShown(), 0u);
    EXPECT_EQ(view.LastShown(), 1999u);

    // Next page, then back; Page Up at the very top does nothing.
    view.ShowNextPage();
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 3; }));
    EXPECT_EQ(view.RowsSnapshot().front().sequence, 2000u);
    view.ShowPreviousPage();
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 4; }));
    EXPECT_EQ(view.FirstShown(), 0u);
    EXPECT_EQ(view.LastShown(), 1999u);
    view.ShowPreviousPage();
    // Hit 0 is already on top, so no scan may have been started; the check can be made at once,
    // without waiting.
    EXPECT_FALSE(view.ScanRunning());

    // A go-to past the end, or out of the dialog's range, leaves the page.
    host.answerDialog([](QDialog& dialog) {
        // 4294967296 is 2^32, one more than an unsigned 32-bit record number can hold.
        dialog.findChild<QLineEdit*>(ui::controlName(CParamViewGoToDlg::kEditId))->setText("4294967296");
        return ui::IdOk;
    });
    host.answerMessage(ui::IdOk);
    EXPECT_FALSE(view.GoTo());
    // This start is past the last hit, so the scan runs but finds nothing. Events are processed
    // afterwards so that a late result would still be counted before the page count is compared.
    view.ShowFrom(session.Shape().Hits + 10);
    ASSERT_TRUE(WaitFor([&] { return !view.ScanRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.PagesShown(), 4);

    // First click sorts descending, the next ascending.
    const int amplitudeColumn = 3;
    ASSERT_GT(view.Formats().size(), 3u);
    // Ties the column's position to format 3, the amplitude, which the comparisons below rely on.
    ASSERT_EQ(view.Formats()[amplitudeColumn], 3);
    view.SortByColumn(amplitudeColumn);
    std::vector<HitRecord> rows = view.RowsSnapshot();
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_GE(tarq_test::Unpacked(rows[i - 1].amplitudeDb), tarq_test::Unpacked(rows[i].amplitudeDb));
    view.SortByColumn(amplitudeColumn);
    // Taken again because the snapshot is a copy: the row chosen with W further down must be
    // compared with the order after the second sort.
    rows = view.RowsSnapshot();
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(tarq_test::Unpacked(rows[i - 1].amplitudeDb), tarq_test::Unpacked(rows[i].amplitudeDb));

    // W raises the chosen hit for the waveform views.
    std::vector<SessionNotification> heard;
    // The listener keeps just the notifications of this event, so others raised by the session do
    // not disturb the count.
    SessionSubscription listen(session, [&](const SessionNotification& n) {
        if (n.Code == kEventParamToWave)
            heard.push_back(n);
    });
    view.List()->selectRow(5);
    QTest::keyClick(view.List(), Qt::Key_W);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].HasHit);
    EXPECT_EQ(tarq_test::Unpacked(heard[0].Hit.sequence), tarq_test::Unpacked(rows[5].sequence));
    EXPECT_EQ(heard[0].Text, kTextParamToWave);

    // While acquiring, the menu's items are all disabled and keys do nothing.
    session.SetDriver(true, 1, session.Shape().Hits);
    // The scripted answer picks the export even though it should be disabled; the check then goes
    // through the items that the menu offered. Entries with id 0 are left out of it.
    host.answerMenu(CKEMParamView::kMenuExport);
    view.ShowContextMenu(QPoint(0, 0));
    ASSERT_FALSE(host.questions().empty());
    for (const ui::MenuItem& item : host.questions().back().menu)
        EXPECT_FALSE(item.enabled && item.id != 0) << item.id;
    QTest::keyClick(view.List(), Qt::Key_W);
    // Still the one notification from before the run, so the key press raised nothing.
    EXPECT_EQ(heard.size(), 1u);
}

TEST(ParamView, ViewFilterHoldsWhilePagingTenMillionHits)
{
    tarq_test::SyntheticHitSession session(10'000'000, 1000);
    CKEMParamView view(session);
    TiXmlElement element("KEMView");
    TiXmlElement param("Param");
    param.SetAttribute("BGColor", 255);
    HitEventFilter filter;
    filter.IsActiveFilter = 1;
    filter.FilterCount = 1;
    filter.Conditions[0] = {HitEventFilter::kParamChannel, 1.0, 1.0};
    filter.WriteXml(&param, "ParamFilter");
    // TinyXML inserts a copy of the child here, so the colour and the filter must be written into
    // it beforehand.
    element.InsertEndChild(param);
    ASSERT_EQ(view.LoadSettings(&element), 1);
    EXPECT_EQ(view.BackgroundColor(), 255u);

    view.ShowFrom(5'000'000);
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 1; }));
    std::vector<HitRecord> rows = view.RowsSnapshot();
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_EQ(rows.front().sequence, 5'000'000u);
    for (const HitRecord& h : rows)
        ASSERT_EQ(h.channel, 1);
    view.ShowPreviousPage();
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 2; }));
    // The page before 5,000,000 ends at the newest match below it, 4,999,000, not at 4,999,999.
    EXPECT_EQ(view.RowsSnapshot().back().sequence, 4'999'000u);
    // A first sort by a format is descending, so the newest hit moves from the back to the front.
    view.SortByFormat(0);
    EXPECT_EQ(view.RowsSnapshot().front().sequence, 4'999'000u);
}

TEST(ParamView, CsvExportMatchesTheGoldenFile)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 0, session.Shape().Hits);
    // The parameter names are program-wide and another test may have changed them. They are reset
    // first and the default columns taken after that, so the titles match the golden file.
    ResetParamDescriptors(); // the column titles the program starts with
    DefaultColumns(session);
    tarq_test::TempFolder folder("paramview_csv");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMParamView view(session);
    view.ShowFrom(0);
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 1; }));
    ASSERT_EQ(view.RowCount(), 100u);

    // No ".csv" in the name: it is appended; the old file is replaced.
    const std::filesystem::path written = folder.Path() / "hits.csv";
    { std::ofstream(written) << "old"; }
    host.answerFile(QString::fromStdString((folder.Path() / "hits").string()));
    host.answerMessage(ui::IdOk);
    ASSERT_TRUE(view.ExportCsv());
    EXPECT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Message);
    const std::string golden = ReadFile(std::filesystem::path(TARQ_PARAMVIEW_GOLDEN) / "small_recording.csv");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadFile(written), golden);

    // A folder in the way cannot be replaced: the message, and no success.
    std::filesystem::create_directories(folder.Path() / "busy.csv" / "inside");
    host.answerFile(QString::fromStdString((folder.Path() / "busy.csv").string()));
    host.answerMessage(ui::IdOk);
    EXPECT_FALSE(view.ExportCsv());

    // The disk fills part-way: the earlier export stays whole, with nothing beside it.
    const auto names = tarq_test::FolderNames(folder.Path());
    {
        // Half the size of the golden file lets the export start writing and then fail. The limit
        // ends with the block, before the files are read again.
        tarq_test::FileSizeLimit full(golden.size() / 2);
        host.answerFile(QString::fromStdString(written.string()));
        host.answerMessage(ui::IdOk);
        EXPECT_FALSE(view.ExportCsv());
    }
    EXPECT_TRUE(host.questions().back().text.startsWith(ui::str(329))) << host.questions().back().text.toStdString();
    EXPECT_EQ(ReadFile(written), golden);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), names);
}

TEST(ParamView, ColumnsAskedForAreTheProgramsAsTheyStandNow)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 0, 0);
    CKEMParamView first(session);
    CKEMParamView second(session);
    // The record is eight 32-bit numbers whose first bytes carry a pointer to the columns. It is
    // copied out with memcpy, since the array is not a pointer object, and the columns are
    // returned by value so that later changes do not alter what was seen.
    const auto asked = [](CKEMParamView& view) {
        int32_t record[8]{};
        int which = 1;
        EXPECT_EQ(view.GetOptions(record, which), 1);
        const ParamViewConfig* columns = nullptr;
        std::memcpy(&columns, record, sizeof columns);
        return columns != nullptr ? *columns : ParamViewConfig{};
    };

    // Columns chosen in another list reach this one's column dialog.
    ParamViewConfig chosen = session.ColumnConfig();
    chosen.IsCheck[0] = 0;
    chosen.IsCheck[10] = 1;
    chosen.ParamAlias[0] = "Load";
    const ParamViewConfig* address = &chosen;
    int32_t options[8]{};
    std::memcpy(options, &address, sizeof address);
    // Here the pointer travels the other way: the options hold the address of chosen, which has to
    // stay alive during the call.
    ASSERT_EQ(first.SetOptions(options, 15), 1);
    // The second view was built before the change and was not told of it directly; it must ask the
    // session for the columns.
    ParamViewConfig seen = asked(second);
    EXPECT_EQ(seen.IsCheck[0], 0);
    EXPECT_EQ(seen.IsCheck[10], 1);
    EXPECT_EQ(seen.ParamAlias[0], "Load");

    // Ticks applied while acquiring are kept by the program, not rebuilt into the list; the
    // list still hands out the program's.
    session.SetDriver(true, 1, 0);
    chosen.IsCheck[4] = 0;
    // The columns go to the session without passing through the view, and the view must still
    // report them during the run.
    session.SetColumnConfig(chosen);
    seen = asked(first);
    EXPECT_EQ(seen.IsCheck[4], 0);
}

// Columns chosen, or a settings file opened, after a run: the list shows the rows it holds
// under the new columns, the rows its export writes.
TEST(ParamView, ColumnsRebuiltWhileIdleKeepTheHeldRowsShown)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 0, session.Shape().Hits);
    ParamViewConfig withRms = session.ColumnConfig();
    withRms.IsCheck[9] = 1;
    const ParamViewConfig* address = &withRms;
    TiXmlElement element("KEMView");
    // LinkEndChild takes ownership of the new element, which is deleted with its parent. The Param
    // element is empty, so opening these settings brings no filter.
    element.LinkEndChild(new TiXmlElement("Param"));
    // Both ways of rebuilding the columns run through the same checks. The lambdas hold references
    // to address and element, which outlive the loop.
    const std::vector<std::pair<const char*, std::function<void(CKEMParamView&)>>> rebuilds = {
        {"columns applied",
         [&](CKEMParamView& view) {
             int32_t options[8]{};
             std::memcpy(options, &address, sizeof address);
             ASSERT_EQ(view.SetOptions(options, 15), 1);
         }},
        {"settings opened", [&](CKEMParamView& view) { ASSERT_EQ(view.LoadSettings(&element), 1); }},
    };
    for (const auto& [way, rebuild] : rebuilds) {
        CKEMParamView view(session);
        view.ShowFrom(0);
        ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 1; })) << way;
        ASSERT_EQ(view.Model()->rowCount(), 100) << way;
        rebuild(view);
        // Checked straight after the rebuild, with no wait: the rows must come from what the list
        // holds, not from a new scan.
        EXPECT_EQ(view.Model()->rowCount(), 100) << way;
        // Row 99 holds hit 99, shown plus 1 as 100 once the padding is trimmed.
        EXPECT_EQ(view.Model()->index(99, 0).data().toString().trimmed(), QStringLiteral("100")) << way;
    }
}

TEST(ParamView, LocatedClustersReplaceThenPrependAndPauseTheView)
{
    tarq_test::SyntheticHitSession session(1000, 10);
    CKEMParamView view(session);
    const auto hit = [](uint32_t k) { return tarq_test::SyntheticHitSession::Make(k, 10); };
    // A first argument of 0 replaces the rows, and the two clusters are laid out one after the
    // other: 2 + 1 = 3 rows.
    view.ShowLocatedCluster(0, {{hit(1), hit(2)}, {hit(3)}});
    EXPECT_TRUE(view.IsPaused());
    EXPECT_EQ(view.LocatedRowCount(), 3);
    // With 1 the new cluster goes in front of the three held rows, so hit 7 leads four rows.
    view.ShowLocatedCluster(1, {{hit(7)}});
    std::vector<HitRecord> rows = view.RowsSnapshot();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front().sequence, 7u);
    // Again 0: the four rows give way to one, and the view stays paused.
    view.ShowLocatedCluster(0, {{hit(9)}});
    EXPECT_EQ(view.RowCount(), 1u);
    EXPECT_TRUE(view.IsPaused());
}

TEST(ParamView, RecordCountFromTheMenuTakesEffectForListsBuiltLater)
{
    tarq_test::SyntheticHitSession session(1000, 10);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMParamView view(session);
    host.answerMenu(CKEMParamView::kMenuCapacity);
    host.answerDialog([](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(ui::controlName(1193));
        edit->setText("   ");
        // The accept is called on the dialog itself, as its button would do, so the check for a
        // blank entry runs while the script still has the dialog open.
        static_cast<ui::Dialog&>(dialog).accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << "a blank entry keeps the prompt open";
        // The blanks around the number are dropped before it is stored, as the setting compared
        // below shows.
        edit->setText(" 5000 ");
        return ui::IdOk;
    });
    // Two answers for two messages: the first for the blank entry, the second for the notice that
    // a restart is needed.
    host.answerMessage(ui::IdOk);
    host.answerMessage(ui::IdOk);
    view.ShowContextMenu(QPoint(0, 0));
    EXPECT_EQ(session.ProgramSetting("ParamViewCount"), "5000");
    std::vector<QString> messages;
    for (const auto& question : host.questions())
        if (question.kind == ui::ScriptedHost::Kind::Message)
            messages.push_back(question.text);
    EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("没有输入内容。"), QStringLiteral("设置更改，需要重新启动。")}));
    EXPECT_EQ(host.questions().back().icon, ui::Icon::Information);
    // The running view keeps the capacity it was built with; a view constructed now reads the
    // stored 5000.
    EXPECT_EQ(view.Capacity(), 2000);
    EXPECT_EQ(CKEMParamView(session).Capacity(), 5000);
}

// The settings sheet may switch the cards' spectrum on, or change a rate, after the list built
// its columns.
TEST(ParamView, CellsSortAndCsvFollowTheSpectrumSettingsAsTheyStand)
{
    RecordingBuilder::Shape shape = RecordingSession::SmallShape();
    // The peak is bin 7 in all hits, while the centroid is bin 3 in even hits and bin 12 in odd
    // ones, so the two can be told apart and sorted.
    shape.Edit = [](uint32_t k, HitRecord& hit) {
        hit.params[hit_fft_slot::kPeakFrequencyBin] = 7.0;
        hit.params[hit_fft_slot::kCentroidBins] = k % 2 == 1 ? 12.0 : 3.0;
    };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    tarq_test::SpectrumScope spectrum;
    session.SetColumnConfig(tarq_test::SpectrumScope::Columns({0, 16, 25, 26}));
    session.SetDriver(true, 0, session.Shape().Hits);
    tarq_test::TempFolder folder("paramview_fft");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMParamView view(session);
    view.resize(800, 400);
    view.ShowFrom(0);
    ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == 1; }));

    // External input 6 gives its place to the peak bin, which the centroid and peak columns
    // show in Hz: rate / (2 x decimation) / 512 per bin.
    const auto shownRow = [&](int row) {
        view.List()->grab();
        std::vector<std::string> cells;
        for (int c = 0; c < view.Model()->columnCount(); ++c)
            cells.push_back(view.Model()->index(row, c).data().toString().toStdString());
        return cells;
    };
    g_SystemConfig.ExParam.Spectrum.FFTEnable = 1;
    // Hit 0 has its centroid in bin 3 and its peak in bin 7; at 1000 Hz per bin that is 3000 and
    // 7000.
    EXPECT_EQ(shownRow(0), (std::vector<std::string>{"       1", "", "3000.0", "7000.0"}));
    g_SystemConfig.ExParam.Spectrum.DecimateRate = 4;
    // The decimation of 4 brings the step to 500 Hz, so hit 1 shows 12 x 500 = 6000 and 7 x 500 =
    // 3500.
    EXPECT_EQ(shownRow(1), (std::vector<std::string>{"       2", "", "6000.0", "3500.0"}));

    const std::filesystem::path written = folder.Path() / "fft.csv";
    host.answerFile(QString::fromStdString(written.string()));
    host.answerMessage(ui::IdOk);
    ASSERT_TRUE(view.ExportCsv());
    const std::string csv = ReadFile(written);
    // Skips the title line and its two-character line end. The row cut out below includes its own
    // line end, so that is compared too.
    const size_t firstRow = csv.find("\r\n") + 2;
    // Hit 0 at the new step: 3 x 500 and 7 x 500. The external input, blank on screen, is written
    // as 0.
    EXPECT_EQ(csv.substr(firstRow, csv.find("\r\n", firstRow) + 2 - firstRow), "       1,0,1500.0,3500.0\r\n");

    // The centroid column sorts now that the spectrum is on.
    view.SortByColumn(2);
    // The first click sorts descending, so an odd hit with its centroid in bin 12 comes to the
    // front.
    EXPECT_EQ(tarq_test::Unpacked(view.RowsSnapshot().front().params[hit_fft_slot::kCentroidBins]), 12.0);
}

TEST(ParamView, LeftPressSelectsAndADoubleClickAnywhereOnTheListMaximises)
{
    RecordingBuilder::Shape shape;
    shape.Hits = 5;
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 0, session.Shape().Hits);
    // The splitter creates a pane from its class name, so the classes have to be registered before
    // ReplacePane is called.
    RegisterParamViewClasses();
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    QWidget window;
    window.resize(800, 600);
    CKEMViewGroupManager manager(session);
    ASSERT_TRUE(manager.Create(&window, QRect(0, 0, 800, 600)));
    window.show();
    CKEMViewSplitter* top = manager.GetActiveGroup()->TopSplitter();
    ASSERT_TRUE(manager.GetActiveGroup()->SplitView(top->ChildAt(0, 0), 1, 2));
    ASSERT_TRUE(top->ReplacePane(0, 0, CKEMParamView::kClassName));
    // Fetched after the replacement, because the pane that stood here before has been exchanged
    // for the list.
    auto* list = dynamic_cast<CKEMParamView*>(top->ChildAt(0, 0));
    ASSERT_NE(list, nullptr);
    CKEMView* other = top->ChildAt(0, 1);
    QCoreApplication::processEvents();

    // Rows or none, the pane below the last row takes the clicks.
    for (bool withRows : {false, true}) {
        SCOPED_TRACE(withRows);
        if (withRows) {
            list->ShowFrom(0);
            ASSERT_TRUE(WaitFor([&] { return list->Model()->rowCount() == 5; }));
            list->List()->scrollToTop();
        }
        // Mouse events of an item view arrive at its viewport, so the clicks are sent there and
        // the points are measured in it.
        QWidget* pane = list->List()->viewport();
        const QPoint onRow(20, 5);
        const QPoint below(20, pane->height() - 5);
        ASSERT_EQ(list->List()->indexAt(below).isValid(), false) << "a short list leaves room below";

        // The other pane is selected first, so that a change made by the left click can be seen.
        top->SetSelected(other, 1);
        // The right click opens the context menu; the answer 0 chooses nothing from it.
        host.answerMenu(0);
        QTest::mouseClick(pane, Qt::RightButton, {}, withRows ? onRow : below);
        EXPECT_EQ(top->GetSelected(), other) << "only the left button selects";
        QTest::mouseClick(pane, Qt::LeftButton, {}, withRows ? onRow : below);
        EXPECT_EQ(top->GetSelected(), list);

        QTest::mouseDClick(pane, Qt::LeftButton, {}, below);
        EXPECT_TRUE(list->IsMaximised());
        // The second double click undoes the first. With rows present it lands on a row, so both
        // places are covered.
        QTest::mouseDClick(pane, Qt::LeftButton, {}, withRows ? onRow : below);
        EXPECT_FALSE(list->IsMaximised());
    }
}

// The event and condition pages change the view's own filter through the view while its live
// list follows a run.
TEST(ParamView, TheLiveListTakesTheOwnFilterAPageWritesDuringARun)
{
    RecordingBuilder::Shape shape;
    shape.Hits = 30;
    // The same levels as in the global filter's test: of hits 10 to 29 the odd ones have 70 dB.
    shape.Edit = [](uint32_t k, HitRecord& hit) { hit.amplitudeDb = k >= 10 && k % 2 == 1 ? 70.0 : 40.0; };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    DefaultColumns(session);
    session.SetDriver(true, 1, 10);
    CKEMParamView view(session);
    view.Reset(1);
    view.SetPollInterval(2);
    view.OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 9; }));
    // The lower limit alternates between 60 and 61 while the list polls. Both let 70 dB through
    // and hold 40 dB back, so the result does not depend on which edit an update sees.
    for (int k = 0; k < 200; ++k)
        view.EditParamFilter([k](HitEventFilter& filter) {
            filter.Conditions[0] = {HitEventFilter::kParamAmplitude, 60.0 + k % 2, 200.0};
            filter.FilterCount = 1;
            filter.IsActiveFilter = 1;
        });
    session.SetSavedHits(30);
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == 29; }));
    const std::vector<HitRecord> rows = view.RowsSnapshot();
    // Ten rows from before the edits and the ten odd hits from 11 to 29; the loop leaves out the
    // first ten, which have 40 dB.
    ASSERT_EQ(rows.size(), 20u);
    for (size_t i = 10; i < rows.size(); ++i)
        EXPECT_EQ(+rows[i].amplitudeDb, 70.0);
}
