// Probe: one recording followed through its life, every file of the program folder snapshot
// after each step.
#include "TaggedViews.h"

#include <QCryptographicHash>

#include <signal.h>

#include <regex>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/TextEncoding.h"
#include "support/HeaderTags.h"
#include "support/WindowManagerClose.h"

using namespace tarq_e2e;

namespace {

// Drives the program through recording, replay, merging, recomputation, rating, a kill and
// restarts, and checks after each step which files of its home folder changed. Take records size,
// digest and time of each file, and Diff compares two such snapshots against the names a step may
// touch: an unexpected change fails the test, but the run goes on. The test hands each snapshot on
// as the next step's baseline, so the steps depend on their order. Chosen condenses settings text,
// from a settings file or a recording's header, into one line for the report in /tmp, where some
// values are only printed for a reader to compare.
[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("LifecycleProbe_e2e"));

const QString kSample = QString::fromUtf8("硬件与采集");
const QString kFile = QString::fromUtf8("文件");
const QString kReplay = QString::fromUtf8("数据回放");
const QString kHitList = QStringLiteral("CKEMParamView");
// The global and the recording filter both open in this sheet, so one must be closed before the
// other is asked for; FilterSheet waits for that.
const QString kOptionSheet = QStringLiteral("CKEMSystemOptionSetDlg");

// Mtime is in milliseconds of the file clock, whose epoch is not fixed here, so only differences
// between two snapshots mean anything.
struct Facts {
    uintmax_t Size = 0;
    std::string Sha;
    long long Mtime = 0;
};
using Snap = std::map<std::string, Facts>;

// Reads in pieces of 1 MiB, so a large file is never held whole. The last read usually comes up
// short and ends the loop, but gcount still gives its bytes to the hash first. Only the first 16
// hex digits, 64 bits, are kept. A file that cannot be opened yields the digest of no bytes.
std::string Sha(const fs::path& p)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        h.addData(QByteArrayView(buf.data(), in.gcount()));
    }
    return h.result().toHex().left(16).toStdString();
}

// Takes paths relative to the home folder. Names are compared whole except for the .png and e2e_
// tests, so the copied program Gradmoor is left out while Gradmoor.data, which step 9 expects, is
// still seen.
bool Skipped(const std::string& rel)
{
    return rel == "layout.txt" || rel.find(".png") != std::string::npos || rel.rfind("e2e_", 0) == 0 ||
           rel == "libTARQ.resources.so" || rel == "Gradmoor";
}

// The keys are relative paths such as Data/x.pra, the form the allowed-name tests of the steps
// compare with. Files are read one after another, not at one instant, so a step should have
// settled before this is called.
Snap Take(const fs::path& home)
{
    Snap s;
    for (const auto& e : fs::recursive_directory_iterator(home)) {
        if (!e.is_regular_file())
            continue;
        const std::string rel = fs::relative(e.path(), home).string();
        if (Skipped(rel))
            continue;
        Facts f;
        f.Size = e.file_size();
        f.Sha = Sha(e.path());
        f.Mtime = std::chrono::duration_cast<std::chrono::milliseconds>(e.last_write_time().time_since_epoch()).count();
        s[rel] = f;
    }
    return s;
}

// Opened once, on the first call, and in append mode: the reports of several runs follow each
// other, parted by the run line the test writes.
std::ofstream& Out()
{
    static std::ofstream out("/tmp/lifecycle_probe_report.txt", std::ios::app);
    return out;
}

