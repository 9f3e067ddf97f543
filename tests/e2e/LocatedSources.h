// The located-sources session: known sources on a plate and on a sphere, the recordings that
// place them, and a user who replays them into the location views and exports their tables.
#pragma once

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
inline std::vector<Angles> SphereSensors()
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

inline double Arc(Angles a, Angles b)
{
    const double c = std::sin(a.colat) * std::sin(b.colat) * std::cos(a.lon - b.lon) + std::cos(a.colat) * std::cos(b.colat);
    return kRadius * std::acos(std::clamp(c, -1.0, 1.0));
}

inline std::vector<tarq_test::Arrival> PlateArrivals(Point source, size_t hits = kHitsPerEvent)
{
    std::vector<std::pair<int32_t, double>> distances;
    for (size_t k = 0; k < kPlateSensors.size(); ++k)
        distances.emplace_back(kFirstPlateChannel + static_cast<int32_t>(k),
                               std::hypot(source.x - kPlateSensors[k].x, source.y - kPlateSensors[k].y));
    return tarq_test::NearestArrivals(distances, hits, kVelocity);
}

inline std::vector<tarq_test::Arrival> SphereArrivals(Angles source)
{
    std::vector<std::pair<int32_t, double>> distances;
    const std::vector<Angles> sensors = SphereSensors();
    for (size_t k = 0; k < sensors.size(); ++k)
        distances.emplace_back(static_cast<int32_t>(k + 1), Arc(source, sensors[k]));
    return tarq_test::NearestArrivals(distances, kHitsPerEvent, kVelocity);
}

// The events in recording order: plate, sphere, plate, sphere, each source in turn.
inline std::vector<std::vector<tarq_test::Arrival>> EventOrders()
{
    return {PlateArrivals(kPlateSources[0]), SphereArrivals(kSphereSources[0]), PlateArrivals(kPlateSources[1]),
            SphereArrivals(kSphereSources[1])};
}

// The plate view's element of the settings' view group, in column col.
inline std::string PlateElement(int col)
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
inline std::string ViewGroup(const std::string& views, int columns)
{
    return "<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"Sources\"><KEMSplitter RowCount=\"1\" ColCount=\"" +
           std::to_string(columns) + "\">" + views + "</KEMSplitter></ViewGroupItem></ViewGroup>";
}

// The view group the settings hold: the plate view beside the sphere view.
inline std::string SourcesLayout()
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
inline std::string PlateAndListLayout()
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

inline std::vector<Row> ReadTable(const fs::path& file)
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
inline std::vector<std::array<long long, 3>> EventHits(uint32_t e)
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
inline void ExpectEventsOf(const std::vector<Row>& rows, uint32_t first, const std::string& view)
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
