// The program as a user drives it: a recording of hits from known sources on a plate and on a
// sphere replayed through the ribbon into a planar and a sphere location view, and each
// view's location table exported through its context menu. The sources come out where they
// were placed, every event a row, with the program's memory flat while the table is written.
// The program runs on a disk that fills: each view's file of kept hit records holds only the
// first events, so the calibration by the largest hit reads that event from the recording,
// and once the replay's settings closed the recording another event stands in, the user told
// which; the plate keeps its events when the velocity is accepted.
#include "UserSession.h"

#include <QRegularExpression>

#include <tinyxml.h>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numbers>
#include <regex>

#include "KEMCommon/SystemConfig.h"
#include "support/FileLimits.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingEnvironment.h"
// After the Qt headers.
#include "support/WindowManagerClose.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("LocatedSources_e2e"));

constexpr double kPi = std::numbers::pi;
constexpr double kVelocity = 3.2; // mm per µs, the views' default
constexpr size_t kHitsPerEvent = 6;
// Each of the four sources 6000 times: 12,000 rows a table.
constexpr uint32_t kEvents = 24000;
// The disk fills at 12 MiB a file: a view's file of kept records (256 bytes each) holds the
// first 8192 of its events, while a table of 12,000 rows takes about 8 MiB.
constexpr long long kFileLimit = 12ll << 20;
// The largest hit (80 dB, every other one 60): the fourth of event 23002, a plate event from
// the second source, past those the plate's file holds.
constexpr uint32_t kLargestEvent = 23002;

// The plate: 1200 mm by 900 mm, sensors on channels 41 to 46 along its two long edges.
struct Point {
    double x, y;
};
constexpr int32_t kPlateX = 1200;
constexpr int32_t kPlateY = 900;
constexpr int32_t kFirstPlateChannel = 41;
const std::vector<Point> kPlateSensors = {{0, 0}, {600, 0}, {1200, 0}, {0, 900}, {600, 900}, {1200, 900}};
const std::vector<Point> kPlateSources = {{310, 240}, {870, 615}};

// The sphere: radius 1000 mm, rings of 6, 8 and 6 sensors at 45, 90 and 135 degrees of
// colatitude and one at each pole, channels 1 to 22. Settings keep angles as whole
// hundred-thousandths of a radian, so the sensors are where those numbers put them.
struct Angles {
    double lon, colat;
};
constexpr double kRadius = 1000;
std::vector<Angles> SphereSensors()
{
    std::vector<Angles> sensors;
    const int rings[3] = {6, 8, 6};
    for (int k = 1; k <= 3; ++k) {
        // The middle ring starts half a step of the first ring on.
        const double start = k == 2 ? kPi / 6 : 0.0;
        for (int j = 0; j < rings[k - 1]; ++j)
            sensors.push_back({j * 2 * kPi / rings[k - 1] + start, k * kPi / 4});
    }
    sensors.push_back({0, 0});
    sensors.push_back({0, kPi});
    for (Angles& s : sensors)
        s = {std::trunc(s.lon * 100000) / 100000, std::trunc(s.colat * 100000) / 100000};
    return sensors;
}
const std::vector<Angles> kSphereSources = {{1.0, 1.2}, {4.0, 2.0}};

double Arc(Angles a, Angles b)
{
    const double c = std::sin(a.colat) * std::sin(b.colat) * std::cos(a.lon - b.lon) + std::cos(a.colat) * std::cos(b.colat);
    return kRadius * std::acos(std::clamp(c, -1.0, 1.0));
}

std::vector<tarq_test::Arrival> PlateArrivals(Point source, size_t hits = kHitsPerEvent)
{
    std::vector<std::pair<int32_t, double>> distances;
    for (size_t k = 0; k < kPlateSensors.size(); ++k)
        distances.emplace_back(kFirstPlateChannel + static_cast<int32_t>(k),
                               std::hypot(source.x - kPlateSensors[k].x, source.y - kPlateSensors[k].y));
    return tarq_test::NearestArrivals(distances, hits, kVelocity);
}

