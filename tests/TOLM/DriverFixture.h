#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"

namespace dral1_test {

// A program folder of its own per test: settings cache, log and recordings land there.
class ProgramFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        home = std::filesystem::temp_directory_path() /
               ("tarq_dral1_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("TARQ_HOME", home.c_str(), 1);
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
    }
    void TearDown() override
    {
        IniCache::Load("");
        unsetenv("TARQ_HOME");
        std::filesystem::remove_all(home);
    }

    // What the log holds so far.
    std::string LogText()
    {
        LogChannel0().Flush();
        std::ifstream in(LogChannel0().CurrentPath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path home;
};

} // namespace dral1_test