// Prints the changes of the step; returns the changed names (added, removed, changed).
std::vector<std::string> Diff(const std::string& step, const Snap& before, const Snap& after,
                              const std::function<bool(const std::string&)>& allowed)
{
    std::vector<std::string> changed;
    Out() << "== " << step << " (" << after.size() << " files)\n";
    // Every change is written and returned, allowed or not; an unexpected one is marked with an
    // exclamation mark. ADD_FAILURE does not leave the function, so the remaining changes and
    // steps are still reported. Anything under Log/ passes in each step.
    auto line = [&](char kind, const std::string& name, const std::string& text) {
        const bool ok = allowed(name) || name.rfind("Log/", 0) == 0;
        Out() << (ok ? "   " : " ! ") << kind << " " << name << " " << text << "\n";
        if (!ok)
            ADD_FAILURE() << step << ": unexpected " << kind << " " << name << " " << text;
        changed.push_back(name);
    };
    // Content is compared before time, so a file rewritten with the same bytes is reported as a
    // time-only change. That too fails the step unless the name is allowed: a step that allows
    // nothing also forbids rewriting a file unchanged.
    for (const auto& [name, f] : after) {
        auto it = before.find(name);
        if (it == before.end())
            line('+', name, std::to_string(f.Size) + " " + f.Sha);
        else if (it->second.Sha != f.Sha || it->second.Size != f.Size)
            line('~', name, std::to_string(it->second.Size) + "->" + std::to_string(f.Size) + " " + it->second.Sha + "->" + f.Sha);
        else if (it->second.Mtime != f.Mtime)
            line('t', name, "mtime only " + std::to_string(f.Mtime - it->second.Mtime) + " ms");
    }
    // Removed files appear only in the older snapshot, so they need a pass of their own.
    for (const auto& [name, f] : before)
        if (after.find(name) == after.end())
            line('-', name, std::to_string(f.Size));
    // Flushed at each step, so the report survives up to here if a later step ends the run.
    Out().flush();
    return changed;
}

// The returned element belongs to doc, which must outlive it. Null means that the text could not
// be converted or parsed, or has no TARQ element.
const TiXmlElement* RootOf(const std::string& text, TiXmlDocument& doc)
{
    // A header is cut from a recording at a fixed length, so its text is taken up to the first
    // zero byte; without one, the whole text is used.
    const std::string cut = text.substr(0, text.find('\0'));
    std::string utf8 = cut;
    if (!platform::IsValidUtf8(cut) && !platform::Cp936ToUtf8(cut, utf8))
        return nullptr;
    return settings_xml::ParseText(utf8, doc) ? doc.FirstChildElement("TARQ") : nullptr;
}

// The settings a probe reads: the switches of the global, recording and alarm filters, the
// RMS and column-10 ticks, channel 1's threshold and the first and fifth channel's sampling.
std::string Chosen(const std::string& text)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(text, doc);
    HitEventFilter global, recording, alarm;
    ParamViewConfig columns;
    if (root == nullptr)
        return "none";
    // Each section is read on its own and a failed read shows as a dash, so one missing part does
    // not hide the others.
    const bool g = global.ReadXml(root->FirstChildElement("GlobalFilter"), "ParamFilter");
    const bool r = recording.ReadXml(root->FirstChildElement("DataFile"), "ParamFilter");
    const bool a = alarm.ReadXml(root->FirstChildElement("DataFile"), "AlarmFilter");
    const bool c = columns.ReadXml(root->FirstChildElement("ColumnConfig"));
    std::string s;
    s += g ? (global.IsActiveFilter ? "global on" : "global off") : "global -";
    s += r ? (recording.IsActiveFilter ? ", rec on/" : ", rec off/") + std::to_string(recording.FilterCount) : ", rec -";
    s += a ? (alarm.IsActiveFilter ? ", alarm on/" : ", alarm off/") + std::to_string(alarm.FilterCount) : ", alarm -";
    s += c ? std::string(columns.IsCheck[9] ? ", RMS" : ", noRMS") + (columns.IsCheck[10] ? " C10" : " noC10") : ", cols -";
    // Looks in the raw text rather than the parsed tree, and only in its first 131072 bytes. The
    // id counts from zero, so channel(4, ...) is what the line calls ch5. The pattern cannot pass
    // a closing bracket, which keeps the match inside one Channel element; a question mark stands
    // for no match.
    const auto channel = [&](int id, const char* attr) {
        const std::regex re("<Channel ChannelId=\"" + std::to_string(id) + "\" [^>]*" + attr + "=\"([0-9]+)\"");
        std::smatch m;
        const std::string head = text.substr(0, std::min<size_t>(text.size(), 131072));
        return std::regex_search(head, m, re) ? m[1].str() : std::string("?");
    };
    s += ", thr1=" + channel(0, "ParamThreashold");
    s += ", ch1=" + channel(0, "SampleFreq") + "/" + channel(0, "SampleLength");
    s += ", ch5=" + channel(4, "SampleFreq") + "/" + channel(4, "SampleLength");
    return s;
}

// The settings text lies before the data offset, so the hit or waveform records are cut off. A
// shorter file gives all it has.
std::string HeaderOf(const fs::path& f)
{
    return tarq_test::ReadFile(f).substr(0, recording_file::kDataOffset);
}

