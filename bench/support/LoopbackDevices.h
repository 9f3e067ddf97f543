#pragma once
// What the networked-device benchmarks share: devices that send their streams over
// loopback all at once, and a consumer that counts the frames the server hands on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "HardDrive/TOLM/DRAL1DataServer.h"
#include "netdevice/NetDevice.h"

namespace bench_support {

// Sends every stream over its own device connection, all at once; returns when all are written.
inline void SendAll(uint16_t port, const std::vector<netdevice::Bytes>& streams)
{
    std::vector<std::thread> senders;
    for (size_t i = 0; i < streams.size(); ++i)
        senders.emplace_back([&streams, i, port] {
            netdevice::SimDevice device;
            if (device.Connect("127.0.0.1", port))
                device.Send(streams[i]);
        });
    for (auto& t : senders)
        t.join();
}

// Counts the frames the server delivers and wakes a waiter once the expected number is in.
class CountingConsumer : public ICallback {
public:
    int64_t Invoke(int64_t code, int64_t) override
    {
        if (code == DRAL1_SERVER::kInvokeFrame && ++m_Frames >= m_Target) {
            std::lock_guard lock(m_Lock);
            m_Done.notify_all();
        }
        return 0;
    }
    void Expect(int64_t frames)
    {
        m_Frames = 0;
        m_Target = frames;
    }
    // False when the frames were not all in within the timeout.
    bool Wait(std::chrono::seconds timeout)
    {
        std::unique_lock lock(m_Lock);
        return m_Done.wait_for(lock, timeout, [&] { return m_Frames >= m_Target; });
    }

private:
    std::atomic<int64_t> m_Frames{0};
    std::atomic<int64_t> m_Target{0};
    std::mutex m_Lock;
    std::condition_variable m_Done;
};

} // namespace bench_support
