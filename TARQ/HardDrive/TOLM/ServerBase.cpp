#include "HardDrive/TOLM/ServerBase.h"

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <deque>

#include <asio.hpp>

#include "HardDrive/TOLM/ServerQueues.h"
#include "Platform/Event.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"


namespace DRAL1_SERVER {

using asio::ip::tcp;

// One Start..Stop: the I/O context with the listener, and what the worker shares with Stop.
// Handlers run only on the worker, which keeps the run alive, so they hold it by pointer.
struct ServerRun {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    std::atomic<bool> accepting{false};
    std::deque<std::shared_ptr<ServerSocketContext>> held; // connections waiting for OnReceive
    // Accepted sockets whose device has sent nothing yet: not connections until it does.
    std::list<std::shared_ptr<ServerSocketContext>> silent;
    std::atomic<int> silentCount{0};

    std::atomic<bool> stop{false};
    platform::Event workerStarted{true};
    platform::Event workerDone{true};
};

// One device connection: its socket, the peer, and the block its read fills.
struct ServerSocketContext {
    ServerSocketContext(uint64_t socketId, tcp::socket s) : id(socketId), socket(std::move(s)) {}

    uint64_t id;
    tcp::socket socket;
    std::string peerAddress;
    uint16_t peerPort = 0;
    std::array<uint8_t, kReceiveBlockSize> buffer{};
    uint32_t heldBytes = 0;
};

std::atomic<uint64_t> CServerBase::s_NextSocketId{1};

namespace {

// The Chinese or the English text, by the language of the run.
std::string Text(const char* zh, const char* en)
{
    return ByLanguageIndex(zh, en);
}

// The system's text for an error, at most 299 characters.
std::string FormatSystemErrorText(const asio::error_code& error)
{
    std::string text = error.message();
    if (text.size() > 299)
        text.resize(299);
    return text;
}

} // namespace

CServerBase::CServerBase() = default;

CServerBase::~CServerBase()
{
    // The derived class has stopped the server; this only catches an owner that did not.
    std::shared_ptr<ServerRun> run;
    {
        std::lock_guard lock(m_RunLock);
        run = m_Run;
    }
    if (run) {
        run->stop = true;
        run->io.stop();
        WaitForWorker(*run);
        ReleaseAll();
    }
}

bool CServerBase::IsRunning() const
{
    std::lock_guard lock(m_RunLock);
    return m_Run != nullptr;
}

int CServerBase::ConnectionCount() const
{
    std::lock_guard lock(m_ConnectionLock);
    return int(m_Connections.size());
}

int CServerBase::SocketCount() const
{
    int silent = 0;
    {
        std::lock_guard lock(m_RunLock);
        if (m_Run)
            silent = m_Run->silentCount.load();
    }
    return silent + ConnectionCount();
}

bool CServerBase::IsAccepting() const
{
    std::lock_guard lock(m_RunLock);
    return m_Run && m_Run->accepting.load();
}

void CServerBase::OnIdle(int64_t)
{
}

void CServerBase::OnClose(uint64_t)
{
}

int CServerBase::Start(const char* address, uint16_t port)
{
    if (IsRunning()) {
        KEM_LOG("DRAL1服务已经启动？");
        OnLog(2, Text("不能启动服务，原因是服务器还没有关闭？", "The server has not been shut down?"));
        return 0;
    }

    m_Address = address ? address : "";
    m_Port = port;
    KEM_LOG(FormatText("准备启动DRAL1服务。IP：%s, PORT: %u", m_Address.c_str(), unsigned(port)));

    std::shared_ptr<ServerRun> run;
    try {
        run = std::make_shared<ServerRun>();
    } catch (const std::exception& e) {
        KEM_LOG(std::string("创建完成端口失败! ") + e.what());
        OnLog(1, Text("创建完成端口失败: ", "Failed to Create Completion Port: ") + e.what());
        return 0;
    }
    KEM_LOG("CreateIoCompletionPort 成功");
    {
        std::lock_guard lock(m_RunLock);
        m_Run = run;
    }

    KEM_LOG("启动任务工作线程。");
    OnLog(3, Text("启动任务工作线程。", "Start the worker thread."));
    PostServerTask(kIoQueue, [this, run] { WorkerLoop(run); });

    OnLog(3, Text("创建侦听socket并将侦听socket绑定到完成端口上。",
                  "Create a listener socket and bind it to the completion port."));
    asio::error_code error;
    run->acceptor.open(tcp::v4(), error);
    if (error) {
        const std::string text = FormatSystemErrorText(error);
        KEM_LOG("创建SOCKET失败！ " + text);
        OnLog(1, Text("创建SOCKET失败: ", "Create Socket Error: ") + text);
        AbortStart(run);
        return 0;
    }
    KEM_LOG(FormatText("创建SOCKET成功：%d", int(run->acceptor.native_handle())));

    // A restart must not wait for the old connections' TIME_WAIT to pass.
    run->acceptor.set_option(tcp::acceptor::reuse_address(true), error);

    // An address that does not parse binds nothing: listening on every interface instead
    // would expose the server where nobody asked for it.
    const asio::ip::address_v4 ip = asio::ip::make_address_v4(m_Address, error);
    if (!error)
        run->acceptor.bind(tcp::endpoint(ip, port), error);
    if (error) {
        const std::string text = FormatSystemErrorText(error);
        KEM_LOG("无法绑定端口！ " + text);
        OnLog(1, Text("无法绑定端口: ", "Failed to bind the Port: ") + text);
        AbortStart(run);
        return 0;
    }
    KEM_LOG("绑定端口成功");

    run->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        const std::string text = FormatSystemErrorText(error);
        KEM_LOG("无法监听端口！ " + text);
        OnLog(1, Text("无法监听端口: ", "Unable to Listen on Ports: ") + text);
        AbortStart(run);
        return 0;
    }
    KEM_LOG("监听端口成功");
    m_ListenPort = run->acceptor.local_endpoint(error).port();

