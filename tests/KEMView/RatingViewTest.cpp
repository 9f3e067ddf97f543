// The strength/activity view on a real recording (lists, charts, mode switches), its
// settings exchange with a stand-in for the rating program, the load-test view's place in
// a saved layout, and the older correlation graph on a recording and in a layout.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMView/KEMRelGraphView.h"
#include "KEMView/KEMStrengthActivityAnalyzeView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/KEMZairenJixieView.h"
#include "Platform/ProgramFolder.h"
#include "UiKit/Host.h"
#include "support/TempFolder.h"
#include "support/ViewSession.h"

using tarq_test::RecordingSession;

namespace {

template <typename Cond>
bool WaitFor(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::pair<double, double>> Points(SIMPLE_CHART::CScChart& chart, int series)
{
    std::vector<std::pair<double, double>> points;
    const SIMPLE_CHART::CScSeries* s = chart.Series(series);
    for (int i = 0; s != nullptr && i < s->Count(); ++i)
        points.emplace_back(s->X(i), s->Y(i));
    return points;
}

size_t Lines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// The session's program folder holds the rating data and the stand-in; the block's name
// is this test's own.
class RatingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LanguageIndex = 1;
        ui::setHost(&host);
        RegisterRatingViewClasses();
        blockName = "RatingViewTest." + std::to_string(::getpid()) + "." +
                    testing::UnitTest::GetInstance()->current_test_info()->name();
        ::setenv("GRADMOOR_BLOCK_NAME", blockName.c_str(), 1);
        CMemBuffer::Remove(blockName);
    }
    void TearDown() override
    {
        ui::setHost(nullptr);
        CMemBuffer::Remove(blockName);
        ::unsetenv("GRADMOOR_BLOCK_NAME");
        ::unsetenv("GRADMOOR_STANDIN");
        g_LanguageIndex = 0;
    }

    // Amplitude from 85 dB is level 1; 50 alarms in a period reach activity level 1.
    // The session's folder: make the session first.
    static std::filesystem::path Home() { return platform::ProgramFolder(); }

    void WriteRating(uint32_t seconds)
    {
        GradmoorDataFile data;
        LoadDefaultRatingData(data);
        data.StrengthLevelCount = 1;
        data.StrengthLevels[0].RuleCount = 1;
        data.StrengthLevels[0].Rules[0].ConditionCount = 1;
        data.StrengthLevels[0].Rules[0].ParameterId[0] = 0;
        data.StrengthLevels[0].Rules[0].Threshold[0] = 85;
        data.Activity.LevelCount = 1;
        data.Activity.Threshold[0] = 50;
        data.StatisticsTime = seconds;
        ASSERT_TRUE(WriteRatingDataFile((Home() / "Gradmoor.data").string(), data));
    }

    void InstallStandIn(const char* answer)
    {
        // The previous stand-in may still be exiting: writing over a running program fails
        // (text file busy), replacing its name does not.
        const auto next = Home() / "Gradmoor.next";
        std::filesystem::copy_file(GRADMOOR_STANDIN_PATH, next,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(next, Home() / "Gradmoor");
        ::setenv("GRADMOOR_STANDIN", answer, 1);
    }

    ui::ScriptedHost host;
    std::string blockName;
};

} // namespace

