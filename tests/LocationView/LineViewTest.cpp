// The linear views on real recordings: located points into histogram columns, the event list of
// a clicked column or range, options, settings, reset, and the legacy view's poll and drawing.
#include <gtest/gtest.h>

#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTableView>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "KEMView/ViewClasses.h"
#include "LineViewSupport.h"
#include "LocationView/LineViews.h"
#include "UiKit/CommonInput.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/LockWait.h"

using namespace locview_test;
using namespace lineview_test;
using tarq_test::RecordingSession;

namespace {

// Points between sensors 2 and 3, 3 and 4, and 1 and 2.
const std::vector<double> kPoints = {1500.4, 2750.3, 100.3};
// The same and the middle between sensors 3 and 4, which both hear at the same time.
const std::vector<double> kPointsAndMiddle = {1500.4, 2750.3, 100.3, 2500.0};

class LineExView : public ::testing::Test {
protected:
    void Build(const tarq_test::RecordingBuilder::Shape& shape)
    {
        session = std::make_unique<RecordingSession>(shape);
        ASSERT_TRUE(session->Ready());
        view = std::make_unique<CKEMLocationView_LineEx>(*session);
        view->resize(1000, 600);
        view->show();
        view->SetUpLocation();
        auto settings = LineSettings();
        ASSERT_EQ(view->LoadSettings(settings.get()), 1);
    }

    // Locates every event of the recording into the histogram.
    void LocateAll(uint32_t hits, int events)
    {
        session->SetDriver(true, 0, hits);
        ASSERT_TRUE(PollUntil([&] { return view->Histogram().EventsCount() == events; }, [&] { view->PollStep(); }));
    }

