// A recording made by the networked-device driver from a simulated device on loopback,
// replayed by the replay driver of recordings with the settings header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/TOLM/KEMDrive_DRAL1.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "TOLM/DriverFixture.h"
#include "TOLM/ServerHarness.h"
#include "netdevice/NetDevice.h"
#include "support/RecordingEnvironment.h"

namespace {

using namespace std::chrono_literals;

// Sends hits and waveforms from a simulated device over a loopback socket to the live driver,
// closes the recording, checks the driver name in its header and replays it until the replay stops
// by itself, when the saved counts must equal those sent. The store sees both drivers through one
// CurrentDriver, whose pointer the test moves from the live driver to the replay. This value is
// the base of the time stamps, in nanoseconds.
constexpr int64_t kEpochNs = 1797228000LL * 1000000000LL;

// Whichever driver is at work, as the store sees it.
class CurrentDriver : public IRecordingDriverState {
public:
    // Between the two drivers the pointer is null, and the store then gets 0 for kind, state and
    // count.
    int DriveKind() const override { return drive != nullptr ? drive->DriveKind() : 0; }
    int SampleState() const override { return drive != nullptr ? drive->State() : 0; }
    uint32_t SavedHitCount() const override { return drive != nullptr ? drive->SavedHitCount() : 0; }
    const CKEMDrive* drive = nullptr;
};

class Dral1ReplayTest : public dral1_test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "DralRun";
        g_SystemConfig.SaveFileMaxSize = 1;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.DriverName = CKEMDrive_DRAL1::kClassName;
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        // The recorded hits themselves are replayed; with 1 they would be recomputed from the
        // waveforms, and the count would no longer be that of the hits sent.
        g_SystemConfig.ReplayWaveToParam = 0;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        g_DataFileManager.SetDriverState(&current);
        IniCache::SetString("TOLMAddress", "127.0.0.1");
        IniCache::SetInt("TOLMSSampleFreq", 2000);
        IniCache::SetInt("TOLMSSampleLength", 100);
        IniCache::SetInt("TOLMCount", 1);
        // The frames the test sends carry this same name.
        IniCache::SetString("TOLM0", "AAAA");
        IniCache::SetInt("Channel0", 3);
        // Port 0 lets the system pick a free one, which the test reads back through ListenPort.
        // TearDown sets the override to -1 again.
        DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(0);
    }
    void TearDown() override
    {
        DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(-1);
        g_DataFileManager.CloseAll(1);
        g_DataFileManager.SetDriverState(nullptr);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        SetUserMessageHandler(nullptr);
        g_SystemConfig.ReplaySpeed = keptSpeed;
        ProgramFolderTest::TearDown();
    }

    tarq_test::EmptyViewLayout layout;
    CurrentDriver current;
    // Read when the fixture is constructed, before the test raises the speed, so TearDown can put
    // it back.
    const int keptSpeed = g_SystemConfig.ReplaySpeed;
};

} // namespace

TEST_F(Dral1ReplayTest, NetworkedDeviceRecordingReplaysToTheEnd)
{
    constexpr int kHits = 300;
    constexpr int kWaves = 5;
    std::string name;
    {
        CKEMDrive_DRAL1 live;
        current.drive = &live;
        ASSERT_EQ(live.Open(0), 1);
        ASSERT_EQ(live.StartSample(), 1);
        netdevice::SimDevice device;
        // The wait below needs the count from before the connection to tell that the server has
        // taken the device.
        const int before = live.Server().SocketCount();
        ASSERT_TRUE(device.Connect("127.0.0.1", live.Server().ListenPort()));
        ASSERT_TRUE(tolm_test::Eventually([&] { return live.Server().SocketCount() > before; }));
        netdevice::Bytes block;
        for (int i = 0; i < kHits; ++i) {
            netdevice::HitValues v;
            v.amplitudeDb = 50;
            v.counts = i + 1;
            v.durationUs = 100;
            // Hits are 0.1 ms apart and waveforms 5 ms, so waveform k has the time of hit 50k; the
            // last, at 20 ms, still lies within the 29.9 ms of the hits.
            const netdevice::Bytes f = netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + i * 100000LL, v));
            block.insert(block.end(), f.begin(), f.end());
        }
        std::vector<int16_t> samples(100, 7);
        for (int k = 0; k < kWaves; ++k) {
            const netdevice::Bytes f =
                netdevice::MakeFrame("AAAA", 1, netdevice::MarkedWavePayload(kEpochNs + k * 5000000LL, samples));
            block.insert(block.end(), f.begin(), f.end());
        }
        // All 305 frames go out as one block, so the server has to find where each begins.
        ASSERT_TRUE(device.Send(block));
        // Both counts must be reached before the stop, or the replay would have fewer records to
        // give back than expected.
        ASSERT_TRUE(tolm_test::Eventually([&] { return live.SavedHitCount() == kHits && live.SavedWaveCount() == kWaves; }));
        device.Close();
        ASSERT_TRUE(tolm_test::Eventually([&] { return live.Server().SocketCount() == 0; }));
        live.StopSample();
        name = g_DataFileManager.GetCurrentFileName();
        g_DataFileManager.CloseAll(1);
        // live ends with this block while current stays with the store, so the pointer is cleared
        // first.
        current.drive = nullptr;
    }
    ASSERT_FALSE(name.empty());
    // The main window picks this driver for headers that name the networked-device driver.
    std::ifstream in(g_SystemConfig.DataFilePath + name, std::ios::binary);
    const std::string head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The XML declaration (22 characters), its line feed and the TARQ tag up to the opening quote
    // (18) put the name at offset 41. The 16 characters compared include the closing quote, so a
    // longer name that begins the same fails.
    ASSERT_GT(head.size(), 57u);
    EXPECT_EQ(head.substr(41, 16), "CKEMDrive_DRAL1\"");

    CKEMDrive_File_USB30_16Bit replay;
    current.drive = &replay;
    g_SystemConfig.ReplayFilePath = g_SystemConfig.DataFilePath;
    g_SystemConfig.ReplayFileName = name;
    replay.Open(0);
    // Set before StartSample, since a replay goes at the speed the settings hold when it starts.
    g_SystemConfig.ReplaySpeed = CKEMDriveReplayThread::kMaxRate;
    ASSERT_EQ(replay.StartSample(), 1);
    // A started replay waits for this: -1 lets it run on to the end, where 1 would allow a single
    // step.
    RaiseAcquisitionStarted(replay.ExchangeStartAnnouncement(-1));
    ASSERT_TRUE(tolm_test::Eventually([&] { return replay.State() == 0; }, 10s));
    EXPECT_EQ(replay.SavedHitCount(), uint32_t(kHits));
    EXPECT_EQ(replay.SavedWaveCount(), uint32_t(kWaves));
    current.drive = nullptr;
}
