#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "KEMCommon/Log.h"
#include "KEMCommon/PlatformLogSink.h"
#include "Platform/FileShare.h"
#include "Platform/LogSink.h"
#include "Platform/MiniDumper.h"
#include "support/SilentServer.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

[[gnu::noinline]] void CrashByNullWrite()
{
    volatile int* volatile target = nullptr;
    *target = 42;
    asm volatile("");
}

[[gnu::noinline]] void CrashByAbort()
{
    std::abort();
    asm volatile("");
}

[[gnu::noinline]] void CrashByThrow()
{
    throw std::runtime_error("disk on fire");
    asm volatile("");
}

[[gnu::noinline]] void CrashInWorker()
{
    std::thread([] { CrashByNullWrite(); }).join();
}

volatile bool g_stopRecursion = false;

[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_stopRecursion)
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

// A thread whose stack runs out: the handler needs a stack of its own to run on.
[[gnu::noinline]] void CrashByOverflowInWorker()
{
    std::thread([] { g_stopRecursion = Recurse(0) != 0; }).join();
}

// Thrown where nothing catches it (the test body would).
[[gnu::noinline]] void CrashByUncaughtThrow()
{
    std::thread([] { CrashByThrow(); }).join();
}

// Read from the clock the handler reads: time() may still show the second before.
std::string Stamp()
{
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const time_t now = clock.tv_sec;
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

// Starts crash in a child process with the handler installed, after prepare; returns the
// child's id.
pid_t StartCrashChild(const fs::path& program, const fs::path& reports, void (*crash)(),
                      const std::function<void()>& prepare = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        LogSetProgramFolder(program);
        CMiniDumper& dumper = CMiniDumper::Instance();
        dumper.SetDumpFolder(reports.string());
        dumper.SetVersion("4.4.6.0");
        dumper.SetProgramName("CrashChild");
        platform::SetLogSink(LogPlatformLine, LogPlatformFile);
        if (prepare)
            prepare();
        crash();
        ::_exit(0);
    }
    return pid;
}

// Runs crash in a child process as above; returns how the child ended.
int CrashChild(const fs::path& program, const fs::path& reports, void (*crash)(),
               const std::function<void()>& prepare = {})
{
    const pid_t pid = StartCrashChild(program, reports, crash, prepare);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The one report in the folder; empty when there is none.
fs::path OnlyReport(const fs::path& reports)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reports, ec))
        if (entry.path().extension() == ".dmp")
            files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    return files.size() == 1 ? files[0] : fs::path();
}

fs::path NoteIn(const fs::path& reports)
{
    return reports / (std::string(CMiniDumper::kReportNotePrefix) + "CrashChild");
}

std::string LogText(const fs::path& program)
{
    std::string text;
    for (const auto& entry : fs::directory_iterator(program / "Log"))
        text += tarq_test::ReadFile(entry.path());
    return text;
}

