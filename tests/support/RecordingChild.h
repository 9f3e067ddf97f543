/*
 * Spawns the program with its standard output on a pipe and reads that pipe on a second thread.
 * The reader stores lines under a mutex and Lines copies them out under the same one, so a test
 * can poll while the child runs. Killing the child closes its end of the pipe, which ends the
 * reader.
 */
#pragma once
// A child process that records until it is killed, and the lines it printed, each with the
// time it arrived: for tests of what a killed recording leaves.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tarq_test {

class RecordingChild {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string Text;
        Clock::time_point At;
    };

    // Starts program with the arguments given.
    RecordingChild(const std::string& program, std::vector<std::string> arguments)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Comes before argv is filled, because the insert can move the strings argv points into.
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Runs after a failed spawn too: with no writer left, it meets end of file at once and
        // closes fds[0].
        m_reader = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~RecordingChild()
    {
        // Before the join, which would otherwise wait as long as the child held the pipe open.
        Kill();
        if (m_reader.joinable())
            m_reader.join();
    }

    bool Started() const { return m_pid > 0; }
    void Kill()
    {
        // Makes a second call do nothing; passed to kill, -1 would address every process that may
        // be signalled.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    std::vector<Line> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    void Read(int fd)
    {
        FILE* in = ::fdopen(fd, "r");
        if (in == nullptr) {
            ::close(fd);
            return;
        }
        char buffer[512];
        // The newline is kept, and a 600-character line becomes two entries: 511 characters, then
        // the rest.
        while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back({buffer, Clock::now()});
        }
        std::fclose(in);
    }

    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace tarq_test