    // The pixel at the centre of the column that holds key on row 0.
    QPoint ColumnOf(double key) const
    {
        const LineDrawLayout L = view->DrawLayout();
        const double w = L.cx / L.scale[0];
        const double centre = (std::ceil(key / w) - 0.5) * w;
        return {L.Pixel(0, static_cast<int>(centre)), L.baseline[0] - 3};
    }

    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<CKEMLocationView_LineEx> view;
};

TEST_F(LineExView, KnownPointsGiveColumnsAtTheirKeysAndAClickListsTheirPairs)
{
    Build(LinePairsShape(80, kPointsAndMiddle));
    LocateAll(160, 80);
    const LineHistogram& h = view->Histogram();
    ASSERT_EQ(h.RowMap(0).size(), 4u);
    for (int key : {100, 1500, 2500, 2750})
        EXPECT_EQ(h.RowMap(0).at(key).events.size(), 20u) << key;
    EXPECT_EQ(h.RowMaximum(0), 20);
    // Equal times put the source exactly half-way: (2000 + 3000) / 2.
    for (uint32_t e : h.RowMap(0).at(2500).events)
        EXPECT_EQ(h.Event(e).x, 2500.0);

    host.answerMenu(100); // "View Param"
    view->OnContextMenu(QPoint(10, 10));
    ASSERT_TRUE(view->ParamMode());
    ASSERT_EQ(view->SelectAtPoint(ColumnOf(1500)), 1);
    CDialogLocateParam* list = view->List();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    const CLocateParamModel& rows = list->Model();
    ASSERT_EQ(rows.rowCount(), 20);
    // Event 0 from 1500.4 mm: channel 3 (499.6 mm away) heard it 156.125 µs after 10 ms as hit 0,
    // channel 2 (500.4 mm) after 156.375 µs as hit 1; the row puts channel 2 first.
    EXPECT_EQ(rows.Text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(rows.Text(0, 1), QStringLiteral("1500.40"));
    EXPECT_EQ(rows.Text(0, 2), QStringLiteral("2(2) - 3(1)"));
    EXPECT_EQ(rows.Text(0, 3), QStringLiteral("15: 8:05:09:042 156375  ~  15: 8:05:09:042 156125"));
    EXPECT_EQ(rows.Text(1, 2), QStringLiteral("2(10) - 3(9)")); // event 4, hits 8 and 9
    EXPECT_EQ(list->windowTitle(), list->StoredCaption() + QStringLiteral(" - 20"));
    EXPECT_TRUE(h.RowMap(0).at(1500).marked);
    EXPECT_FALSE(h.RowMap(0).at(2750).marked);

    // A click off every row empties the list and the marks.
    EXPECT_EQ(view->SelectAtPoint(QPoint(500, 5)), 0);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(list->windowTitle(), list->StoredCaption());
    EXPECT_FALSE(h.RowMap(0).at(1500).marked);

    // The read-out follows the mouse over a row and goes off it.
    const LineDrawLayout L = view->DrawLayout();
    view->TrackMouse(QPoint(L.Pixel(0, 2000.0), L.baseline[0] - 3));
    EXPECT_LE(view->MousePosition(), 2000);
    EXPECT_GT(view->MousePosition(), 2000 - 1.0 / L.scale[0]);
    view->TrackMouse(QPoint(L.Pixel(0, 2000.0), 5));
    EXPECT_EQ(view->MousePosition(), -1);

    // "View Param" again turns the mode off.
    host.answerMenu(100);
    view->OnContextMenu(QPoint(10, 10));
    EXPECT_FALSE(view->ParamMode());

    // "OutputToExcel" writes the package's located events to the file the user names.
    QTemporaryDir folder;
    const QString table = folder.filePath(QStringLiteral("line.xls"));
    host.answerMenu(101);
    host.answerFile(table);
    view->OnContextMenu(QPoint(10, 10));
    QFile written(table);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().count("<tr"), 81) << "a header row and one row per located event";

    // The colours of the background and of the range band.
    host.answerMenu(110);
    host.answerColor(0x336699u);
    host.answerMenu(105);
    host.answerColor(0x00FF00u);
    view->OnContextMenu(QPoint(10, 10));
    view->OnContextMenu(QPoint(10, 10));
    EXPECT_EQ(view->BackgroundColor(), 0x336699u);
    EXPECT_EQ(view->RangeColor(), 0x00FF00u);
}

TEST_F(LineExView, ARangeOf200AtFiftyMillimetresListsTheEventsFrom0To200)
{
    Build(LinePairsShape(60, {100.3, 250.2}));
    LocateAll(120, 60);
    host.answerMenu(103); // "View Specified Range Param"
    // The framework's prompt: its caption, the range's prompt and width; nothing entered keeps it open.
    host.answerDialog([](QDialog& dialog) {
        auto& input = dynamic_cast<CDialogCommonInput&>(dialog);
        EXPECT_EQ(input.windowTitle(), ui::L("请输入", "Please enter"));
        EXPECT_EQ(input.itemText(CDialogCommonInput::kPrompt),
                  ui::L("定位参数点的选择范围（mm，默认200）：",
                        "Selection range of positioning parameter points(mm, default:200): "));
        EXPECT_EQ(input.itemText(CDialogCommonInput::kEdit), QStringLiteral("200"));
        input.setItemText(CDialogCommonInput::kEdit, QStringLiteral("  "));
        input.accept();
        EXPECT_NE(input.result(), QDialog::Accepted);
        input.setItemText(CDialogCommonInput::kEdit, QStringLiteral(" 180 "));
        return ui::IdOk;
    });
    view->OnContextMenu(QPoint(10, 10));
    ASSERT_TRUE(view->RangeMode());
    ASSERT_TRUE(view->ParamMode());
    EXPECT_EQ(view->RangeWidth(), 180);
    ASSERT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Message);
    EXPECT_EQ(host.questions().back().text, ui::L("没有输入内容。", "Nothing was entered."));

    const LineDrawLayout L = view->DrawLayout();
    ASSERT_EQ(view->SelectAtPoint(QPoint(L.Pixel(0, 50.0), L.baseline[0] - 3)), 1);
    // [50 - 90, 50 + 90] shifted to start at 0: keys 0 ... 179, so 100 and not 250.
    EXPECT_EQ(view->List()->Model().rowCount(), 30);
    EXPECT_TRUE(view->Histogram().RowMap(0).at(100).marked);
    EXPECT_FALSE(view->Histogram().RowMap(0).at(250).marked);
    const QRect band = view->Selection();
    EXPECT_EQ(band.left(), L.left);
    EXPECT_EQ(band.x() + band.width(), L.Pixel(0, 180.0));
    EXPECT_EQ(band.bottom(), L.baseline[0] - 1);