std::vector<tarq_test::Arrival> SphereArrivals(Angles source)
{
    std::vector<std::pair<int32_t, double>> distances;
    const std::vector<Angles> sensors = SphereSensors();
    for (size_t k = 0; k < sensors.size(); ++k)
        distances.emplace_back(static_cast<int32_t>(k + 1), Arc(source, sensors[k]));
    return tarq_test::NearestArrivals(distances, kHitsPerEvent, kVelocity);
}

// The events in recording order: plate, sphere, plate, sphere, each source in turn.
std::vector<std::vector<tarq_test::Arrival>> EventOrders()
{
    return {PlateArrivals(kPlateSources[0]), SphereArrivals(kSphereSources[0]), PlateArrivals(kPlateSources[1]),
            SphereArrivals(kSphereSources[1])};
}

// The plate view's element of the settings' view group, in column col.
std::string PlateElement(int col)
{
    std::string plate = "<KEMView RowIndex=\"0\" ColIndex=\"" + std::to_string(col) +
                        "\" Width=\"600\" Height=\"700\" ClassName=\"CKEMLocationView_Plane\"><Location RowCount=\"2\" "
                        "ColCount=\"3\" XLen=\"" +
                        std::to_string(kPlateX) + "\" YLen=\"" + std::to_string(kPlateY) +
                        "\" Left=\"1\" ColorR=\"192\" ColorG=\"192\" ColorB=\"192\">";
    for (size_t k = 0; k < kPlateSensors.size(); ++k)
        plate += "<Sensor SensorId=\"" + std::to_string(kFirstPlateChannel + static_cast<int>(k)) + "\" SensorX=\"" +
                 std::to_string(static_cast<int>(kPlateSensors[k].x)) + "\" SensorY=\"" +
                 std::to_string(static_cast<int>(kPlateSensors[k].y)) + "\" SensorZ=\"0\"/>";
    return plate + "</Location></KEMView>";
}

// One view group of the views side by side.
std::string ViewGroup(const std::string& views, int columns)
{
    return "<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"Sources\"><KEMSplitter RowCount=\"1\" ColCount=\"" +
           std::to_string(columns) + "\">" + views + "</KEMSplitter></ViewGroupItem></ViewGroup>";
}

// The view group the settings hold: the plate view beside the sphere view.
std::string SourcesLayout()
{
    std::string sphere = "<KEMView RowIndex=\"0\" ColIndex=\"1\" Width=\"600\" Height=\"700\" "
                         "ClassName=\"CKEMLocationView_Sphere\"><Location Radius=\"1000\" RowCount=\"4\" "
                         "ColorR=\"192\" ColorG=\"192\" ColorB=\"192\">";
    const std::vector<Angles> sensors = SphereSensors();
    for (size_t k = 0; k < sensors.size(); ++k)
        sphere += "<Sensor SensorId=\"" + std::to_string(k + 1) + "\" SensorLon=\"" +
                  std::to_string(std::lround(sensors[k].lon * 100000)) + "\" SensorLat=\"" +
                  std::to_string(std::lround(sensors[k].colat * 100000)) + "\" SensorX=\"0\" SensorY=\"0\" SensorV=\"0\"/>";
    sphere += "</Location></KEMView>";
    return ViewGroup(PlateElement(0) + sphere, 2);
}

// The plate view beside a hit list.
std::string PlateAndListLayout()
{
    return ViewGroup(PlateElement(0) + "<KEMView RowIndex=\"0\" ColIndex=\"1\" Width=\"600\" Height=\"700\" "
                                       "ClassName=\"CKEMParamView\"/>",
                     2);
}

// The settings file saved with a layout in place of the main window's.
class FixedLayout : public IViewLayoutHost {
public:
    explicit FixedLayout(std::string layout) : m_layout(std::move(layout)) {}
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        TiXmlDocument doc;
        doc.Parse(m_layout.c_str());
        const TiXmlElement* root = doc.RootElement();
        if (root == nullptr)
            return 0;
        for (const TiXmlAttribute* a = root->FirstAttribute(); a != nullptr; a = a->Next())
            viewGroup->SetAttribute(a->Name(), a->Value());
        for (const TiXmlNode* child = root->FirstChild(); child != nullptr; child = child->NextSibling())
            viewGroup->InsertEndChild(*child);
        return 1;
    }

