// The recording tools as a user drives them from the ribbon, on a recording of cards of two
// sample lengths.
#include "UserSession.h"

#include "../Tools/ToolRecordings.h"
#include "support/FileLimits.h"
#include "support/HeaderTags.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

namespace {

// A recording of the simulated cards, closed: its hit file.
fs::path RecordWithTheCards(UserSession& user)
{
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    user.PrepareAndStart(kSample, 20);
    user.Stop();
    const fs::path hits = user.OnlyRecording();
    fs::path waves = hits;
    waves.replace_extension(".aed");
    // A closed pair is cut to what it holds, far below the 300 MiB it has while open.
    user.WaitFor("the recording closed", [&](const Layout&) {
        return fs::exists(waves) && fs::file_size(hits) < 104857600u && fs::file_size(waves) < 104857600u;
    });
    return hits;
}

// A warning the test expects: found in the dump itself, since a waiting session takes any
// warning box for a failure.
void AcknowledgeWarning(UserSession& user, const QString& text)
{
    QElapsedTimer waited;
    waited.start();
    bool clicked = false;
    while (waited.elapsed() < 60000) {
        if (std::optional<Layout> l = Layout::Parse(tarq_test::ReadFile(user.DumpPath()))) {
            const Layout::Item* button = UserSession::MessageButton(*l, text);
            if (button != nullptr && !clicked) {
                user.Shot("warning");
                UserSession::Click(button->Box);
                clicked = true;
            } else if (button == nullptr && clicked) {
                return;
            }
        }
        QThread::msleep(50);
    }
    FAIL() << (clicked ? "the message stayed: " : "no message ") << text.toStdString();
}

} // namespace

// The waveform file merged, then the hit file with replay: the two merged files are one
// recording, replayed with its waveforms and every hit.
TEST(RecordingTools, AMergedWaveformFileAndHitFileReplayAsOneRecording)
{
    UserSession user;
    const fs::path hits = RecordWithTheCards(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fs::path waves = hits;
    waves.replace_extension(".aed");
    uint32_t bad = 0;
    const uint32_t recorded = StoredHits(hits, bad);
    ASSERT_GT(recorded, 0u);

    user.Command(kFileCategory, 33079);
    MergeWithoutReplay(user, waves);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(hits)});
    user.Tick("dlg628", "c1071");
    const QString finished = QString::fromUtf8("回放完成.");
    user.ClickControl("dlg628", "c1069");
    const auto end = user.TryWaitFor("the end of the replay",
                                     [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; },
                                     static_cast<int>(recorded / 200 + 60) * 1000);
    ASSERT_TRUE(end.has_value());
    user.Shot("replayed");
    // The replay was of the merged pair: the status bar names it, and every hit came.
    EXPECT_TRUE(end->Pane(641).contains(QStringLiteral("Merge-") + QString::fromStdString(hits.filename().string())))
        << end->Pane(641).toStdString();
    user.Acknowledge(finished);
    user.WaitFor("the replayed hits", [&](const Layout& l) { return l.PaneNumber(521) == static_cast<long long>(recorded); });
    user.Close();
    // Both merged files carry the same identity, which the store pairs them by.
    fs::path mergedHits = hits.parent_path() / ("Merge-" + hits.filename().string());
    fs::path mergedWaves = mergedHits;
    mergedWaves.replace_extension(".aed");
    EXPECT_EQ(Attribute(HeaderOf(ReadAll(mergedHits.string())), "TickCount"),
              Attribute(HeaderOf(ReadAll(mergedWaves.string())), "TickCount"));
}