// 9000 hits 1 ms apart, one-second periods: nine periods of 100 alarms each.
TEST_F(RatingViewTest, AcquiredHitsBecomeListRowsAndChartPoints)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    WriteRating(1);
    // Nothing is acquired before the start: the polling thread would rate the hits with
    // the period read before it.
    session.SetDriver(true, 0, 0);
    CKEMStrengthActivityAnalyzeView view(session);
    view.resize(800, 600);
    view.OnInitialUpdate();
    EXPECT_EQ(view.PollInterval(), 100);
    view.Reset(1);
    EXPECT_EQ(view.PollInterval(), 10);
    session.SetDriver(true, 1, 9000);
    ASSERT_TRUE(WaitFor([&] { return view.Results().size() == 8; }));
    view.Reset(3);
    EXPECT_EQ(view.PollInterval(), 100);
    ASSERT_TRUE(WaitFor([&] { return view.Results().size() == 9; }));

    const CRatingTableModel& table = view.Table();
    ASSERT_EQ(table.rowCount(), 900);
    EXPECT_EQ(table.Cell(0, 0), "1");
    EXPECT_EQ(table.Cell(0, 1), "1");
    EXPECT_EQ(table.Cell(0, 2), "AMP: 85.000, ");
    EXPECT_EQ(table.Cell(899, 0), "900");

    int32_t mode = 1;
    view.SetOptions(&mode, 1);
    ASSERT_EQ(table.rowCount(), 9) << "the rows were rebuilt, not repeated";
    EXPECT_EQ(table.Cell(0, 1), "1");
    EXPECT_EQ(table.Cell(0, 2), "1");
    EXPECT_EQ(table.Cell(0, 3), "1");
    EXPECT_EQ(table.Cell(0, 4), "Level 1 Strength: 100");
    EXPECT_EQ(table.Cell(0, 5), "100");
    EXPECT_EQ(table.Cell(0, 6), "1");
    EXPECT_EQ(table.Cell(8, 7), "1970/01/01 00:00:09") << "the hits carry no wall-clock time";

    mode = 2;
    view.SetOptions(&mode, 1);
    int32_t options[4] = {};
    int which = 0;
    ASSERT_EQ(view.GetOptions(options, which), 1);
    EXPECT_EQ(options[0], 2);
    const auto strength = Points(view.Chart(0), 0);
    ASSERT_EQ(strength.size(), 10u);
    EXPECT_EQ(strength[0], std::make_pair(0.0, 0.0));
    EXPECT_EQ(strength[9], std::make_pair(9.0, 1.0));
    const auto levels = Points(view.Chart(1), 0);
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[1], std::make_pair(1.0, 900.0));
    mode = 0;
    view.SetOptions(&mode, 1);
    mode = 2;
    view.SetOptions(&mode, 1);
    EXPECT_EQ(Points(view.Chart(0), 0), strength);
    EXPECT_EQ(Points(view.Chart(1), 0), levels);

    mode = 3;
    view.SetOptions(&mode, 1);
    const auto number = Points(view.Chart(2), 1);
    ASSERT_EQ(number.size(), 10u);
    EXPECT_EQ(number[3], std::make_pair(3.0, 100.0));
    EXPECT_EQ(Points(view.Chart(2), 0)[3], std::make_pair(3.0, 1.0));

    // A new start forgets every result.
    view.Reset(1);
    EXPECT_TRUE(view.Results().empty());
}

// Settings accepted in the middle of a run: the rows shown before keep the period and the
// levels they were shown with, the rows shown after carry the new ones.
TEST_F(RatingViewTest, RatingRowsShowTheSettingsInForceWhenTheyCame)
{
    RecordingSession session; // 9000 hits 1 ms apart, all rated at level 1 by the file
    ASSERT_TRUE(session.Ready());
    WriteRating(1);
    session.SetDriver(true, 0, 0);
    CKEMStrengthActivityAnalyzeView view(session);
    view.resize(800, 600);
    view.OnInitialUpdate();
    int32_t mode = 1;
    view.SetOptions(&mode, 1);
    view.Reset(1);
    session.SetDriver(true, 1, 4500);
    ASSERT_TRUE(WaitFor([&] { return view.Results().size() == 4; }));

    InstallStandIn("accept-levels");
    view.SetOptions(nullptr, -1);
    ASSERT_TRUE(WaitFor([&] { return !view.ExchangeRunning(); }));
    ASSERT_EQ(view.RatingSettings().StrengthLevelCount, 2);
    session.SetDriver(true, 1, 9000);
    ASSERT_TRUE(WaitFor([&] { return view.Results().size() == 8; }));
    view.Reset(3);
    ASSERT_TRUE(WaitFor([&] { return view.Results().size() == 9; }));

    const CRatingTableModel& table = view.Table();
    ASSERT_EQ(table.rowCount(), 9);
    EXPECT_EQ(table.Cell(0, 4), "Level 1 Strength: 100");
    EXPECT_EQ(table.Cell(0, 6), "1");
    EXPECT_EQ(table.Cell(8, 1), "2");
    EXPECT_EQ(table.Cell(8, 4), "Level 1 Strength: 0\r\nLevel 2 Strength: 100");
    EXPECT_EQ(table.Cell(8, 6), "45");
}

TEST_F(RatingViewTest, AcceptedSettingsAreAdoptedAndTheExchangeEnds)
{
    RecordingSession session(RecordingSession::SmallShape());
    WriteRating(20);
    InstallStandIn("accept");
    CKEMStrengthActivityAnalyzeView view(session);
    view.OnInitialUpdate();
    EXPECT_EQ(view.RatingSettings().StatisticsTime, 20u);
    view.SetOptions(nullptr, -1);
    ASSERT_TRUE(WaitFor([&] { return !view.ExchangeRunning(); }));
    EXPECT_EQ(view.RatingSettings().StatisticsTime, 45u);
    EXPECT_EQ(view.RatingSettings().Activity.LevelCount, 0);
    std::ifstream starts(Home() / "starts.txt");
    std::string line;
    std::getline(starts, line);
    EXPECT_EQ(line, "0 Gradmoor") << "English asks for the English program";
}

