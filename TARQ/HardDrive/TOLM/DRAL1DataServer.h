#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Callback.h"
#include "HardDrive/TOLM/DRAL1Frame.h"
#include "HardDrive/TOLM/ServerBase.h"

namespace DRAL1_SERVER {

// Consumer codes of ICallback::Invoke, both delivered on task queue 3, one at a time.
constexpr int64_t kInvokeFrame = 100; // parameter: address of a complete frame of kind 0 or 1
constexpr int64_t kInvokeIdle = 101;  // parameter 0: the connections were quiet for 200 ms

constexpr int kReceivePoolCount = 5000;

// Turns the byte streams of the device connections into frames for one consumer.
// The server's worker copies each received block into a pooled buffer and posts it to
// queue 3, where it is appended to its connection's bytes and cut into frames.
class CDRAL1DataServer : public CServerBase {
public:
    CDRAL1DataServer();
    ~CDRAL1DataServer() override;

    // Begins from empty connection buffers and a fresh receive pool.
    int Start(const char* address, uint16_t port) override;
    // After Stop returns the consumer is not called again; blocks still queued for
    // queue 3 are discarded when they run.
    void Stop() override;

    // Starts on "TOLMAddress" and "TOLMPort" of "Config.Ini".
    int StartFromConfig();
    // Tests only: StartFromConfig listens on this port instead of "TOLMPort" (0 takes a
    // free one); -1 ends the override.
    static void SetTestPortOverride(int port) { s_TestPortOverride = port; }

    // The consumer of frames and idle notices; may be null.
    void SetCallback(ICallback* callback);

    // Size of the receive pool made by the next Start (tests use a small one).
    void SetReceivePoolCount(int count) { m_PoolCount = count; }

    // Process-wide receive counters: buffers taken, buffers given back, and blocks that
    // found no free buffer and waited.
    static uint32_t BuffersTaken() { return s_BuffersTaken.load(); }
    static uint32_t BuffersReleased() { return s_BuffersReleased.load(); }
    static uint32_t ReceiveWaits() { return s_ReceiveWaits.load(); }

protected:
    bool OnReceive(uint64_t socket, const uint8_t* data, uint32_t length) override;
    void OnIdle(int64_t value) override;
    void OnLog(int level, const std::string& text) override;
    void OnClose(uint64_t socket) override;

private:
    struct ReceiveState;

    std::shared_ptr<ReceiveState> m_State;
    ICallback* m_Callback = nullptr;
    int m_PoolCount = kReceivePoolCount;

    static std::atomic<uint32_t> s_BuffersTaken;
    static std::atomic<uint32_t> s_BuffersReleased;
    static std::atomic<uint32_t> s_ReceiveWaits;
    static std::atomic<int> s_TestPortOverride;
};

} // namespace DRAL1_SERVER
