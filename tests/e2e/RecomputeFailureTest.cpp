// Recomputations of a recording the program made with the simulated cards in pairs of 1 MB,
// each broken the way a user's can be: a kill midway, a folder that cannot be written, a
// file system that fills, a Cancel, a pair that lost a file. The recorded hits stay whole.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("RecomputeFailure_e2e"));

const char* const kSample = "硬件与采集";
const char* const kCreateFailed = "创建缓存文件失败";

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files, const std::string& extension)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        if (fs::path(name).extension() == extension)
            names.push_back(name);
    return names;
}

// The hits a closed hit file holds, from its length.
uint32_t HitsByLength(const std::string& bytes)
{
    return static_cast<uint32_t>((bytes.size() - recording_file::kDataOffset) / sizeof(HitRecord));
}

// One recording of several pairs, made once through the program and copied for each case.
struct Recorded {
    std::map<std::string, std::string> Files;
    std::vector<std::string> HitFiles; // in time order
    std::vector<uint32_t> WavesOf;      // per pair, from a store of that pair alone
};

// Starts the program with its settings set to pairs of 1 MB, which the default simulated
// cards' 2000 hits a second fill in about two seconds, and acquires until the pane shows hits.
void StartRecordingInPairsOf1MB(UserSession& user, long long hits)
{
    StartWithSettings(user, [](std::string& settings) { ASSERT_TRUE(SetPairs(settings, 1, 50, false)); });
    if (!::testing::Test::HasFatalFailure())
        user.PrepareAndStart(QString::fromUtf8(kSample), hits);
}

const Recorded& Recording()
{
    static std::optional<Recorded> made;
    if (made)
        return *made;
    made.emplace();
    UserSession user;
    StartRecordingInPairsOf1MB(user, 12000);
    user.Stop();
    user.Close();
    const fs::path data = user.Home() / "Data";
    made->Files = FolderContents(data);
    made->HitFiles = Names(made->Files, ".pra");
    for (const std::string& hit : made->HitFiles) {
        tarq_test::TempFolder one{"tarq_e2e_recompute_one"};
        const std::string base = hit.substr(0, hit.size() - 4);
        fs::copy_file(data / hit, one.Path() / hit);
        if (fs::exists(data / (base + ".aed")))
            fs::copy_file(data / (base + ".aed"), one.Path() / (base + ".aed"));
        made->WavesOf.push_back(StoredWaves(one.Path() / hit));
    }
    return *made;
}

uint32_t Sum(const std::vector<uint32_t>& v)
{
    uint32_t s = 0;
    for (uint32_t x : v)
        s += x;
    return s;
}

// Lays the recording into the session's data folder, less the files named.
void Lay(UserSession& user, const std::vector<std::string>& without = {})
{
    const fs::path data = user.Home() / "Data";
    fs::create_directories(data);
    for (const auto& [name, bytes] : Recording().Files)
        if (std::find(without.begin(), without.end(), name) == without.end())
            std::ofstream(data / name, std::ios::binary) << bytes;
}

void StartProgram(UserSession& user)
{
    const QString sample = QString::fromUtf8(kSample);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
}

void AnswerOk(UserSession& user)
{
    tarq_e2e::AnswerOk(user, QStringLiteral("bak"));
}

void ReplayToEnd(UserSession& user)
{
    AcknowledgeReplayEnd(user, "replay_end");
}

fs::path FirstHitFile(UserSession& user)
{
    return user.Home() / "Data" / Recording().HitFiles.front();
}

// Recomputes the laid recording to its end, answering the question with OK.
void RecomputeToEnd(UserSession& user)
{
    ReplayRecording(user, FirstHitFile(user), true, 200);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user);
    ReplayToEnd(user);
}

// Replays the recording to its end without recomputing, until the pane counts expected hits.
void ReplayCounting(UserSession& user, uint32_t expected, int speed = 200)
{
    ReplayRecording(user, FirstHitFile(user), false, speed);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ReplayToEnd(user);
    user.WaitFor("the hits expected replayed", [&](const Layout& l) { return l.PaneNumber(521) == expected; });
}

// Every recorded hit file is in its ".bak0", byte for byte.
void ExpectRecordedHitsInBak(const fs::path& data, const std::vector<std::string>& hitFiles)
{
    for (const std::string& hit : hitFiles) {
        const fs::path bak = data / (hit + ".bak0");
        ASSERT_TRUE(fs::exists(bak)) << bak;
        EXPECT_TRUE(Bytes(bak) == Recording().Files.at(hit)) << bak;
    }
}

