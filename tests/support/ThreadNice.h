#pragma once
// The nice values of this process's threads as the kernel reports them.
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarq_test {

// Field 19 of the thread's stat line; the name in parentheses before field 3 may hold spaces.
inline int NiceOf(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int number = 3; number <= 19; ++number)
        fields >> field;
    return std::stoi(field);
}

inline int OwnNice()
{
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

inline bool SetOwnNice(int nice)
{
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

// Whether this process may lower a nice value at all: root in a container may lack the right.
inline bool MayRaisePriority()
{
    bool allowed = false;
    std::thread([&allowed] { allowed = SetOwnNice(OwnNice() - 1); }).join();
    return allowed;
}

// The threads of this process that run at the nice value given.
inline std::vector<pid_t> ThreadsAtNice(int nice)
{
    std::vector<pid_t> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        if (NiceOf(tid) == nice)
            tids.push_back(tid);
    }
    return tids;
}

} // namespace tarq_test