    // The band dragged right and let go takes the events under it; Escape puts it back.
    const QPoint grip = band.center();
    const int shift = L.Pixel(0, 200.0) - L.left;
    QTest::mousePress(view.get(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(view.get(), grip + QPoint(shift / 2, 0));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(view->Selection(), band);
    EXPECT_EQ(view->cursor().shape(), Qt::WhatsThisCursor) << "the help cursor of the mode";
    QTest::mousePress(view.get(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(view.get(), grip + QPoint(shift, 0));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, grip + QPoint(shift, 0));
    EXPECT_EQ(view->Selection(), band.translated(shift, 0));
    EXPECT_EQ(view->List()->Model().rowCount(), 30);
    EXPECT_FALSE(view->Histogram().RowMap(0).at(100).marked);
    EXPECT_TRUE(view->Histogram().RowMap(0).at(250).marked);
    EXPECT_EQ(view->cursor().shape(), Qt::WhatsThisCursor);

    // The right button drops the band where the drag took it (back over 100), opening no menu.
    const size_t asked = host.questions().size();
    const QPoint moved = grip + QPoint(shift, 0);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, moved);
    QTest::mouseMove(view.get(), grip);
    QTest::mousePress(view.get(), Qt::RightButton, {}, grip);
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, grip);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, grip);
    EXPECT_EQ(host.questions().size(), asked);
    EXPECT_EQ(view->Selection(), band);
    EXPECT_EQ(view->List()->Model().rowCount(), 30);
    EXPECT_TRUE(view->Histogram().RowMap(0).at(100).marked);
    EXPECT_FALSE(view->Histogram().RowMap(0).at(250).marked);
    EXPECT_EQ(view->cursor().shape(), Qt::WhatsThisCursor);

    // Range mode off: the band and the marks go.
    host.answerMenu(103);
    view->OnContextMenu(QPoint(10, 10));
    EXPECT_FALSE(view->RangeMode());
    EXPECT_TRUE(view->Selection().isEmpty());
    EXPECT_FALSE(view->Histogram().RowMap(0).at(250).marked);
}

TEST_F(LineExView, TheEventListIsAWindowOfTheMainWindow)
{
    Build(LinePairsShape(30, kPoints));
    LocateAll(60, 30);
    QMainWindow frame;
    frame.setCentralWidget(view.get());
    frame.resize(1000, 600);
    frame.show();
    host.answerMenu(100); // "View Param"
    view->OnContextMenu(QPoint(10, 10));
    ASSERT_EQ(view->SelectAtPoint(ColumnOf(1500)), 1);
    CDialogLocateParam* list = view->List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), &frame);
    EXPECT_TRUE(list->isWindow());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->Model().rowCount(), 10);
    // The view goes back to the fixture; the list goes with its window.
    frame.takeCentralWidget();
}

TEST_F(LineExView, HitsOnOtherChannelsAreNotTaken)
{
    auto shape = LinePairsShape(30, kPoints);
    auto locate = shape.Edit;
    shape.Edit = [locate](uint32_t k, HitRecord& hit) {
        locate(k, hit);
        hit.channel += 10;
    };
    Build(shape);
    session->SetDriver(true, 0, 60);
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 60u) << "the step moves past a batch of no sensor of the line";
    for (int i = 0; i < 30; ++i)
        view->PollStep();
    QApplication::processEvents();
    EXPECT_TRUE(view->Clusters().empty());
    EXPECT_EQ(view->Histogram().EventsCount(), 0);
}

// A test of a week locates millions of events: each costs the view what it shows of it (its
// column, its list row, its table row), not copies of whole hit records.
TEST_F(LineExView, EachLocatedEventCostsLittleMoreThanWhatIsShownOfIt)
{
    constexpr uint32_t kEvents = 4000;
    Build(LinePairsShape(kEvents, kPoints));
    const auto heap = [] {
        malloc_trim(0);
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
    };
    LocateAll(kEvents / 5, kEvents / 10);
    const double before = heap();
    LocateAll(kEvents * 2, kEvents);
    const double perEvent = (heap() - before) / (kEvents - kEvents / 10);
    // What is shown: x, two hits of 32 bytes, an index, and the table's x, y, z with two hits
    // of 24 bytes: some 230 bytes, less than one 256-byte hit record.
    EXPECT_LT(perEvent, 600.0);
    EXPECT_EQ(view->Clusters().size(), kEvents);
}

TEST_F(LineExView, ExportIsOfferedOnlyOnceAnEventIsLocated)
{
    Build(LinePairsShape(10, kPoints));
    const auto exportEnabled = [&] {
        view->OnContextMenu(QPoint(10, 10)); // dismissed
        const ui::ScriptedHost::Question& q = host.questions().back();
        EXPECT_EQ(q.kind, ui::ScriptedHost::Kind::Menu);
        for (const ui::MenuItem& item : q.menu)
            if (item.id == 101)
                return item.enabled;
        ADD_FAILURE() << "no export entry";
        return true;
    };
    EXPECT_FALSE(exportEnabled());
    // Chosen anyway, it asks for no file.
    host.answerMenu(101);
    view->OnContextMenu(QPoint(10, 10));
    EXPECT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Menu);
    LocateAll(20, 10);
    EXPECT_TRUE(exportEnabled());
}