// Locks a folder against writing. Root passes by permission bits, so it takes the immutable
// flag, which some file systems and containers refuse.
bool LockFolder(const fs::path& folder, bool lock)
{
    if (::geteuid() != 0) {
        std::error_code e;
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        lock ? fs::perm_options::remove : fs::perm_options::add, e);
        return !e;
    }
    const std::string command = std::string("chattr ") + (lock ? "+i" : "-i") + " '" + folder.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// A folder locked against writing until it goes out of scope, also when a test stops early.
class LockedFolder {
public:
    explicit LockedFolder(fs::path folder) : m_folder(std::move(folder)), m_locked(LockFolder(m_folder, true)) {}
    ~LockedFolder() { Unlock(); }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool Locked() const { return m_locked; }
    bool Unlock()
    {
        if (m_locked)
            m_locked = !LockFolder(m_folder, false);
        return !m_locked;
    }

private:
    fs::path m_folder;
    bool m_locked;
};

bool CanLockFolders()
{
    const fs::path probe = fs::temp_directory_path() / ("tarq_lock_probe_" + std::to_string(::getpid()));
    fs::create_directories(probe);
    const bool locked = LockFolder(probe, true);
    LockFolder(probe, false);
    fs::remove_all(probe);
    return locked;
}

// Lays the recording, recomputes it and kills the program once some hits are recomputed;
// recorded: the hits the recording held.
void KillARecomputationMidway(UserSession& user, uint32_t& recorded)
{
    Lay(user);
    uint32_t bad = 0;
    recorded = StoredHits(FirstHitFile(user), bad);
    ASSERT_GT(recorded, 0u);
    StartProgram(user);
    ReplayRecording(user, FirstHitFile(user), true, 4);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user);
    user.WaitFor("some hits recomputed", [&](const Layout& l) { return l.PaneNumber(521) >= 8; });
    ::kill(static_cast<pid_t>(user.ProcessId()), SIGKILL);
    ASSERT_TRUE(user.WaitForKilled());
}

} // namespace

// A waveform goes into the pair that is current when the waveform save thread writes it, which
// may be a pair later than its hits': the store promises waveforms in the recording, not in
// every pair. The cases that take out a middle pair count that pair's waveforms, none or more.
TEST(RecomputeFailure, TheRecordingHasSeveralPairsAndWaveforms)
{
    const Recorded& r = Recording();
    ASSERT_GE(r.HitFiles.size(), 3u);
    EXPECT_GT(Sum(r.WavesOf), 0u);
}

// A recomputation cut midway by a kill: the recording opened next replays its recorded hits,
// every file as recorded, and a recomputation after it keeps them in ".bak0" and makes a hit of
// every waveform.
TEST(RecomputeFailure, AKillMidwayLeavesTheRecordingAsRecorded)
{
    const uint32_t waves = Sum(Recording().WavesOf);
    UserSession user;
    const fs::path data = user.Home() / "Data";
    uint32_t recorded = 0;
    ASSERT_NO_FATAL_FAILURE(KillARecomputationMidway(user, recorded));
    ASSERT_TRUE(fs::exists(data / (Recording().HitFiles.front() + ".bak0")));

    StartProgram(user);
    ASSERT_NO_FATAL_FAILURE(ReplayCounting(user, recorded, 100000));
    user.Close();
    EXPECT_TRUE(FolderContents(data) == Recording().Files) << "opened again";

    StartProgram(user);
    ASSERT_NO_FATAL_FAILURE(RecomputeToEnd(user));
    user.Close();
    ExpectRecordedHitsInBak(data, Recording().HitFiles);
    EXPECT_FALSE(fs::exists(data / (Recording().HitFiles.front() + ".bak1")));
    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(FirstHitFile(user), bad), waves);
    EXPECT_EQ(bad, 0u);
}

// The same kill, and the folder then takes no writes: the recorded hits cannot be put back, and
// the replay says where they are. Once the folder takes writes again, the recording replays its
// recorded hits, every file as recorded.
TEST(RecomputeFailure, AKillMidwayInAFolderThatThenTakesNoWritesIsToldAndPutBackLater)
{
    if (!CanLockFolders())
        GTEST_SKIP() << "no folder can be locked against writing here";
    UserSession user;
    const fs::path data = user.Home() / "Data";
    uint32_t recorded = 0;
    ASSERT_NO_FATAL_FAILURE(KillARecomputationMidway(user, recorded));

    LockedFolder locked(data);
    ASSERT_TRUE(locked.Locked());
    StartProgram(user);
    ReplayRecording(user, FirstHitFile(user), false, 100000);
    if (!::testing::Test::HasFatalFailure())
        user.Acknowledge(QString::fromUtf8("记录时的参数在 \".bak\" 文件中"));
    if (!::testing::Test::HasFatalFailure())
        ReplayToEnd(user);
    user.Close();
    ASSERT_TRUE(locked.Unlock());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    StartProgram(user);
    ASSERT_NO_FATAL_FAILURE(ReplayCounting(user, recorded, 100000));
    user.Close();
    EXPECT_TRUE(FolderContents(data) == Recording().Files);
}

