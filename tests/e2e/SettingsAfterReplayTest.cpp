// Settings chosen after or during a replay are the user's: a settings file opened after a
// replay puts its recording and alarm filters in use, and the hit-list columns and the global
// filter chosen during a replay are saved, kept back at the cards, recorded and started with.
#include "UserSession.h"

#include <map>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/TextEncoding.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("SettingsAfterReplay_e2e"));

constexpr int kOpenSettings = 32783;
constexpr int kPauseReplay = 32791;
constexpr int kLoadDefault = 32785;
constexpr int kSaveSettings = 32784;
constexpr int kGlobalFilter = 33085;
constexpr int kRecordingFilter = 32815;
constexpr int kFilterPane = 529;
constexpr int kRmsColumn = 9;
constexpr int kRmsBox = 32822 + kRmsColumn;
constexpr int kApplyColumns = 33034;

// The root of a settings text, or of a recording's header (which the file's zeros follow); a
// settings file holds its group names in code page 936.
const TiXmlElement* RootOf(const std::string& text, TiXmlDocument& doc)
{
    const std::string cut = text.substr(0, text.find('\0'));
    std::string utf8 = cut;
    if (!platform::IsValidUtf8(cut) && !platform::Cp936ToUtf8(cut, utf8))
        return nullptr;
    return settings_xml::ParseText(utf8, doc) ? doc.FirstChildElement("TARQ") : nullptr;
}

// The recording and the alarm filter of a settings or header text, as "count on channel-or-
// parameter min-max" each.
std::string FiltersOf(const std::string& text)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(text, doc);
    const TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
    std::string filters;
    for (const char* name : {"ParamFilter", "AlarmFilter"}) {
        HitEventFilter f;
        if (!f.ReadXml(dataFile, name))
            return "none";
        const FilterCondition& c = f.Conditions[0];
        filters += (filters.empty() ? "" : ", ") + std::to_string(f.FilterCount) + " " +
                   std::to_string(f.IsActiveFilter) + " " + std::to_string(c.ParamId) + " " +
                   std::to_string(static_cast<int>(c.Min)) + "-" + std::to_string(static_cast<int>(c.Max));
    }
    return filters;
}

// The global and the recording filter's switches and the RMS column of a settings or header
// text.
std::string ChosenOf(const std::string& text)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(text, doc);
    HitEventFilter global;
    HitEventFilter recording;
    ParamViewConfig columns;
    if (root == nullptr || !global.ReadXml(root->FirstChildElement("GlobalFilter"), "ParamFilter") ||
        !recording.ReadXml(root->FirstChildElement("DataFile"), "ParamFilter") ||
        !columns.ReadXml(root->FirstChildElement("ColumnConfig")))
        return "none";
    return std::string(global.IsActiveFilter != 0 ? "global on" : "global off") +
           (recording.IsActiveFilter != 0 ? ", recording on" : ", recording off") +
           (columns.IsCheck[kRmsColumn] != 0 ? ", RMS" : ", no RMS");
}

// The header of a closed recording's hit file.
std::string HeaderOf(const fs::path& hitFile)
{
    return tarq_test::ReadFile(hitFile).substr(0, recording_file::kDataOffset);
}

// The child name of a settings text's "DataFile" replaced by element; false when there is none.
bool ReplaceDataFileChild(std::string& settings, const std::string& name, const std::string& element)
{
    const size_t dataFile = settings.find("<DataFile ");
    const size_t at = dataFile == std::string::npos ? dataFile : settings.find("<" + name + " ", dataFile);
    const size_t close = at == std::string::npos ? at : settings.find('>', at);
    if (close == std::string::npos)
        return false;
    size_t end = close + 1;
    if (settings[close - 1] != '/') {
        const std::string closing = "</" + name + ">";
        end = settings.find(closing, at);
        if (end == std::string::npos)
            return false;
        end += closing.size();
    }
    settings.replace(at, end - at, element);
    return true;
}

