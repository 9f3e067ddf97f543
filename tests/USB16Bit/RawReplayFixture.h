#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/EventRecorder.h"
#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"

namespace raw_replay_test {

template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The main window's Run command right after a start: it finds the start announcement at
// 0, announces the start and lets the replay run on. The announcements it made.
template <class Drive>
int AnnouncementsOfRunOn(Drive& drive)
{
    tarq_test::EventRecorder events;
    RaiseAcquisitionStarted(drive.ExchangeStartAnnouncement(-1));
    const std::vector<int> codes = events.Codes();
    return static_cast<int>(std::count(codes.begin(), codes.end(), kEventSampleRunning));
}

// Single steps as the main window asks them of a replay that waits: each command finds the
// announcement at 0 and announces the start. The replay thread is stopped before the count,
// so every announcement a step made is in it. -1 when a step is not taken.
template <class Drive>
int AnnouncementsOfSingleSteps(Drive& drive, int steps)
{
    tarq_test::EventRecorder events;
    for (int i = 0; i < steps; ++i) {
        RaiseAcquisitionStarted(drive.ExchangeStartAnnouncement(1));
        if (!WaitFor([&] { return drive.StartAnnouncement() == 0; }))
            return -1;
    }
    drive.StopThread(CKEMDrive::kThreadData);
    const std::vector<int> codes = events.Codes();
    return static_cast<int>(std::count(codes.begin(), codes.end(), kEventSampleRunning));
}

// The main window's Stop Replay, given through stop to an opened replay that was not
// started: the ends of acquisition it announced. The driver is left stopped and deactivated,
// so the next start opens the recording again, and the store was asked to open nothing.
template <class Drive, class Stop>
int EndsOfAStopWhileIdle(Drive& drive, Stop stop)
{
    tarq_test::EventRecorder events;
    stop();
    EXPECT_EQ(drive.State(), 0);
    EXPECT_EQ(drive.CountActiveCards(), 0);
    LogChannel0().Flush();
    EXPECT_EQ(tarq_test::ReadFile(LogChannel0().CurrentPath()).find("refused"), std::string::npos);
    const std::vector<int> codes = events.Codes();
    return static_cast<int>(std::count(codes.begin(), codes.end(), kEventSampleStop));
}

// A program folder with settings loaded, the recording store and a message catcher; the
// recording to replay is home/raw/Rec.
template <class Drive>
class RawReplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        program.emplace("tarq_rawreplay_" + std::string(info->name()));
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "raw");
        g_SystemConfig.SetViewLayoutHost(&layout);
        const std::string path = (home / "fixture.aec").string();
        std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB16Bit\"></TARQ>\n";
        ASSERT_EQ(g_SystemConfig.LoadFile(path), 1);
        ASSERT_EQ(g_SystemConfig.Apply(0), 1);
        g_SystemConfig.ReplayFilePath = (home / "raw").string() + "/";
        g_SystemConfig.ReplayFileName = "Rec";
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 0;
        g_SystemConfig.ReplaySpeed = 100;
        g_SystemConfig.SaveFileMaxSize = 50;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_DataFileManager.SetDriverState(&state);
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        SetUserMessageHandler([this](const std::string& text) {
            std::lock_guard lock(messageLock);
            messages.push_back(text);
        });
    }
    void TearDown() override
    {
        // The store must not ask a driver that is gone: its kind is no replay of the
        // store's own, so closing without one writes the same headers.
        g_DataFileManager.SetDriverState(nullptr);
        drive.reset();
        g_DataFileManager.CloseAll(1);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        g_SystemConfig.ReplayWaveToParam = 0;
        SetUserMessageHandler(nullptr);
        IniCache::Load("");
        program.reset();
    }

    std::string Base() const { return (home / "raw" / "Rec").string(); }
    std::vector<std::string> Messages()
    {
        std::lock_guard lock(messageLock);
        return messages;
    }
    // Lets the replay thread take one step and waits for it to finish.
    void Step()
    {
        drive->ExchangeStartAnnouncement(1);
        ASSERT_TRUE(WaitFor([&] { return drive->StartAnnouncement() == 0; }));
    }
    uint32_t HitsHandedOn() const
    {
        CKEM_HardWare* card = drive->GetCard(0);
        return drive->NextHitSequence() + card->ParamFIFO[0].Count() + card->ParamFIFO[1].Count();
    }
    uint32_t WavesHandedOn() const { return drive->NextWaveSequence() + drive->GetCard(0)->WaveFIFO.Count(); }

    bool HasReplayRecording() const
    {
        for (const auto& e : std::filesystem::directory_iterator(home)) {
            if (e.path().filename().string().rfind("tmp", 0) == 0)
                return true;
        }
        return false;
    }
    // The records of the "tmp" recording in the program folder.
    void ReadRecording(std::vector<HitRecord>* hits, std::vector<std::vector<uint8_t>>* waves)
    {
        for (const auto& e : std::filesystem::directory_iterator(home)) {
            if (e.path().filename().string().rfind("tmp", 0) != 0)
                continue;
            const std::string bytes = tarq_test::ReadFile(e.path());
            if (e.path().extension() == ".pra") {
                for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
                    HitRecord h;
                    std::memcpy(&h, bytes.data() + at, sizeof h);
                    if (IsValidHit(h))
                        hits->push_back(h);
                }
            } else if (e.path().extension() == ".aed") {
                size_t at = 0x20000;
                while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                          bytes.size() - std::min(at, bytes.size()))) {
                    waves->emplace_back(bytes.data() + at, bytes.data() + at + WaveRecordSize(w->sampleCount));
                    at += WaveRecordSize(w->sampleCount);
                }
            }
        }
    }

    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    std::unique_ptr<Drive> drive = std::make_unique<Drive>();
    tarq_test::DriveState state{*drive};
    std::mutex messageLock;
    std::vector<std::string> messages;
};

} // namespace raw_replay_test