    // The kernel's accept queue absorbs bursts of connecting devices; one accept at a
    // time is armed, always from the worker.
    run->accepting = true;
    asio::post(run->io, [this, r = run.get()] { ArmAccept(r); });

    OnLog(3, Text("初始化完毕。", "Initialization complete."));
    KEM_LOG("初始化完毕！投递设备端连接任务数量：1");
    return 1;
}

void CServerBase::AbortStart(const std::shared_ptr<ServerRun>& run)
{
    run->stop = true;
    run->io.stop();
    WaitForWorker(*run);
    ReleaseAll();
}

void CServerBase::Stop()
{
    std::shared_ptr<ServerRun> run;
    {
        std::lock_guard lock(m_RunLock);
        run = m_Run;
    }
    if (!run)
        return;

    OnLog(3, Text("通知线程退出。", "Notify thread to exit."));
    KEM_LOG("通知线程退出。");
    run->stop = true;

    OnLog(3, Text("通知完成端口退出。", "Notify completion port exit."));
    KEM_LOG("通知完成端口退出。");
    run->io.stop();

    OnLog(3, Text("等待线程退出。。。", "Waiting for the thread to exit."));
    KEM_LOG("等待线程退出。。。");
    WaitForWorker(*run);

    ReleaseAll();
    OnLog(3, Text("监听服务关闭。", "Listening service shutdown."));
    KEM_LOG("文件服务器关闭。");
}

void CServerBase::WaitForWorker(ServerRun& run)
{
    // A worker task that has not begun by now finds the stop flag when it does and
    // leaves without touching the server.
    if (!run.workerStarted.Wait(std::chrono::milliseconds(1000))) {
        KEM_LOG("服务工作线程未启动，不再等待。");
        return;
    }
    run.workerDone.Wait();
}