TEST(CrashHandler, FaultLeavesASymbolisedReportAndEndsWithItsSignal)
{
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        const char* errorCode;
        const char* function;
        const char* exception;
    } cases[] = {
        {"null write", CrashByNullWrite, SIGSEGV, "ErrorCode: 0000000B (SIGSEGV)", "CrashByNullWrite", nullptr},
        {"worker thread", CrashInWorker, SIGSEGV, "ErrorCode: 0000000B (SIGSEGV)", "CrashByNullWrite", nullptr},
        {"stack overflow in a worker thread", CrashByOverflowInWorker, SIGSEGV, "ErrorCode: 0000000B (SIGSEGV)",
         "Recurse", nullptr},
        {"abort", CrashByAbort, SIGABRT, "ErrorCode: 00000006 (SIGABRT)", "CrashByAbort", nullptr},
        {"uncaught exception", CrashByUncaughtThrow, SIGABRT, "ErrorCode: 00000006 (SIGABRT)", "CrashByThrow",
         "Exception: disk on fire\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarq_test::TempFolder program("tarq_crash");
        const fs::path reports = program.Path() / "state" / "TARQ" / "CrashReports";
        const std::string before = Stamp();
        const int status = CrashChild(program.Path(), reports, c.crash);
        const std::string after = Stamp();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);

        ASSERT_TRUE(fs::is_directory(reports));
        EXPECT_EQ(fs::status(reports).permissions() & fs::perms::all, fs::perms::owner_all);
        const fs::path file = OnlyReport(reports);
        ASSERT_FALSE(file.empty());
        // The note the next start reads names the report, once.
        const fs::path note = NoteIn(reports);
        EXPECT_EQ(tarq_test::ReadFile(note), file.string());
        {
            CMiniDumper& dumper = CMiniDumper::Instance();
            const std::string folder = dumper.DumpFolder();
            const std::string program = dumper.ProgramText();
            dumper.SetDumpFolder(reports.string());
            dumper.SetProgramName("CrashChild");
            EXPECT_EQ(dumper.TakeLastReport(), file.string());
            EXPECT_FALSE(fs::exists(note));
            EXPECT_EQ(dumper.TakeLastReport(), "");
            dumper.SetDumpFolder(folder);
            dumper.SetProgramName(program);
        }
        const std::string name = file.filename().string();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(CrashChild_4\.4\.6\.0_(\d{14})\.dmp)"))) << name;
        EXPECT_GE(m[1].str(), before);
        EXPECT_LE(m[1].str(), after);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        const std::string report = tarq_test::ReadFile(file);
        EXPECT_EQ(report.rfind("Unhandled Exception!\r\n", 0), 0u) << report;
        EXPECT_NE(report.find(std::string(c.errorCode) + "\r\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\r\nCallStack:\r\n"), std::string::npos) << report;
        if (c.exception != nullptr) {
            EXPECT_NE(report.find(c.exception), std::string::npos) << report;
        }
        // The frame of the failing function names it, its module and its source line.
        const std::regex frame(std::string(R"([^\r\n]*)") + c.function +
                               R"([^\r\n]*\(\) : \[Platform_crash\] \(File: [^\r\n]*CrashHandlerTest\.cpp @Line \d+\)\r\n)");
        EXPECT_TRUE(std::regex_search(report, frame)) << report;

        const std::string log = LogText(program.Path());
        EXPECT_NE(log.find(c.errorCode), std::string::npos) << log;
        EXPECT_NE(log.find(c.function), std::string::npos) << log;
        // Every line of the report stands under the crash handler's source name.
        EXPECT_NE(log.find("CallStack: [KEMCommon/MiniDumper "), std::string::npos) << log;
        EXPECT_EQ(log.find(" [Platform/CrashHandlerTest "), std::string::npos) << log;
    }
}