// A merge whose output would be an earlier merge among its files is refused, and says why;
// the earlier merge stays as it was.
TEST(RecordingTools, AMergeOfAnEarlierMergeIntoItselfIsRefused)
{
    UserSession user;
    const fs::path hits = RecordWithTheCards(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Command(kFileCategory, 33079);
    MergeWithoutReplay(user, hits);
    const fs::path earlier = hits.parent_path() / ("Merge-" + hits.filename().string());
    const std::vector<unsigned char> before = ReadAll(earlier.string());
    ASSERT_GT(before.size(), 131072u);

    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(hits.parent_path()), QStringLiteral("\"%1\" \"%2\"")
                                                 .arg(QString::fromStdString(hits.filename().string()),
                                                      QString::fromStdString(earlier.filename().string()))});
    user.ClickControl("dlg628", "c1069");
    AcknowledgeWarning(user, QString::fromUtf8("是正在读取的文件之一"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the dialog idle again", [&](const Layout& l) { return Enabled(l.Control(l.Window("dlg628"), "c1060")); });
    EXPECT_EQ(ReadAll(earlier.string()), before);
    user.Close();
}

// The hit files of a long test, 8,400,000 hits each (sparse here): their merge would make a
// file of 4,300,931,072 bytes, past the 4 GiB a recording file stays below. The merge says so
// and leaves no file. A recording whose hit file has grown to 4 GiB is refused by the replay,
// which says the file is too big. A merge whose file cannot be made names it and says why.
TEST(RecordingTools, AMergeThatWouldReach4GiBAndTheReplayOfAFileOf4GiBSayWhyTheyAreRefused)
{
    UserSession user;
    const fs::path hits = RecordWithTheCards(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const fs::path data = hits.parent_path();
    QStringList quoted;
    for (int part = 0; part < 2; ++part) {
        HeaderCounts c;
        c.Tick = 600 + part;
        c.ParamCount = 8400000;
        const std::string name = "Long" + std::to_string(part) + "_261214100000000.pra";
        const HitRecord first = Hit(0, 1, At(10, part, 0));
        WriteRecording((data / name).string(), HeaderXml(c), &first, sizeof(first));
        ASSERT_EQ(::truncate((data / name).c_str(), static_cast<off_t>(131072 + 8400000ull * 256)), 0);
        quoted << QStringLiteral("\"%1\"").arg(QString::fromStdString(name));
    }
    const std::vector<std::string> names = tarq_test::FolderNames(data);
    user.Command(kFileCategory, 33079);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(data), quoted.join(QLatin1Char(' '))});
    user.ClickControl("dlg628", "c1069");
    AcknowledgeWarning(user, QString::fromUtf8("合并后的文件将达到 4 GiB"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the dialog idle again", [&](const Layout& l) { return Enabled(l.Control(l.Window("dlg628"), "c1060")); });
    EXPECT_EQ(tarq_test::FolderNames(data), names);

    // A merged file that cannot be made (a folder holds its name) is named with why.
    const fs::path blocked = data / ("Merge-" + hits.filename().string());
    fs::create_directory(blocked);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(data), QStringLiteral("\"%1\"").arg(QString::fromStdString(hits.filename().string()))});
    user.ClickControl("dlg628", "c1069");
    AcknowledgeWarning(user, QString::fromStdString(blocked.string() + ": " + std::strerror(EISDIR)));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the dialog idle again", [&](const Layout& l) { return Enabled(l.Control(l.Window("dlg628"), "c1060")); });
    fs::remove(blocked);
    user.Escape("dlg628");

    ASSERT_EQ(::truncate(hits.c_str(), static_cast<off_t>(uint64_t{1} << 32)), 0);
    ReplayRecording(user, hits, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeWarning(user, QString::fromUtf8("文件太大"));
    AcknowledgeWarning(user, QString::fromUtf8("打开数据文件失败"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Close();
}

namespace {

std::vector<fs::path> FilesWith(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension && entry.path().filename().string().rfind("Merge-", 0) != 0)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The hits of a hit file, as its header counts them.
std::vector<HitRecord> HitsOf(const fs::path& file)
{
    const std::vector<unsigned char> bytes = ReadAll(file.string());
    const uint32_t counted = static_cast<uint32_t>(std::stoul(Attribute(HeaderOf(bytes), "ParamCount")));
    std::vector<HitRecord> hits;
    for (uint32_t k = 0; k < counted && 131072 + (k + 1) * sizeof(HitRecord) <= bytes.size(); ++k)
        hits.push_back(RecordAt<HitRecord>(bytes, 131072 + k * sizeof(HitRecord)));
    return hits;
}

// The first and last waveform clock times of a waveform file.
std::pair<SYSTEMTIME, SYSTEMTIME> WaveSpan(const fs::path& file)
{
    const std::vector<unsigned char> bytes = ReadAll(file.string());
    const uint32_t counted = static_cast<uint32_t>(std::stoul(Attribute(HeaderOf(bytes), "WaveCount")));
    SYSTEMTIME first{}, last{};
    size_t at = 131072;
    for (uint32_t k = 0; k < counted; ++k) {
        const auto w = RecordAt<WaveRecord>(bytes, at);
        if (k == 0)
            first = w.wallClock;
        last = w.wallClock;
        at += WaveRecordSize(w.sampleCount);
    }
    return {first, last};
}

int64_t Ms(const SYSTEMTIME& t)
{
    return int64_t(ToLocalTimeValue(t)) * 1000 + t.wMilliseconds;
}

void MergeTwo(UserSession& user, const fs::path& a, const fs::path& b)
{
    const QString merged = QString::fromUtf8("文件合并完毕");
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(a.parent_path()), QStringLiteral("\"%1\" \"%2\"")
                                              .arg(QString::fromStdString(a.filename().string()),
                                                   QString::fromStdString(b.filename().string()))});
    user.Press("dlg628", "c1069", "the merge of " + a.filename().string(),
               [&](const Layout& l) { return UserSession::MessageButton(l, merged) != nullptr; });
    user.Acknowledge(merged);
}

} // namespace

// Two recordings of the cards made some seconds apart, merged (waveforms and hits), are one
// recording in time: recomputed in the replay, every waveform of both gives its hit (the
// simulated waveforms each ring as one hit), in time order, each at its own clock time;
// the recomputed merge then replays every hit.
TEST(RecordingTools, TwoRecordingsMergedRecomputeAndReplayAsOneRecordingInTime)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    for (int part = 0; part < 2; ++part) {
        if (part == 0)
            user.PrepareAndStart(kSample, 3000);
        else
            user.StartRecording(3000);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The second recording is tagged, with as many hits again after the tag.
        if (part == 1) {
            AddTag(user, QStringLiteral("B"));
            const long long tagged = user.WaitFor("the tag added", [](const Layout&) { return true; }).PaneNumber(521);
            ASSERT_TRUE(user.TryWaitFor("hits after the tag",
                                        [&](const Layout& l) { return l.PaneNumber(521) >= tagged + 3000; }, 30000));
        }
        user.Stop();
        user.WaitFor("the recording closed", [&](const Layout&) {
            const auto hits = FilesWith(data, ".pra");
            const auto waves = FilesWith(data, ".aed");
            if (hits.size() != size_t(part + 1) || waves.size() != size_t(part + 1))
                return false;
            return fs::file_size(hits.back()) < 104857600u && fs::file_size(waves.back()) < 104857600u;
        });
    }
    const std::vector<fs::path> hitFiles = FilesWith(data, ".pra");
    const std::vector<fs::path> waveFiles = FilesWith(data, ".aed");
    ASSERT_EQ(hitFiles.size(), 2u);
    const uint32_t wavesA = StoredWaves(hitFiles[0]);
    const uint32_t wavesB = StoredWaves(hitFiles[1]);
    ASSERT_GT(wavesA, 0u);
    ASSERT_GT(wavesB, 0u);
    const auto spanA = WaveSpan(waveFiles[0]);
    const auto spanB = WaveSpan(waveFiles[1]);
    uint32_t bad = 0;
    const uint32_t hitsA = StoredHits(hitFiles[0], bad);
    const std::vector<TagCounts> tagB = HeaderTagCounts(HeaderOf(ReadAll(hitFiles[1].string())));
    ASSERT_EQ(tagB.size(), 1u);

    user.Command(kFileCategory, 33079);
    MergeTwo(user, waveFiles[0], waveFiles[1]);
    MergeTwo(user, hitFiles[0], hitFiles[1]);
    user.Escape("dlg628");
    const fs::path merged = data / ("Merge-" + hitFiles[0].filename().string());
    ASSERT_TRUE(fs::exists(merged));
    // Both merged files carry B's tag behind A's hits and waveforms.
    const TagCounts mergedTag{hitsA + tagB[0].ParamNo, wavesA + tagB[0].WaveNo};
    fs::path mergedWaves = merged;
    mergedWaves.replace_extension(".aed");
    EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(merged.string()))), std::vector<TagCounts>{mergedTag});
    EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(mergedWaves.string()))), std::vector<TagCounts>{mergedTag});

    ReplayRecording(user, merged, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    AcknowledgeReplayEnd(user, "recomputed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the recomputed merge closed", [&](const Layout&) { return fs::file_size(merged) < 104857600u; });

    const std::vector<HitRecord> hits = HitsOf(merged);
    EXPECT_EQ(hits.size(), size_t(wavesA) + wavesB);
    ASSERT_FALSE(hits.empty());
    size_t inA = 0, inB = 0, outOfOrder = 0, offClock = 0;
    SYSTEMTIME start{};
    SubtractNsFromSystemTime(&start, &hits.front().wallClock, hits.front().arrivalNs);
    for (size_t k = 0; k < hits.size(); ++k) {
        if (k > 0 && hits[k].arrivalNs < hits[k - 1].arrivalNs)
            ++outOfOrder;
        // Its clock time is the merged recording's start plus its time since then, to the ms.
        SYSTEMTIME clock{};
        AddNanosecondsToSystemTime(&clock, &start, hits[k].arrivalNs);
        offClock += CompareSystemTime(clock, hits[k].wallClock) != 0 ? 1 : 0;
        // Within its own part's waveforms (a hit lies inside its waveform, far below 100 ms).
        const int64_t at = Ms(hits[k].wallClock);
        if (at >= Ms(spanA.first) && at <= Ms(spanA.second) + 100)
            ++inA;
        else if (at >= Ms(spanB.first) && at <= Ms(spanB.second) + 100)
            ++inB;
    }
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(offClock, 0u);
    EXPECT_EQ(inA, wavesA);
    EXPECT_EQ(inB, wavesB);

    // The tag counts the recomputed hits by its waveform.
    const long long recountedHits = HitsByWaveform(merged, mergedTag.WaveNo);
    EXPECT_LT(recountedHits, static_cast<long long>(hits.size()));
    EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(merged.string()))),
              (std::vector<TagCounts>{{static_cast<uint32_t>(recountedHits), mergedTag.WaveNo}}));

    // The recomputed merge replays, with its waveforms, every hit; B's tag double-clicked
    // then brings the hit count to its moment.
    ReplayRecording(user, merged, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeReplayEnd(user, "replayed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the replayed hit count",
                 [&](const Layout& l) { return l.PaneNumber(521) == static_cast<long long>(hits.size()); });
    user.Command(kSample, 32798);
    DoubleClickFirstTag(user);
    user.WaitFor("the hit count at the tag", [&](const Layout& l) { return l.PaneNumber(521) == recountedHits; });
    user.Close();
}

