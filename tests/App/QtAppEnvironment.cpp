#include <gtest/gtest.h>

#include <QApplication>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Accepting the recording question moves the process into the chosen folder, which a
// test may remove: each test starts in the folder the binary started in.
class WorkingFolderKeeper : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { m_folder = std::filesystem::current_path(m_error); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (!m_error)
            std::filesystem::current_path(m_folder, m_error);
    }

private:
    std::filesystem::path m_folder;
    std::error_code m_error;
};

// One application object for the whole binary, made on the main thread before the first
// test and destroyed after the last.
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The frame stores the visual style in the user's profile: keep it out of $HOME.
        std::string config = (std::filesystem::temp_directory_path() / "tarq_app_config_XXXXXX").string();
        if (::mkdtemp(config.data()) != nullptr) {
            m_config = config;
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        }
        static int argc = 1;
        static char name[] = "App_gui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        std::error_code ec;
        if (!m_config.empty())
            std::filesystem::remove_all(m_config, ec);
    }

private:
    std::unique_ptr<QApplication> m_app;
    std::string m_config;
};

[[maybe_unused]] ::testing::Environment* const g_qtApp =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

[[maybe_unused]] const bool g_keepsWorkingFolder =
    (::testing::UnitTest::GetInstance()->listeners().Append(new WorkingFolderKeeper), true);

} // namespace
