#include "HardDrive/TOLM/DRAL1DataServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "HardDrive/TOLM/BufferPool.h"
#include "HardDrive/TOLM/ServerQueues.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"

namespace DRAL1_SERVER {

std::atomic<uint32_t> CDRAL1DataServer::s_BuffersTaken{0};
std::atomic<uint32_t> CDRAL1DataServer::s_BuffersReleased{0};
std::atomic<uint32_t> CDRAL1DataServer::s_ReceiveWaits{0};
std::atomic<int> CDRAL1DataServer::s_TestPortOverride{-1};

// What the queue-3 tasks of one Start..Stop work on. The tasks hold it, so it outlives
// both a Stop and the server; once closed they only give their buffers back.
struct CDRAL1DataServer::ReceiveState {
    // Held by a task for its whole run; Stop takes it to close, so no consumer call is
    // under way or still to come when Stop returns.
    CMyCriticalSection lock;
    bool open = true;
    ICallback* callback = nullptr;
    CServerBase* server = nullptr; // valid while open
    std::unordered_map<uint64_t, ConnectionBuffer> buffers;

    BufferPool pool;
    // Set by the worker before its last try for a buffer, so a buffer given back after
    // that try is sure to wake the connections waiting for one.
    std::atomic<bool> waitingForBuffer{false};

    void ProcessReceived(uint64_t socket, uint8_t* block, uint32_t length);
    void GiveBack(uint8_t* block);
};

void CDRAL1DataServer::ReceiveState::GiveBack(uint8_t* block)
{
    pool.GiveBack(block);
    ++s_BuffersReleased;
    if (waitingForBuffer.exchange(false) && open)
        server->ResumeReceives();
}

void CDRAL1DataServer::ReceiveState::ProcessReceived(uint64_t socket, uint8_t* block, uint32_t length)
{
    std::lock_guard guard(lock);
    if (!open) {
        GiveBack(block);
        return;
    }
    ConnectionBuffer& entry = buffers[socket];
    if (entry.bytes.size() + length >= size_t(kReassemblySize)) {
        KEM_LOG("收到数据异常？");
        entry.bytes.clear();
    }
    entry.bytes.insert(entry.bytes.end(), block, block + length);
    GiveBack(block);

    ScanFrames(entry, [this](const uint8_t* frame) {
        if (callback)
            callback->Invoke(kInvokeFrame, int64_t(reinterpret_cast<intptr_t>(frame)));
        return open; // a consumer may stop the server from inside its call
    });
}

CDRAL1DataServer::CDRAL1DataServer() = default;

CDRAL1DataServer::~CDRAL1DataServer()
{
    Stop();
}

void CDRAL1DataServer::SetCallback(ICallback* callback)
{
    m_Callback = callback;
    if (m_State) {
        std::lock_guard guard(m_State->lock);
        if (m_State->open)
            m_State->callback = callback;
    }
}

int CDRAL1DataServer::Start(const char* address, uint16_t port)
{
    if (IsRunning())
        return CServerBase::Start(address, port); // refused and reported there

    auto state = std::make_shared<ReceiveState>();
    state->callback = m_Callback;
    state->server = this;
    state->pool.Create(m_PoolCount, kReceiveBlockSize);
    m_State = state;
    return CServerBase::Start(address, port);
}

int CDRAL1DataServer::StartFromConfig()
{
    const std::string address = IniCache::GetString("TOLMAddress");
    const int override = s_TestPortOverride.load();
    const int port = override >= 0 ? override : IniCache::GetInt("TOLMPort");
    // A port that is missing or out of range would otherwise become some other port,
    // where no device looks for the server.
    if (port < (override >= 0 ? 0 : 1) || port > 65535) {
        char text[96];
        std::snprintf(text, sizeof text, "无法绑定端口！ TOLMPort=%d %s", port, std::strerror(EINVAL));
        KEM_LOG(text);
        OnLog(1, std::string(ByLanguageIndex<std::string>("无法绑定端口: ", "Failed to bind the Port: ")) +
                     std::strerror(EINVAL));
        return 0;
    }
    return Start(address.c_str(), uint16_t(port));
}

void CDRAL1DataServer::Stop()
{
    if (m_State) {
        std::lock_guard guard(m_State->lock);
        m_State->open = false;
        m_State->callback = nullptr;
    }
    CServerBase::Stop();
}

bool CDRAL1DataServer::OnReceive(uint64_t socket, const uint8_t* data, uint32_t length)
{
    ReceiveState& state = *m_State;
    uint8_t* block = state.pool.Take();
    if (!block) {
        state.waitingForBuffer = true;
        block = state.pool.Take();
    }
    if (!block) {
        // Back-pressure: the connection reads again once a buffer is free, so no block is
        // lost from the middle of a stream.
        const uint32_t waits = s_ReceiveWaits++;
        if (waits % 500 == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "接收缓冲区用尽，暂停接收  new:%u  release:%u TasksCount:%u",
                          unsigned(s_BuffersTaken), unsigned(s_BuffersReleased), unsigned(PostedServerTaskCount()));
            KEM_LOG(text);
        }
        return false;
    }
    ++s_BuffersTaken;
    std::memcpy(block, data, length);
    PostServerTask(kFrameQueue, [state = m_State, socket, block, length] {
        state->ProcessReceived(socket, block, length);
    });
    return true;
}

void CDRAL1DataServer::OnIdle(int64_t)
{
    PostServerTask(kFrameQueue, [state = m_State] {
        std::lock_guard guard(state->lock);
        if (state->open && state->callback)
            state->callback->Invoke(kInvokeIdle, 0);
    });
}

void CDRAL1DataServer::OnClose(uint64_t socket)
{
    // Queued behind the connection's last blocks, so they are cut before its bytes go.
    PostServerTask(kFrameQueue, [state = m_State, socket] {
        std::lock_guard guard(state->lock);
        state->buffers.erase(socket);
    });
}

void CDRAL1DataServer::OnLog(int, const std::string& text)
{
    LogWrite(text.data(), int(text.size()), KEM_SOURCE_FILE, __LINE__);
}

} // namespace DRAL1_SERVER
