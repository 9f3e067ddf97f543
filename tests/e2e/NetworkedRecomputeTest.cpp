// A recording the program makes from a simulated networked device, which records 10000 kHz x
// 10000 samples whatever the cards' rows say, recomputed through the replay: one hit per
// burst. Under a header of the cards' rows, as recordings were written before, the
// recomputation is refused before anything moves.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"
#include "netdevice/NetDevice.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("NetworkedRecompute_e2e"));

const char* const kSample = "硬件与采集";
const char* const kFinished = "回放完成.";
constexpr int kBursts = 6;
constexpr int64_t kEpochNs = 1797228000LL * 1000000000LL;

// A loopback port no one listens on now, for the program's server.
uint16_t FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// The program in the networked sample mode, its device announced as channel 1 recording
// 10000 kHz x 10000 samples; the server listens on port.
void StartNetworked(UserSession& user, uint16_t port)
{
    std::ofstream(user.Home() / "Config.Ini") << "[Default]\nSampleMode=1\nTOLMAddress=127.0.0.1\nTOLMPort=" << port
                                              << "\nTOLMSSampleFreq=10000\nTOLMSSampleLength=10000\n"
                                                 "TOLMCount=1\nTOLM0=AAAA\nChannel0=1\n";
    user.Start("zh");
    user.WaitFor("the main window", [](const Layout& l) { return l.Tab(QString::fromUtf8(kSample)) != nullptr; });
}

// Records the bursts from the device through the program: Start, the device's waveforms and
// then one hit, which shows once every frame before it was taken; Stop.
void RecordBursts(UserSession& user, uint16_t port)
{
    user.Command(QString::fromUtf8(kSample), 32780);
    user.WaitForWindow("dlg332");
    user.ClickControl("dlg332", "c1");
    netdevice::SimDevice device;
    user.WaitFor("the server", [&](const Layout&) { return device.Connect("127.0.0.1", port); });
    // Each burst a 256-sample sine of a quarter of full scale at 250 kHz, 100 ms after the
    // one before: far longer apart than a hit lasts, so each is one hit.
    std::vector<int16_t> burst(256);
    for (size_t k = 0; k < burst.size(); ++k)
        burst[k] = int16_t(8000 * std::sin(6.2831853 * double(k) / 40.0));
    for (int i = 0; i < kBursts; ++i)
        ASSERT_TRUE(device.Send(netdevice::MakeFrame("AAAA", 1, netdevice::MarkedWavePayload(kEpochNs + i * 100000000LL, burst))));
    ASSERT_TRUE(device.Send(netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + kBursts * 100000000LL, {}))));
    user.WaitFor("the device's hit", [](const Layout& l) { return l.PaneNumber(521) == 1; });
    device.Close();
    user.Stop();
}

// Where each header region of the recording says its channels' length, it says length.
void RewriteRowLengths(const fs::path& data, const std::string& length)
{
    for (const auto& entry : fs::directory_iterator(data)) {
        std::string bytes = tarq_test::ReadFile(entry.path());
        std::string region = bytes.substr(0, recording_file::kDataOffset);
        region = std::regex_replace(region.substr(0, region.find('\0')), std::regex("SampleLength=\"[0-9]+\""),
                                    "SampleLength=\"" + length + "\"");
        region.resize(recording_file::kDataOffset, '\0');
        bytes.replace(0, recording_file::kDataOffset, region);
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
    }
}

} // namespace

TEST(NetworkedRecompute, ADevicesRecordingRecomputesOneHitPerBurstAndUnderTheCardsRowsIsRefused)
{
    UserSession user;
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    StartNetworked(user, port);
    ASSERT_NO_FATAL_FAILURE(RecordBursts(user, port));
    const fs::path hitFile = user.OnlyRecording();
    ASSERT_EQ(StoredWaves(hitFile), uint32_t(kBursts));
    const std::string header = tarq_test::ReadFile(hitFile).substr(0, recording_file::kDataOffset);
    EXPECT_EQ(header.find("SampleLength=\"2000\""), std::string::npos);
    EXPECT_NE(header.find("SampleFreq=\"10000\" SampleLength=\"10000\""), std::string::npos);
    user.Close();

    // As recorded before, under the cards' rows: the question is never asked, nothing moves.
    const fs::path data = user.Home() / "Data";
    const auto recorded = FolderContents(data);
    RewriteRowLengths(data, "2000");
    const auto asOlder = FolderContents(data);
    StartNetworked(user, port);
    ReplayRecording(user, hitFile, true, 200);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto unlike = [](const Layout::Item& i) { return i.Text.contains(QString::fromUtf8("长于")); };
    const Layout refused = user.WaitFor("the refusal", [&](const Layout& l) { return l.Find("message", unlike) != nullptr; });
    const Layout::Item* refusal = refused.Find("message", unlike);
    ASSERT_NE(refusal, nullptr);
    user.Shot("refused");
    user.Acknowledge(refusal->Text);
    EXPECT_TRUE(FolderContents(data) == asOlder);
    user.Close();

    // As the program records it now: one hit per burst.
    for (const auto& [name, bytes] : recorded)
        std::ofstream(data / name, std::ios::binary | std::ios::trunc) << bytes;
    StartNetworked(user, port);
    ReplayRecording(user, hitFile, true, 200);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    const QString finished = QString::fromUtf8(kFinished);
    const auto end = user.TryWaitFor(
        "the end of the recomputation", [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; },
        60000);
    ASSERT_TRUE(end.has_value());
    user.Acknowledge(finished);
    user.Close();
    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(hitFile, bad), uint32_t(kBursts));
    EXPECT_EQ(bad, 0u);
    EXPECT_TRUE(tarq_test::ReadFile(fs::path(hitFile.string() + ".bak0")) == recorded.at(hitFile.filename().string()));
    const std::string recomputed = tarq_test::ReadFile(hitFile).substr(0, recording_file::kDataOffset);
    EXPECT_NE(recomputed.find("SampleFreq=\"10000\" SampleLength=\"10000\""), std::string::npos);
}
