/*
 * Starts the Gradmoor program as a child process and checks how its settings dialog answers over a
 * named memory block. The fixture plays the caller: it creates the block and marks it as editing,
 * then Run starts a private copy of the program with a scripted answer and waits for it to end.
 * Afterwards a test reads the status and settings from the block, and the data file and log from
 * the copy's folder. A data file that the program should find has to be written before Run.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/MemBuffer.h"
#include "RatingData.h"
#include "support/TempFolder.h"

// POSIX has the program declare this itself; Run copies the child's environment from it.
extern char** environ;

namespace {

// A file that cannot be opened reads as an empty string, so callers that need content check the
// size or search the text.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program copied into a folder of its own, so that its data file and log are the
// test's; a block name of this test only.
class SettingsModeTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("TARQ_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        program = folder.Path() / "Gradmoor";
        std::filesystem::copy_file(std::filesystem::path(bin) / "Gradmoor", program);
        // The process id and the test's name keep test runs going on at the same time from sharing
        // a block.
        blockName = "GradmoorTest." + std::to_string(::getpid()) + "." +
                    testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process ids are reused, so a block of the same name may be left from a run that ended
        // early.
        CMemBuffer::Remove(blockName);
        starter = std::make_unique<CMemBuffer>(blockName);
        ASSERT_EQ(starter->Create(), 1);
        // Each test starts from this status, so a different one read after Run was written by the
        // child.
        ASSERT_EQ(starter->WriteStatus(kGradmoorStatusEditing), 1);
    }
    void TearDown() override
    {
        starter->Close();
        CMemBuffer::Remove(blockName);
    }

    // Runs the program with the arguments and the dialog's scripted answer; its exit code.
    int Run(const std::vector<std::string>& arguments, const char* answer)
    {
        std::vector<std::string> env = {"GRADMOOR_BLOCK_NAME=" + blockName,
                                        std::string("GRADMOOR_ANSWER_DIALOG=") + answer};
        // Inherited variables with these prefixes are left out, so the child sees just the block
        // name and answer set above. The lengths 9 and 10 are those of the prefixes; the equals
        // sign limits the second to exactly that variable.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "GRADMOOR_", 9) != 0 && std::strncmp(*e, "TARQ_HOME=", 10) != 0)
                env.emplace_back(*e);
        // The pointers are taken once env is complete, because growing the vector would move the
        // strings and leave earlier pointers dangling.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number rather than setting errno. The -1 cannot be mistaken
        // for an exit code, which lies between 0 and 255.
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal gives 100 plus its number, for example 111 for signal 11, so a crash
        // does not pass for the expected 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::string Log() const { return ReadFile(folder.Path() / "Log" / "Gradmoor_Log.txt"); }

    tarq_test::TempFolder folder{"gradmoor_process"};
    std::filesystem::path program;
    std::string blockName;
    std::unique_ptr<CMemBuffer> starter;
};

} // namespace

TEST_F(SettingsModeTest, AcceptHandsTheDataBackAndSavesTheSameBytes)
{
    ASSERT_EQ(Run({"1", "Gradmoor"}, "accept"), 0);
    GradmoorSettings settings{};
    uint32_t status = 0;
    ASSERT_EQ(starter->ReadSettings(settings, &status), 1);
    EXPECT_EQ(status, kGradmoorStatusAccepted);
    const std::string file = ReadFile(folder.Path() / "Gradmoor.data");
    // This has to stop the test on a wrong size, since the comparison below reads file.size()
    // bytes from settings.
    ASSERT_EQ(file.size(), 6292u);
    EXPECT_EQ(std::memcmp(file.data(), &settings, file.size()), 0);
    const std::string log = Log();
    EXPECT_NE(log.find(">> Gradmoor 1"), std::string::npos) << log;
    EXPECT_NE(log.find("<< Gradmoor 2"), std::string::npos) << log;
}

TEST_F(SettingsModeTest, CancelAnswersThreeAndLeavesTheFile)
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StatisticsTime = 77;
    ASSERT_TRUE(WriteRatingDataFile((folder.Path() / "Gradmoor.data").string(), data));
    const std::string before = ReadFile(folder.Path() / "Gradmoor.data");
    // Cancelling also exits with 0; the answer is told by the status in the block, not by the exit
    // code.
    ASSERT_EQ(Run({"0", "Gradmoor"}, "cancel"), 0);
    EXPECT_EQ(starter->ReadStatus(), kGradmoorStatusCancelled);
    EXPECT_EQ(ReadFile(folder.Path() / "Gradmoor.data"), before);
}

// The saved data is what the next start shows: the statistics time of the file comes back
// through the block.
TEST_F(SettingsModeTest, TheDataFileIsReadAtStart)
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StatisticsTime = 3600;
    data.Activity.LevelCount = 1;
    data.Activity.Threshold[0] = 150;
    ASSERT_TRUE(WriteRatingDataFile((folder.Path() / "Gradmoor.data").string(), data));
    ASSERT_EQ(Run({"0", "Gradmoor"}, "accept"), 0);
    GradmoorSettings settings{};
    ASSERT_EQ(starter->ReadSettings(settings), 1);
    EXPECT_EQ(settings.StatisticsTime, 3600u);
    // Compares the whole data structure with the front of the settings, so the activity level and
    // its threshold of 150 must come back as well as the time.
    EXPECT_EQ(std::memcmp(&settings, &data, sizeof(data)), 0);
}

TEST_F(SettingsModeTest, ASecondCopyLeavesTheBlockAlone)
{
    CMemBuffer first(blockName);
    ASSERT_EQ(first.Create(), 1);
    // The lock is taken through a second object on the same block, while starter stays free to
    // read the status.
    ASSERT_EQ(first.Lock(0), 1); // a copy showing the settings holds this
    ASSERT_EQ(Run({"1", "Gradmoor"}, "accept"), 0);
    EXPECT_EQ(starter->ReadStatus(), kGradmoorStatusEditing);
    // An accepted dialog would have written this file, so its absence shows that the scripted
    // answer was not acted on.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Gradmoor.data"));
    EXPECT_EQ(Log().find(">> Gradmoor"), std::string::npos);
}