TEST_F(LineExView, ResetAndTheCKeyEmptyTheHistogramAndTheList)
{
    Build(LinePairsShape(30, kPoints));
    LocateAll(60, 30);
    host.answerMenu(100);
    view->OnContextMenu(QPoint(10, 10));
    ASSERT_EQ(view->SelectAtPoint(ColumnOf(2750)), 1);
    ASSERT_EQ(view->List()->Model().rowCount(), 10);

    view->Reset(1);
    EXPECT_EQ(view->Histogram().EventsCount(), 0);
    EXPECT_TRUE(view->Histogram().RowMap(0).empty());
    EXPECT_EQ(view->List()->Model().rowCount(), 0);
    EXPECT_FALSE(view->List()->isVisible());
    EXPECT_EQ(view->NextHit(), 0u);

    LocateAll(60, 30);
    // Sensors set anew from the frame start the histogram afresh; located events stay located.
    EXPECT_EQ(view->ApplyLocationSettings(0), 1);
    EXPECT_EQ(view->Histogram().EventsCount(), 0);
    EXPECT_EQ(view->Clusters().size(), 30u);

    QTest::keyClick(view.get(), Qt::Key_C);
    EXPECT_EQ(view->Histogram().EventsCount(), 0);
    view->PollStep();
    QApplication::processEvents();
    EXPECT_EQ(view->NextHit(), CKEMView::kNone);
    EXPECT_EQ(view->Histogram().EventsCount(), 0);
}

TEST_F(LineExView, SensorsSetAnewAreTheFirstSensorCountPlacementsAsTheyStand)
{
    Build(LinePairsShape(1, kPoints));
    // Five sensors by the layout. The sensor table loses the id of the fourth and gains a
    // sixth placement with an id.
    LocationGeometry table = view->SensorTable();
    table.Placements[3].id = 0;
    table.Placements[5] = table.Placements[4];
    table.Placements[5].id = 9;
    table.Placements[5].x = 4500.0;
    view->SetSensorPlacements(table.Placements);
    ASSERT_EQ(view->ApplyLocationSettings(1), 1);

    std::vector<std::pair<int32_t, double>> registered;
    for (const LocateSensor& s : view->RegisteredSensors())
        registered.emplace_back(s.id, s.x);
    const std::vector<std::pair<int32_t, double>> expected = {{1, 0.0}, {2, 1000.0}, {3, 2000.0}, {0, 3000.0}, {5, 4000.0}};
    EXPECT_EQ(registered, expected);
}

TEST_F(LineExView, OptionsPlaceTheSensorsAndRefuseBadLines)
{
    Build(RecordingSession::SmallShape());
    const int32_t line[4] = {1000, 4, 0, 0};
    ASSERT_EQ(view->SetOptions(line, 2), 1);
    const LocationGeometry g = view->Geometry();
    const double xs[] = {0, 333, 666, 999};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.Placements[i].x, xs[i]);
    EXPECT_EQ(g.Placements[4].id, 0);
    int32_t out[4] = {};
    int which = 0;
    ASSERT_EQ(view->GetOptions(out, which), 1);
    EXPECT_EQ(which, 4);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 4);
    EXPECT_NEAR(view->TimeWindow(), 1000.0 / 3.2 * 1.2, 1e-3);

    // Too few sensors, more than there are placements, or a line under 10 mm.
    for (const auto& bad : {std::array<int32_t, 4>{4000, 1, 0, 0}, std::array<int32_t, 4>{4000, 129, 0, 0},
                            std::array<int32_t, 4>{9, 5, 0, 0}})
        EXPECT_EQ(view->SetOptions(bad.data(), 2), 0) << bad[0] << " mm, " << bad[1] << " sensors";
    EXPECT_EQ(view->Geometry().Placements[3].x, 999.0) << "no sensor moved";

    const int32_t tenInTwo[4] = {9000, 10, 1, 1};
    ASSERT_EQ(view->SetOptions(tenInTwo, 2), 1);
    const LineRowRanges rows = view->Rows();
    EXPECT_EQ(rows.last[0], 5);
    EXPECT_EQ(rows.first[1], 5);
    EXPECT_EQ(rows.last[1], 9);
    EXPECT_EQ(view->SetOptions(nullptr, 16), 1) << "the location parameters alone";
}

