#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

// One application object for the whole binary, made on the main thread before the first
// test and destroyed after the last.
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "ParamView_gui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_qtApp =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

} // namespace
