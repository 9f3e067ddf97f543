#pragma once
// For tests that start the built program as a process of its own: the folder the build put
// it in, and the core application object such a test binary needs for QProcess.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarq_test {

inline std::filesystem::path ProgramBinDir()
{
    const char* dir = std::getenv("TARQ_BIN_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// One QCoreApplication for the whole binary, made before the first test.
class QtCoreEnvironment : public ::testing::Environment {
public:
    explicit QtCoreEnvironment(std::string name) : m_name(std::move(name)) {}
    void SetUp() override
    {
        m_argv[0] = m_name.data();
        m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

// Runs one disabled case of this test binary in a process of its own (the program's start-up
// runs once per process), with TARQ_HOME at home, a private XDG_CONFIG_HOME under it and the
// extra variables; the case must pass there.
inline void RunDisabledCaseInOwnProcess(const std::filesystem::path& home, const std::string& testName,
                                        const std::vector<std::pair<std::string, std::string>>& extra)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARQ_HOME", QString::fromStdString(home.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    for (const auto& [name, value] : extra)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    run.setProcessEnvironment(env);
    run.setProgram(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()));
    run.setArguments({QString::fromStdString("--gtest_filter=" + testName), "--gtest_also_run_disabled_tests"});
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start();
    ASSERT_TRUE(run.waitForFinished(90000));
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace tarq_test
