#pragma once
// A program folder of a benchmark's own, with its log and "Config.Ini", and the settings of
// the recordings it makes in its "Data" folder, undone when it goes.
#include <filesystem>
#include <string>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "support/RecordingEnvironment.h"

namespace bench_support {

class BenchRecording {
public:
    // Recordings named name, of pairs of pairMb megabytes, at most pairs of them; kept
    // when closed, or deleted.
    BenchRecording(const char* folder, const char* name, int pairMb, int pairs, bool kept) : m_program(folder)
    {
        std::filesystem::create_directories(Data());
        LogSetProgramFolder(Home());
        IniCache::Load((Home() / "Config.Ini").string());
        g_SystemConfig.SetViewLayoutHost(&m_layout);
        g_SystemConfig.DataFilePath = Data().string() + "/";
        g_SystemConfig.DataFileName = name;
        g_SystemConfig.SaveFileMaxSize = pairMb;
        g_SystemConfig.SaveFileMaxCount = pairs;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = kept ? 1 : 0;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
    }
    ~BenchRecording()
    {
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
    }
    BenchRecording(const BenchRecording&) = delete;
    BenchRecording& operator=(const BenchRecording&) = delete;

    const std::filesystem::path& Home() const { return m_program.Path(); }
    std::filesystem::path Data() const { return Home() / "Data"; }

private:
    tarq_test::ProgramFolder m_program;
    tarq_test::EmptyViewLayout m_layout;
};

} // namespace bench_support