// Swaps a whole child element for the given text, or returns false and leaves the settings as they
// were. The search starts at the DataFile element because GlobalFilter has a ParamFilter too,
// which must not be hit. A failed find is passed down the chain as npos and caught once.
bool ReplaceChild(std::string& settings, const std::string& name, const std::string& element)
{
    const size_t dataFile = settings.find("<DataFile ");
    const size_t at = dataFile == std::string::npos ? dataFile : settings.find("<" + name + " ", dataFile);
    const size_t close = at == std::string::npos ? at : settings.find('>', at);
    if (close == std::string::npos)
        return false;
    size_t end = close + 1;
    // An element closed in its own tag ends at that bracket; otherwise the replacement has to
    // reach past the closing tag, or the old children would be left behind.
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

// The quote after the id keeps 1 from matching 10. A failed ASSERT leaves only this helper, so the
// caller goes on with the text unchanged.
void SetThreshold(std::string& settings, int id, int value)
{
    const std::string start = "<Channel ChannelId=\"" + std::to_string(id) + "\" ";
    const size_t at = settings.find(start);
    ASSERT_NE(at, std::string::npos);
    const std::string attr = " ParamThreashold=\"";
    const size_t from = settings.find(attr, at);
    // The attribute must come before the end of the same element, or another channel's threshold
    // would be altered. A missing attribute gives npos, which fails here as well.
    ASSERT_LT(from, settings.find("/>", at));
    const size_t v = from + attr.size();
    // Only the digits between the quotes are replaced: with value 61, a threshold written as "40"
    // becomes "61", whatever the lengths.
    settings.replace(v, settings.find('"', v) - v, std::to_string(value));
}

// Merged files share the extensions of the recordings, so they are left out unless asked for. A
// kept copy such as x.pra.bak has the extension .bak and does not match. Directory order is
// unspecified; sorting makes front() the first by name.
std::vector<fs::path> Files(const fs::path& folder, const std::string& ext, bool merges = false)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ext && (merges || e.path().filename().string().rfind("Merge-", 0) != 0))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Sets a state rather than toggling: the box is clicked only if it differs from what is wanted, so
// a repeated call does no harm. The wait for the box precedes the confirming click, so the sheet
// is not closed on the old state.
void FilterSheet(UserSession& user, const QString& tab, int id, bool on)
{
    user.Command(tab, id);
    const Layout now = user.WaitForSteadyControl(kOptionSheet, "c1096");
    const Layout::Item* box = now.Control(now.Window(kOptionSheet), "c1096");
    ASSERT_NE(box, nullptr);
    // The click goes near the left end, on the box itself, not to the middle of the whole control.
    if (Checked(box) != on)
        UserSession::Click(QPoint(box->Box.x() + 8, box->Box.center().y()));
    user.WaitFor("the filter box", [&](const Layout& l) { return Checked(l.Control(l.Window(kOptionSheet), "c1096")) == on; });
    user.ClickControl(kOptionSheet, "c1");
    user.WaitForNoWindow(kOptionSheet);
}

void Columns(UserSession& user, bool rms, bool c10)
{
    user.ClickTab(QString::fromUtf8("视图"));
    user.SelectGroupView(0, kHitList);
    // The command ids run parallel to the column indexes: 32822 + 9 = 32831 belongs to IsCheck[9],
    // which Chosen prints as RMS, and 32832 to IsCheck[10], printed as C10.
    for (const auto& [id, want] : {std::pair{32822 + 9, rms}, std::pair{32822 + 10, c10}}) {
        const Layout now = user.ShowElement(id);
        if (Checked(now.Element(id)) != want)
            user.ClickElement(id);
    }
    user.ClickElement(33034);
}

void Save(UserSession& user, const fs::path& settings)
{
    // The old time must be read before the command, or a quick save would be missed and the wait
    // would run out. The file has to exist already, since last_write_time throws otherwise.
    const auto before = fs::last_write_time(settings);
    user.Command(kFile, 32784);
    user.WaitFor("the settings saved", [&](const Layout&) { return fs::last_write_time(settings) != before; });
}

// The Gradmoor analyzer's window of that title, or 0.
unsigned long FindWindow(const QString& name)
{
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", name});
    search.waitForFinished(10000);
    // The search can match several windows; the last one listed is taken. No output, as when
    // nothing matches, gives 0, which callers poll on.
    const QStringList ids = QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return ids.isEmpty() ? 0 : ids.back().trimmed().toULong();
}

