/*
 * Moves bytes between the network and the driver over two asio contexts, each run by one thread.
 * Command datagrams are received on the command socket's own thread, copied into tasks for queue 0
 * and given to the driver there, while sends are posted the other way. Data connections are served
 * by a work thread whose turns run the context in short slices and call the driver directly. In
 * both halves a handler does its work and then arms the next wait, so one buffer per context is
 * enough. Closing stops the context before its sockets are closed.
 */
#include "HardDrive/WLAN/WLanSockets.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"
#include "Thread/ThreadManager.h"

using asio::ip::tcp;
using asio::ip::udp;

// ---- command socket -------------------------------------------------------------------

struct CWLan_CmdSocket::Link {
    // Held during the whole driver call, so SetDriver(nullptr) returns only after a running task
    // has left the driver. The mutex is not recursive: the driver must not call SetDriver from
    // inside such a call.
    std::mutex lock;
    CKEMDrive_WLan* driver = nullptr;
};

// Everything one opening of the socket needs. The context is declared first and so destroyed last,
// after the socket that uses it. The work guard keeps io.run() from returning when nothing is
// pending.
struct CWLan_CmdSocket::Run {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    udp::socket socket{io};
    udp::endpoint sender;
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kBufferSize);
    std::shared_ptr<Link> link;
    std::thread thread;
};

namespace {

// One datagram for the driver on the UI thread.
class DatagramTask : public Task {
public:
    // The bytes are copied because the receive buffer is filled again before this task has to run.
    // The shared link lets a queued task outlive the socket object.
    DatagramTask(std::shared_ptr<CWLan_CmdSocket::Link> link, const uint8_t* data, size_t length, std::string address,
                 uint16_t port)
        : m_Link(std::move(link)), m_Bytes(data, data + length), m_Address(std::move(address)), m_Port(port)
    {
    }
    void Run() override
    {
        std::lock_guard guard(m_Link->lock);
        if (m_Link->driver != nullptr)
            m_Link->driver->OnCommandDatagram(m_Bytes.data(), m_Bytes.size(), m_Address, m_Port);
    }

private:
    std::shared_ptr<CWLan_CmdSocket::Link> m_Link;
    std::vector<uint8_t> m_Bytes;
    std::string m_Address;
    uint16_t m_Port;
};

// A receive error, raised by the driver on the UI thread.
class ReceiveErrorTask : public Task {
public:
    ReceiveErrorTask(std::shared_ptr<CWLan_CmdSocket::Link> link, int code) : m_Link(std::move(link)), m_Code(code) {}
    void Run() override
    {
        char text[160];
        std::snprintf(text, sizeof text, kTextWLanCmdReceiveError, m_Code);
        std::lock_guard guard(m_Link->lock);
        if (m_Link->driver != nullptr)
            m_Link->driver->RaiseDeviceEvent(kEventLinkError, text);
    }

private:
    std::shared_ptr<CWLan_CmdSocket::Link> m_Link;
    int m_Code;
};

// Handlers hold the run by pointer: they run only on its thread, which keeps it alive.
void Receive(CWLan_CmdSocket::Run* run)
{
    run->socket.async_receive_from(
        asio::buffer(run->buffer.get(), CWLan_CmdSocket::kBufferSize), run->sender,
        [run](const asio::error_code& error, size_t length) {
            // Aborted means the socket is closing, so no new receive is armed. After other errors
            // the loop goes on.
            if (error == asio::error::operation_aborted)
                return;
            if (error == asio::error::connection_refused) {
                // A command went to a port nobody listens on; the script resends it.
            } else if (error) {
                g_ThreadManager.PostTask(0, new ReceiveErrorTask(run->link, error.value()));
            } else if (length > 0) {
                g_ThreadManager.PostTask(0, new DatagramTask(run->link, run->buffer.get(), length,
                                                             run->sender.address().to_string(), run->sender.port()));
            }
            // Armed last: the next datagram overwrites both buffer and sender, which the task
            // above has already copied.
            Receive(run);
        });
}

} // namespace

CWLan_CmdSocket::CWLan_CmdSocket() : m_Link(std::make_shared<Link>()) {}

// Detaching comes first, so tasks still waiting on the queue find a null driver and do nothing.
CWLan_CmdSocket::~CWLan_CmdSocket()
{
    SetDriver(nullptr);
    Close();
}

