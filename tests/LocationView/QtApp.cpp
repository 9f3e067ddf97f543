#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

// One application object for the binary; the graphs find their font and textures in the
// build's program folder.
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const char* bin = std::getenv("TARQ_BIN_DIR"))
            setenv("TARQ_HOME", bin, 1);
        static int argc = 1;
        static char name[] = "LocationView_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_qtApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

} // namespace