// A recording whose program is killed while it records: every waveform file of it ends in
// the zeros of its preallocated room. Recomputed, every stored waveform gives its hit, the
// first of every later pair too.
TEST(RecomputeFailure, AKilledRecordingRecomputesAHitForEveryStoredWaveform)
{
    UserSession user;
    StartRecordingInPairsOf1MB(user, 12000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ::kill(static_cast<pid_t>(user.ProcessId()), SIGKILL);
    ASSERT_TRUE(user.WaitForKilled());
    const fs::path data = user.Home() / "Data";
    std::vector<std::string> hitFiles = Names(FolderContents(data), ".pra");
    ASSERT_GE(hitFiles.size(), 3u);
    // The pairs in time order, each as the store counts it alone; a later pair's first
    // waveform lies behind the zeros of the pair before.
    std::vector<uint32_t> wavesOf;
    for (const std::string& hit : hitFiles) {
        tarq_test::TempFolder one{"tarq_e2e_killed_one"};
        const std::string base = hit.substr(0, hit.size() - 4);
        fs::copy_file(data / hit, one.Path() / hit);
        fs::copy_file(data / (base + ".aed"), one.Path() / (base + ".aed"));
        const std::string aed = Bytes(data / (base + ".aed"));
        EXPECT_EQ(aed.back(), '\0') << base;
        wavesOf.push_back(StoredWaves(one.Path() / hit));
    }
    ASSERT_GT(wavesOf.front(), 0u);
    ASSERT_GE(std::count_if(wavesOf.begin() + 1, wavesOf.end(), [](uint32_t n) { return n > 0; }), 1);
    const fs::path first = data / hitFiles.front();
    const uint32_t waves = StoredWaves(first);
    EXPECT_EQ(waves, Sum(wavesOf));

    StartProgram(user);
    ReplayRecording(user, first, true, 200);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user);
    ReplayToEnd(user);
    user.Close();
    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(first, bad), waves);
    EXPECT_EQ(bad, 0u);
}

// Cases where nothing may change: each breaks the recomputation before it starts.
TEST(RecomputeFailure, ARecomputationThatCannotStartLeavesEveryFileAsRecorded)
{
    struct Case {
        const char* Name;
        std::function<void(UserSession&)> Answering; // after Run
        long long FileLimit = 0;
        bool LockData = false;
    };
    const auto createFailed = [](UserSession& user) {
        AnswerOk(user);
        user.Acknowledge(QString::fromUtf8(kCreateFailed));
    };
    const std::vector<Case> cases = {
        {"cancel",
         [](UserSession& user) { Answer(user, QStringLiteral("bak"), {QString::fromUtf8("取消"), QStringLiteral("Cancel")}); }},
        // Told why before the question: nothing could be moved.
        {"folder that cannot be written",
         [](UserSession& user) { user.Acknowledge(QString::fromUtf8("该记录的文件不能写入")); }, 0, true},
        {"file size limit", createFailed, 64ll << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name) == "folder that cannot be written" && !CanLockFolders())
            continue;
        UserSession user;
        Lay(user);
        user.LimitFileSize(c.FileLimit);
        std::optional<LockedFolder> locked;
        if (c.LockData) {
            locked.emplace(user.Home() / "Data");
            ASSERT_TRUE(locked->Locked());
        }
        StartProgram(user);
        ReplayRecording(user, FirstHitFile(user), true, 200);
        if (::testing::Test::HasFatalFailure())
            return;
        c.Answering(user);
        user.Shot(std::string("refused_") + c.Name);
        const auto now = FolderContents(user.Home() / "Data");
        if (locked)
            locked->Unlock();
        EXPECT_TRUE(now == Recording().Files) << c.Name;
        user.Close();
    }
}

// A file system that fills while the group is being prepared, at its second pair.
TEST(RecomputeFailure, AFileSystemFullAtTheSecondPairLeavesEveryFileAsRecorded)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    fs::create_directories(data);
    size_t total = 0;
    for (const auto& [name, bytes] : Recording().Files)
        total += bytes.size();
    // Room for the recording and one preallocated hit file, not two.
    const size_t size = total + (700u << 20);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0)
        GTEST_SKIP() << "no file system of a chosen size can be mounted here";
    Lay(user);
    StartProgram(user);
    ReplayRecording(user, FirstHitFile(user), true, 200);
    if (!::testing::Test::HasFatalFailure()) {
        AnswerOk(user);
        user.Acknowledge(QString::fromUtf8(kCreateFailed));
        EXPECT_TRUE(FolderContents(data) == Recording().Files);
    }
    user.Close();
    ::umount(data.c_str());
}