// The rating program's block may announce more strength levels than it has records for: the
// settings are taken, and the rater uses no more levels than there are records.
TEST_F(RatingViewTest, AnAcceptedBlockWithFourStrengthLevelsIsTaken)
{
    RecordingSession session(RecordingSession::SmallShape());
    WriteRating(20);
    InstallStandIn("accept-four");
    CKEMStrengthActivityAnalyzeView view(session);
    view.OnInitialUpdate();
    view.SetOptions(nullptr, -1);
    ASSERT_TRUE(WaitFor([&] { return !view.ExchangeRunning(); }));
    EXPECT_EQ(view.RatingSettings().StatisticsTime, 45u);
    EXPECT_EQ(view.RatingSettings().StrengthLevelCount, 4);
}

// Mode 2: the strength analysis chart ends and the level chart begins at x = trunc(0.7 w),
// w the width inside the margin, counted from the view's left edge.
TEST_F(RatingViewTest, TheStrengthChartsMeetAtSevenTenthsOfTheWidth)
{
    struct Case {
        int width;
        int split; // trunc(0.7 w), worked by hand
    };
    // 784: an 800-pixel view less a margin of 8 on each side, 548.8. The others are widths where
    // 0.7 w is a whole number: 63, 119, 126, 1008.
    for (const Case c : {Case{784, 548}, Case{90, 63}, Case{170, 119}, Case{180, 126}, Case{1440, 1008}}) {
        SCOPED_TRACE(c.width);
        const QRect area(QPoint(8, 8), QPoint(8 + c.width - 1, 591));
        const auto [analysis, levels] = CKEMStrengthActivityAnalyzeView::StrengthChartAreas(area);
        // The chart is drawn up to the pixel column before the edge it is given.
        EXPECT_EQ(analysis.left(), 8);
        EXPECT_EQ(analysis.left() + analysis.width(), c.split) << "the left chart's edge";
        EXPECT_EQ(levels.left(), c.split);
        EXPECT_EQ(levels.left() + levels.width(), 8 + c.width);
        EXPECT_EQ(analysis.top(), 8);
        EXPECT_EQ(levels.bottom(), 591);
    }
}

// Cancelled, ended without an answer, or never started: the settings stay and a new
// request can be made.
TEST_F(RatingViewTest, ExchangesWithoutAnAnswerChangeNothingAndEnd)
{
    RecordingSession session(RecordingSession::SmallShape());
    WriteRating(20);
    CKEMStrengthActivityAnalyzeView view(session);
    view.OnInitialUpdate();

    view.SetOptions(nullptr, -1); // no program in the folder
    EXPECT_FALSE(view.ExchangeRunning());

    for (const char* answer : {"cancel", "die"}) {
        SCOPED_TRACE(answer);
        InstallStandIn(answer);
        view.SetOptions(nullptr, -1);
        EXPECT_TRUE(view.ExchangeRunning());
        ASSERT_TRUE(WaitFor([&] { return !view.ExchangeRunning(); }));
        EXPECT_EQ(view.RatingSettings().StatisticsTime, 20u);
        EXPECT_EQ(view.RatingSettings().StrengthLevelCount, 1);
    }
    EXPECT_EQ(Lines(Home() / "starts.txt"), 2u);
}

TEST_F(RatingViewTest, ASecondRequestWhileTheProgramIsOpenIsIgnored)
{
    RecordingSession session(RecordingSession::SmallShape());
    InstallStandIn("hold");
    CKEMStrengthActivityAnalyzeView view(session);
    view.OnInitialUpdate();
    view.SetOptions(nullptr, -1);
    ASSERT_TRUE(WaitFor([&] { return Lines(Home() / "starts.txt") == 1; }));
    view.SetOptions(nullptr, -1);
    std::ofstream(Home() / "release") << "";
    ASSERT_TRUE(WaitFor([&] { return !view.ExchangeRunning(); }));
    EXPECT_EQ(Lines(Home() / "starts.txt"), 1u);
}