// A symbol server that never answers, as a user's environment may name one: the report is
// made from the files on this machine, whole, and the note names it.
TEST(CrashHandler, ReportIsMadeWithoutTheSymbolServers)
{
    tarq_test::SilentServer server;
    tarq_test::TempFolder program("tarq_crash");
    const fs::path reports = program.Path() / "reports";
    const std::string url = server.Url();
    const std::string cache = (program.Path() / "symbol-cache").string();
    const int status = CrashChild(program.Path(), reports, CrashInWorker, [&] {
        setenv("DEBUGINFOD_URLS", url.c_str(), 1);
        // No answer an earlier run kept stands in for the server's.
        setenv("DEBUGINFOD_CACHE_PATH", cache.c_str(), 1);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const fs::path file = OnlyReport(reports);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(tarq_test::ReadFile(NoteIn(reports)), file.string());
    // From the failing function out through the C++ library, which has no debugging
    // information here, to where the C library started the thread.
    const std::string report = tarq_test::ReadFile(file);
    const size_t fault = report.find("CrashByNullWrite() : [Platform_crash]");
    const size_t library = report.find("() : [libstdc++.so.6");
    EXPECT_NE(fault, std::string::npos) << report;
    ASSERT_NE(library, std::string::npos) << report;
    EXPECT_LT(fault, library) << report;
    EXPECT_NE(report.find("() : [libc.so.6]", library), std::string::npos) << report;
    const std::string log = LogText(program.Path());
    EXPECT_NE(log.find("() : [libstdc++.so.6"), std::string::npos) << log;
    EXPECT_EQ(server.Taken(), 0);
}

char g_copyIdFile[1024];
pid_t g_crashingProcess = 0;

// A log that never takes the report's lines, as one whose lock a thread held at the fault:
// the copy that symbolises stays there, after telling its id.
void StuckLogSink(const char*, int, const char*, int)
{
    if (::getpid() == g_crashingProcess)
        return;
    const std::string part = std::string(g_copyIdFile) + ".part";
    std::ofstream(part) << ::getpid();
    ::rename(part.c_str(), g_copyIdFile);
    for (;;)
        ::pause();
}

// A user ends the program while its report is being made: the next start gets the instance
// lock the program held (taken as the program takes it) and opens the recording it was
// writing, and the note names the report.
TEST(CrashHandler, ReportOutlivingTheProgramHoldsNoneOfItsLocks)
{
    tarq_test::TempFolder program("tarq_crash");
    const fs::path reports = program.Path() / "reports";
    const fs::path copyId = program.Path() / "copy-id";
    const fs::path recording = program.Write("recording.pra");
    std::snprintf(g_copyIdFile, sizeof(g_copyIdFile), "%s", copyId.c_str());
    const pid_t child = StartCrashChild(program.Path(), reports, CrashByNullWrite, [&] {
        const int lock = ::open(program.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            ::_exit(3);
        const int written = ::open(recording.c_str(), O_RDWR | O_CLOEXEC);
        if (written < 0 || !platform::TakeFileShare(written, platform::kFileRead | platform::kFileWrite,
                                                    platform::kShareRead))
            ::_exit(4);
        g_crashingProcess = ::getpid();
        platform::SetLogSink(StuckLogSink);
    });
    // Until the copy tells its id; it is ended by its alarm at 30 s at the latest.
    pid_t copy = 0;
    for (int i = 0; i < 1200 && copy == 0; ++i) {
        if (fs::exists(copyId))
            copy = std::stoi(tarq_test::ReadFile(copyId));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GT(copy, 0) << "the report was not made";

    const int lock = ::open(program.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    ::close(lock);
    const int reopened = ::open(recording.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(reopened, 0);
    EXPECT_TRUE(platform::TakeFileShare(reopened, platform::kFileRead | platform::kFileWrite, platform::kShareNone))
        << std::strerror(errno);
    ::close(reopened);
    ::kill(copy, SIGKILL);

    const fs::path file = OnlyReport(reports);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(tarq_test::ReadFile(NoteIn(reports)), file.string());
    EXPECT_NE(tarq_test::ReadFile(file).find("CrashByNullWrite() : [Platform_crash]"), std::string::npos);
}

TEST(CrashHandler, UnwritableFolderWritesNothingAndStillEnds)
{
    tarq_test::TempFolder program("tarq_crash");
    const fs::path blocker = program.Write("blocker");
    const int status = CrashChild(program.Path(), blocker / "reports", CrashByNullWrite);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(fs::exists(blocker / "reports"));
    EXPECT_EQ(LogText(program.Path()).find("Unhandled Exception!"), std::string::npos);
}

TEST(CrashHandler, ReportNameCarriesTheYear)
{
    CMiniDumper& dumper = CMiniDumper::Instance();
    const std::string folder = dumper.DumpFolder();
    dumper.SetDumpFolder("/reports");
    dumper.SetVersion("1.2.3.4");
    dumper.SetProgramName("P");
    const std::string before = Stamp();
    std::string name;
    dumper.MakeDumpFileName(name);
    const std::string after = Stamp();
    dumper.SetDumpFolder(folder);
    ASSERT_EQ(name.size(), std::string("/reports/P_1.2.3.4_YYYYMMDDhhmmss.dmp").size()) << name;
    EXPECT_EQ(name.rfind("/reports/P_1.2.3.4_", 0), 0u);
    const std::string stamp = name.substr(19, 14);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(name.substr(33), ".dmp");
}

TEST(CrashHandler, DefaultFolderIsTheUsersOwn)
{
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("XDG_STATE_HOME", "/home/u/.state", 1);
    EXPECT_EQ(CMiniDumper::DefaultDumpFolder(), "/home/u/.state/TARQ/CrashReports");
    unsetenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        EXPECT_EQ(CMiniDumper::DefaultDumpFolder(), std::string(home) + "/.local/state/TARQ/CrashReports");
    }
    if (saved != nullptr)
        setenv("XDG_STATE_HOME", keep.c_str(), 1);
}

} // namespace
