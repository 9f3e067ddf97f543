#pragma once
// For tests that start the built program as a process of its own: the folder the build put
// it in, and the core application object such a test binary needs for QProcess.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

} // namespace tarq_test
