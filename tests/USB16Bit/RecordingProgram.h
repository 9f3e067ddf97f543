#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "support/RecordingEnvironment.h"

namespace usb30_test {

// A program folder a live driver records into: the settings given, a cycling group of small
// pairs named name under Data/, and the store following the driver's state.
inline void OpenRecordingProgram(const std::filesystem::path& home, const char* settings, const std::string& name,
                                 tarq_test::EmptyViewLayout& layout, tarq_test::DriveState& state)
{
    IniCache::Load((home / "Config.Ini").string());
    LogSetProgramFolder(home);
    std::filesystem::create_directories(home / "Data");
    g_SystemConfig.SetViewLayoutHost(&layout);
    const std::string path = (home / "fixture.aec").string();
    std::ofstream(path, std::ios::binary) << settings;
    ASSERT_EQ(g_SystemConfig.LoadFile(path), 1);
    ASSERT_EQ(g_SystemConfig.Apply(0), 1);
    g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
    g_SystemConfig.DataFileName = name;
    g_SystemConfig.SaveFileMaxSize = 50;
    g_SystemConfig.SaveFileMaxCount = 5;
    g_SystemConfig.SaveFileCycle = 1;
    g_SystemConfig.bSaveFile = 1;
    g_DataFileManager.SetDriverState(&state);
    g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
}

// Stops the driver and leaves the store and settings as a next test expects them.
template <class Drive>
void CloseRecordingProgram(Drive& drive)
{
    if (drive.State() == 1)
        drive.StopSample();
    drive.Deactivate();
    drive.DeleteAllCards();
    g_DataFileManager.CloseAll(1);
    g_DataFileManager.SetDriverState(nullptr);
    g_SystemConfig.SetRecordingCounters(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
    IniCache::Load("");
}

}  // namespace usb30_test