// The hits of a closed recording by channel.
std::map<int, uint32_t> HitsByChannel(const fs::path& hitFile)
{
    std::map<int, uint32_t> channels;
    uint32_t unread = 0;
    EXPECT_GT(ReadStoredHits(hitFile, [&](const HitRecord& hit) { ++channels[hit.channel]; }, unread), 0u);
    EXPECT_EQ(unread, 0u);
    return channels;
}

bool FilterPaneSays(const Layout& l, const char* part)
{
    return l.Pane(kFilterPane).contains(QString::fromUtf8(part));
}

// The recording and alarm filters of a settings file that keeps channel 1 only and alarms on
// amplitudes no hit reaches, as FiltersOf gives them.
constexpr const char* kFiltered = "1 1 2 1-1, 1 1 3 150-200";

// The program's settings with those filters, written to path.
void WriteFiltered(const std::string& settings, const fs::path& path)
{
    std::string text = settings;
    ASSERT_TRUE(ReplaceDataFileChild(text, "ParamFilter",
                                     "<ParamFilter FilterCount=\"1\" IsActiveFilter=\"1\"><Filter FilterIndex=\"0\" "
                                     "FilterParam=\"2\" FilterMin=\"1\" FilterMax=\"1\" /></ParamFilter>"));
    ASSERT_TRUE(ReplaceDataFileChild(text, "AlarmFilter",
                                     "<AlarmFilter FilterCount=\"1\" IsActiveFilter=\"1\"><Filter FilterIndex=\"0\" "
                                     "FilterParam=\"3\" FilterMin=\"150\" FilterMax=\"200\" /></AlarmFilter>"));
    ASSERT_EQ(FiltersOf(text), kFiltered);
    std::ofstream(path, std::ios::binary) << text;
}

// A recording made on every channel of the program's settings, replayed to its end; false
// when it did not come about.
bool RecordAndReplayEveryChannel(UserSession& user)
{
    user.PrepareAndStart(QString::fromUtf8("硬件与采集"), 200);
    if (::testing::Test::HasFatalFailure())
        return false;
    user.Stop();
    const fs::path everyChannel = NewestRecording(user);
    EXPECT_GT(HitsByChannel(everyChannel).size(), 1u);
    ReplayRecording(user, everyChannel, false, 100000);
    if (::testing::Test::HasFatalFailure())
        return false;
    AcknowledgeReplayEnd(user, "replayed");
    return !::testing::Test::HasFatalFailure();
}

// The next recording, made after the one before: channel 1 only, with both filters in its header.
fs::path ExpectChannel1Recorded(UserSession& user, const fs::path& before)
{
    user.StartRecording(50);
    user.Stop();
    const fs::path next = NewestRecording(user);
    EXPECT_NE(next, before);
    std::map<int, uint32_t> channels = HitsByChannel(next);
    EXPECT_EQ(channels.size(), 1u);
    EXPECT_GT(channels[1], 0u);
    EXPECT_EQ(FiltersOf(HeaderOf(next)), kFiltered) << "the recording's header";
    return next;
}

} // namespace

