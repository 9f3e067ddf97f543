// The FIFOs log their push count; a suite's log goes to a folder of its own, not beside
// the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KEMCommon/Log.h"

namespace {

class LogFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarq_log_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_folder = pattern;
            LogSetProgramFolder(m_folder);
        }
    }
    void TearDown() override
    {
        if (m_folder.empty())
            return;
        LogChannel0().Close();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::filesystem::path m_folder;
};

[[maybe_unused]] ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolder);

} // namespace