TEST_F(LineExView, SettingsRoundTripAndRefusedLayouts)
{
    Build(RecordingSession::SmallShape());
    // Three rows of five sensors load as one.
    auto threeRows = LineSettings(2, 0);
    ASSERT_EQ(view->LoadSettings(threeRows.get()), 1);
    EXPECT_EQ(view->RowsMinus1(), 0);
    EXPECT_EQ(view->Rows().last[0], 4);

    auto twoRows = LineSettings(1, 1);
    TiXmlElement* location = twoRows->FirstChildElement("Location");
    location->SetAttribute("SpecifiedRang", 350);
    location->SetAttribute("RangeSelectionColor", 0x112233);
    location->SetAttribute("ColorR", 10);
    location->SetAttribute("ColorG", 20);
    location->SetAttribute("ColorB", 30);
    ASSERT_EQ(view->LoadSettings(twoRows.get()), 1);
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    const TiXmlElement* out = saved.FirstChildElement("Location");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->Attribute("XLen"), "4000");
    EXPECT_STREQ(out->Attribute("SensorCount"), "5");
    EXPECT_STREQ(out->Attribute("SpecifiedRang"), "350");
    EXPECT_STREQ(out->Attribute("RangeSelectionColor"), "1122867");
    EXPECT_STREQ(out->Attribute("RowCount"), "1");
    EXPECT_STREQ(out->Attribute("Continuous"), "1");
    EXPECT_STREQ(out->Attribute("ColorB"), "30");
    EXPECT_NE(out->FirstChildElement("ParamFilter"), nullptr);
    int sensors = 0;
    for (const TiXmlElement* s = out->FirstChildElement("Sensor"); s != nullptr; s = s->NextSiblingElement("Sensor"))
        ++sensors;
    EXPECT_EQ(sensors, 5);

    CKEMLocationView_LineEx copy(*session);
    copy.SetUpLocation();
    ASSERT_EQ(copy.LoadSettings(&saved), 1);
    EXPECT_EQ(copy.RangeWidth(), 350);
    EXPECT_EQ(copy.RangeColor(), 0x112233u);
    EXPECT_EQ(copy.BackgroundColor(), 0x1E140Au);
    EXPECT_EQ(copy.Rows().last[0], 3); // 5 in 2 continuous rows: 0 ... 3 and 3 ... 4
    EXPECT_EQ(copy.Rows().first[1], 3);

    // A count past the placements is refused and changes nothing.
    location->SetAttribute("SensorCount", 129);
    location->SetAttribute("XLen", 9000);
    EXPECT_EQ(copy.LoadSettings(twoRows.get()), 0);
    EXPECT_EQ(copy.SensorCount(), 5);
    EXPECT_EQ(copy.Geometry().XLen, 4000);
}

TEST(LocateParamList, RowsOrderedByChannelNumberedAndCaptioned)
{
    CDialogLocateParam list;
    LocatedLineEvent pair;
    pair.x = 2499.996;
    pair.hitCount = 2;
    pair.hits[0] = {5, 40, lineview_test::HitClock(), 12003456789ull};
    pair.hits[1] = {2, 41, lineview_test::HitClock(), 12003000001ull};
    pair.hits[1].time.wMilliseconds = 43;
    LocatedLineEvent single;
    single.x = 7.5;
    single.hitCount = 1;
    single.hits[0] = {3, 9, lineview_test::HitClock(), 1};

    list.FormatRow(pair);
    list.FormatRow(pair);
    list.FormatRow(single);
    const CLocateParamModel& rows = list.Model();
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.Text(0, 1), QStringLiteral("2500.00"));
    EXPECT_EQ(rows.Text(0, 2), QStringLiteral("2(42) - 5(41)"));
    EXPECT_EQ(rows.Text(0, 3), QStringLiteral("15: 8:05:09:043 000001  ~  15: 8:05:09:042 456789"));
    EXPECT_EQ(rows.Text(2, 0), QStringLiteral("3"));
    EXPECT_EQ(rows.Text(2, 1), QStringLiteral("7.50"));
    EXPECT_EQ(rows.Text(2, 2), QString());
    EXPECT_EQ(rows.Text(2, 3), QString());
    // The row without a pair leaves the caption the second row set.
    EXPECT_EQ(list.windowTitle(), list.StoredCaption() + QStringLiteral(" - 2"));
    list.FormatRow(pair);
    EXPECT_EQ(list.windowTitle(), list.StoredCaption() + QStringLiteral(" - 4"));

    // Enter and Escape leave the window open; closing it hides it with its rows.
    list.show();
    QTest::keyClick(&list, Qt::Key_Escape);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_TRUE(list.isVisible());
    list.close();
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(rows.rowCount(), 4);
    list.ClearRows();
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(list.windowTitle(), list.StoredCaption());
}

