// The first start from the source tree: a program folder without "Config.Ini" gets simulated
// cards and says so; a folder that has one keeps it. A "Config.Ini" written by hand from the
// README gives simulated cards too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include "KEMCommon/IniCache.h"
#include "support/TempFolder.h"
#include "usbsim/SimUsb30Setup.h"

namespace fs = std::filesystem;

namespace {

// Code stays -1 unless the script ran and exited by itself, so a start that failed or a death by
// signal can't be taken for success.
struct ScriptRun {
    int Code = -1;
    std::string Output;
};

// Falls back to the current directory, so without the variable the tests must be started from the
// source root.
fs::path SourceDir()
{
    const char* source = std::getenv("TARQ_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".");
}

// The README's indented block that holds the simulated-card key, as a reader would copy it.
std::string ReadmeConfigBlock()
{
    std::istringstream readme(tarq_test::ReadFile(SourceDir() / "README.md"));
    std::string line;
    std::string block;
    // A block is judged when its first unindented line arrives. An empty line ends it too, so the
    // copied lines must stand together.
    bool inBlock = false;
    while (std::getline(readme, line)) {
        if (line.rfind("    ", 0) == 0) {
            if (!inBlock)
                block.clear();
            inBlock = true;
            // Only four blanks are removed, so deeper indentation survives. The line end is put
            // back because getline() drops it.
            block += line.substr(4) + "\n";
        } else {
            if (inBlock && block.find("Usb30Simulation") != std::string::npos)
                return block;
            inBlock = false;
        }
    }
    // A block that runs to the end of the file has no closing line, so it is judged here.
    return inBlock && block.find("Usb30Simulation") != std::string::npos ? block : std::string();
}

// The output goes beside the folder, not into it, so the script sees only what the test put there.
// The quotes allow blanks in paths, but not a single quote.
ScriptRun SimulatedCards(const fs::path& folder)
{
    const fs::path script = SourceDir() / "scripts" / "simulated-cards";
    const fs::path output = folder.parent_path() / "simulated-cards.out";
    const std::string command = "'" + script.string() + "' '" + folder.string() + "' > '" + output.string() + "' 2>&1";
    ScriptRun run;
    const int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code, so it has to be unpacked first.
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
    // The temporary stream closes at the end of this statement, so the script finds the complete
    // file.
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << own;
    ScriptRun again = SimulatedCards(bin);
    EXPECT_EQ(again.Code, 0) << again.Output;
    EXPECT_EQ(again.Output, "");
    EXPECT_EQ(tarq_test::ReadFile(ini), own);
}

// Follows the path of a reader: the block is copied from the README, saved, loaded through
// IniCache and parsed into a plan.
TEST(RunScript, TheReadmesConfigLinesWrittenByHandGiveSimulatedCards)
{
    const std::string block = ReadmeConfigBlock();
    ASSERT_FALSE(block.empty()) << "the README shows no Config.Ini lines with Usb30Simulation";
    tarq_test::TempFolder home("tarq_readme_ini");
    const fs::path ini = home.Path() / "Config.Ini";
    std::ofstream(ini, std::ios::binary) << block;

    IniCache::Load(ini.string());
    usbsim::SimUsb30Plan plan;
    ASSERT_TRUE(usbsim::ParseSimUsb30Plan(IniCache::GetString("Usb30Simulation"), &plan)) << block;
    EXPECT_EQ(plan.cards, 2);
    // IniCache is used through static calls, so what it holds would otherwise carry over into
    // later tests.
    IniCache::Load("");
}
