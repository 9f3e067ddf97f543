#pragma once
// Writers killed midway, for real: a child process that writes and dies part-way, so that what
// it leaves is what a kill, a crash or a power cut leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Platform/FileReplacement.h"

namespace tarq_test {

// A child replaces target (a file with a second name, so written into itself) with text, and
// is ended by the file size limit's own signal once cut bytes of text are in the file (the old
// text, shorter than cut, copied beside whole): the file is left torn, its whole old text beside
// it. True when the child died so.
inline bool KillAWriteInPlace(const std::filesystem::path& target, const std::string& text, size_t cut)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        platform::FileReplacement replacement(target);
        if (!replacement.Open() || !replacement.Write(text) || std::fflush(replacement.Stream()) != 0)
            ::_exit(1);
        const rlimit limit{cut, cut};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(replacement.Commit() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// A child runs work, which writes one byte to the descriptor it is given where the kill is to
// come (1 when it got there as meant, 0 when not) and then waits; the child is killed there
// for real (SIGKILL). True when it got there as meant.
inline bool KillWhereTold(const std::function<void(int tell)>& work)
{
    int told[2];
    if (::pipe(told) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        work(told[1]);
        for (;;)
            ::pause();
    }
    ::close(told[1]);
    char byte = 0;
    const bool read = child > 0 && ::read(told[0], &byte, 1) == 1;
    ::close(told[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return read && byte == 1;
}

} // namespace tarq_test
