// Records through a networked-device driver into the folder given until it is killed:
// "dral1" from a simulated device on loopback, "tolm" from records handed over as its server
// hands them. Prints the recording's first file name, then every 20 ms the hits written.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/TOLM/KEMDrive_DRAL1.h"
#include "HardDrive/TOLM/KEMDrive_TOLM.h"
#include "HardDrive/TOLM/TOLMRecordPool.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/SystemTime.h"
#include "Thread/ThreadManager.h"
#include "netdevice/NetDevice.h"
#include "support/RecordingEnvironment.h"

namespace {

constexpr int kHits = 300;
constexpr int64_t kEpochNs = 1797228000LL * 1000000000LL;

void PrintWhileAlive(const CKEMDrive& drive)
{
    std::printf("FILE %s\n", g_DataFileManager.GetCurrentFileName().c_str());
    std::fflush(stdout);
    // A parent that forgets the child does not leave it recording for ever.
    for (int i = 0; i < 3000; ++i) {
        std::printf("SAVED %u\n", drive.SavedHitCount());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int RecordDral1()
{
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    IniCache::SetInt("TOLMSSampleFreq", 2000);
    IniCache::SetInt("TOLMSSampleLength", 100);
    IniCache::SetInt("TOLMCount", 1);
    IniCache::SetString("TOLM0", "AAAA");
    IniCache::SetInt("Channel0", 3);
    DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(0);
    static CKEMDrive_DRAL1 drive;
    static tarq_test::DriveState state{drive};
    g_DataFileManager.SetDriverState(&state);
    if (drive.Open(0) != 1 || drive.StartSample() != 1)
        return 4;
    static netdevice::SimDevice device;
    if (!device.Connect("127.0.0.1", drive.Server().ListenPort()))
        return 5;
    for (int i = 0; i < kHits; ++i) {
        netdevice::HitValues v;
        v.amplitudeDb = 50;
        v.counts = i;
        v.durationUs = 300;
        if (!device.Send(netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + i * 2000LL, v))))
            return 6;
    }
    PrintWhileAlive(drive);
    return 1;
}

int RecordTolm()
{
    IniCache::SetInt("TOLMCount", 1);
    IniCache::SetString("TOLM0", "7");
    IniCache::SetInt("Channel0", 3);
    static CKEMDrive_TOLM drive;
    static tarq_test::DriveState state{drive};
    g_DataFileManager.SetDriverState(&state);
    if (drive.StartSample() != 1)
        return 4;
    const time_t base = std::time(nullptr) + 1;
    // Records are stored once they are two seconds older than the newest: the last one,
    // ten seconds on, sends the others.
    for (int i = 0; i <= kHits; ++i) {
        auto* record = static_cast<TOLMRecord*>(CMemoryPool::Records().Take());
        if (record == nullptr)
            return 5;
        std::memset(record, 0, sizeof *record);
        record->device = 7;
        SystemTimeFromTimeValue(base + (i == kHits ? 10 : 0), &record->hit.wallClock);
        record->hit.counts = i;
        record->hit.amplitudeDb = 50;
        drive.OnServerEvent(TOLM_SERVER::kInvokeRecord, reinterpret_cast<int64_t>(record));
    }
    PrintWhileAlive(drive);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::filesystem::path home = argv[2];
    IniCache::Load((home / "Config.Ini").string());
    LogSetProgramFolder(home);
    static tarq_test::EmptyViewLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
    g_SystemConfig.DataFileName = "NetRun";
    g_SystemConfig.SaveFileMaxSize = 1;
    g_SystemConfig.SaveFileMaxCount = 5;
    g_SystemConfig.SaveFileCycle = 1;
    g_SystemConfig.bSaveFile = 1;
    g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
    if (g_SystemConfig.BuildXml() != 1)
        return 3;
    CThreadManager::Instance().Start();
    const std::string mode = argv[1];
    return mode == "dral1" ? RecordDral1() : mode == "tolm" ? RecordTolm() : 3;
}
