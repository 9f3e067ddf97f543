// The first start from the source tree: a program folder without "Config.Ini" gets simulated
// cards and says so; a folder that has one keeps it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct ScriptRun {
    int Code = -1;
    std::string Output;
};

ScriptRun SimulatedCards(const fs::path& folder)
{
    const char* source = std::getenv("TARQ_SOURCE_DIR");
    const fs::path script = fs::path(source != nullptr ? source : ".") / "scripts" / "simulated-cards";
    const fs::path output = folder.parent_path() / "simulated-cards.out";
    const std::string command = "'" + script.string() + "' '" + folder.string() + "' > '" + output.string() + "' 2>&1";
    ScriptRun run;
    const int status = std::system(command.c_str());
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = tarq_test::ReadFile(output);
    return run;
}

} // namespace

TEST(RunScript, AFolderWithoutConfigGetsSimulatedCardsOnceAndAnExistingOneStays)
{
    tarq_test::TempFolder home("tarq_run_script");
    const fs::path bin = home.Path() / "bin";
    fs::create_directories(bin);
    const fs::path ini = bin / "Config.Ini";

    ScriptRun first = SimulatedCards(bin);
    EXPECT_EQ(first.Code, 0) << first.Output;
    EXPECT_EQ(tarq_test::ReadFile(ini), "[Default]\r\nUsb30Simulation=2,1000,5\r\n");
    EXPECT_NE(first.Output.find(ini.string()), std::string::npos) << first.Output;

    const std::string own = "[Default]\r\nSampleMode=1\r\n";
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << own;
    ScriptRun again = SimulatedCards(bin);
    EXPECT_EQ(again.Code, 0) << again.Output;
    EXPECT_EQ(again.Output, "");
    EXPECT_EQ(tarq_test::ReadFile(ini), own);
}
