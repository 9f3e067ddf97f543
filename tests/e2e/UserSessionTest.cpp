// The program as a user drives it: recording, the recording tools, replay and the saved layout.
#include "UserSession.h"

#include <cstring>
#include <fstream>

#include <tinyxml.h>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/WaveRecord.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("UserSession_e2e"));

// What a closed recording file holds, walked record by record to its end: 256-byte hits, or
// waveforms stepped over by their own sample counts.
uint32_t HeldRecords(const fs::path& file)
{
    const std::string bytes = tarq_test::ReadFile(file);
    const size_t data = recording_file::kDataOffset;
    if (bytes.size() <= data)
        return 0;
    if (file.extension() == ".pra")
        return static_cast<uint32_t>((bytes.size() - data) / sizeof(HitRecord));
    uint32_t waves = 0;
    for (size_t at = data; at + sizeof(WaveRecord) <= bytes.size(); ++waves) {
        WaveRecord w{};
        std::memcpy(&w, bytes.data() + at, sizeof w);
        if (w.sync != kWaveSync || at + WaveRecordSize(w.sampleCount) > bytes.size())
            return 0;
        at += WaveRecordSize(w.sampleCount);
    }
    return waves;
}

// Whether a waveform file holds its first waveform; read while the program still records
// into it.
bool HoldsAWaveform(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    WaveRecord w{};
    return in.seekg(static_cast<std::streamoff>(recording_file::kDataOffset)) &&
           in.read(reinterpret_cast<char*>(&w), sizeof w) && w.sync == kWaveSync;
}

// The counters of a recording file's header.
void ReadHeaderCounters(const fs::path& file, DataFilePair& counters)
{
    const std::string bytes = tarq_test::ReadFile(file);
    TiXmlDocument doc;
    const size_t region = std::min<size_t>(bytes.size(), recording_file::kHeaderRegionSize);
    ASSERT_TRUE(recording_file::ParseHeaderRegion(bytes.data(), region, doc));
    recording_file::ReadCounters(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile"), counters);
}

} // namespace