TEST(RecomputeFailure, AMiddlePairWithoutItsWaveformFileKeepsItsHitsInBak)
{
    const Recorded& r = Recording();
    const std::string middleHit = r.HitFiles[1];
    const std::string middleWave = middleHit.substr(0, middleHit.size() - 4) + ".aed";
    UserSession user;
    Lay(user, {middleWave});
    StartProgram(user);
    ASSERT_NO_FATAL_FAILURE(RecomputeToEnd(user));
    const fs::path data = user.Home() / "Data";
    EXPECT_TRUE(Bytes(data / (middleHit + ".bak0")) == r.Files.at(middleHit));
    uint32_t bad = 0;
    // Every pair's hits but the middle one's come again from its waveforms.
    const uint32_t expected = Sum(r.WavesOf) - r.WavesOf[1];
    ASSERT_NO_FATAL_FAILURE(ReplayCounting(user, expected));
    user.Close();
    EXPECT_EQ(StoredHits(FirstHitFile(user), bad), expected);
    EXPECT_EQ(bad, 0u);
}

TEST(RecomputeFailure, AMiddlePairWithoutItsHitFileGetsItsHitsRecomputed)
{
    const Recorded& r = Recording();
    UserSession user;
    Lay(user, {r.HitFiles[1]});
    StartProgram(user);
    ASSERT_NO_FATAL_FAILURE(RecomputeToEnd(user));
    const fs::path data = user.Home() / "Data";
    for (size_t i = 0; i < r.HitFiles.size(); ++i)
        if (i != 1) {
            EXPECT_TRUE(Bytes(data / (r.HitFiles[i] + ".bak0")) == r.Files.at(r.HitFiles[i])) << i;
        }
    const uint32_t expected = Sum(r.WavesOf);
    ASSERT_NO_FATAL_FAILURE(ReplayCounting(user, expected));
    user.Close();
    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(FirstHitFile(user), bad), expected);
    EXPECT_EQ(bad, 0u);
}

TEST(RecomputeFailure, AGroupWithoutWaveformsIsRefusedBeforeTheQuestionWithItsHitsInPlace)
{
    const Recorded& r = Recording();
    UserSession user;
    Lay(user, Names(r.Files, ".aed"));
    const auto laid = FolderContents(user.Home() / "Data");
    StartProgram(user);
    ReplayRecording(user, FirstHitFile(user), true, 200);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto shown = [](const Layout::Item&) { return true; };
    const Layout now = user.WaitFor("a message", [&](const Layout& l) { return l.Find("message", shown) != nullptr; });
    const Layout::Item* first = now.Find("message", shown);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Text.contains(QString::fromUtf8("没有波形"))) << first->Text.toStdString();
    user.Acknowledge(first->Text);
    EXPECT_TRUE(FolderContents(user.Home() / "Data") == laid);
    user.Close();
}

TEST(RecomputeFailure, RecomputedTwiceTheRecordedHitsStayInBak0)
{
    const Recorded& r = Recording();
    UserSession user;
    Lay(user);
    StartProgram(user);
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(RecomputeToEnd(user));
    }
    const uint32_t expected = Sum(r.WavesOf);
    ASSERT_NO_FATAL_FAILURE(ReplayCounting(user, expected));
    user.Close();
    const fs::path data = user.Home() / "Data";
    ExpectRecordedHitsInBak(data, r.HitFiles);
    for (const std::string& hit : r.HitFiles)
        EXPECT_EQ(HitsByLength(Bytes(data / (hit + ".bak1"))), HitsByLength(Bytes(data / hit))) << hit;
    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(FirstHitFile(user), bad), expected);
    EXPECT_EQ(bad, 0u);
}

// A logout midway: the program, ended from outside, stops the recomputation unfinished and ends
// with the recording as recorded, every file byte for byte and nothing beside.
TEST(RecomputeFailure, AProgramEndedMidwayEndsWithTheRecordingAsRecorded)
{
    UserSession user;
    Lay(user);
    StartProgram(user);
    ReplayRecording(user, FirstHitFile(user), true, 4);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user);
    user.WaitFor("some hits recomputed", [&](const Layout& l) { return l.PaneNumber(521) >= 8; });
    user.Close();
    EXPECT_TRUE(FolderContents(user.Home() / "Data") == Recording().Files);
}
