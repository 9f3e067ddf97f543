// Logs from a process that may start no thread, so the log's flush timer cannot be made.
// Exit codes: 0 the line asked to be flushed is on disk, 10 the threads could not be
// forbidden, 11 a thread was still made, 12 logging threw, 13 the line is not on disk.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "KEMCommon/Log.h"

// The sanitizers' leak check at exit runs on a thread of its own, which this process may not
// start; the check is turned off here alone.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 10;
    // Root may start threads beyond any limit.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 10;
    const rlimit noThreads{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &noThreads) != 0)
        return 10;
    try {
        std::thread([] {}).join();
        return 11;
    } catch (const std::system_error&) {
    }
    try {
        LogSetProgramFolder(argv[1]);
        LogWrite("flushed on request", -1, "f", 1, true);
    } catch (...) {
        return 12;
    }
    std::ifstream in(LogChannel0().CurrentPath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("] flushed on request [f 1]\r\n") != std::string::npos ? 0 : 13;
}