TEST_F(RatingViewTest, TheLoadTestViewKeepsItsTypeThroughTheLayout)
{
    RecordingSession session(RecordingSession::SmallShape());
    QWidget window;
    window.resize(800, 600);
    CKEMViewGroupManager manager{session};
    ASSERT_TRUE(manager.Create(&window, QRect(0, 0, 800, 600)));
    TiXmlDocument doc;
    doc.Parse("<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"L\">"
              "<KEMSplitter RowCount=\"1\" ColCount=\"4\">"
              "<KEMView RowIndex=\"0\" ColIndex=\"0\" ClassName=\"CKEMZairenJixieView\"><ZairenJixie ViewType=\"7\"/></KEMView>"
              "<KEMView RowIndex=\"0\" ColIndex=\"1\" ClassName=\"CKEMZairenJixieView\"><ZairenJixie ViewType=\"99999999999\"/></KEMView>"
              "<KEMView RowIndex=\"0\" ColIndex=\"2\" ClassName=\"CKEMZairenJixieView\"><ZairenJixie/></KEMView>"
              "<KEMView RowIndex=\"0\" ColIndex=\"3\" ClassName=\"CKEMZairenJixieView\"/>"
              "</KEMSplitter></ViewGroupItem></ViewGroup>");
    ASSERT_EQ(manager.LoadLayout(doc.RootElement()), 1);
    CKEMViewSplitter* top = manager.GetActiveGroup()->TopSplitter();
    const int expected[] = {607, 600, 600, 599};
    for (int c = 0; c < 4; ++c) {
        ASSERT_STREQ(top->ChildAt(0, c)->GetRuntimeClassName(), "CKEMZairenJixieView");
        EXPECT_EQ(top->ChildAt(0, c)->GetViewTypeId(), expected[c]) << c;
    }

    // Saved and loaded, every view keeps its type, the untyped one too.
    TiXmlElement saved("ViewGroup");
    ASSERT_EQ(manager.SaveLayout(&saved), 1);
    CKEMViewGroupManager fresh{session};
    QWidget other;
    ASSERT_TRUE(fresh.Create(&other, QRect(0, 0, 800, 600)));
    ASSERT_EQ(fresh.LoadLayout(&saved), 1);
    CKEMViewSplitter* again = fresh.GetActiveGroup()->TopSplitter();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(again->ChildAt(0, c)->GetViewTypeId(), expected[c]) << c;
}

// 9000 hits over 16 channels: channel 3 has 563 of them, which widens the Y range to 700.
TEST_F(RatingViewTest, TheOlderGraphCountsTheHitsOfOneChannel)
{
    RegisterLegacyRelGraphViewClass();
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 9000);
    CKEMRelGraphView view(session);
    EXPECT_EQ(view.PollInterval(), 1000);
    const int32_t options[6] = {2, 24, 2, 3, 0, 0};
    ASSERT_EQ(view.SetOptions(options, 0), 1);
    view.SetPollInterval(1);
    for (int i = 0; i < 3; ++i)
        view.Poll(); // 3000 hits a poll
    const CKEMRelGraphDraw::Frame frame{50, 340, 400, 300};
    const auto lines = view.Draw().DataLines(frame);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].X1, 50 + 30);
    EXPECT_EQ(view.Draw().YMax, 700u);
    EXPECT_EQ(lines[0].Y2, 340 - static_cast<int>(563 / (700.0 / 300)));
    int32_t back[6] = {};
    int which = 0;
    view.GetOptions(back, which);
    EXPECT_EQ(std::vector<int32_t>(back, back + 6), (std::vector<int32_t>{2, 24, 2, 3, 0, 0xFFFFFF}));

    view.Reset(1);
    EXPECT_FALSE(view.Draw().HasBins());
    EXPECT_EQ(view.Draw().YMax, 700u);
}

// Channel as X, hit count as Y over all channels: the bins add up to the hits taken. At most
// 3000 come a poll, and the hits stored after the last poll of a run still come once the
// driver has stopped.
TEST_F(RatingViewTest, TheOlderGraphTakesBatchesAndTheLastHitsOfARun)
{
    RecordingSession session; // 9000 hits
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 4000);
    CKEMRelGraphView view(session);
    view.SetPollInterval(1);
    const auto total = [&view] {
        double sum = 0;
        for (const auto& bin : view.Draw().Bins())
            sum += bin.Y;
        return sum;
    };
    view.Poll();
    EXPECT_EQ(total(), 3000);
    view.Poll();
    EXPECT_EQ(total(), 4000);

    session.SetDriver(true, 0, 9000);
    view.Poll();
    EXPECT_EQ(total(), 7000);
    view.Poll();
    EXPECT_EQ(total(), 9000);
    view.Poll();
    EXPECT_EQ(total(), 9000);
}