// A settings file whose recording filter keeps channel 1 only and whose alarm filter is on,
// opened after the replay of a recording made on every channel: the next recording holds
// channel 1 only and its header has both filters, the exit leaves them in the file, and the
// file opened at the next start gives channel 1 only again.
TEST(SettingsAfterReplay, ASettingsFileOpenedAfterAReplayPutsItsFiltersInUse)
{
    const QString file = QString::fromUtf8("文件");
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    const fs::path channel1 = user.Home() / "channel1.aec";
    StartWithSettings(user, [&](std::string& settings) { WriteFiltered(settings, channel1); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string unfiltered = FiltersOf(tarq_test::ReadFile(user.Home() / "default.aec"));
    ASSERT_EQ(unfiltered.substr(0, 3), "0 0");
    ASSERT_TRUE(RecordAndReplayEveryChannel(user));

    user.Command(file, kOpenSettings);
    user.ChooseFiles({Q(channel1)});
    user.WaitFor("the recording filter on", [](const Layout& l) { return FilterPaneSays(l, "硬件 - 开启"); });
    user.ClickTab(sample);
    const fs::path next = ExpectChannel1Recorded(user, NewestRecording(user));
    user.Close();
    EXPECT_EQ(FiltersOf(tarq_test::ReadFile(channel1)), kFiltered) << "saved at the exit";
    EXPECT_EQ(FiltersOf(tarq_test::ReadFile(user.Home() / "default.aec")), unfiltered);

    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Command(file, kOpenSettings);
    user.ChooseFiles({Q(channel1)});
    user.WaitFor("the recording filter on", [](const Layout& l) { return FilterPaneSays(l, "硬件 - 开启"); });
    user.Prepare(sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ExpectChannel1Recorded(user, next);
    user.Close();
}

// The defaults loaded after a replay, with the same filters: the next recording holds channel
// 1 only, the exit writes the filters into the settings file in use, and the next start
// records channel 1 only with them.
TEST(SettingsAfterReplay, TheDefaultsLoadedAfterAReplayPutTheirFiltersInUse)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    StartWithSettings(user, [&](std::string& settings) { WriteFiltered(settings, user.Home() / "resettings.aec"); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(RecordAndReplayEveryChannel(user));

    user.Command(QString::fromUtf8("文件"), kLoadDefault);
    user.WaitFor("the recording filter on", [](const Layout& l) { return FilterPaneSays(l, "硬件 - 开启"); });
    user.ClickTab(sample);
    const fs::path next = ExpectChannel1Recorded(user, NewestRecording(user));
    user.Close();
    EXPECT_EQ(FiltersOf(tarq_test::ReadFile(user.Home() / "default.aec")), kFiltered) << "saved at the exit";

    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.PrepareAndStart(sample, 50);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Stop();
    const fs::path afterStart = NewestRecording(user);
    EXPECT_NE(afterStart, next);
    EXPECT_EQ(HitsByChannel(afterStart).size(), 1u) << "recorded after the next start";
    user.Close();
}

// During the replay of a recording made with the program's columns and the global filter off,
// the RMS column is ticked and applied on the hit list's panel, the global filter switched on
// from the replay category and the recording filter from the sample category: a save writes
// them; back at the cards the filter pane still says the filters are on, the next recording's
// header and the exit have them, and so does the next start.
TEST(SettingsAfterReplay, ColumnsAndTheGlobalFilterChosenDuringAReplayAreTheUsers)
{
    const QString file = QString::fromUtf8("文件");
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString hitList = QStringLiteral("CKEMParamView");
    const QString sheet = QStringLiteral("CKEMSystemOptionSetDlg");
    const std::string chosen = "global on, recording on, RMS";
    UserSession user;
    const fs::path settings = user.Home() / "default.aec";
    StartWithSettings(user, [](std::string& text) {
        ASSERT_TRUE(ReplaceViewGroups(text, "<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"list\">"
                                            "<KEMSplitter RowCount=\"1\" ColCount=\"1\"><KEMView RowIndex=\"0\" "
                                            "ColIndex=\"0\" Width=\"1000\" Height=\"600\" ClassName=\"CKEMParamView\" />"
                                            "</KEMSplitter></ViewGroupItem></ViewGroup>"));
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(ChosenOf(tarq_test::ReadFile(settings)), "global off, recording off, no RMS");

    user.PrepareAndStart(sample, 50);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Stop();
    const fs::path recorded = NewestRecording(user);
    ReplayRecording(user, recorded, false, 100000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeReplayEnd(user, "replayed");

    user.ClickTab(QString::fromUtf8("视图"));
    user.SelectGroupView(0, hitList);
    user.ClickElement(kRmsBox);
    user.ClickElement(kApplyColumns);
    user.Command(QString::fromUtf8("数据回放"), kGlobalFilter);
    user.Tick(sheet, "c1096");
    user.ClickControl(sheet, "c1");
    user.WaitForNoWindow(sheet);
    user.WaitFor("the global filter on", [](const Layout& l) { return FilterPaneSays(l, "全局 - 开启"); });
    // The recording filter, which no header sets either, switched on (with no condition it
    // keeps every hit).
    user.Command(sample, kRecordingFilter);
    user.Tick(sheet, "c1096");
    user.ClickControl(sheet, "c1");
    user.WaitForNoWindow(sheet);
    user.WaitFor("the recording filter on", [](const Layout& l) { return FilterPaneSays(l, "硬件 - 开启"); });
    const fs::file_time_type before = fs::last_write_time(settings);
    user.Command(file, kSaveSettings);
    user.WaitFor("the settings saved", [&](const Layout&) { return fs::last_write_time(settings) != before; });
    EXPECT_EQ(ChosenOf(tarq_test::ReadFile(settings)), chosen) << "saved during the replay";

    user.ClickTab(sample);
    user.StartRecording(50);
    user.Stop();
    const fs::path next = NewestRecording(user);
    ASSERT_NE(next, recorded);
    const Layout atTheCards = user.WaitFor("the panes", [](const Layout&) { return true; });
    EXPECT_TRUE(FilterPaneSays(atTheCards, "全局 - 开启") && FilterPaneSays(atTheCards, "硬件 - 开启"))
        << atTheCards.Pane(kFilterPane).toStdString();
    EXPECT_EQ(ChosenOf(HeaderOf(next)), chosen) << "the next recording's header";
    user.Close();
    EXPECT_EQ(ChosenOf(tarq_test::ReadFile(settings)), chosen) << "saved at the exit";

    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.ClickTab(QString::fromUtf8("视图"));
    user.SelectGroupView(0, hitList);
    user.WaitFor("the global filter on", [](const Layout& l) { return FilterPaneSays(l, "全局 - 开启"); });
    user.PrepareAndStart(sample, 50);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Stop();
    EXPECT_EQ(ChosenOf(HeaderOf(NewestRecording(user))), chosen) << "recorded after the next start";
    user.Close();
}

// Load Default clicked while a recording is made and while a replay runs (held by its pause)
// waits for the run to end: the recording's header keeps the filters it was made with, the
// replay continues to its end, and the defaults loaded then put their filters in use.
TEST(SettingsAfterReplay, TheDefaultsWaitForARunToEnd)
{
    const QString file = QString::fromUtf8("文件");
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    StartWithSettings(user, [&](std::string& settings) { WriteFiltered(settings, user.Home() / "resettings.aec"); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string unfiltered = FiltersOf(tarq_test::ReadFile(user.Home() / "default.aec"));
    const auto clickLoadDefault = [&](const std::string& when) {
        user.ClickTab(file);
        const Layout shown = user.WaitFor("Load Default", [](const Layout& l) { return l.Element(kLoadDefault); });
        EXPECT_FALSE(Enabled(shown.Element(kLoadDefault))) << when;
        UserSession::Click(shown.Element(kLoadDefault)->Box);
    };

    user.PrepareAndStart(sample, 200);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    clickLoadDefault("while recording");
    user.ClickTab(sample);
    user.Stop();
    const fs::path recorded = NewestRecording(user);
    EXPECT_EQ(FiltersOf(HeaderOf(recorded)), unfiltered) << "the recording's header";

    // Replayed at 20 steps a second, some 300 hits a second, so that the pause still finds
    // it running on a loaded machine; its end is waited for as long as a third of that pace
    // takes.
    uint32_t bad = 0;
    const int hits = static_cast<int>(StoredHits(recorded, bad));
    ReplayRecording(user, recorded, false, 20);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.ClickElement(kPauseReplay);
    user.WaitFor("the replay held", [](const Layout& l) {
        return l.Element(kPauseReplay) != nullptr && l.Element(kPauseReplay)->Text == QString::fromUtf8("继续");
    });
    clickLoadDefault("while replaying");
    user.Command(QString::fromUtf8("数据回放"), kPauseReplay);
    AcknowledgeReplayEnd(user, "replayed", UserSession::kWaitMs + hits * 10);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    user.Command(file, kLoadDefault);
    user.WaitFor("the recording filter on", [](const Layout& l) { return FilterPaneSays(l, "硬件 - 开启"); });
    user.ClickTab(sample);
    ExpectChannel1Recorded(user, recorded);
    user.Close();
    EXPECT_EQ(FiltersOf(tarq_test::ReadFile(user.Home() / "default.aec")), kFiltered) << "saved at the exit";
}