// Holds m_Lock throughout, so two callers cannot both open a socket. A call on an open socket
// returns 0 and leaves that socket running.
int CWLan_CmdSocket::Create(const std::string& bindAddress, uint16_t port)
{
    std::lock_guard guard(m_Lock);
    if (m_Run)
        return 0;
    auto run = std::make_shared<Run>();
    run->link = m_Link;
    asio::error_code error;
    const asio::ip::address_v4 address =
        bindAddress.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(bindAddress, error);
    if (error)
        return 0;
    run->socket.open(udp::v4(), error);
    if (!error)
        run->socket.bind(udp::endpoint(address, port), error);
    if (error) {
        KEM_LOG("无线网口命令端口" + std::to_string(port) + "绑定失败：" + error.message());
        return 0;
    }
    // The first receive is armed before the thread exists, so the socket is not used by two
    // threads at once. The thread's lambda then holds its own reference to the run.
    Receive(run.get());
    run->thread = std::thread([run] { run->io.run(); });
    m_Run = std::move(run);
    return 1;
}

void CWLan_CmdSocket::Close()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(m_Lock);
        // Taken out under the lock but joined outside it: other callers see the socket as closed
        // at once and do not wait for the thread. A second Close finds nothing to do.
        run = std::move(m_Run);
    }
    if (!run)
        return;
    run->work.reset();
    // Stops without draining the context, so sends that are posted but not yet run are dropped.
    run->io.stop();
    if (run->thread.joinable())
        run->thread.join();
    asio::error_code ignored;
    run->socket.close(ignored);
}

bool CWLan_CmdSocket::IsOpen() const
{
    std::lock_guard guard(m_Lock);
    return m_Run != nullptr;
}

uint16_t CWLan_CmdSocket::LocalPort() const
{
    std::lock_guard guard(m_Lock);
    if (!m_Run)
        return 0;
    // Asks the system for the port, which gives the real number when Create was called with port
    // 0.
    asio::error_code error;
    const udp::endpoint local = m_Run->socket.local_endpoint(error);
    return error ? 0 : local.port();
}

void CWLan_CmdSocket::SetDriver(CKEMDrive_WLan* driver)
{
    std::lock_guard guard(m_Link->lock);
    m_Link->driver = driver;
}

// True means queued, not sent: a later send error is ignored here.
bool CWLan_CmdSocket::SendTo(const uint8_t* data, size_t length, const std::string& address, uint16_t port)
{
    asio::error_code error;
    const asio::ip::address_v4 target = asio::ip::make_address_v4(address, error);
    if (error)
        return false;
    std::lock_guard guard(m_Lock);
    if (!m_Run)
        return false;
    Run* run = m_Run.get();
    // The bytes are copied because the caller's buffer may be gone when the handler runs. The
    // plain run pointer is enough, as the handler is stored in that run's own context; a shared
    // one would make the run keep itself alive. m_Lock keeps Close from taking the run between the
    // check and the post.
    asio::post(run->io, [run, bytes = std::vector<uint8_t>(data, data + length), to = udp::endpoint(target, port)] {
        asio::error_code ignored;
        run->socket.send_to(asio::buffer(bytes), to, 0, ignored);
    });
    return true;
}

// ---- monitor and data threads ---------------------------------------------------------

void CWLan_DataMonitor_Thread::DoWork()
{
    if (m_Driver != nullptr)
        m_Driver->MonitorStep();
    // Waiting on the stop event instead of sleeping lets a stop request end the pause early. The
    // pause follows the step, so a step of 30 ms makes a turn of about 40 ms.
    m_StopEvent.Wait(std::chrono::milliseconds(10));
}

namespace {

struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    // Stays empty when the peer's endpoint cannot be read. Such a connection is still read, but
    // its data and its end are not reported to the driver.
    std::string address;
    uint16_t port = 0;
};

} // namespace