// A report list in the window's 9-point shell font: rows one line of it high, no grid lines,
// whole rows chosen; at its first size (79 dialog units, 8 to a line) it shows six whole rows
// under its header.
TEST(LocateParamList, APlainReportListInTheWindowsFont)
{
    CDialogLocateParam list;
    for (int i = 0; i < 20; ++i) {
        LocatedLineEvent single;
        single.x = i;
        single.hitCount = 1;
        single.hits[0] = {3, static_cast<uint32_t>(i), lineview_test::HitClock(), 1};
        list.FormatRow(single);
    }
    list.show();
    auto* table = list.findChild<QTableView*>(QStringLiteral("c1078"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->font().pointSize(), 9);
    EXPECT_EQ(table->font().family(), list.font().family());
    const int line = QFontMetrics(table->font()).height();
    EXPECT_FALSE(table->showGrid());
    EXPECT_EQ(table->rowHeight(0), line + 4);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    const int whole = table->viewport()->height() / table->rowHeight(0);
    EXPECT_GE(whole, 6) << "rows of " << table->rowHeight(0) << " px in " << table->viewport()->height();
}

class LegacyLineView : public ::testing::Test {
protected:
    void Build(const tarq_test::RecordingBuilder::Shape& shape)
    {
        session = std::make_unique<RecordingSession>(shape);
        ASSERT_TRUE(session->Ready());
        view = std::make_unique<CKEMLocationView_Line>(*session);
        view->resize(1000, 600);
        const int32_t line[2] = {4000, 5};
        ASSERT_EQ(view->SetOptions(line, 2), 1);
    }

    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<CKEMLocationView_Line> view;
};

TEST_F(LegacyLineView, DrawsFiveSensorsAcrossAThousandPixels)
{
    Build(RecordingSession::SmallShape());
    const QImage picture = view->grab().toImage();
    const QColor cyan(0, 255, 255);
    // Axis at 600 - 100; each sensor a 16 x 14 box centred on its pixel column.
    for (int px : {40, 270, 500, 730, 960}) {
        EXPECT_EQ(picture.pixelColor(px + 5, 505), cyan) << px;
        EXPECT_EQ(picture.pixelColor(px + 7, 506), cyan) << px;
        EXPECT_NE(picture.pixelColor(px + 9, 505), cyan) << px;
    }
    EXPECT_EQ(picture.pixelColor(150, 505), QColor(Qt::white));
}

TEST_F(LegacyLineView, TakesAtMostItsBufferAStepAndPassesBadRecords)
{
    // Pairs from known points; the first record of the first two steps and one more carry no
    // usable channel.
    auto shape = LinePairsShape(125, kPoints);
    auto locate = shape.Edit;
    shape.Edit = [locate](uint32_t k, HitRecord& hit) {
        locate(k, hit);
        if (k == 0 || k == 100)
            hit.channel = 129;
        else if (k == 101)
            hit.channel = 0;
    };
    Build(shape);
    session->SetDriver(true, 0, 250);
    for (uint32_t expected : {100u, 200u, 250u}) {
        view->PollStep();
        EXPECT_EQ(view->NextHit(), expected);
    }
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() >= 120; }, [&] { view->PollStep(); }));
    for (const LocationCluster& c : view->Clusters()) {
        const bool near = std::abs(c.x - 1500.4) < 1.0 || std::abs(c.x - 2750.3) < 1.0 || std::abs(c.x - 100.3) < 1.0;
        EXPECT_TRUE(near) << c.x;
    }

    // The first paint with located clusters raises the count maximum from 0.
    EXPECT_EQ(view->CountMaximum(), 0);
    view->grab();
    EXPECT_EQ(view->CountMaximum(), static_cast<int>(view->Clusters().front().eventCount));
    EXPECT_GT(view->CountMaximum(), 0);

    view->Reset(1);
    EXPECT_EQ(view->NextHit(), 0u);
    EXPECT_TRUE(view->Clusters().empty());
}

