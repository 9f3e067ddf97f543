/*
 * Gives gtest cases what they need to run a DRAL1 data server on loopback and see what it did. The
 * fixture hands its Consumer to the server as the callback, so frames and idle notices arrive in
 * Invoke, are copied under a lock and wake whoever sits in WaitFor. Log texts are kept beside them
 * by a server subclass. Other helpers bring about awkward moments: a gate that stalls the frame
 * queue, a port already taken, and waits for work done on another thread. A test calls StartServer
 * itself, while TearDown does the stopping.
 */
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/TOLM/DRAL1DataServer.h"
#include "HardDrive/TOLM/ServerQueues.h"
#include "KEMCommon/Language.h"
#include "netdevice/NetDevice.h"

namespace tolm_test {

using netdevice::Bytes;
using namespace std::chrono_literals;

// The consumer: keeps every frame by device id and every event in arrival order.
class Consumer : public ICallback {
public:
    struct Event {
        bool idle;
        std::string device;
    };

    int64_t Invoke(int64_t code, int64_t parameter) override
    {
        std::lock_guard lock(m_Lock);
        if (code == DRAL1_SERVER::kInvokeFrame) {
            // The parameter is the address of a whole frame: its header yields the payload length,
            // and the four bytes at offset 4 are the device id. The bytes are copied, so a test
            // can look at them long after this call has returned.
            const auto* frame = reinterpret_cast<const uint8_t*>(parameter);
            const size_t size = DRAL1_SERVER::kFrameHeaderSize + size_t(DRAL1_SERVER::FramePayloadLength(frame));
            const std::string device(reinterpret_cast<const char*>(frame + 4), 4);
            m_Frames[device].emplace_back(frame, frame + size);
            m_Events.push_back({false, device});
        } else if (code == DRAL1_SERVER::kInvokeIdle) {
            m_Events.push_back({true, {}});
        }
        // Wakes waiters for other codes too, which are not recorded; that costs only one more
        // check of their predicate.
        m_Changed.notify_all();
        return 0;
    }

    // Waits until pred() holds under the consumer's lock.
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 5s)
    {
        // The predicate runs with m_Lock held, so it has to use the ...Locked accessors. Frames,
        // FrameCount, Events or EventCount would lock the same non-recursive mutex again. On
        // timeout the result is the predicate's last value.
        std::unique_lock lock(m_Lock);
        return m_Changed.wait_for(lock, timeout, [&] { return pred(); });
    }

    std::vector<Bytes> Frames(const std::string& device)
    {
        std::lock_guard lock(m_Lock);
        // Indexing adds an empty list for a device not seen yet, so an unknown id reads as no
        // frames.
        return m_Frames[device];
    }
    size_t FrameCount(const std::string& device) { return Frames(device).size(); }
    // Takes no lock itself: for use inside a WaitFor predicate.
    size_t FrameCountLocked(const std::string& device) { return m_Frames[device].size(); }
    std::vector<Event> Events()
    {
        std::lock_guard lock(m_Lock);
        return m_Events;
    }
    size_t IdleCountLocked() const
    {
        size_t n = 0;
        for (const Event& e : m_Events)
            n += e.idle;
        return n;
    }
    size_t EventCount()
    {
        std::lock_guard lock(m_Lock);
        return m_Events.size();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::map<std::string, std::vector<Bytes>> m_Frames;
    std::vector<Event> m_Events;
};

// The data server with its log texts kept for the tests.
class TestServer : public DRAL1_SERVER::CDRAL1DataServer {
public:
    bool Logged(const std::string& text)
    {
        std::lock_guard lock(m_Lock);
        for (const auto& [level, line] : m_Log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    int LevelOf(const std::string& text)
    {
        std::lock_guard lock(m_Lock);
        // The earliest matching line decides. A result of 0 means no match, so it cannot be told
        // from a line logged at level 0.
        for (const auto& [level, line] : m_Log)
            if (line.find(text) != std::string::npos)
                return level;
        return 0;
    }

protected:
    void OnLog(int level, const std::string& text) override
    {
        {
            std::lock_guard lock(m_Lock);
            m_Log.emplace_back(level, text);
        }
        // The inner scope has ended by now, so m_Lock is not held while the base class does its
        // own logging.
        CDRAL1DataServer::OnLog(level, text);
    }

private:
    std::mutex m_Lock;
    std::vector<std::pair<int, std::string>> m_Log;
};

// Holds queue 3 until opened, so tests can pile work up behind it. The held task keeps
// its own state, so the gate may go while that task is still waking up.
class QueueGate {
public:
    QueueGate() : m_State(std::make_shared<State>())
    {
        // The task captures its own share of the state, and blocks the queue's worker until Open.
        DRAL1_SERVER::PostServerTask(DRAL1_SERVER::kFrameQueue, [state = m_State] {
            std::unique_lock lock(state->lock);
            state->entered = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        });
        std::unique_lock lock(m_State->lock);
        // Returns only once the task occupies the worker, so whatever is posted next is certain to
        // wait behind it. If no worker serves the queue, this waits for ever.
        m_State->changed.wait(lock, [this] { return m_State->entered; });
    }
    // A test that fails early still lets the queue go on.
    ~QueueGate() { Open(); }
    void Open()
    {
        std::lock_guard lock(m_State->lock);
        m_State->open = true;
        m_State->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    std::shared_ptr<State> m_State;
};

// A loopback port that another program holds, listening, until released.
class HeldPort {
public:
    HeldPort() = default;
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    ~HeldPort() { Release(); }

    // Call under ASSERT_NO_FATAL_FAILURE.
    void Hold()
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // sin_port is still zero here, so the system picks a free port; getsockname below reads
        // back which one.
        ASSERT_EQ(::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_Socket, 1), 0);
        ASSERT_EQ(::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_Port = ntohs(address.sin_port);
    }
    // Zero until Hold has succeeded. Release leaves the number as it is, so a test can still use
    // it afterwards.
    uint16_t Port() const { return m_Port; }
    void Release()
    {
        if (m_Socket >= 0)
            ::close(m_Socket);
        // Makes a second Release, such as the destructor's, do nothing instead of closing a
        // descriptor that has since been given to something else.
        m_Socket = -1;
    }

private:
    int m_Socket = -1;
    uint16_t m_Port = 0;
};

// Waits for a condition that another thread makes true.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 5s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it is checked at least once even with a zero
    // timeout.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Waits until every frame the queue-3 worker has been handed so far has run.
inline void DrainFrameQueue()
{
    // Shared with the task, so the promise lives until set_value has returned, even if the waiter
    // wakes and leaves first.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    DRAL1_SERVER::PostServerTask(DRAL1_SERVER::kFrameQueue, [done] { done->set_value(); });
    // Has no timeout: calling this while a QueueGate is closed, or from the frame queue itself,
    // never returns.
    ran.wait();
}

class ServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_LanguageIndex = 1;
        server.SetCallback(&consumer);
    }
    void TearDown() override
    {
        server.Stop();
        g_LanguageIndex = 0;
    }
    bool StartServer()
    {
        // Port 0 leaves the choice to the system, so tests do not compete for a fixed number;
        // clients connect to the port read back below.
        if (!server.Start("127.0.0.1", 0))
            return false;
        port = server.ListenPort();
        return port != 0;
    }

    // Declared before the server, so it is destroyed after it and the callback target outlives its
    // caller.
    Consumer consumer;
    TestServer server;
    uint16_t port = 0;
};

} // namespace tolm_test