TEST(UserSession, RecordConvertCutReplayMergeAndFindTheLayoutAgain)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString viewCategory = QString::fromUtf8("视图");
    const QString fileCategory = QString::fromUtf8("文件");
    const QString replayCategory = QString::fromUtf8("数据回放");
    UserSession user;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Shot("started");

    // Five view groups: a hit list, a waveform view, a spectrum, a correlation graph and one
    // left empty.
    user.Command(viewCategory, 32776);
    user.WaitFor("a view group", [](const Layout& l) { return l.All("grouptab").size() == 1; });
    for (size_t groups = 2; groups <= 5; ++groups) {
        user.ClickElement(32776);
        user.WaitFor("view group " + std::to_string(groups),
                     [groups](const Layout& l) { return l.All("grouptab").size() == groups; });
    }
    for (const auto& [tab, button, kind] :
         {std::tuple{1, 33039, "CKEMWaveView"}, std::tuple{0, 33038, "CKEMParamView"},
          std::tuple{2, 33041, "CKEMWaveFFTView"}, std::tuple{3, 33040, "CKEMRelGraphViewEx"}}) {
        Layout now = user.WaitFor("the view groups", [](const Layout& l) { return l.All("grouptab").size() == 5; });
        UserSession::Click(now.All("grouptab")[static_cast<size_t>(tab)]->Box);
        now = user.WaitFor("an empty view", [](const Layout& l) {
            return l.Find("view", [](const Layout::Item& i) { return i.Words.value(0) == "CKEMView"; });
        });
        UserSession::Click(now.Find("view", [](const Layout::Item& i) { return i.Words.value(0) == "CKEMView"; })->Box);
        user.ClickElement(button);
        user.WaitFor(std::string("the ") + kind, [kind = kind](const Layout& l) {
            return l.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == kind; });
        });
    }
    ASSERT_FALSE(::testing::Test::HasFailure());

    // A wavelet view comes only with a layout: the settings are saved, the empty pane of the
    // last group named a wavelet view in the file, and the file opened again.
    const fs::path settingsFile = user.Home() / "default.aec";
    fs::remove(settingsFile);
    user.Command(fileCategory, 32784);
    user.WaitFor("the saved settings", [&](const Layout&) {
        return tarq_test::ReadFile(settingsFile).find("</TARQ>") != std::string::npos;
    });
    std::string saved = tarq_test::ReadFile(settingsFile);
    const size_t lastGroup = saved.rfind("<ViewGroupItem");
    ASSERT_NE(lastGroup, std::string::npos);
    const std::string emptyPane = "ClassName=\"CKEMView\"";
    const size_t pane = saved.find(emptyPane, lastGroup);
    ASSERT_NE(pane, std::string::npos);
    saved.replace(pane, emptyPane.size(), "ClassName=\"CKEMWaveletView\"");
    std::ofstream(settingsFile, std::ios::binary) << saved;
    user.ClickElement(32783);
    user.ChooseFiles({Q(settingsFile)});
    user.WaitFor("the view groups read again", [](const Layout& l) { return l.All("grouptab").size() == 5; });

    user.Shot("views");
    const std::vector<QString> views = user.GroupViews();
    EXPECT_EQ(views, (std::vector<QString>{"CKEMParamView", "CKEMWaveView", "CKEMWaveFFTView", "CKEMRelGraphViewEx",
                                           "CKEMWaveletView"}));

    // Prepare, acquire until the hit-count pane shows a few thousand hits, tag a moment,
    // look at the tag list, stop.
    user.PrepareAndStart(sample, 2000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AddTag(user, QStringLiteral("e2e tag"));
    user.ClickElement(32798);
    user.WaitFor("the tag list", [](const Layout& l) { return l.Window("dlg218"); });
    user.Shot("tag_list");
    user.ClickElement(32798);
    user.WaitForNoWindow("dlg218");
    user.Stop();

    // The View category shows only while the cards do not run: once stopped, the views that
    // show the acquisition's newest waveforms are set up from their panels: the spectrum in
    // four strips, the wavelet decomposed with the next function, and the correlation graph
    // along amplitude (the parameter after the channel) with a second y axis.
    user.ClickTab(viewCategory);
    user.SelectGroupView(2, "CKEMWaveFFTView");
    user.ClickElement(32820);
    user.ClosePanelPopup(32820, viewCategory);
    user.SelectGroupView(4, "CKEMWaveletView");
    user.ChooseNextItem(33018);
    user.ClickElement(33022);
    user.Shot("wavelet_set_up");
    user.ClosePanelPopup(33022, viewCategory);
    user.SelectGroupView(3, "CKEMRelGraphViewEx");
    user.ChooseNextItem(32857);
    user.ClickElement(33094);
    user.WaitForWindow("dlg655");
    user.Tick("dlg655", "c1103");
    user.Shot("more_y_axes");
    user.ClickControl("dlg655", "c1");
    user.WaitForNoWindow("dlg655");
    user.ClickElement(33007);
    user.Shot("graph_applied");
    user.ClosePanelPopup(33007, viewCategory);
    ASSERT_FALSE(::testing::Test::HasFailure());

    const fs::path data = user.Home() / "Data";
    const fs::path recording = user.OnlyRecording();
    ASSERT_FALSE(recording.empty());
    uint32_t bad = 0;
    const uint32_t hits = StoredHits(recording, bad);
    EXPECT_GE(hits, 2000u);
    EXPECT_EQ(bad, 0u);
    user.WaitFor("the final hit count", [&](const Layout& l) { return l.PaneNumber(521) == hits; });
    user.Shot("stopped");

    // The recording to CSV: one line per hit below the column names.
    user.Command(fileCategory, 32801);
    user.ClickControl("dlg291", "c1109");
    user.ChooseFiles({Q(recording)});
    user.Tick("dlg291", "c1193");
    const QString converted = QString::fromUtf8("转换完成");
    user.Press("dlg291", "c1103", "the conversion", [&](const Layout& l) {
        return UserSession::MessageButton(l, converted) != nullptr || !Enabled(l.Control(l.Window("dlg291"), "c1109"));
    });
    user.Acknowledge(converted);
    user.Shot("converted");
    user.Escape("dlg291");
    EXPECT_EQ(CountLines(data / "Param_1.csv"), hits + size_t{1});

    // The first 1000 hits cut out and replayed at once.
    user.ClickElement(32799);
    user.ClickControl("dlg30735", "c1109");
    user.ChooseFiles({Q(recording)});
    user.WaitFor("the frame range", [&](const Layout& l) {
        return l.Control(l.Window("dlg30735"), "c1113") != nullptr &&
               l.Control(l.Window("dlg30735"), "c1113")->Text == QString::number(hits);
    });
    user.Fill("dlg30735", "c1113", "999");
    user.Tick("dlg30735", "c1062");
    user.Press("dlg30735", "c1103", "the extraction", [](const Layout& l) {
        return !l.Window("dlg30735") || !Enabled(l.Control(l.Window("dlg30735"), "c1109"));
    });
    const fs::path cut = data / ("to" + recording.filename().string());
    user.WaitFor("the replay of the cut", [&](const Layout& l) {
        return !l.Window("dlg30735") && l.Pane(641) == QString::fromUtf8("回放：") + Q(cut);
    });
    user.Shot("cut_replayed");
    user.Acknowledge(QString::fromUtf8("回放完成"));
    EXPECT_EQ(StoredHits(cut, bad), 1000u);
    EXPECT_EQ(bad, 0u);
    user.Command(replayCategory, 32792);

    // The recording and its cut merged into one.
    user.Command(fileCategory, 33079);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(data) + "/", QStringLiteral("\"%1\" \"%2\"").arg(Q(recording.filename()), Q(cut.filename()))});
    const QString merged = QString::fromUtf8("文件合并完毕");
    user.Press("dlg628", "c1069", "the merge", [&](const Layout& l) {
        return UserSession::MessageButton(l, merged) != nullptr ||
               !Enabled(l.Control(l.Window("dlg628"), "c1060"));
    });
    user.Acknowledge(merged);
    user.Shot("merged");
    user.Escape("dlg628");
    EXPECT_EQ(StoredHits(data / ("Merge-" + recording.filename().string()), bad), hits + 1000u);
    EXPECT_EQ(bad, 0u);

    // A second recording, and both recordings' waveform files, then their hit files, merged
    // through the ribbon: the merged headers count every record of both, as walked in them.
    const std::string label = recording.filename().string().substr(0, recording.filename().string().find('_') + 1);
    const auto secondRecording = [&] {
        fs::path found;
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().extension() == ".pra" && entry.path().filename().string().rfind(label, 0) == 0 &&
                entry.path() != recording)
                found = entry.path();
        return found;
    };
    user.PrepareAndStart(sample, 500);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The cards make a waveform for every two hundred hits: the recording runs until its
    // waveform file holds one.
    user.WaitFor("a waveform of the second recording", [&](const Layout&) {
        const fs::path hits = secondRecording();
        return !hits.empty() && HoldsAWaveform(fs::path(hits).replace_extension(".aed"));
    });
    user.Stop();
    const fs::path again = secondRecording();
    ASSERT_FALSE(again.empty());
    EXPECT_GE(StoredHits(again, bad), user.StartCount()) << "the count the start waited for is the second recording's";
    const auto mergeThroughRibbon = [&](const fs::path& a, const fs::path& b) {
        user.Command(fileCategory, 33079);
        user.ClickControl("dlg628", "c1060");
        user.ChooseFiles({Q(data) + "/", QStringLiteral("\"%1\" \"%2\"").arg(Q(a.filename()), Q(b.filename()))});
        user.Press("dlg628", "c1069", "the merge", [&](const Layout& l) {
            return UserSession::MessageButton(l, merged) != nullptr ||
                   !Enabled(l.Control(l.Window("dlg628"), "c1060"));
        });
        user.Acknowledge(merged);
        user.Escape("dlg628");
    };
    const fs::path firstWaves = fs::path(recording).replace_extension(".aed");
    const fs::path secondWaves = fs::path(again).replace_extension(".aed");
    const uint32_t waves = HeldRecords(firstWaves) + HeldRecords(secondWaves);
    EXPECT_GT(HeldRecords(firstWaves), 0u);
    EXPECT_GT(HeldRecords(secondWaves), 0u);
    mergeThroughRibbon(firstWaves, secondWaves);
    mergeThroughRibbon(recording, again);
    user.Shot("recordings_merged");
    const fs::path mergedWaves = data / ("Merge-" + firstWaves.filename().string());
    DataFilePair counted;
    ReadHeaderCounters(mergedWaves, counted);
    EXPECT_EQ(counted.WaveCount.load(), waves);
    EXPECT_EQ(counted.WaveDataSize.load(), fs::file_size(mergedWaves));
    EXPECT_EQ(HeldRecords(mergedWaves), waves);
    const fs::path mergedHits = data / ("Merge-" + recording.filename().string());
    DataFilePair countedHits;
    ReadHeaderCounters(mergedHits, countedHits);
    EXPECT_EQ(countedHits.ParamCount.load(), HeldRecords(recording) + HeldRecords(again));
    EXPECT_EQ(HeldRecords(mergedHits), HeldRecords(recording) + HeldRecords(again));

    // Closed and started again, in English this time: the view groups are back, with what
    // the panels set.
    user.Close();
    std::string settings = tarq_test::ReadFile(user.Home() / "default.aec");
    const auto viewElement = [&settings](const char* className) {
        const size_t at = settings.find(std::string("ClassName=\"") + className + "\"");
        return at == std::string::npos ? std::string() : settings.substr(at, settings.find("</KEMView>", at) - at);
    };
    EXPECT_NE(viewElement("CKEMWaveFFTView").find("WaveCount=\"4\""), std::string::npos) << viewElement("CKEMWaveFFTView");
    EXPECT_NE(viewElement("CKEMWaveletView").find("WaveletFunc=\"2\""), std::string::npos) << viewElement("CKEMWaveletView");
    EXPECT_NE(viewElement("CKEMRelGraphViewEx").find("RelGraphCount=\"2\""), std::string::npos)
        << viewElement("CKEMRelGraphViewEx");
    EXPECT_NE(viewElement("CKEMRelGraphViewEx").find("XValueType=\"3\""), std::string::npos)
        << viewElement("CKEMRelGraphViewEx");
    const size_t lang = settings.find("LangID=\"4\"");
    ASSERT_NE(lang, std::string::npos);
    settings.replace(lang, 10, "LangID=\"9\"");
    std::ofstream(user.Home() / "default.aec", std::ios::binary) << settings;
    user.Start("en");
    user.WaitFor("the main window", [](const Layout& l) { return l.Tab("Hardware And Sample") != nullptr; });
    EXPECT_EQ(user.GroupViews(), views);
    user.Shot("restarted");
    user.Close();
}

TEST(UserSession, AProgramFolderInstalledAndMovedAcquiresFromSimulatedCards)
{
    tarq_test::TempFolder root("tarq_e2e_install");
    const fs::path first = root.Path() / "first";
    const fs::path moved = root.Path() / "lab computer" / "TARQ";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TARQ_CMAKE_COMMAND), {"--install", QStringLiteral(TARQ_BUILD_DIR), "--prefix", Q(first),
                                                       "--component", "Program"});
    ASSERT_TRUE(install.waitForFinished(300000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    fs::create_directories(moved.parent_path());
    fs::rename(first, moved);

    UserSession user(moved);
    user.Start("zh");
    const QString sample = QString::fromUtf8("硬件与采集");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.PrepareAndStart(sample, 1000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Stop();
    const fs::path recording = user.OnlyRecording();
    ASSERT_FALSE(recording.empty());
    EXPECT_EQ(recording.parent_path(), moved / "Data");
    uint32_t bad = 0;
    EXPECT_GE(StoredHits(recording, bad), 1000u);
    EXPECT_EQ(bad, 0u);
    user.Close();
}
