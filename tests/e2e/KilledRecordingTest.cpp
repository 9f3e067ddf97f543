// A recording cut by a kill: the program started again opens it with every hit it showed
// before the kill and the tag added during it, and neither the start nor the replay writes
// any of its files.
#include "UserSession.h"

#include <QCryptographicHash>

#include <signal.h>

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("KilledRecording_e2e"));

const QString kSample = QString::fromUtf8("硬件与采集");

// The size and a digest of every file of the folder: the pairs left by a kill keep their
// preallocated size, too large to be held as bytes.
std::map<std::string, std::pair<uintmax_t, QByteArray>> Digests(const fs::path& folder)
{
    std::map<std::string, std::pair<uintmax_t, QByteArray>> files;
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::directory_iterator(folder)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::ifstream in(entry.path(), std::ios::binary);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            hash.addData(QByteArrayView(buffer.data(), in.gcount()));
        }
        files[entry.path().filename().string()] = {fs::file_size(entry.path()), hash.result()};
    }
    return files;
}

} // namespace

TEST(KilledRecording, TheNextStartReplaysEveryHitShownASecondBeforeTheKill)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    // Pairs of 1 MB, kept: a few seconds of the simulated cards fill several.
    StartWithSettings(user, [](std::string& s) { ASSERT_TRUE(SetPairs(s, 1, 50, false)); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    user.PrepareAndStart(kSample, 500);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AddTag(user, QStringLiteral("before the kill"));
    const long long tagged = user.StartCount();
    const Layout pairs = user.WaitFor("several pairs", [&](const Layout& l) {
        return l.PaneNumber(521) >= tagged + 8000 && HitFiles(data).size() >= 3;
    });
    // The store counts in its headers, within a second, every hit it saved.
    const long long shown = pairs.PaneNumber(521);
    QElapsedTimer since;
    since.start();
    user.WaitFor("a second later", [&](const Layout& l) { return since.elapsed() >= 1000 && l.PaneNumber(521) > shown; });
    ASSERT_EQ(::kill(static_cast<pid_t>(user.ProcessId()), SIGKILL), 0);
    ASSERT_TRUE(user.WaitForKilled());
    const fs::path first = HitFiles(data).front();
    const auto killed = Digests(data);

    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    ReplayRecording(user, first, false, 100000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeReplayEnd(user, "replayed", 300000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    uint32_t bad = 0;
    const uint32_t stored = StoredHits(first, bad);
    EXPECT_GE(stored, static_cast<uint32_t>(shown));
    EXPECT_EQ(bad, 0u);
    user.WaitFor("every stored hit replayed", [&](const Layout& l) { return l.PaneNumber(521) == static_cast<long long>(stored); });
    for (const fs::path& f : HitFiles(data)) {
        std::string header(recording_file::kDataOffset, '\0');
        std::ifstream(f, std::ios::binary).read(header.data(), static_cast<std::streamsize>(header.size()));
        EXPECT_NE(header.find("before the kill"), std::string::npos) << f.filename();
    }
    EXPECT_TRUE(Digests(data) == killed);
    user.Close();
}