void CServerBase::ReleaseAll()
{
    std::shared_ptr<ServerRun> run;
    {
        std::lock_guard lock(m_RunLock);
        run = std::move(m_Run);
    }
    std::list<std::shared_ptr<ServerSocketContext>> connections;
    {
        std::lock_guard lock(m_ConnectionLock);
        connections.swap(m_Connections);
    }
    asio::error_code ignored;
    for (auto& connection : connections)
        connection->socket.close(ignored);
    if (run) {
        run->acceptRetry.cancel();
        run->acceptor.close(ignored);
        for (auto& socket : run->silent)
            socket->socket.close(ignored);
        run->silent.clear();
        run->silentCount = 0;
        run->held.clear();
        run->accepting = false;
    }
}

void CServerBase::WorkerLoop(const std::shared_ptr<ServerRun>& run)
{
    // One worker per run. Whatever the stop flag says, done follows started, so a stop that
    // saw the start always sees the end.
    const int n = 1;
    if (run->stop) {
        run->workerDone.Set();
        run->workerStarted.Set();
        return;
    }
    run->workerStarted.Set();

    KEM_LOG(FormatText("进入监控线程：%d", n));
    OnLog(3, Text("开始进入监听线程。", "Entering the listener thread."));
    for (;;) {
        if (run->stop)
            break;
        size_t ran = 0;
        try {
            ran = run->io.run_one_for(std::chrono::milliseconds(kIdleWaitMs));
        } catch (const std::exception& e) {
            KEM_LOG(std::string("监控线程异常: ") + e.what());
            ran = 1;
        }
        if (ran == 0 && !run->io.stopped())
            OnIdle(0);
    }
    OnLog(3, Text("退出监听线程。", "Exit listening thread."));
    KEM_LOG(FormatText("退出监控线程：%d", n));

    run->workerDone.Set();
}

void CServerBase::ArmAccept(ServerRun* run)
{
    run->accepting = true;
    run->acceptor.async_accept([this, run](const asio::error_code& error, tcp::socket socket) {
        // Cancelled at the limit or by the stop, which have put the flag right themselves.
        if (error == asio::error::operation_aborted || !run->acceptor.is_open())
            return;
        run->accepting = false;
        if (error) {
            const std::string text = FormatSystemErrorText(error);
            KEM_LOG(FormatText("投递 AcceptEx 请求失败，错误代码: %d  %s", error.value(), text.c_str()));
            OnLog(1, Text("设置监听失败。", "Failed to set listening."));
            // Out of descriptors and the like: try again shortly instead of spinning.
            run->accepting = true;
            run->acceptRetry.expires_after(std::chrono::milliseconds(kIdleWaitMs));
            run->acceptRetry.async_wait([this, run](const asio::error_code& e) {
                if (!e && run->acceptor.is_open())
                    ArmAccept(run);
            });
            return;
        }
        WaitForFirstBytes(run, std::make_shared<ServerSocketContext>(s_NextSocketId++, std::move(socket)));
        ArmAcceptIfRoom(run);
    });
}

void CServerBase::ArmAcceptIfRoom(ServerRun* run)
{
    if (run->accepting || !run->acceptor.is_open() || run->silent.size() >= size_t(kPendingAccepts) ||
        ConnectionCount() >= kMaxConnections)
        return;
    ArmAccept(run);
}

void CServerBase::WaitForFirstBytes(ServerRun* run, const std::shared_ptr<ServerSocketContext>& socket)
{
    asio::error_code error;
    const tcp::endpoint peer = socket->socket.remote_endpoint(error);
    if (!error) {
        socket->peerAddress = peer.address().to_string();
        socket->peerPort = peer.port();
    }
    run->silent.push_back(socket);
    ++run->silentCount;
    socket->socket.async_read_some(asio::buffer(socket->buffer), [this, run, socket](const asio::error_code& e,
                                                                                     size_t bytes) {
        if (e == asio::error::operation_aborted)
            return;
        run->silent.remove(socket);
        if (e || bytes == 0) {
            // Gone before it said anything: a disconnection, never a connection.
            --run->silentCount;
            asio::error_code ignored;
            socket->socket.close(ignored);
            const std::string text = FormatText(Text("设备端断开连接: %s", "Device end disconnection: %s").c_str(),
                                                socket->peerAddress.c_str());
            OnLog(3, text);
            KEM_LOG(text);
            ArmAcceptIfRoom(run);
            return;
        }
        OnAcceptCompleted(run, socket, bytes);
    });
}

