// The program as a user drives it: a recording of hits from known sources on a plate and on a
// sphere replayed through the ribbon into a planar and a sphere location view, and each
// view's location table exported through its context menu. The sources come out where they
// were placed, every event a row, with the program's memory flat while the table is written.
// The program runs on a disk that fills: each view's file of kept hit records holds only the
// first events, so the calibration by the largest hit reads that event from the recording,
// and once the replay's settings closed the recording another event stands in, the user told
// which; the plate keeps its events when the velocity is accepted.
#include "LocatedSources.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("LocatedSources_e2e"));

} // namespace

TEST_F(LocatedSources, AReplayedRecordingPutsThePlacedSourcesIntoTheTablesAndKeepsThemCalibratable)
{
    const fs::path data = user.Home() / "Data";
    fs::create_directories(data);
    g_SystemConfig.DriverName = "CKEMDrive_USB30_16Bit";
    tarq_test::RecordingBuilder::Shape shape = tarq_test::ArrivalsShape(kEvents, EventOrders());
    const auto arrive = shape.Edit;
    shape.Edit = [arrive](uint32_t k, HitRecord& hit) {
        arrive(k, hit);
        if (k == kLargestEvent * kHitsPerEvent + 3)
            hit.amplitudeDb = 80.0;
    };
    const std::string first = tarq_test::RecordingBuilder::Build(data.string() + "/", shape);
    ASSERT_FALSE(first.empty());
    user.LimitFileSize(kFileLimit);
    StartWithTheViews();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ReplayToTheEnd(data / first, shape.Hits);
    ASSERT_TRUE(BothViews(user.WaitFor("the views", [](const Layout&) { return true; })))
        << "both views still side by side";
    ASSERT_FALSE(::testing::Test::HasFailure());

    // How far the program's peak memory rose over an export, in KiB.
    long long risenKiB = 0;
    // The sphere, in degrees: each source within 0.06 degree. The table rounds to tenths of a
    // degree (0.05 degree is 0.9 mm on this sphere); the solver lands far closer than that.
    const fs::path sphereTable = data / "sphere.xls";
    const std::vector<Row> sphere = ExportEveryEvent(QStringLiteral("CKEMLocationView_Sphere"), sphereTable, risenKiB);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    constexpr double kDegree = 180.0 / kPi;
    for (size_t i = 0; i < sphere.size(); ++i) {
        const Angles& source = kSphereSources[i % 2];
        EXPECT_NEAR(sphere[i].x, source.lon * kDegree, 0.06) << "sphere row " << i;
        EXPECT_NEAR(sphere[i].y, source.colat * kDegree, 0.06) << "sphere row " << i;
        EXPECT_EQ(sphere[i].z, 0.0) << "sphere row " << i;
    }
    ExpectEventsOf(sphere, 1, "sphere");

    // The plate: each source within 0.06 mm. The times are whole nanoseconds (1.6 µm of path),
    // the solver stops far below that, and the table rounds to tenths of a millimetre. The
    // table is written as it is formed: the program's peak memory rises by far less than the
    // 8 MiB of its text (the sphere's table holds every event: that view locates nothing more
    // meanwhile).
    const fs::path plateTable = data / "plate.xls";
    const std::vector<Row> plate = ExportEveryEvent(QStringLiteral("CKEMLocationView_Plane"), plateTable, risenKiB);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    if (tarq_test::kPlainAllocator) {
        EXPECT_LT(risenKiB, 4096) << "KiB the program's peak rose by over the export";
    }
    for (size_t i = 0; i < plate.size(); ++i) {
        const Point& source = kPlateSources[i % 2];
        EXPECT_NEAR(plate[i].x, source.x, 0.06) << "plate row " << i;
        EXPECT_NEAR(plate[i].y, source.y, 0.06) << "plate row " << i;
        EXPECT_EQ(plate[i].z, 0.0) << "plate row " << i;
    }
    ExpectEventsOf(plate, 0, "plate");

    // The calibration by the largest hit opens on its event, at the second source, though the
    // plate's file let its records go: the recording still holds them.
    const QPoint second(static_cast<int>(kPlateSources[1].x), static_cast<int>(kPlateSources[1].y));
    const QPoint firstSource(static_cast<int>(kPlateSources[0].x), static_cast<int>(kPlateSources[0].y));
    // A located point is cut to whole millimetres: a hair below the source reads one less.
    const auto near = [](QPoint shown, QPoint source) {
        return std::abs(shown.x() - source.x()) <= 1 && std::abs(shown.y() - source.y()) <= 1;
    };
    ChooseViewEntry(QStringLiteral("CKEMLocationView_Plane"), QStringLiteral("103"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QPoint largest = CalibrationPoint();
    EXPECT_TRUE(near(largest, second)) << largest.x() << ", " << largest.y();
    CloseCalibration();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The replay's settings opened and their file question cancelled: the store closed the
    // recording, and neither it nor the plate's file holds that event's records. The first
    // event the file holds stands in; the user is told both places, and the dialog opens on it.
    user.Command(QString::fromUtf8("数据回放"), 32788);
    user.Escape(QStringLiteral("QFileDialog"));
    const QString calibration = QStringLiteral("dlg27000");
    for (const bool accept : {false, true}) {
        ChooseViewEntry(QStringLiteral("CKEMLocationView_Plane"), QStringLiteral("103"));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto [chosen, used] = StandInNotice();
        EXPECT_TRUE(near(chosen, second)) << chosen.x() << ", " << chosen.y();
        EXPECT_TRUE(near(used, firstSource)) << used.x() << ", " << used.y();
        const QPoint shown = CalibrationPoint();
        EXPECT_TRUE(near(shown, firstSource)) << shown.x() << ", " << shown.y();
        if (!accept) {
            CloseCalibration();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
    }

    // A velocity accepted there cannot locate the closed recording again: the plate keeps its
    // events, and says so. "保存声速" saves the velocity shown, 3200 m/s.
    user.ClickControl(calibration, "c27022");
    user.Acknowledge(QString::fromUtf8("已采用该声速。记录文件已不再打开，当前显示的定位事件未按新声速重新定位；重新回放该记录即可按新声速定位。"));
    const fs::path keptTable = data / "plate_kept.xls";
    ExportTable(QStringLiteral("CKEMLocationView_Plane"), keptTable);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ExpectEventsOf(ReadTable(keptTable), 0, "plate after the calibration");

    // SIGTERM while the calibration dialog is open: the dialog ends as on Cancel and the program
    // closes as it would.
    ChooseViewEntry(QStringLiteral("CKEMLocationView_Plane"), QStringLiteral("103"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    StandInNotice();
    CalibrationPoint();
    user.Close();
}

// Set Sensor on the plate, worked with real keys and clicks: the last row chosen and deleted
// from the right button's menu, then Delete again with no row chosen (the right click chooses
// none): the second deletes nothing, and the five sensors left are saved at the close.
TEST_F(LocatedSources, SetSensorDeletesOnlyTheRowTheUserChose)
{
    StartWithTheViews();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString plateView = QStringLiteral("CKEMLocationView_Plane");
    const Layout views = user.WaitFor("the plate view", [](const Layout&) { return true; });
    const Layout::Item* plate =
        views.Find(QStringLiteral("view"), [&](const Layout::Item& i) { return i.Words.value(0) == plateView; });
    ASSERT_NE(plate, nullptr);
    UserSession::Click(plate->Box);
    user.Command(QString::fromUtf8("视图"), 33028);
    const QString dialog = QStringLiteral("dlg403");
    const Layout opened = user.WaitForSteadyControl(dialog, QStringLiteral("c1024"));
    const Layout::Item* grid = opened.Control(opened.Window(dialog), QStringLiteral("c1024"));
    ASSERT_NE(grid, nullptr);
    const QRect box = grid->Box;
    // A click below the six rows gives the grid the keys; Ctrl+End chooses the last row.
    UserSession::Click(QPoint(box.center().x(), box.bottom() - 8));
    UserSession::Key("ctrl+End");
    const auto deleteEntry = [](const Layout& l) {
        return l.Find(QStringLiteral("menuitem"), [](const Layout::Item& i) { return i.Words.value(1) == "101"; });
    };
    for (int k = 0; k < 2; ++k) {
        // On the second row.
        UserSession::Xdo({"mousemove", QString::number(box.center().x()), QString::number(box.top() + box.height() / 5),
                          "click", "3"});
        const Layout menu = user.WaitFor("the grid's menu", [&](const Layout& l) { return deleteEntry(l) != nullptr; });
        user.Shot("sensor_menu_" + std::to_string(k));
        UserSession::Click(QRect(deleteEntry(menu)->Box));
        user.WaitFor("the menu closed", [&](const Layout& l) { return deleteEntry(l) == nullptr; });
    }
    user.Shot("sensor_rows");
    user.ClickControl(dialog, QStringLiteral("c1"));
    user.WaitForNoWindow(dialog);
    user.Close();

    // The plate's sensors as the close saved them.
    const std::string settings = tarq_test::ReadFile(user.Home() / "default.aec");
    const size_t from = settings.find("ClassName=\"CKEMLocationView_Plane\"");
    ASSERT_NE(from, std::string::npos);
    const std::string plateSettings = settings.substr(from, settings.find("</KEMView>", from) - from);
    std::vector<int> ids;
    static const std::regex sensor("<Sensor SensorId=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(plateSettings.begin(), plateSettings.end(), sensor); it != std::sregex_iterator(); ++it)
        ids.push_back(std::stoi((*it)[1].str()));
    EXPECT_EQ(ids, (std::vector<int>{41, 42, 43, 44, 45})) << plateSettings;
}