// Each located point stands as a red line up from the axis in its pixel column, one count
// high: 4000 mm over 1000 - 80 pixels puts 100.3, 1500.4 and 2750.3 mm at columns 63, 385 and
// 672, and over 1080 - 80 at 65, 415 and 727; a reset clears them.
TEST_F(LegacyLineView, LocatedPointsStandInTheirColumnsAtEverySize)
{
    Build(LinePairsShape(60, kPoints));
    session->SetDriver(true, 0, 120);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() >= 58; }, [&] { view->PollStep(); }));
    const QColor red(255, 0, 0);
    // A line 2 pixels wide on the column or the one before, from the axis at 500 up to 30.
    const auto lineAt = [&](const QImage& picture, int column) {
        for (int y : {499, 300, 31})
            if (picture.pixelColor(column, y) != red && picture.pixelColor(column - 1, y) != red)
                return false;
        return picture.pixelColor(column, 28) != red;
    };
    view->grab(); // the first paint raises the count maximum to 1
    QImage picture = view->grab().toImage();
    for (int column : {63, 385, 672})
        EXPECT_TRUE(lineAt(picture, column)) << column;
    EXPECT_EQ(picture.pixelColor(200, 300), QColor(Qt::white));

    view->resize(1080, 600);
    picture = view->grab().toImage();
    for (int column : {65, 415, 727})
        EXPECT_TRUE(lineAt(picture, column)) << column;
    EXPECT_EQ(picture.pixelColor(385, 300), QColor(Qt::white));

    view->Reset(1);
    picture = view->grab().toImage();
    EXPECT_EQ(picture.pixelColor(415, 300), QColor(Qt::white));
}

TEST_F(LegacyLineView, TheSolverTakesTheTimeWindowOfTheLineAndTheLockoutTime)
{
    // min(length / velocity x 1.2, ELT): as constructed, 4000 / 3.2 x 1.2 = 1500 against the
    // ELT of 1000 µs.
    Build(RecordingSession::SmallShape());
    EXPECT_DOUBLE_EQ(CKEMLocationView_Line(*session).TimeWindow(), 1000.0);
    EXPECT_DOUBLE_EQ(view->TimeWindow(), 1000.0);
    const struct {
        int32_t length, elt;
        double window;
    } cases[] = {{4000, 3000, 1500.0}, {1000, 3000, 375.0}, {1000, 100, 100.0}};
    for (const auto& c : cases) {
        view->ParamFilter().ELT = c.elt;
        const int32_t line[2] = {c.length, 3};
        ASSERT_EQ(view->SetOptions(line, 2), 1);
        EXPECT_NEAR(view->TimeWindow(), c.window, 1e-3) << c.length << " mm, ELT " << c.elt; // a float velocity
    }
}

TEST_F(LegacyLineView, TheFilterKeepsTheViewsGroupLimits)
{
    // Min 3, max 8: the layout groups each sensor with its nearest up to eight, here all five
    // (pairs would be the line's own default). Pairs are still located (test above).
    Build(RecordingSession::SmallShape());
    EXPECT_EQ(view->ParamFilter().MinSensorCount, 3);
    EXPECT_EQ(view->ParamFilter().MaxSensorCount, 8);
    const std::vector<std::vector<int32_t>>& groups = view->ParamFilter().SensorGroups;
    ASSERT_EQ(groups.size(), 5u);
    for (const std::vector<int32_t>& group : groups)
        EXPECT_EQ(group.size(), 5u);
}

TEST_F(LegacyLineView, SettingsAndOptions)
{
    Build(RecordingSession::SmallShape());
    struct Case {
        int xlen, count, result;
        int32_t length, sensors; // what the view holds afterwards
    };
    const Case cases[] = {
        {5, 5, 0, 4000, 5},      // too short: the defaults stay
        {1000, 1, 1, 4000, 5},   // one sensor: taken, nothing changes
        {2000, 129, 0, 4000, 5}, // more sensors than placements: refused
        {1001, 3, 1, 1001, 3},
    };
    for (const Case& c : cases) {
        TiXmlElement element("KEMView");
        auto* location = new TiXmlElement("Location");
        location->SetAttribute("XLen", c.xlen);
        location->SetAttribute("SensorCount", c.count);
        element.LinkEndChild(location);
        EXPECT_EQ(view->LoadSettings(&element), c.result) << c.xlen << "/" << c.count;
        EXPECT_EQ(view->Geometry().XLen, c.length) << c.xlen << "/" << c.count;
        EXPECT_EQ(view->SensorCount(), c.sensors) << c.xlen << "/" << c.count;
    }
    const LocationGeometry g = view->Geometry();
    EXPECT_EQ(g.Placements[1].x, 500.0);
    EXPECT_EQ(g.Placements[2].x, 1000.0);
    EXPECT_EQ(g.Placements[3].id, 0);

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    EXPECT_STREQ(saved.FirstChildElement("Location")->Attribute("SensorCount"), "3");
    EXPECT_STREQ(saved.FirstChildElement("Location")->Attribute("XLen"), "1001");
    TiXmlElement empty("KEMView");
    EXPECT_EQ(view->LoadSettings(&empty), 0);
}

