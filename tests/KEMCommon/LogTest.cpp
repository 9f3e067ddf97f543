/*
 * Tests the log through the files it leaves on disk: line format, cutting of long messages,
 * rotation into numbered generations, delayed flushing, hex dumps and blocks of lines. The fixture
 * makes a private home folder, and LogSetProgramFolder points the one shared channel at it;
 * calling it again acts as a program restart. To get near the rotation size, tests close the
 * channel, resize the file and open it again, so that the channel takes up the new size. Lines
 * written without the flush flag need a Flush before the file is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KEMCommon/Log.h"
#include "support/LogText.h"

// POSIX leaves it to the program to declare this variable; posix_spawn below hands it on to the
// child.
extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The folder is new for each test but the channel is shared, so a test that logs in this process
// calls Open to move the channel into its own folder.
class LogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep parallel runs apart; the remove_all after it clears what
        // an aborted run with the same id may have left.
        m_home = fs::temp_directory_path() / ("tarq_log_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Log");
        // The real timer stays out of the way; tests tick it by hand.
        LogSetFlushTimerPeriod(1h, 1h);
    }
    void TearDown() override
    {
        // Ends the one-hour period so that it does not outlast the test.
        LogSetFlushTimerPeriod(5000ms, 600ms);
        fs::remove_all(m_home);
    }

    void Open() { LogSetProgramFolder(m_home); }
    CLogFile& Log() { return LogChannel0(); }
    fs::path Current() { return m_home / "Log" / Log().BaseName(); }
    // Rotated files lie beside the current one with their number in front, such as "3_" and the
    // base name.
    fs::path Generation(int g) { return m_home / "Log" / (std::to_string(g) + "_" + Log().BaseName()); }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path m_home;
};

} // namespace

TEST_F(LogFiles, LineCarriesTimeThreadMessageAndSourcePathWithoutExtension)
{
    Open();
    EXPECT_EQ(Log().BaseName(), fs::read_symlink("/proc/self/exe").filename().string() + "_Log.txt");
    // The source path loses its leading folders and its extension:
    // ".../src/TARQ/HardDrive/KEMParamFIFO.cpp" becomes "HardDrive/KEMParamFIFO". A path already
    // in the short form stays as it is. A length of -1 takes the text up to its NUL.
    LogWrite("hello", 5, "/home/build/src/TARQ/HardDrive/KEMParamFIFO.cpp", 42, true);
    LogWrite("中文 -1", -1, "Thread/ThreadManager", 7, true);
    LogWrite("relative", -1, "../tests/KEMCommon/LogTest.cpp", 9, true);
    // The macro supplies its own source line, so the expected text stops before the number and
    // edits to this test do not break it.
    KEM_LOG("from a macro");
    Log().Flush();

    std::istringstream text(Read(Current()));
    const std::string expected[] = {"hello [HardDrive/KEMParamFIFO 42]", "中文 -1 [Thread/ThreadManager 7]",
                                    "relative [KEMCommon/LogTest 9]", "from a macro [KEMCommon/LogTest "};
    // "yyyy/mm/dd hh:mm:ss mmm [thread] message [source line]" and CR LF.
    const std::string timePattern = "0000/00/00 00:00:00 000 [" + std::to_string(::gettid()) + "] ";
    for (const std::string& want : expected) {
        std::string line;
        ASSERT_TRUE(std::getline(text, line));
        ASSERT_GT(line.size(), timePattern.size());
        for (size_t i = 0; i < timePattern.size(); ++i) {
            // The date and time fill the first 24 characters, where a '0' stands for any digit.
            // From there on a '0' can belong to the thread id and has to match exactly.
            if (timePattern[i] == '0' && i < 24)
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
            else
                EXPECT_EQ(line[i], timePattern[i]) << line;
        }
        EXPECT_EQ(line.compare(timePattern.size(), want.size(), want), 0) << line;
        // getline removes the LF and leaves the CR.
        EXPECT_EQ(line.back(), '\r');
    }
}

TEST_F(LogFiles, LongMessagesAreCutTo1020BytesAndAnEllipsis)
{
    Open();
    struct Case {
        std::string message;
        std::string written;
    };
    const std::string a1023(1023, 'a');
    const std::string a1020(1020, 'a');
    // A cut never splits a UTF-8 character: "中" is three bytes at 1019..1021.
    const std::string split = std::string(1019, 'b') + "中" + std::string(10, 'b');
    // 1023 bytes are the longest message kept whole; one more cuts it to 1020 and three dots,
    // which is 1023 again. The split case has 1019 + 3 + 10 = 1032 bytes, and a cut at 1020 would
    // keep one byte of "中", so it falls back to 1019.
    const Case cases[] = {
        {a1023, a1023},
        {a1023 + "x", a1020 + "..."},
        {std::string(5000, 'a'), a1020 + "..."},
        {split, std::string(1019, 'b') + "..."},
    };
    for (const Case& c : cases)
        LogWrite(c.message.data(), static_cast<int>(c.message.size()), "f", 1, true);

    std::wstring wide = L"宽字符 wide";
    // The wide calls pass no flush flag, so their lines are sure to be in the file only after the
    // Flush below.
    LogWriteW(wide.c_str(), -1, "f", 2);
    const std::wstring longWide(400, L'中'); // 1200 bytes of UTF-8
    LogWriteW(longWide.c_str(), static_cast<int>(longWide.size()), "f", 3);
    Log().Flush();

    std::istringstream lines(Read(Current()));
    std::string line;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(lines, line));
        // The message lies between the first "] ", which closes the thread id, and the last " [f
        // 1]".
        const size_t start = line.find("] ") + 2;
        EXPECT_EQ(line.substr(start, line.rfind(" [f 1]") - start), c.written);
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find("] 宽字符 wide [f 2]\r"), std::string::npos) << line;
    ASSERT_TRUE(std::getline(lines, line));
    std::string cut;
    // The limit counts UTF-8 bytes, not wide characters: 400 characters make 1200 bytes, of which
    // 340 * 3 = 1020 remain.
    for (int i = 0; i < 340; ++i) // 1020 bytes of whole characters
        cut += "中";
    EXPECT_NE(line.find("] " + cut + "... [f 3]\r"), std::string::npos);
}

TEST_F(LogFiles, FirstRotationInAnEmptyFolderMakesGenerationZero)
{
    // A current file past 5 MiB rolls over before the next line.
    fs::create_directories(m_home / "Log");
    Open();
    const fs::path current = Current();
    Log().Close();
    // Growing the file fills it with zero bytes, which reaches the rotation size without logging
    // megabytes of text.
    fs::resize_file(current, CLogFile::kRotateSize + 1);
    LogSetProgramFolder(m_home);
    EXPECT_EQ(Log().NextGeneration(), 0);

    LogWrite("after rotation", 14, "f", 1, true);
    // The two extra bytes are the CR LF that reopening a file with content appends before the new
    // run's lines.
    EXPECT_EQ(fs::file_size(Generation(0)), static_cast<uintmax_t>(CLogFile::kRotateSize + 1 + 2));
    const std::string text = Read(current);
    // The fresh file holds only the new line.
    EXPECT_NE(text.find("] after rotation [f 1]\r\n"), std::string::npos) << text;
    // The first line end is also the end of the file, so there is exactly one line and no empty
    // line before it.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
    EXPECT_EQ(Log().NextGeneration(), 1);
}

TEST_F(LogFiles, ARotationThatCannotReopenIsTriedAgainByTheNextLine)
{
    Open();
    Log().Close();
    fs::resize_file(Current(), CLogFile::kRotateSize + 1);
    LogSetProgramFolder(m_home);
    // The open file moves with its folder; a plain file where the folder was stops the reopen.
    fs::rename(m_home / "Log", m_home / "Moved");
    Write(m_home / "Log", "not a folder");

    // No file can be created below a plain file, so the rollover fails and this line is lost. The
    // size stays above the limit, so the next write tries the rollover again.
    LogWrite("dropped", 7, "f", 1, true);
    EXPECT_GT(Log().Size(), CLogFile::kRotateSize);
    fs::remove(m_home / "Log");
    fs::create_directory(m_home / "Log");
    LogWrite("kept", 4, "f", 2, true);
    const std::string text = Read(Current());
    EXPECT_NE(text.find("] kept [f 2]\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
    // The size is counted afresh for the new file and does not carry over from the moved one.
    EXPECT_EQ(static_cast<uintmax_t>(Log().Size()), fs::file_size(Current()));
}

TEST_F(LogFiles, RotationWithAllGenerationsShiftsThemDown)
{
    fs::create_directories(m_home / "Log");
    Open();
    for (int g = 0; g < CLogFile::kGenerations; ++g)
        Write(Generation(g), "g" + std::to_string(g));
    Log().Close();
    fs::resize_file(Current(), CLogFile::kRotateSize + 1);
    LogSetProgramFolder(m_home);
    EXPECT_EQ(Log().NextGeneration(), 8);

    LogWrite("next", 4, "f", 1, true);
    // The oldest text, "g0", is gone and the others move down by one: "g1" is now in generation 0
    // and "g7" in generation 6. The file that was current becomes generation 7.
    for (int g = 0; g < 7; ++g)
        EXPECT_EQ(Read(Generation(g)), "g" + std::to_string(g + 1));
    EXPECT_EQ(fs::file_size(Generation(7)), static_cast<uintmax_t>(CLogFile::kRotateSize + 1 + 2));
    EXPECT_FALSE(fs::exists(m_home / "Log" / ("8_" + Log().BaseName())));
    EXPECT_EQ(Log().NextGeneration(), 8);
}

TEST_F(LogFiles, TheNextGenerationFollowsTheHighestFound)
{
    struct Case {
        std::vector<int> present;
        int next;
    };
    // Gaps are not filled: with 0 and 2 present the next number is 3, not 1.
    const Case cases[] = {{{}, 0}, {{0, 1, 2, 3}, 4}, {{5}, 6}, {{7}, 8}, {{0, 2}, 3}};
    Open();
    for (const Case& c : cases) {
        for (int g = 0; g < CLogFile::kGenerations; ++g)
            fs::remove(Generation(g));
        for (int g : c.present)
            Write(Generation(g), "old");
        // No case uses number 6 for a file, so the name is free for the folder. If folders
        // counted, the case with 0 to 3 would give 7 instead of 4.
        fs::create_directory(m_home / "Log" / ("6_" + Log().BaseName())); // a folder is no generation
        LogSetProgramFolder(m_home);
        EXPECT_EQ(Log().NextGeneration(), c.next) << c.next;
        fs::remove(m_home / "Log" / ("6_" + Log().BaseName()));
    }
}

TEST_F(LogFiles, RestartAppendsAfterAnEmptyLine)
{
    Open();
    LogWrite("first run", 9, "f", 1, true);
    LogSetProgramFolder(m_home); // as a new start of the program
    LogWrite("second run", 10, "f", 2, true);
    const std::string text = Read(Current());
    const size_t first = text.find("first run [f 1]\r\n");
    ASSERT_NE(first, std::string::npos);
    // "first run [f 1]" and its CR LF are 17 bytes long; the next two bytes are the empty line
    // between the runs.
    EXPECT_EQ(text.substr(first + 17, 2), "\r\n");
    EXPECT_NE(text.find("second run [f 2]\r\n"), std::string::npos);
}

TEST_F(LogFiles, UnflushedLinesReachTheDiskAfterThreeIdleTicks)
{
    Open();
    LogWrite("buffered", 8, "f", 1);
    LogWrite("buffered", 8, "f", 2);
    EXPECT_EQ(fs::file_size(Current()), 0u);

    // A tick that finds new lines starts the idle count over, so the two lines above need four
    // ticks: one that sees them and three without news.
    CLogFile::FlushTimerProc(); // sees the burst
    CLogFile::FlushTimerProc(); // idle 1
    CLogFile::FlushTimerProc(); // idle 2
    EXPECT_EQ(fs::file_size(Current()), 0u);
    CLogFile::FlushTimerProc(); // idle 3: flush
    EXPECT_GT(fs::file_size(Current()), 0u);

    // The same through the timer thread with a short period.
    const auto before = fs::file_size(Current());
    LogWrite("timer", 5, "f", 3);
    LogSetFlushTimerPeriod(5ms, 5ms);
    // Polling ends as soon as the file grows, and gives up after 2000 waits of 5 ms, about ten
    // seconds, so a slow machine does not fail the test.
    for (int i = 0; i < 2000 && fs::file_size(Current()) == before; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_GT(fs::file_size(Current()), before);
}

TEST_F(LogFiles, WithoutTheTimerThreadLinesAreFlushedOnRequest)
{
    // The child may run as another user: it writes into a folder anyone may write.
    fs::permissions(m_home, fs::perms::all);
    fs::permissions(m_home / "Log", fs::perms::all);
    std::string program = LOG_CHILD;
    std::string folder = m_home.string();
    char* argv[] = {program.data(), folder.data(), nullptr};
    pid_t pid = -1;
    // A process of its own is needed because the child lowers its thread limit and may give up
    // root, which must not affect the other tests. posix_spawn returns the error number itself, so
    // 0 means success.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 threads not forbidden, 11 a thread made, 12 logging threw, 13 not on disk";
}

TEST_F(LogFiles, HexDumpOfAPacket)
{
    unsigned char packet[120];
    for (int i = 0; i < 120; ++i)
        packet[i] = static_cast<unsigned char>(i + 0x20);
    packet[96] = 0x00; // unprintable bytes show as '.'
    packet[97] = 0x1F;
    packet[98] = 0x7F;
    char out[1024] = {};
    // The packet has 120 bytes, but a dump stops at 100. The return value is the length of the
    // text.
    const int n = HexDump(packet, sizeof packet, out);
    const std::string text(out, n);

    // 100 bytes: six full lines and one of four; the character column starts at the same place.
    std::vector<std::string> lines;
    // Each dump line begins with CR LF and the last has none after it. There the inner find gives
    // npos, and substr cuts the huge count to the end of the text.
    for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2)
        lines.push_back(text.substr(pos + 2, text.find("\r\n", pos + 2) - pos - 2));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "0x0000  20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F   !\"#$%&'()*+,-./");
    // Offset 0x60 is 96, so the bytes are the three set above and 99 + 0x20 = 0x83. The hex column
    // is 50 wide: four bytes take 11 characters and the rest is blanks.
    EXPECT_EQ(lines[6], "0x0060  00 1F 7F 83" + std::string(50 - 11, ' ') + "....");
    for (const auto& line : lines)
        EXPECT_EQ(line.size(), 8 + 50 + (line == lines[6] ? 4u : 16u));

    // A short packet dumps only what it holds.
    char shortOut[1024] = {};
    EXPECT_EQ(std::string(shortOut, HexDump(packet, 3, shortOut)), "\r\n0x0000  20 21 22" + std::string(42, ' ') + " !\"");

    Open();
    // A null packet writes nothing, so the first "] " in the file belongs to the second call.
    LogHexDump(nullptr, 10, "HardDrive/TOLM/KEMDrive_DRAL1", 5);
    LogHexDump(packet, 2, "HardDrive/TOLM/KEMDrive_DRAL1", 6);
    Log().Flush();
    const std::string logged = Read(Current());
    // The dump's own leading CR LF comes straight after the stamp, so the first row starts on a
    // new line.
    EXPECT_EQ(logged.find("\r\n0x0000  20 21"), logged.find("] ") + 2) << logged;
    EXPECT_NE(logged.find(" [HardDrive/TOLM/KEMDrive_DRAL1 6]\r\n"), std::string::npos);
}

// A block writes the bytes of one LogWrite per line and rolls the file over before the
// same line, whether its lines leave in one batch or a few at a time, and whether they were
// given as text or as numbers its formatter makes the text of on its threads; only the time
// stamps may differ.
TEST_F(LogFiles, ABlockWritesWhatALogWritePerLineWrites)
{
    const std::vector<std::string> messages = {
        "参数[07 14:10:00 000]: AMP: 45.000, , 强度: 1",
        "",
        std::string("ends at\0the nul", 15),
        std::string(1019, 'b') + "中" + std::string(10, 'b'),
        "a line that the rotation size falls into",
        "after the roll-over",
    };
    const char* source = "/home/build/src/TARQ/Gradmoor/DialogStrengthActivityAnalyzer.cpp";
    constexpr int kRoom = 1450; // bytes left before the rotation size
    // The formatter writes a message no longer than its room, as the log shows it cut.
    const auto formatter = [&messages](uint64_t record, char* out, int& line) {
        // The record number is the index into messages and also the line number, which gives the
        // same "[source i]" ending as the LogWrite calls.
        const std::string& message = messages[record];
        line = static_cast<int>(record);
        const size_t length = std::min(message.size(), CLogBlock::kMessageRoom);
        std::memcpy(out, message.data(), length);
        return length;
    };
    enum class Given { Text, Numbers, Mixed };
    // Logs the messages into a nearly full file and returns what both files gained, without the
    // stamps. A batch size of 0 means one LogWrite per message, which is the reference.
    const auto run = [&](size_t batchLines, Given given) {
        fs::remove_all(m_home / "Log");
        fs::create_directories(m_home / "Log");
        Open();
        Log().Close();
        fs::resize_file(Current(), CLogFile::kRotateSize - kRoom);
        LogSetProgramFolder(m_home);
        if (batchLines > 0) {
            // The block has to end before the Flush below: with 8192 lines to a batch, these six
            // leave only when it is destroyed.
            CLogBlock lines(source, formatter, 1, batchLines);
            for (size_t i = 0; i < messages.size(); ++i) {
                // A formatter's message holds no NUL.
                const bool text = given == Given::Text || (given == Given::Mixed && i % 3 == 0) ||
                                  messages[i].find('\0') != std::string::npos;
                // Mixed gives messages 0 and 3 as text by the rule of three and message 2 for its
                // NUL; 1, 4 and 5 go as numbers.
                if (text)
                    lines.Add(messages[i], static_cast<int>(i));
                else
                    lines.AddRecord(i);
            }
        } else {
            for (size_t i = 0; i < messages.size(); ++i)
                LogWrite(messages[i].data(), static_cast<int>(messages[i].size()), source, static_cast<int>(i));
        }
        Log().Flush();
        // substr skips the zero bytes that resize_file put in, and the "|" marks where the old
        // file ends and the new one begins.
        const std::string text = tarq_test::Unstamped(Read(Generation(0)).substr(CLogFile::kRotateSize - kRoom)) + "|" +
                                 tarq_test::Unstamped(Read(Current()));
        return text;
    };
    const std::string lineByLine = run(0, Given::Text);
    for (const Given given : {Given::Text, Given::Numbers, Given::Mixed}) {
        // 8192 sends the lines in one batch and 1 sends them singly. With 2, messages 4 and 5
        // share a batch, so the rollover falls inside it.
        for (const size_t batchLines : {size_t{8192}, size_t{1}, size_t{2}})
            EXPECT_EQ(run(batchLines, given), lineByLine) << batchLines << " " << static_cast<int>(given);
    }
    // The roll-over fell between the lines, not after all of them.
    EXPECT_NE(lineByLine.find("the rotation size falls into [Gradmoor/DialogStrengthActivityAnalyzer 4]\r\n|"),
              std::string::npos)
        << lineByLine;
}

// Lines of another thread meet a block written in small pieces through a roll-over: every
// line of both arrives whole, once and in its own order.
TEST_F(LogFiles, ABlockAndAnotherThreadNeitherTearNorLoseLines)
{
    Open();
    Log().Close();
    // With 20000 bytes left the rollover comes early. The 6000 short lines are far from filling a
    // second file, so generation 0 and the current file hold everything.
    fs::resize_file(Current(), CLogFile::kRotateSize - 20000);
    LogSetProgramFolder(m_home);
    constexpr int kLines = 3000;
    std::thread other([] {
        for (int i = 0; i < kLines; ++i) {
            const std::string message = "other " + std::to_string(i);
            LogWrite(message.data(), static_cast<int>(message.size()), "/src/TARQ/Thread/Other.cpp", 1);
        }
    });
    {
        // Add brings finished text, so no formatter is needed. Batches of 7 give the other thread
        // many chances to write in between.
        CLogBlock lines("/src/TARQ/Gradmoor/Block.cpp", nullptr, 1, 7);
        for (int i = 0; i < kLines; ++i)
            lines.Add("block " + std::to_string(i), 2);
    }
    other.join();
    Log().Flush();
    ASSERT_TRUE(fs::exists(Generation(0)));
    std::istringstream text(Read(Generation(0)).substr(CLogFile::kRotateSize - 20000) + Read(Current()));
    // The next number expected from the block and from the other thread; the two may mix, but each
    // has to count up without a gap or repeat.
    int next[2] = {0, 0};
    for (std::string line; std::getline(text, line, '\n');) {
        // Reopening the resized file left an empty line, which belongs to neither writer.
        if (line.empty() || line == "\r")
            continue;
        ASSERT_EQ(line.back(), '\r') << line;
        const size_t open = line.find("] ");
        ASSERT_NE(open, std::string::npos) << line;
        // The 3 covers the two characters of "] " and the CR at the end.
        const std::string message = line.substr(open + 2, line.size() - open - 3);
        int number = -1;
        int used = 0;
        // %n does not count in the result and is set only when the text before it has matched, so
        // used > 0 proves that the source part is there too. A torn block line falls through to
        // the other branch and fails there.
        if (std::sscanf(message.c_str(), "block %d [Gradmoor/Block 2]%n", &number, &used) == 1 && used > 0) {
            EXPECT_EQ(number, next[0]++) << line;
        } else {
            ASSERT_EQ(std::sscanf(message.c_str(), "other %d [Thread/Other 1]%n", &number, &used), 1) << line;
            EXPECT_EQ(number, next[1]++) << line;
        }
        // Catches anything left on the line after a complete message, such as the start of another
        // one.
        EXPECT_EQ(used, static_cast<int>(message.size())) << line;
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}