private:
    std::string m_layout;
};

// One row of the exported table: the position and the hits (channel, number, time in ns).
struct Row {
    double x = 0, y = 0, z = 0;
    std::vector<std::array<long long, 3>> hits;
};

std::vector<Row> ReadTable(const fs::path& file)
{
    const std::string text = tarq_test::ReadFile(file);
    std::vector<Row> rows;
    size_t at = 0;
    while ((at = text.find("  <tr>\r\n", at)) != std::string::npos) {
        const size_t end = text.find("  </tr>\r\n", at);
        const std::string row = text.substr(at, end - at);
        at = end;
        std::vector<std::string> cells;
        static const std::regex cell("<td>([^<]*)</td>");
        for (auto it = std::sregex_iterator(row.begin(), row.end(), cell); it != std::sregex_iterator(); ++it)
            cells.push_back((*it)[1]);
        EXPECT_EQ(cells.size(), 34u) << row;
        if (cells.size() != 34)
            continue;
        Row r{std::stod(cells[1]), std::stod(cells[2]), std::stod(cells[3]), {}};
        for (size_t k = 4; k < cells.size() && !cells[k].empty(); k += 3)
            r.hits.push_back({std::stoll(cells[k]), std::stoll(cells[k + 1]), std::stoll(cells[k + 2])});
        rows.push_back(r);
    }
    return rows;
}

// Event e of the recording, as the table lists its hits: channel, number from 1, arrival in ns.
std::vector<std::array<long long, 3>> EventHits(uint32_t e)
{
    const std::vector<tarq_test::Arrival> order = EventOrders()[e % 4];
    std::vector<std::array<long long, 3>> hits;
    for (size_t i = 0; i < order.size(); ++i)
        hits.push_back({order[i].channel, static_cast<long long>(e * kHitsPerEvent + i + 1),
                        std::llround((10000.0 * (e + 1) + order[i].us) * 1000.0)});
    return hits;
}

// The rows are the events of that view in recording order (every other event, from first);
// each row's hits are its event's, its times within a nanosecond of the recorded ones.
void ExpectEventsOf(const std::vector<Row>& rows, uint32_t first, const std::string& view)
{
    ASSERT_EQ(rows.size(), kEvents / 2) << view;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::array<long long, 3>> want = EventHits(first + 2 * static_cast<uint32_t>(i));
        ASSERT_EQ(rows[i].hits.size(), want.size()) << view << " row " << i;
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(rows[i].hits[k][0], want[k][0]) << view << " row " << i << " hit " << k;
            EXPECT_EQ(rows[i].hits[k][1], want[k][1]) << view << " row " << i << " hit " << k;
            EXPECT_NEAR(rows[i].hits[k][2], want[k][2], 1) << view << " row " << i << " hit " << k;
        }
    }
}

} // namespace

class LocatedSources : public ::testing::Test {
protected:
    // Right-clicks the view and chooses the entry of that id once the menu offers it (the view
    // may still be locating the last hits).
    void ChooseViewEntry(const QString& viewClass, const QString& id)
    {
        const auto view = [&](const Layout& l) {
            return l.Find(QStringLiteral("view"), [&](const Layout::Item& i) { return i.Words.value(0) == viewClass; });
        };
        const auto wanted = [&id](const Layout& l) {
            return l.Find(QStringLiteral("menuitem"), [&id](const Layout::Item& i) { return i.Words.value(1) == id; });
        };
        const Layout::Item* entry = nullptr;
        Layout menu;
        for (int attempt = 0; attempt < 20 && entry == nullptr; ++attempt) {
            const Layout now = user.WaitFor("the " + viewClass.toStdString(), [&](const Layout& l) { return view(l); });
            ASSERT_NE(view(now), nullptr);
            const QPoint at = view(now)->Box.center();
            UserSession::Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
            menu = user.WaitFor("the context menu", [&](const Layout& l) { return wanted(l) != nullptr; });
            if (Enabled(wanted(menu))) {
                entry = wanted(menu);
                break;
            }
            UserSession::Key("Escape");
            user.WaitFor("the context menu to close", [&](const Layout& l) { return wanted(l) == nullptr; });
            QThread::msleep(500);
        }
        ASSERT_NE(entry, nullptr) << "entry " << id.toStdString() << " of " << viewClass.toStdString()
                                  << " stayed greyed";
        user.Shot(viewClass.toStdString() + "_menu_" + id.toStdString());
        UserSession::Click(QRect(entry->Box));
    }