void CServerBase::OnAcceptCompleted(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection,
                                    size_t bytes)
{
    const std::string text =
        FormatText(Text("设备已连接。设备IP: %s, 设备端口: %d， SOCKET：%d。",
                    "Device connected. Device IP: %s, Device Port: %d, Device SOCKET: %d.")
                   .c_str(),
               connection->peerAddress.c_str(), int(connection->peerPort), int(connection->socket.native_handle()));
    KEM_LOG(text);
    OnLog(3, text);

    size_t count;
    {
        std::lock_guard lock(m_ConnectionLock);
        m_Connections.push_back(connection);
        count = m_Connections.size();
    }
    --run->silentCount;

    if (count >= size_t(kMaxConnections)) {
        // The accept armed for the next device is withdrawn before the first bytes are
        // passed on; accepting resumes when a connection closes.
        if (run->accepting) {
            asio::error_code ignored;
            run->acceptor.cancel(ignored);
            run->acceptRetry.cancel();
            run->accepting = false;
        }
        OnLog(1, Text("设备连接数量达到系统允许最大值，后续不再接收连接请求。。",
                      "The number of device connections reaches the maximum allowed by the system, and the "
                      "subsequent connection requests will not be received."));
        KEM_LOG(FormatText("####################  设备连接数量达到系统允许最大值，后续不再接收连接请求。最大值：%d  "
                        "####################",
                        kMaxConnections));
    }
    // The first bytes go the way of every later read.
    OnReadCompleted(run, connection, false, bytes);
    ArmAcceptIfRoom(run);
}

void CServerBase::PostRecv(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection)
{
    connection->socket.async_read_some(asio::buffer(connection->buffer),
                                       [this, run, connection](const asio::error_code& error, size_t bytes) {
                                           if (error == asio::error::operation_aborted)
                                               return;
                                           OnReadCompleted(run, connection, bool(error), bytes);
                                       });
}

void CServerBase::OnReadCompleted(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection,
                                  bool failed, size_t bytes)
{
    if (failed || bytes == 0) {
        RemoveConnection(run, connection);
        return;
    }
    connection->heldBytes = uint32_t(bytes);
    if (!run->held.empty()) {
        // Others wait for room already: queue behind them so none starves.
        run->held.push_back(connection);
        return;
    }
    if (!OnReceive(connection->id, connection->buffer.data(), connection->heldBytes)) {
        run->held.push_back(connection);
        return;
    }
    connection->heldBytes = 0;
    PostRecv(run, connection);
}

void CServerBase::ResumeReceives()
{
    std::lock_guard lock(m_RunLock);
    if (m_Run)
        asio::post(m_Run->io, [this, run = m_Run.get()] { RetryHeldReceives(run); });
}

void CServerBase::RetryHeldReceives(ServerRun* run)
{
    while (!run->held.empty()) {
        const std::shared_ptr<ServerSocketContext> connection = run->held.front();
        if (!connection->socket.is_open()) {
            run->held.pop_front();
            continue;
        }
        if (!OnReceive(connection->id, connection->buffer.data(), connection->heldBytes))
            return;
        run->held.pop_front();
        connection->heldBytes = 0;
        PostRecv(run, connection);
    }
}

void CServerBase::RemoveConnection(ServerRun* run, const std::shared_ptr<ServerSocketContext>& connection)
{
    const std::string text =
        FormatText(Text("设备端断开连接: %s", "Device end disconnection: %s").c_str(), connection->peerAddress.c_str());
    size_t count;
    {
        std::lock_guard lock(m_ConnectionLock);
        m_Connections.remove(connection);
        count = m_Connections.size();
    }
    asio::error_code ignored;
    connection->socket.close(ignored);
    OnClose(connection->id);
    OnLog(3, text);
    KEM_LOG(text);

    if (count < size_t(kMaxConnections))
        ArmAcceptIfRoom(run);
}

} // namespace DRAL1_SERVER