// A merge run again over an earlier merge's name (A and B merged, then A, B and C) on a disk
// that takes no file past 300,000 bytes fails and says so; the earlier merge stays byte for
// byte as it was, with nothing beside it.
TEST(RecordingTools, AMergeThatFailsOverAnEarlierMergeLeavesItAsItWas)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    fs::create_directories(data);
    std::vector<std::string> names;
    for (int part = 0; part < 3; ++part) {
        HeaderCounts c;
        c.Tick = 100 + part;
        std::vector<HitRecord> hits;
        for (uint32_t k = 0; k < 1000; ++k)
            hits.push_back(Hit(k, 1 + int(k % 2), At(10, part, int(k % 60)), uint64_t(k % 60) * 1000000000));
        names.push_back("Part" + std::to_string(part) + "_1.pra");
        WriteHitFile((data / names.back()).string(), c, hits);
    }
    auto mergeRows = [&](int rows) {
        QStringList quoted;
        for (int k = 0; k < rows; ++k)
            quoted << QStringLiteral("\"%1\"").arg(QString::fromStdString(names[size_t(k)]));
        user.ClickControl("dlg628", "c1060");
        user.ChooseFiles({Q(data), quoted.join(QLatin1Char(' '))});
        user.ClickControl("dlg628", "c1069");
    };
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    user.Command(kFileCategory, 33079);
    mergeRows(2);
    user.Acknowledge(QString::fromUtf8("文件合并完毕"));
    user.Close();
    const fs::path merged = data / ("Merge-" + names[0]);
    const std::vector<unsigned char> before = ReadAll(merged.string());
    ASSERT_EQ(before.size(), 131072u + 2000u * 256u);
    const std::vector<std::string> namesBefore = tarq_test::FolderNames(data);

    user.LimitFileSize(300000);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    user.Command(kFileCategory, 33079);
    mergeRows(3);
    AcknowledgeWarning(user, QString::fromUtf8("保持原样"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the dialog idle again", [&](const Layout& l) { return Enabled(l.Control(l.Window("dlg628"), "c1060")); });
    EXPECT_EQ(ReadAll(merged.string()), before);
    EXPECT_EQ(tarq_test::FolderNames(data), namesBefore);
    user.Close();
}

// A merge asked to replay its output while a recording is made writes the output and says it
// is not replayed: the recording goes on, Stop ends it and it is closed whole.
TEST(RecordingTools, AMergeWithReplayDuringARecordingLeavesTheRecordingInReach)
{
    UserSession user;
    const fs::path earlier = RecordWithTheCards(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.StartRecording(100);
    user.Command(kFileCategory, 33079);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(earlier)});
    user.Tick("dlg628", "c1071");
    user.ClickControl("dlg628", "c1069");
    user.Acknowledge(QString::fromUtf8("该文件不回放"));
    EXPECT_TRUE(fs::exists(earlier.parent_path() / ("Merge-" + earlier.filename().string())));
    user.ClickTab(kSample);
    user.Stop();
    const fs::path recording = NewestRecording(user);
    EXPECT_NE(recording, earlier);
    uint32_t bad = 0;
    EXPECT_GE(StoredHits(recording, bad), 100u);
    EXPECT_EQ(bad, 0u);
    user.Close();
}

