#pragma once
// A server on 127.0.0.1 that takes every connection and never says a word: a client waits
// on it until its own time limit.
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace tarq_test {

class SilentServer {
public:
    ~SilentServer()
    {
        m_server.Stop();
        for (int fd : m_held)
            ::close(fd);
    }

    std::string Url() const { return m_server.Url(); }
    // Connections taken so far.
    int Taken() const { return m_taken.load(); }

private:
    std::vector<int> m_held;
    std::atomic<int> m_taken{0};
    LoopbackServer m_server{[this](int fd) {
        m_held.push_back(fd);
        ++m_taken;
    }};
};

} // namespace tarq_test