struct CWLan_DataTcp_Thread::Run {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    // Held by pointer so that a Connection keeps its address in memory when the vector grows or
    // closes a gap.
    std::vector<std::unique_ptr<Connection>> connections;
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kBufferSize);

    // Handlers get connections by pointer; a connection is destroyed only through here,
    // and a handler that finds its operation aborted touches nothing.
    void Remove(Connection* c)
    {
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (it->get() == c) {
                connections.erase(it);
                return;
            }
        }
    }
    bool HasConnectionFrom(const std::string& address) const
    {
        for (const auto& c : connections) {
            if (c->address == address)
                return true;
        }
        return false;
    }
    void CloseAll()
    {
        asio::error_code ignored;
        acceptor.close(ignored);
        connections.clear();
    }
};

namespace {

// A device with no byte waiting in its connections has handed over all it sent. A frame
// it left unfinished does not count: a device that stops mid-frame would hold every hit.
void MarkDevicesWithoutData(CWLan_DataTcp_Thread::Run* run, CKEMDrive_WLan* driver)
{
    if (driver == nullptr)
        return;
    driver->HandOverCardsWithoutData([run](const CKEM_HardWare& card) {
        const auto* device = dynamic_cast<const CHardWare_WLan*>(&card);
        if (device == nullptr)
            return false;
        for (const auto& c : run->connections) {
            asio::error_code ec;
            // True means this device still has unread bytes. When available() fails it returns 0,
            // so a broken connection counts as having nothing waiting.
            if (c->address == device->AddressText && c->socket.available(ec) != 0)
                return true;
        }
        return false;
    });
}

// Waits for readability without tying up a buffer, then reads at most one block. That lets all
// connections share run->buffer, since each block is handed over before another handler can run.
void Watch(CWLan_DataTcp_Thread::Run* run, Connection* c, CKEMDrive_WLan* driver, std::atomic<int>* count)
{
    c->socket.async_wait(tcp::socket::wait_read, [=](const asio::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        // Must come before the read: afterwards the socket could look empty while its last block
        // is still in the buffer and unknown to the driver.
        MarkDevicesWithoutData(run, driver);
        asio::error_code readError;
        size_t n = 0;
        if (!error)
            n = c->socket.read_some(asio::buffer(run->buffer.get(), CWLan_DataTcp_Thread::kBufferSize), readError);
        // The socket was reported readable but had nothing to give, which is no failure; wait
        // again.
        if (!error && (readError == asio::error::would_block || readError == asio::error::try_again)) {
            Watch(run, c, driver, count);
            return;
        }
        if (error || readError) {
            // Closed or failed: the entry goes and later entries move up.
            const std::string address = c->address;
            // Remove destroys c, which is why the address was copied first. The driver hears of a
            // loss only when the address has no connection left: with two open, closing the first
            // reports nothing.
            run->Remove(c);
            count->store(int(run->connections.size()));
            if (driver != nullptr && !address.empty() && !run->HasConnectionFrom(address)) {
                driver->OnDataConnectionChanged(address);
                driver->OnDataConnectionLost(address);
            }
            return;
        }
        // TCP keeps no frame borders, so a block may start or end inside a frame. A full buffer
        // holds 204800 / 4096 = 50 frames.
        if (n > 0 && !c->address.empty() && driver != nullptr)
            driver->OnDataReceived(c->address, run->buffer.get(), uint32_t(n));
        Watch(run, c, driver, count);
    });
}

void Accept(CWLan_DataTcp_Thread::Run* run, CKEMDrive_WLan* driver, std::atomic<int>* count)
{
    run->acceptor.async_accept([=](const asio::error_code& error, tcp::socket socket) {
        // The is_open check also ends the loop when an accept had already completed before the
        // listener was closed.
        if (error == asio::error::operation_aborted || !run->acceptor.is_open())
            return;
        if (!error) {
            // The listener takes one of the 64 entries: with 62 connections 63 is below the limit
            // and one more is let in, with 63 the newcomer is closed at once.
            if (int(run->connections.size()) + 1 >= CWLan_DataTcp_Thread::kMaxEntries) {
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                auto c = std::make_unique<Connection>(std::move(socket));
                asio::error_code e;
                const tcp::endpoint peer = c->socket.remote_endpoint(e);
                if (!e) {
                    c->address = peer.address().to_string();
                    c->port = peer.port();
                }
                // Without this, read_some could block on a connection with no data and hold up the
                // others served by this thread.
                c->socket.non_blocking(true, e);
                Connection* raw = c.get();
                run->connections.push_back(std::move(c));
                count->store(int(run->connections.size()));
                if (driver != nullptr && !raw->address.empty())
                    driver->OnDataConnectionChanged(raw->address);
                Watch(run, raw, driver, count);
            }
        }
        Accept(run, driver, count);
    });
}

} // namespace

