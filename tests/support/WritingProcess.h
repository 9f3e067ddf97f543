/*
 * Forks a child that opens the file, takes the share and reports the outcome as one byte through a
 * pipe. The parent waits for that byte, so Holding() is settled once the constructor returns.
 */
#pragma once
// Another process that holds a file open for reading and writing, shared as the recording
// store shares the hit files it writes, until it is ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Platform/FileShare.h"

namespace tarq_test {

class WritingProcess {
public:
    explicit WritingProcess(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            const char ok = fd >= 0 && platform::TakeFileShare(fd, platform::kFileRead | platform::kFileWrite,
                                                               platform::kShareRead | platform::kShareWrite)
                                ? '1'
                                : '0';
            (void)!::write(ready[1], &ok, 1);
            // The child must not return into the caller's code, so it sleeps here with the file
            // open until SIGKILL.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // If the child dies before reporting, read() meets end of file, as the parent's write end
        // is closed, and this '0' stands.
        char ok = '0';
        m_holding = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~WritingProcess() { End(); }
    WritingProcess(const WritingProcess&) = delete;
    WritingProcess& operator=(const WritingProcess&) = delete;

    bool Holding() const { return m_holding; }
    void End()
    {
        // kill() with -1 would signal every process it may. Waiting afterwards means the child's
        // descriptor is closed when End() returns.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_holding = false;
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

} // namespace tarq_test