    // Chooses the table export and saves the table as file.
    void ExportTable(const QString& viewClass, const fs::path& file)
    {
        ChooseViewEntry(viewClass, QStringLiteral("101"));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const QString dialog = QStringLiteral("QFileDialog");
        if (!user.TryWaitFor("the save dialog", [&](const Layout& l) { return l.Window(dialog) != nullptr; },
                             UserSession::kWaitMs)) {
            user.Shot(viewClass.toStdString() + "_no_export");
            FAIL() << "the export entry of " << viewClass.toStdString() << " opened no save dialog";
        }
        user.ChooseFiles({Q(file)});
        user.Acknowledge(QString::fromUtf8("导出成功"));
    }

    // Exports the view's table until it holds every event of the view (the view may still be
    // locating the last ones); the rows, and how far the program's memory rose over the
    // export that held them all, in KiB.
    std::vector<Row> ExportEveryEvent(const QString& viewClass, const fs::path& file, long long& risenKiB)
    {
        std::vector<Row> rows;
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int attempt = 0; attempt < 30 && rows.size() < kEvents / 2; ++attempt) {
            // A table of fewer rows is not asked about again.
            fs::remove(file);
            // The peak starts again from what the program holds now.
            std::ofstream(ProcFile("clear_refs")) << "5";
            const long long before = StatusKiB("VmRSS");
            const int failures = result.total_part_count();
            ExportTable(viewClass, file);
            if (result.total_part_count() != failures)
                break;
            risenKiB = StatusKiB("VmHWM") - before;
            rows = ReadTable(file);
        }
        return rows;
    }

    fs::path ProcFile(const char* name) const { return fs::path("/proc") / std::to_string(user.ProcessId()) / name; }
    // A figure of the program's /proc status, in KiB.
    long long StatusKiB(const char* field) const
    {
        std::ifstream status(ProcFile("status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind(std::string(field) + ":", 0) == 0)
                return std::stoll(line.substr(std::strlen(field) + 1));
        ADD_FAILURE() << "no " << field << " in the program's status";
        return 0;
    }

    // The calibration dialog's located point, as it shows it.
    QPoint CalibrationPoint()
    {
        const QString dialog = QStringLiteral("dlg27000");
        const auto text = [&](const Layout& l, const char* name) {
            const Layout::Item* edit = l.Control(l.Window(dialog), QString::fromLatin1(name));
            return edit != nullptr ? edit->Text : QString();
        };
        const Layout shown = user.WaitFor("the calibration dialog's point", [&](const Layout& l) {
            return !text(l, "c27000").isEmpty() && !text(l, "c27001").isEmpty();
        });
        user.Shot("calibration");
        return QPoint(text(shown, "c27000").toInt(), text(shown, "c27001").toInt());
    }

    // Closes the calibration dialog as its window's close button does (its keys do not).
    void CloseCalibration()
    {
        QProcess search;
        search.start("xdotool", {"search", "--name", QString::fromUtf8("时差定位声速校准")});
        ASSERT_TRUE(search.waitForFinished(UserSession::kWaitMs));
        const QStringList windows = QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(windows.isEmpty());
        for (const QString& window : windows)
            tarq_test::SendWindowManagerClose(window.trimmed().toULong());
        user.WaitForNoWindow(QStringLiteral("dlg27000"));
    }

    // The notice that another event stands in for the chosen one: the two places it names.
    std::pair<QPoint, QPoint> StandInNotice()
    {
        const QString opening = QString::fromUtf8("所选事件 (");
        const Layout shown = user.WaitFor("the stand-in notice", [&](const Layout& l) {
            return UserSession::MessageButton(l, opening) != nullptr;
        });
        const Layout::Item* message =
            shown.Find(QStringLiteral("message"), [&](const Layout::Item& i) { return i.Text.contains(opening); });
        const QString text = message != nullptr ? message->Text : QString();
        user.Shot("stand_in");
        static const QRegularExpression point(QStringLiteral("\\((-?\\d+), (-?\\d+)\\)"));
        std::vector<QPoint> points;
        for (auto it = point.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            points.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
        }
        EXPECT_EQ(points.size(), 2u) << text.toStdString();
        user.Acknowledge(opening);
        return points.size() == 2 ? std::pair{points[0], points[1]} : std::pair<QPoint, QPoint>{};
    }

    // The settings the program starts with: the defaults, with the two views; then the program,
    // until both views show.
    void StartWithTheViews() { StartWith(SourcesLayout(), "the two location views", BothViews); }
    // The defaults with that layout; then the program, until shown says its views show.
    void StartWith(const std::string& views, const std::string& what, bool (*shown)(const Layout&))
    {
        const std::string settings = (user.Home() / "default.aec").string();
        g_SystemConfig.LoadFile(settings);
        FixedLayout layout(views);
        g_SystemConfig.SetViewLayoutHost(&layout);
        ASSERT_EQ(g_SystemConfig.SaveAs(settings), 1);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        user.Start("zh");
        user.WaitFor(what, shown);
        user.Shot("views");
    }
    static bool BothViews(const Layout& l)
    {
        const std::vector<QString> views = l.Views();
        return std::count(views.begin(), views.end(), "CKEMLocationView_Plane") == 1 &&
               std::count(views.begin(), views.end(), "CKEMLocationView_Sphere") == 1;
    }
    static bool PlateShown(const Layout& l)
    {
        const std::vector<QString> views = l.Views();
        return std::count(views.begin(), views.end(), "CKEMLocationView_Plane") == 1;
    }

    // The recording chosen, its replay sheet accepted, and the replay run as fast as it goes to
    // its end, which it tells: within ms for its hits.
    void ReplayToTheEnd(const fs::path& hitFile, uint32_t hits, int ms = UserSession::kWaitMs)
    {
        user.Command(QString::fromUtf8("数据回放"), 32788);
        user.ChooseFiles({Q(hitFile)});
        const Layout sheet = user.WaitFor("the replay sheet", [](const Layout& l) {
            return l.Find("control", [](const Layout::Item& i) { return i.Words.value(1) == "c1"; });
        });
        const Layout::Item* ok = sheet.Find("control", [](const Layout::Item& i) { return i.Words.value(1) == "c1"; });
        ASSERT_NE(ok, nullptr);
        const Layout::Item* window =
            sheet.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == ok->Words.value(0); });
        ASSERT_NE(window, nullptr);
        const QString sheetName = window->Words.value(1) != "-" ? window->Words.value(1) : window->Words.value(2);
        user.Fill(sheetName, "c1012", QStringLiteral("100000"));
        user.Shot("replay_sheet");
        // The sheet may still be laying itself out: its OK is pressed where it comes to rest.
        user.ClickControl(sheetName, "c1");
        user.WaitForNoWindow(sheetName);
        user.ClickElement(32789);
        user.WaitFor("every hit replayed", [&](const Layout& l) { return l.PaneNumber(521) == hits; }, ms);
        // The replay says when it is through and stops; the notice is acknowledged while waiting.
        user.WaitFor("the end of the replay", [&](const Layout& l) {
            return user.NoticesClicked() > 0 &&
                   UserSession::MessageButton(l, QString::fromUtf8(kNotices[0])) == nullptr && Enabled(l.Element(32789));
        });
        user.Shot("replayed");
    }

    // Waits within ms for the view to have located that many events.
    void WaitForLocated(const QString& viewClass, long long events, int ms)
    {
        user.WaitFor(std::to_string(events) + " events located",
                     [&](const Layout& l) { return Shown(l, viewClass).first == events; }, ms);
    }

    UserSession user;
};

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