CWLan_DataTcp_Thread::CWLan_DataTcp_Thread(CKEMDrive_WLan* driver)
    : CWLan_DataMonitor_Thread(driver), m_Run(std::make_unique<Run>())
{
}

CWLan_DataTcp_Thread::~CWLan_DataTcp_Thread()
{
    Shutdown();
}

int CWLan_DataTcp_Thread::StartListener(const std::string& bindAddress, uint16_t port)
{
    // Address and port are captured by value because a posted start may still run after the wait
    // below has timed out. If the listener is already open, both are ignored and it stays as it
    // was.
    auto start = [this, bindAddress, port]() -> int {
        // A new start forgets the connections of the last one.
        m_Run->connections.clear();
        m_Connections = 0;
        if (m_Run->acceptor.is_open())
            return 1;
        asio::error_code error;
        const asio::ip::address_v4 address =
            bindAddress.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(bindAddress, error);
        if (!error)
            m_Run->acceptor.open(tcp::v4(), error);
        // Has to precede bind to affect it; it lets the port be taken again while old connections
        // on it are still winding down.
        if (!error)
            m_Run->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            m_Run->acceptor.bind(tcp::endpoint(address, port), error);
        if (!error)
            m_Run->acceptor.listen(100, error);
        if (error) {
            KEM_LOG("无线网口数据端口" + std::to_string(port) + "绑定失败：" + error.message());
            asio::error_code ignored;
            // Left open, the acceptor would make the next start return 1 without listening.
            m_Run->acceptor.close(ignored);
            return 0;
        }
        m_Port = m_Run->acceptor.local_endpoint(error).port();
        Accept(m_Run.get(), m_Driver, &m_Connections);
        return 1;
    };

    int result = 0;
    // Before the thread runs nobody would execute a posted task, and on the thread itself waiting
    // for one would block the very thread that must run it. In both cases the work is done
    // directly.
    if (!m_Running.load() || IsCurrentThread()) {
        result = start();
    } else {
        auto task = std::make_shared<std::packaged_task<int()>>(start);
        std::future<int> done = task->get_future();
        asio::post(m_Run->io, [task] { (*task)(); });
        // A start that does not finish within five seconds is treated as a failed one.
        result = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? done.get() : 0;
    }
    if (result == 0) {
        g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextWLanDataBindFailed, 0, KEM_SOURCE_FILE, __LINE__);
        return 0;
    }
    if (!IsCreated()) {
        CreateThread(true);
        SetThreadPriority(PriorityAboveNormal);
        ResumeThread();
        m_Running = true;
    }
    return 1;
}

void CWLan_DataTcp_Thread::StopListener()
{
    // Nothing is read without a listener; a new start would drop the connections anyway.
    auto stop = [this] {
        // The thread keeps running, so a later StartListener can post its work to it.
        m_Run->CloseAll();
        m_Connections = 0;
    };
    if (!m_Running.load() || IsCurrentThread()) {
        stop();
        return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(stop);
    std::future<void> done = task->get_future();
    asio::post(m_Run->io, [task] { (*task)(); });
    done.wait_for(std::chrono::seconds(5));
}

void CWLan_DataTcp_Thread::Shutdown()
{
    if (IsCreated()) {
        // Set before the context is stopped, so that the next turn of DoWork sees it and returns
        // instead of running the context again.
        m_StopEvent.Set();
        m_Run->io.stop();
        Stop(false);
    }
    m_Running = false;
    m_Run->CloseAll();
    m_Connections = 0;
}

void CWLan_DataTcp_Thread::DoWork()
{
    if (m_StopEvent.Wait(std::chrono::milliseconds(0)))
        return;
    // Done each turn as well as in Watch, so devices are checked even while no connection has
    // traffic.
    MarkDevicesWithoutData(m_Run.get(), m_Driver);
    // The slice is bounded so that the stop event and the devices are looked at again about every
    // 100 ms.
    m_Run->io.run_for(std::chrono::milliseconds(100));
    if (m_Run->io.stopped())
        m_Run->io.restart();
}