// Two recordings of two tags each, every tag some 40,200 bytes: the merged header holds three
// of the four. The merge says so, naming how many do not fit, before it copies a record: no
// row says it was merged, and no merged file is left.
TEST(RecordingTools, AMergeWhoseTagsItsHeaderCannotHoldSaysHowManyDoNotFitBeforeCopying)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    fs::create_directories(data);
    QStringList quoted;
    for (int part = 0; part < 2; ++part) {
        HeaderCounts c;
        c.Tick = 700 + part;
        c.Tags = LongTagsXml({1, 2}, static_cast<char>('a' + 2 * part));
        const std::string name = "Tagged" + std::to_string(part) + "_1.pra";
        WriteHitFile((data / name).string(), c, {Hit(0, 1, At(10, part, 0)), Hit(1, 2, At(10, part, 1)), Hit(2, 1, At(10, part, 2))});
        quoted << QStringLiteral("\"%1\"").arg(QString::fromStdString(name));
    }
    const std::vector<std::string> names = tarq_test::FolderNames(data);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    user.Command(kFileCategory, 33079);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(data), quoted.join(QLatin1Char(' '))});
    user.ClickControl("dlg628", "c1069");
    AcknowledgeWarning(user, QString::fromUtf8("合并后的文件将带有 4 个标签，而文件头只能容纳其中 3 个，有 1 个标签放不下"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Layout idle = user.WaitFor("the dialog idle again",
                                     [&](const Layout& l) { return Enabled(l.Control(l.Window("dlg628"), "c1060")); });
    const std::vector<const Layout::Item*> rows = idle.All("row");
    EXPECT_EQ(rows.size(), 2u);
    for (const Layout::Item* row : rows)
        EXPECT_FALSE(row->Text.contains(QString::fromUtf8("完毕"))) << row->Text.toStdString();
    EXPECT_EQ(tarq_test::FolderNames(data), names);
    user.Close();
}