// "YValueType" 24 is outside what a layout may give: the types are kept, the rest stays at
// its defaults. A full element comes back as written.
TEST_F(RatingViewTest, TheOlderGraphRestoresFromItsParamElement)
{
    RecordingSession session(RecordingSession::SmallShape());
    CKEMRelGraphView view(session);
    TiXmlElement element("KEMView");
    TiXmlElement param("Param");
    param.SetAttribute("XValueType", 3);
    param.SetAttribute("YValueType", 24);
    param.SetAttribute("LineStyle", 1);
    param.SetAttribute("ChannelId", 4);
    param.SetAttribute("BackColor", 0x123456);
    element.InsertEndChild(param);
    EXPECT_EQ(view.LoadSettings(&element), 0);
    EXPECT_EQ(view.Draw().XType, 3);
    EXPECT_EQ(view.Draw().YType, 24);
    EXPECT_EQ(view.Draw().LineStyle, 2);
    EXPECT_EQ(view.Draw().Channel, 0);
    EXPECT_EQ(view.BackColor(), 0xFFFFFFu);

    element.FirstChildElement("Param")->SetAttribute("YValueType", 4);
    EXPECT_EQ(view.LoadSettings(&element), 1);
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    CKEMRelGraphView again(session);
    EXPECT_EQ(again.LoadSettings(&saved), 1);
    EXPECT_EQ(again.Draw().YType, 4);
    EXPECT_EQ(again.Draw().LineStyle, 1);
    EXPECT_EQ(again.Draw().Channel, 4);
    EXPECT_EQ(again.BackColor(), 0x123456u);
    EXPECT_TRUE(again.GraphTitle().endsWith(QStringLiteral("相关图 (通道 4)"))) << again.GraphTitle().toStdString();
}

// A restored layout names both axes by their parameter names (energy without its unit); a
// refused one leaves the names it had, and the saved element carries the names shown.
TEST_F(RatingViewTest, TheOlderGraphNamesItsAxesAsTheLayoutGaveThem)
{
    ResetParamDescriptors();
    RecordingSession session(RecordingSession::SmallShape());
    CKEMRelGraphView view(session);
    TiXmlElement element("KEMView");
    TiXmlElement param("Param");
    param.SetAttribute("XValueType", 3);
    param.SetAttribute("YValueType", 24);
    element.InsertEndChild(param);
    EXPECT_EQ(view.LoadSettings(&element), 0);
    EXPECT_EQ(view.GraphTitle(), QStringLiteral("通道号 <--> 撞击数  相关图 (所有通道)"));

    element.FirstChildElement("Param")->SetAttribute("YValueType", 6);
    EXPECT_EQ(view.LoadSettings(&element), 1);
    EXPECT_EQ(view.GraphTitle(), QStringLiteral("幅度 <--> 能量  相关图 (所有通道)"));
    EXPECT_EQ(view.YTitle(), QStringLiteral("Y: 能量 "));
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    EXPECT_STREQ(saved.FirstChildElement("Param")->Attribute("YName"), "能量");
}

// An option sheet's OK hands every selected view code 16 with an empty record: "take up your
// settings again". The graph keeps its axes, stems and channel, also in the layout saved next.
TEST_F(RatingViewTest, TheOlderGraphKeepsItsSettingsThroughAnOptionSheetOk)
{
    RecordingSession session(RecordingSession::SmallShape());
    CKEMRelGraphView view(session);
    const int32_t options[6] = {3, 23, 2, 5, 0, 0};
    ASSERT_EQ(view.SetOptions(options, 0), 1);
    const int32_t scratch[16] = {};
    EXPECT_EQ(view.SetOptions(scratch, 16), 1);
    int32_t back[6] = {};
    int which = 0;
    view.GetOptions(back, which);
    EXPECT_EQ(std::vector<int32_t>(back, back + 6), (std::vector<int32_t>{3, 23, 2, 5, 0, 0xFFFFFF}));

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    const TiXmlElement* param = saved.FirstChildElement("Param");
    ASSERT_NE(param, nullptr);
    for (const auto& [name, value] : {std::pair{"XValueType", 3}, {"YValueType", 23}, {"LineStyle", 2}, {"ChannelId", 5}}) {
        int read = -1;
        param->QueryIntAttribute(name, &read);
        EXPECT_EQ(read, value) << name;
    }
}