namespace {

// A long test on the plate alone: events from its two sources in turn, four hits each, in
// pairs large enough for a recording to hold them all.
tarq_test::RecordingBuilder::Shape LongPlateShape(uint32_t events)
{
    tarq_test::RecordingBuilder::Shape shape =
        tarq_test::ArrivalsShape(events, {PlateArrivals(kPlateSources[0], 4), PlateArrivals(kPlateSources[1], 4)});
    shape.PairMiB = 4;
    return shape;
}

// What a long replay, and the location of its events, may take on a busy machine.
constexpr int kLongMs = 30 * 60 * 1000;

} // namespace

class LongPlateTest : public LocatedSources {
protected:
    // A recording of that many plate events in the program folder's data folder, replayed into
    // the views of layout until the plate located every event.
    void ReplayLongTest(uint32_t events, const std::string& layout)
    {
        const fs::path data = user.Home() / "Data";
        fs::create_directories(data);
        g_SystemConfig.DriverName = "CKEMDrive_USB30_16Bit";
        const tarq_test::RecordingBuilder::Shape shape = LongPlateShape(events);
        if (m_first.empty())
            m_first = tarq_test::RecordingBuilder::Build(data.string() + "/", shape);
        ASSERT_FALSE(m_first.empty());
        StartWith(layout, "the plate view", PlateShown);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ReplayToTheEnd(data / m_first, shape.Hits, kLongMs);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        WaitForLocated(kPlate, events, kLongMs);
    }

