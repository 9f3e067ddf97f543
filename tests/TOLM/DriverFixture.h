#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "support/RecordingEnvironment.h"

namespace dral1_test {

// A program folder of its own per test: settings cache, log and recordings land there.
class ProgramFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        program.emplace("tarq_dral1_" + std::string(info->name()));
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
    }
    void TearDown() override
    {
        IniCache::Load("");
        program.reset();
    }

    // What the log holds so far.
    std::string LogText()
    {
        LogChannel0().Flush();
        std::ifstream in(LogChannel0().CurrentPath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
};

} // namespace dral1_test