QRect Geometry(unsigned long window)
{
    QProcess g;
    g.start("xdotool", {"getwindowgeometry", "--shell", QString::number(window)});
    g.waitForFinished(10000);
    const QString text = QString::fromUtf8(g.readAllStandardOutput());
    // The tool prints one KEY=value per line, so the rest of the line after "X=" is the number. A
    // missing key gives 0, and so a window that is gone gives an empty rectangle at the origin.
    const auto value = [&](const char* key) {
        const qsizetype at = text.indexOf(QLatin1String(key));
        return at < 0 ? 0 : text.mid(at + qsizetype(std::strlen(key))).section('\n', 0, 0).toInt();
    };
    return QRect(value("X="), value("Y="), value("WIDTH="), value("HEIGHT="));
}

} // namespace

// Lines printed with an expectation are for reading, not checked. What is checked is the set of
// changed files and the waits. An ASSERT ends the run where later steps would have nothing to work
// on.
TEST(LifecycleProbe, OneRecordingThroughItsLife)
{
    UserSession user;
    const fs::path home = user.Home();
    const fs::path data = home / "Data";
    const fs::path settings = home / "default.aec";
    const fs::path other = home / "other.aec";
    Out() << "\n######## run " << home << "\n";
    // Copied in for the rating of step 9, before the first snapshot; Skipped leaves it out in any
    // case.
    fs::copy_file(ProgramBinDir() / "Gradmoor", home / "Gradmoor");

    // Step 0: cards of two rates and lengths, pairs of 1 MB cycled over six, a recording filter
    // (channels 1..8) and an alarm filter on file; another settings file beside.
    StartWithListAboveWaveform(user, [&](std::string& s) {
        // Ids 0 to 3 get 5000 and 1024, ids 4 to 7 get 2000 and 4096. The ch1 and ch5 printed by
        // Chosen thus show one channel of each group.
        for (int id = 0; id < 8; ++id)
            ASSERT_TRUE(SetSampling(s, id, id < 4 ? 5000 : 2000, id < 4 ? 1024 : 4096));
        s = std::regex_replace(s, std::regex("SaveFileMaxSize=\"[0-9]+\""), "SaveFileMaxSize=\"1\"");
        s = std::regex_replace(s, std::regex("SaveFileMaxCount=\"[0-9]+\""), "SaveFileMaxCount=\"6\"");
        s = std::regex_replace(s, std::regex("SaveFileCycle=\"[0-9]+\""), "SaveFileCycle=\"1\"");
        ASSERT_TRUE(ReplaceChild(s, "ParamFilter",
                                 "<ParamFilter FilterCount=\"1\" IsActiveFilter=\"1\"><Filter FilterIndex=\"0\" "
                                 "FilterParam=\"2\" FilterMin=\"1\" FilterMax=\"8\" /></ParamFilter>"));
        ASSERT_TRUE(ReplaceChild(s, "AlarmFilter",
                                 "<AlarmFilter FilterCount=\"1\" IsActiveFilter=\"1\"><Filter FilterIndex=\"0\" "
                                 "FilterParam=\"3\" FilterMin=\"150\" FilterMax=\"200\" /></AlarmFilter>"));
        // The second settings file is derived after both filters are in place, so the replacement
        // below switches off every filter in it. Together with the threshold 61 this tells it
        // apart from default.aec in the report.
        std::string o = s;
        SetThreshold(o, 0, 61);
        o = std::regex_replace(o, std::regex("IsActiveFilter=\"1\""), "IsActiveFilter=\"0\"");
        std::ofstream(other, std::ios::binary) << o;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Out() << "file at start:   " << Chosen(tarq_test::ReadFile(settings)) << "\n";
    Out() << "other.aec:       " << Chosen(tarq_test::ReadFile(other)) << "\n";
    Snap snap = Take(home);
    // With this predicate a step may change nothing outside Log/.
    const auto none = [](const std::string&) { return false; };
    const auto isSettings = [](const std::string& n) { return n == "default.aec"; };
    const auto inData = [](const std::string& n) { return n.rfind("Data/", 0) == 0; };

    // Step 1: RMS column and the global filter, saved.
    Columns(user, true, false);
    FilterSheet(user, kReplay, 33085, true);
    Save(user, settings);
    Snap s1 = Take(home);
    Diff("1 settings set and saved", snap, s1, isSettings);
    snap = s1;
    Out() << "file after save: " << Chosen(tarq_test::ReadFile(settings)) << "\n";
    // In force now differs from the file on disk: another copy wrote threshold 55 to it.
    {
        // The text is read whole before the same file is opened for writing, since opening
        // truncates it.
        std::string t = tarq_test::ReadFile(settings);
        SetThreshold(t, 0, 55);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << t;
        // Taken again so that the test's own write is not charged to step 2, which allows changes
        // in Data only and so also shows that recording leaves the settings file alone.
        snap = Take(home);
    }

    // Step 2: the first recording, tagged twice, several pairs.
    user.PrepareAndStart(kSample, 500);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const char* remark : {"one", "two"}) {
        // A condition that is always true simply returns the current layout. The wait then counts
        // from there: at 1200 hits the tag is added once 4200 are shown, so the two tags lie well
        // apart.
        const long long now = user.WaitFor("count", [](const Layout&) { return true; }).PaneNumber(521);
        ASSERT_TRUE(user.TryWaitFor("more", [&](const Layout& l) { return l.PaneNumber(521) >= now + 3000; }, 60000));
        AddTag(user, QString::fromLatin1(remark));
    }
    {
        const long long now = user.WaitFor("count", [](const Layout&) { return true; }).PaneNumber(521);
        ASSERT_TRUE(user.TryWaitFor("more", [&](const Layout& l) { return l.PaneNumber(521) >= now + 6000; }, 60000));
    }
    user.Stop();
    // A file still being recorded keeps a large preallocated size, so falling to 2 MiB or less,
    // twice the pair size set above, is taken as the sign that it was closed. A snapshot before
    // that would hash unfinished files.
    user.WaitFor("closed", [&](const Layout&) {
        for (const fs::path& f : Files(data, ".pra"))
            if (fs::file_size(f) > (uintmax_t{2} << 20))
                return false;
        for (const fs::path& f : Files(data, ".aed"))
            if (fs::file_size(f) > (uintmax_t{2} << 20))
                return false;
        return true;
    });
    Snap s2 = Take(home);
    Diff("2 first recording", snap, s2, inData);
    snap = s2;
    // This list is kept for the whole test: it picks the files to replay, merge and rate, and
    // tells the second recording from the first.
    const std::vector<fs::path> first = Files(data, ".pra");
    const std::vector<fs::path> firstWaves = Files(data, ".aed");
    ASSERT_FALSE(first.empty());
    Out() << "first: " << first.size() << " pairs, " << first.front().filename() << " header: " << Chosen(HeaderOf(first.front()))
          << " waves-header " << Chosen(HeaderOf(firstWaves.front())) << "\n";
    for (const auto& t : tarq_test::HeaderTagCounts(tarq_test::ReadFile(first.front())))
        Out() << "  tag " << t.ParamNo << "/" << t.WaveNo << "\n";
    {
        // Waveform rates and lengths actually stored.
        CKEMDataFileManager store;
        ASSERT_EQ(store.CreateDataFiles(data.string() + "/", first.front().filename().string(), 1), 1);
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> per;
        // Waveforms are addressed by their index in the recording, which need not begin at zero in
        // the first pair kept, so the loop adds the start index of pair 0.
        uint32_t waves = 0, firstWave = store.Pair(0).WaveStartIndex;
        for (int i = 0; i < store.GetPairCount(); ++i)
            waves += store.Pair(i).WaveCount.load();
        for (uint32_t k = 0; k < waves; ++k) {
            uint32_t bytes = 1;
            const void* p = store.MapWaveView(firstWave + k, bytes, CKEMDataFileManager::kViewRead);
            if (p == nullptr)
                continue;
            // Each record overwrites the one before it for its channel, so the report shows the
            // rate and length last stored. The view is unmapped even when no record is found in
            // it.
            if (const WaveRecord* r = WaveRecordAt(p, bytes))
                per[r->channel] = {r->sampleRate, r->sampleCount};
            store.UnmapView(p);
        }
        store.CloseAll(1);
        for (const auto& [ch, rl] : per)
            Out() << "  ch" << ch << " " << rl.first << "/" << rl.second << "\n";
    }

    // Step 3: the recording filter switched off, not saved; a second recording.
    FilterSheet(user, kSample, 32815, false);
    user.ClickTab(kSample);
    user.StartRecording(3000);
    user.Stop();
    user.WaitFor("closed", [&](const Layout&) {
        for (const fs::path& f : Files(data, ".pra"))
            if (fs::file_size(f) > (uintmax_t{2} << 20))
                return false;
        return true;
    });
    Snap s3 = Take(home);
    // New files may appear in Data, but the hit files of the first recording must keep bytes and
    // time: a later recording does not touch an earlier one.
    Diff("3 second recording", snap, s3, [&](const std::string& n) {
        return inData(n) && std::none_of(first.begin(), first.end(), [&](const fs::path& f) {
                   return n == "Data/" + f.filename().string();
               });
    });
    snap = s3;
    std::vector<fs::path> second;
    // The second recording is whatever hit files were not there before, so its names need not be
    // known.
    for (const fs::path& f : Files(data, ".pra"))
        if (std::find(first.begin(), first.end(), f) == first.end())
            second.push_back(f);
    ASSERT_FALSE(second.empty());
    Out() << "second: " << second.size() << " pairs, header: " << Chosen(HeaderOf(second.front())) << "\n";

    // Step 4: the first replayed slowly; held, the columns changed and the global filter off,
    // a tag added; then to its end.
    ReplayRecording(user, first.front(), false, 2000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.ClickElement(32791);
    // The button reads 继续 once the replay is held. Changing columns and filter before that would
    // happen with hits still arriving.
    user.WaitFor("held", [](const Layout& l) { return l.Element(32791) && l.Element(32791)->Text == QString::fromUtf8("继续"); });
    Columns(user, false, true);
    FilterSheet(user, kReplay, 33085, false);
    user.WaitFor("global off", [](const Layout& l) { return !l.Pane(529).contains(QString::fromUtf8("全局 - 开启")); });
    Out() << "pane during replay: " << user.WaitFor("p", [](const Layout&) { return true; }).Pane(529).toStdString() << "\n";
    user.ClickTab(kSample);
    AddTag(user, QStringLiteral("replay"));
    // The same command that held the replay lets it go on, and only then can its end be waited
    // for.
    user.Command(kReplay, 32791);
    AcknowledgeReplayEnd(user, "replayed", 300000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Snap s4 = Take(home);
    // The tag added during the replay may alter files in Data, but not the hit files of the second
    // recording.
    Diff("4 replay of the first with a tag", snap, s4, [&](const std::string& n) {
        return inData(n) && std::none_of(second.begin(), second.end(), [&](const fs::path& f) {
                   return n == "Data/" + f.filename().string();
               });
    });
    snap = s4;
    Out() << "pane after replay: " << user.WaitFor("p", [](const Layout&) { return true; }).Pane(529).toStdString() << "\n";

    // Step 5: Replay Settings opened on the first and cancelled; then Save.
    user.Command(kReplay, 32788);
    user.ChooseFiles({Q(first.front())});
    user.WaitForWindow("CKEMSystemReplaySetDlg_USBT5120");
    user.ClickControl("CKEMSystemReplaySetDlg_USBT5120", "c2");
    user.WaitForNoWindow("CKEMSystemReplaySetDlg_USBT5120");
    Snap s5 = Take(home);
    // Opening the sheet on a recording and cancelling must not write any file, neither the
    // settings nor the recording.
    Diff("5 replay settings cancelled", snap, s5, none);
    snap = s5;
    Out() << "pane after sheet: " << user.WaitFor("p", [](const Layout&) { return true; }).Pane(529).toStdString() << "\n";
    Save(user, settings);
    Snap s5b = Take(home);
    Diff("5b save after the replay", snap, s5b, isSettings);
    snap = s5b;
    Out() << "file after save: " << Chosen(tarq_test::ReadFile(settings))
          << "   (expected: global off, rec off, alarm on, noRMS C10, thr1 as in force before = header's)\n";

    // Step 6: another settings file opened.
    user.Command(kFile, 32783);
    user.ChooseFiles({Q(other)});
    user.WaitFor("rec off", [](const Layout& l) { return !l.Pane(529).contains(QString::fromUtf8("硬件 - 开启")); });
    Snap s6 = Take(home);
    Diff("6 other settings opened", snap, s6, none);
    snap = s6;
    Out() << "pane after open: " << user.WaitFor("p", [](const Layout&) { return true; }).Pane(529).toStdString() << "\n";

    // Step 7: the two recordings merged, hits and waveforms.
    user.Command(kFile, 33079);
    // The folder is entered first, then both names in quotes as one entry, which selects them
    // together. Only the file name of b is used, so both must lie in the folder of a.
    const auto mergeTwo = [&](const fs::path& a, const fs::path& b) {
        const QString merged = QString::fromUtf8("文件合并完毕");
        user.ClickControl("dlg628", "c1060");
        user.ChooseFiles({Q(a.parent_path()), QStringLiteral("\"%1\" \"%2\"")
                                                  .arg(QString::fromStdString(a.filename().string()),
                                                       QString::fromStdString(b.filename().string()))});
        user.Press("dlg628", "c1069", "merge", [&](const Layout& l) { return UserSession::MessageButton(l, merged) != nullptr; });
        user.Acknowledge(merged);
    };
    fs::path secondWaves = second.front();
    secondWaves.replace_extension(".aed");
    mergeTwo(first.front(), second.front());
    mergeTwo(firstWaves.front(), secondWaves);
    user.Escape("dlg628");
    Snap s7 = Take(home);
    // Only files starting with Merge- may change, so the sources must come through the merge
    // unaltered, times included.
    Diff("7 merge", snap, s7, [](const std::string& n) { return n.rfind("Data/Merge-", 0) == 0; });
    snap = s7;

    // Step 8: hits recomputed from the first's waveforms by the tool.
    user.Command(QString::fromUtf8("分析"), 33078);
    user.Tick("dlg629", "c1083");
    user.ClickControl("dlg629", "c1035");
    user.ChooseFiles({Q(firstWaves.front())});
    user.WaitForSteadyControl("dlg629", "c1034");
    // The output path is read from the dialog once it has filled it in, instead of being rebuilt
    // here from the input name.
    const Layout chosen = user.WaitFor("output", [](const Layout& l) {
        const Layout::Item* o = l.Control(l.Window("dlg629"), "c1038");
        return o != nullptr && !o->Text.isEmpty();
    });
    const std::string output = chosen.Control(chosen.Window("dlg629"), "c1038")->Text.toStdString();
    Out() << "tool output: " << output << "\n";
    user.ClickControl("dlg629", "c1034");
    // The output can exist long before it is complete, so both buttons must be enabled again as
    // well.
    user.WaitFor("tool done", [&](const Layout& l) {
        return fs::exists(output) && Enabled(l.Control(l.Window("dlg629"), "c1035")) &&
               Enabled(l.Control(l.Window("dlg629"), "c1034"));
    });
    const Layout done = user.WaitFor("d", [](const Layout&) { return true; });
    for (const Layout::Item* m : done.All("message"))
        Out() << "  message: " << m->Text.toStdString() << "\n";
    Snap s8 = Take(home);
    Diff("8 recomputation tool", snap, s8, [&](const std::string& n) { return n == fs::relative(output, home).string(); });
    snap = s8;

    Out() << "pending: " << done.All("window").size() << " windows\n";
    for (const Layout::Item* w : done.All("window"))
        Out() << "  window " << w->Words.join(' ').toStdString() << " | " << w->Text.toStdString() << "\n";
    // Close the tool as a window manager does.
    {
        const Layout::Item* d = done.Window("dlg629");
        if (d != nullptr) {
            // The layout gives no window id, so the dialog's window is found among those of the
            // process by its size; each one of exactly that size gets the close request.
            for (const auto& [w, size] : WindowsOf(user.ProcessId()))
                if (size == d->Box.size())
                    tarq_test::SendWindowManagerClose(w);
            user.WaitForNoWindow("dlg629");
        }
    }

    // Step 9: the first rated by the rating program.
    user.Command(QString::fromUtf8("分析"), 33096);
    unsigned long rating = 0;
    // Up to 200 tries with a pause of 100 ms, so at least 20 seconds are allowed for the rating
    // window to show.
    for (int i = 0; i < 200 && rating == 0; ++i) {
        rating = FindWindow(QString::fromUtf8("系统评级"));
        QThread::msleep(100);
    }
    ASSERT_NE(rating, 0ul);
    QThread::msleep(1000);
    const QRect r = Geometry(rating);
    // The rating program is driven by screen position: with its window at 100, 50 the click lands
    // at 170, 74. The offset depends on that window's layout.
    UserSession::Click(QPoint(r.x() + 70, r.y() + 24));
    unsigned long dialog = 0;
    for (int i = 0; i < 100 && dialog == 0; ++i) {
        QThread::msleep(100);
        // The file dialog may be titled in either language. The rating window itself is excluded,
        // in case its own title matches the search.
        for (const QString& title : {QString::fromUtf8("打开"), QStringLiteral("Open")}) {
            const unsigned long w = FindWindow(title);
            if (w != 0 && w != rating)
                dialog = w;
        }
    }
    user.Shot("rating_dialog");
    ASSERT_NE(dialog, 0ul);
    // Typed keys go to the window that has the focus, so the dialog is focused first; the pauses
    // around it are fixed, as no condition is polled here.
    UserSession::Xdo({"windowfocus", QString::number(dialog)});
    QThread::msleep(500);
    UserSession::Type(Q(first.front()));
    QThread::msleep(500);
    UserSession::Key("Return");
    QThread::msleep(5000);
    user.Shot("rated");
    tarq_test::SendWindowManagerClose(rating);
    QThread::msleep(2000);
    Snap s9 = Take(home);
    Diff("9 rating", snap, s9, [](const std::string& n) { return n == "Gradmoor.data"; });
    snap = s9;

    // Step 10: a recomputation of the first in a replay, killed midway; started again.
    ReplayRecording(user, first.front(), true, 4);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    user.WaitFor("some hits recomputed", [&](const Layout& l) { return l.PaneNumber(521) >= 8; });
    ::kill(static_cast<pid_t>(user.ProcessId()), SIGKILL);
    // The process must be gone before the snapshot, or files could still change while they are
    // read.
    ASSERT_TRUE(user.WaitForKilled());
    Snap s10 = Take(home);
    // Matching by prefix covers both the file and its kept copy: Data/x.pra also allows
    // Data/x.pra.bak, and the same holds for the .aed files.
    Diff("10 killed midway (first's pairs may be rewritten, .bak kept)", snap, s10, [&](const std::string& n) {
        return std::any_of(first.begin(), first.end(), [&](const fs::path& f) {
            return n.rfind("Data/" + f.filename().string(), 0) == 0 || n.rfind("Data/" + fs::path(f).replace_extension(".aed").filename().string(), 0) == 0;
        });
    });
    // Kept because snap moves on to the state after the kill. The later comparison with it allows
    // only names containing .bak, so each other file must be back with its old content, size and
    // time.
    const Snap beforeKill = snap;
    snap = s10;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    {
        const Layout l = user.WaitFor("p", [](const Layout&) { return true; });
        for (const Layout::Item* m : l.All("message"))
            Out() << "  message at start: " << m->Text.toStdString() << "\n";
    }
    QThread::msleep(3000);
    Snap s11 = Take(home);
    // Any change in Data passes here, since the start may put files back; the comparison with the
    // state before the kill is the strict one.
    Diff("11 started after the kill", snap, s11, [&](const std::string& n) { return n.rfind("Data/", 0) == 0; });
    snap = s11;
    // Against before the kill: every file of the first as it was.
    Diff("11' after the kill vs before it", beforeKill, s11, [](const std::string& n) { return n.find(".bak") != std::string::npos; });

    // Step 12: exit and start again.
    user.Close();
    Snap s12 = Take(home);
    // Only other.aec, the file opened in step 6, may be written on exit; a change to default.aec
    // fails the step.
    Diff("12 exit", snap, s12, [](const std::string& n) { return n == "other.aec"; });
    snap = s12;
    Out() << "other.aec after exit:   " << Chosen(tarq_test::ReadFile(other)) << "\n";
    Out() << "default.aec after exit: " << Chosen(tarq_test::ReadFile(settings)) << "\n";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    QThread::msleep(2000);
    Out() << "pane at next start: " << user.WaitFor("p", [](const Layout&) { return true; }).Pane(529).toStdString() << "\n";
    Snap s13 = Take(home);
    Diff("13 started again", snap, s13, none);
    user.Close();
    Snap s14 = Take(home);
    // Compared with s13 directly, because snap was not moved on after the last start.
    Diff("14 exit again", s13, s14, [](const std::string& n) { return n == "other.aec"; });
    Out() << "final files:\n";
    // The closing list gives size and digest of each file, so the end states of two runs in the
    // report can be compared.
    for (const auto& [name, f] : s14)
        Out() << "  " << name << " " << f.Size << " " << f.Sha << "\n";
}
