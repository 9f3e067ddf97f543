#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Platform/CriticalSection.h"

namespace DRAL1_SERVER {

constexpr int kMaxConnections = 200;
// Accepted sockets that may wait for their device's first bytes at one time.
constexpr int kPendingAccepts = 20;
constexpr int kIdleWaitMs = 200;
constexpr int kReceiveBlockSize = 8192;

struct ServerRun;
struct ServerSocketContext;

// TCP server the networked devices connect to. It listens on one address and port, keeps
// up to 200 device connections with one read outstanding on each, and hands every block
// of received bytes to OnReceive. It knows nothing of what the bytes mean. A device counts
// as connected once it has sent its first bytes; until then it is only an accepted socket,
// of which at most 20 wait at a time.
//
// All socket work runs on one worker, a long task on task queue 2: it waits up to 200 ms
// for the next completion and calls OnIdle when none came. OnReceive, OnIdle, OnClose and
// the worker's OnLog calls are therefore serialised. Start and Stop belong to the owner's
// thread and must not be called from those callbacks.
class CServerBase {
public:
    CServerBase();
    virtual ~CServerBase();
    CServerBase(const CServerBase&) = delete;
    CServerBase& operator=(const CServerBase&) = delete;

    // Listens on the IPv4 address (dotted text) and port; port 0 takes a free one.
    // 1 when the server runs, 0 otherwise (already running, or a step failed).
    virtual int Start(const char* address, uint16_t port);
    // Closes the listener and every connection and waits for the worker to leave.
    virtual void Stop();

    bool IsRunning() const;
    // The port bound by the last successful Start.
    uint16_t ListenPort() const { return m_ListenPort.load(); }
    // Devices that have sent their first bytes and are still connected.
    int ConnectionCount() const;
    // The connections and the accepted sockets still waiting for their first bytes.
    int SocketCount() const;
    // True while an accept is outstanding: off at the connection limit, while 20 accepted
    // sockets wait for their first bytes, and while stopped.
    bool IsAccepting() const;

    // Offers the bytes held back by connections whose OnReceive declined them again.
    // Any thread.
    void ResumeReceives();

protected:
    // One block read from a connection. socket identifies the connection and is never
    // given to another one while the process runs. The bytes are valid only during the
    // call. Returning false keeps them: that connection reads nothing more until
    // ResumeReceives offers the same bytes again.
    virtual bool OnReceive(uint64_t socket, const uint8_t* data, uint32_t length) = 0;
    // Called with 0 each time the worker waited 200 ms without any completion.
    virtual void OnIdle(int64_t value);
    // level 1 error, 2 warning, 3 information; the text is in the interface language.
    virtual void OnLog(int level, const std::string& text) = 0;
    // The connection has ended (closed, reset or failed); its socket id is not used again.
    virtual void OnClose(uint64_t socket);

private:
    void WorkerLoop(const std::shared_ptr<ServerRun>& run);
    void ArmAccept(ServerRun* run);
    // Arms the next accept unless one is armed, 20 sockets wait or 200 devices are connected.
    void ArmAcceptIfRoom(ServerRun* run);
    void WaitForFirstBytes(ServerRun* run, const std::shared_ptr<ServerSocketContext>& socket);
    void OnAcceptCompleted(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection, size_t bytes);
    void PostRecv(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection);
    void OnReadCompleted(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection, bool failed,
                         size_t bytes);
    void RetryHeldReceives(ServerRun* run);
    void RemoveConnection(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection);
    void WaitForWorker(ServerRun& run);
    void AbortStart(const std::shared_ptr<ServerRun>& run);
    void ReleaseAll();

    std::string m_Address;
    uint16_t m_Port = 0;
    std::atomic<uint16_t> m_ListenPort{0};

    mutable CMyCriticalSection m_RunLock;
    std::shared_ptr<ServerRun> m_Run; // none while stopped

    mutable CMyCriticalSection m_ConnectionLock;
    std::list<std::shared_ptr<ServerSocketContext>> m_Connections;

    static std::atomic<uint64_t> s_NextSocketId;
};

} // namespace DRAL1_SERVER