    // The table export chosen and saved over file, the overwrite confirmed: the layout once its
    // progress shows.
    Layout StartExport(const fs::path& file)
    {
        ChooseViewEntry(kPlate, QStringLiteral("101"));
        const QString dialog = QStringLiteral("QFileDialog");
        user.TryWaitFor("the file dialog", [&](const Layout& l) {
            return Enabled(l.Control(l.Window(dialog), QStringLiteral("fileNameEdit")));
        }, UserSession::kWaitMs);
        user.Fill(dialog, QStringLiteral("fileNameEdit"), Q(file));
        UserSession::Key("Return");
        Answer(user, QString::fromStdString(file.filename().string()), {QString::fromUtf8("是(Y)"), QStringLiteral("Yes")});
        return user.WaitFor("the export's progress",
                            [](const Layout& l) { return l.Window(QStringLiteral("progressWnd")) != nullptr; });
    }

    const QString kPlate = QStringLiteral("CKEMLocationView_Plane");
    std::string m_first;
};

// A table of 300,000 located events exported over an earlier one and cut short while its
// progress shows: by its Cancel button, by the window manager's close of the main window, and
// by SIGTERM. Each time the earlier table stays as it was with nothing left beside it; the close
// and SIGTERM end the program as a close does (exit 0, no crash report), and the next start
// finds no crash to tell. The program is held (SIGSTOP) while the close or the signal is sent,
// so that both reach it while the export runs.
TEST_F(LongPlateTest, AnExportCutShortKeepsTheEarlierTableAndTheProgramEndsCleanly)
{
    constexpr uint32_t kLongEvents = 300000;
    const fs::path tables = user.Home() / "tables";
    fs::create_directories(tables);
    const fs::path table = tables / "plate.xls";
    std::ofstream(table) << "the earlier table";
    const std::vector<std::string> names = tarq_test::FolderNames(tables);
    const auto keptAsItWas = [&](const std::string& step) {
        EXPECT_TRUE(tarq_test::ReadFile(table) == "the earlier table") << "the earlier table as it was: " << step;
        EXPECT_EQ(tarq_test::FolderNames(tables), names) << step;
    };
    for (const bool terminate : {false, true}) {
        const std::string how = terminate ? "sigterm" : "close";
        ReplayLongTest(kLongEvents, PlateAndListLayout());
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (!terminate) {
            const Layout shown = StartExport(table);
            const Layout::Item* cancel =
                shown.Control(shown.Window(QStringLiteral("progressWnd")), QStringLiteral("c10"));
            ASSERT_TRUE(Enabled(cancel)) << "the progress shows its Cancel button";
            user.Shot("export_progress");
            UserSession::Click(cancel->Box);
            user.WaitForNoWindow(QStringLiteral("progressWnd"));
            // The window hides at the click; the export lets its file go once its stretch is read.
            user.WaitFor("the cancelled export's file gone", [&](const Layout&) { return tarq_test::FolderNames(tables) == names; });
            keptAsItWas("cancelled");
        }
        const Layout progress = StartExport(table);
        const qint64 pid = user.ProcessId();
        const unsigned long main = MainWindowOf(pid);
        ASSERT_NE(main, 0ul);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        std::cout << "the " << how << " came at \""
                  << progress.Window(QStringLiteral("progressWnd"))->Text.toStdString() << "\"" << std::endl;
        if (terminate)
            EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        else
            EXPECT_TRUE(tarq_test::SendWindowManagerClose(main));
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
        user.WaitForEnd();
        keptAsItWas(how);
        EXPECT_TRUE(user.CrashReports().empty()) << how;
    }
    // The next start has no crash to tell of.
    user.Start("zh");
    user.WaitFor("the main window", [](const Layout& l) { return PlateShown(l); });
    EXPECT_TRUE(user.CrashReports().empty());
    user.Close();
}