// A recording whose store read waits at a gate until the test opens it.
class GatedSession : public RecordingSession {
public:
    using RecordingSession::RecordingSession;
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_inside = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
        }
        return RecordingSession::ReadHits(first, count, out);
    }
    bool WaitInside()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_inside; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_open = false;
};

TEST(LegacyLineViewLocks, SettingsAndAResetGoThroughWhileAStepReadsTheStore)
{
    GatedSession session(LinePairsShape(10, kPoints));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Line view(session);
    std::thread poll([&] { view.PollStep(); });
    EXPECT_TRUE(session.WaitInside());
    // What the store's close and a replay's open do meanwhile on the UI thread: every view's
    // settings are asked for; a start resets the views.
    auto others = std::async(std::launch::async, [&] {
        TiXmlElement saved("KEMView");
        const int result = view.SaveSettings(&saved);
        view.Reset(1);
        return result;
    });
    const bool returned = others.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    session.Open();
    poll.join();
    EXPECT_TRUE(returned) << "the view held its lock while it read the store";
    EXPECT_EQ(others.get(), 1);
    // The batch read before the reset belongs to the position before it.
    EXPECT_EQ(view.NextHit(), 0u);
    EXPECT_TRUE(view.Clusters().empty());
    view.PollStep();
    EXPECT_EQ(view.NextHit(), 20u);
}

// The event and condition pages write the view's own filter through the view while its poll
// groups hits with it: a page shows the user's values, and what it writes is not put back.
TEST(LegacyLineViewLocks, TheOwnFilterIsWrittenUnderThePollsLockAndKeepsTheUsersValues)
{
    RecordingSession session(LinePairsShape(50, kPoints));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Line view(session);
    const int32_t line[2] = {4000, 5};
    ASSERT_EQ(view.SetOptions(line, 2), 1);
    session.SetDriver(true, 0, 100);
    const auto waitsOnALock = [](const std::atomic<pid_t>& thread, const std::atomic<bool>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && !done)
            if (thread != 0 && tarq_test::SleepsOnFutex(thread))
                return true;
        return done.load();
    };

    // The poll is held inside its grouping, where it matches with the global filter.
    std::unique_lock global(HitEventFilter::GlobalFilterLock());
    std::atomic<pid_t> pollThread{0}, pageThread{0};
    std::atomic<bool> pollDone{false}, pageDone{false};
    std::thread poll([&] {
        pollThread = ::gettid();
        view.PollStep();
        pollDone = true;
    });
    ASSERT_TRUE(waitsOnALock(pollThread, pollDone));
    ASSERT_FALSE(pollDone);
    EXPECT_EQ(view.ParamFilter().MinSensorCount, 3) << "what a page opening now shows";
    std::thread page([&] {
        pageThread = ::gettid();
        view.EditParamFilter([](HitEventFilter& filter) { filter.MinSensorCount = 5; });
        pageDone = true;
    });
    EXPECT_TRUE(waitsOnALock(pageThread, pageDone));
    global.unlock();
    poll.join();
    page.join();
    EXPECT_EQ(view.ParamFilter().MinSensorCount, 5) << "the poll put back the value it found";
}

TEST(LineViewClasses, CreatedByName)
{
    RegisterLocationViewClasses();
    RecordingSession session(RecordingSession::SmallShape());
    for (const char* name : {"CKEMLocationView_LineEx", "CKEMLocationView_Line"}) {
        std::unique_ptr<CKEMView> view(CreateViewByName(name, session));
        ASSERT_NE(view, nullptr) << name;
        EXPECT_STREQ(view->GetRuntimeClassName(), name);
    }
}

} // namespace