// The circle pick among 800,000 located events, where no event lies: the hit list beside the
// plate takes the hits of the first 500 events (2000 hits, four an event) and the user is told
// that 799,500 were left out, while the program answers throughout. The time from the click to
// the notice, and the longest the program went without answering meanwhile, are printed.
TEST_F(LongPlateTest, ThePickAmongManyEventsListsWhatTheListShowsAndTheProgramAnswers)
{
    constexpr uint32_t kManyEvents = 800000;
    ReplayLongTest(kManyEvents, PlateAndListLayout());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ChooseViewEntry(kPlate, QStringLiteral("100"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Layout before = user.WaitFor("the circle", [](const Layout& l) { return l.All("menuitem").empty(); });
    const Layout::Item* plate =
        before.Find(QStringLiteral("view"), [&](const Layout::Item& i) { return i.Words.value(0) == kPlate; });
    ASSERT_NE(plate, nullptr);
    // The plate's corners lie far from both sources, and beyond the plate the ground point is
    // the origin.
    const QString told = QString::fromUtf8("撞击列表最多显示 2000 个撞击：列出了前 500 个定位事件，其余 799500 个定位事件未列出。");
    QElapsedTimer sinceClick;
    QElapsedTimer sinceTick;
    long long lastTick = before.Tick;
    long long longestSilenceMs = 0;
    UserSession::Click(plate->Box.topLeft() + QPoint(8, 8));
    sinceClick.start();
    sinceTick.start();
    const Layout answered = user.WaitFor("the notice of the events left out", [&](const Layout& l) {
        if (l.Tick != lastTick) {
            longestSilenceMs = std::max(longestSilenceMs, sinceTick.elapsed());
            lastTick = l.Tick;
            sinceTick.restart();
        }
        return UserSession::MessageButton(l, told) != nullptr;
    });
    const long long answerMs = sinceClick.elapsed();
    user.Shot("pick");
    std::cout << "the pick among " << kManyEvents << " events answered within " << answerMs
              << " ms of the click (layout read every 50 ms, written every 200 ms); the longest the program went "
                 "without answering meanwhile: "
              << longestSilenceMs << " ms" << std::endl;
    RecordProperty("answer_ms", std::to_string(answerMs));
    RecordProperty("longest_silence_ms", std::to_string(longestSilenceMs));
    ASSERT_NE(UserSession::MessageButton(answered, told), nullptr);
    user.Acknowledge(told);
    // The list holds the hits of the first 500 events, each put in front: hits 1999 down to 0.
    user.WaitFor("the hits of the first 500 events listed", [](const Layout& l) {
        return Shown(l, QStringLiteral("CKEMParamView")) == std::pair<long long, long long>{1999, 0};
    });
    user.Close();
}
