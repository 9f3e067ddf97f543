/*
 * Runs the TCP side of the device command connections on one I/O thread. The service accepts a
 * connection, wraps it in a CLan_CmdSocket, announces it through ICommandEvents and starts a read
 * loop that cuts the bytes into packets and passes them on. Send and Close may be called from
 * other threads, because they post their work to the I/O thread, where the sockets are read,
 * written and closed. Pending handlers and posted tasks hold the connection by shared pointer, so
 * it outlives its outstanding read.
 */
#include "HardDrive/LAN/Lan_CmdSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <asio.hpp>
#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"

namespace {
// A dead device link is given up after a second without acknowledgement.
constexpr int kUserTimeoutMs = 1000;

void SetLinkTimeout(asio::ip::tcp::socket& socket)
{
    // The result is ignored: if the option cannot be set, the connection goes on with the system's
    // own timeout.
    asio::error_code ec;
    socket.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_USER_TIMEOUT>(kUserTimeoutMs), ec);
}
} // namespace

struct CLan_CmdSocket::Impl {
    Impl(asio::ip::tcp::socket s, std::string address, ICommandEvents& e)
        : socket(std::move(s)), peer(std::move(address)), events(e)
    {
    }
    asio::ip::tcp::socket socket;
    std::string peer;
    ICommandEvents& events;
    std::unique_ptr<uint8_t[]> buffer; // allocated on the first read, released on close
    lan::PacketCutter cutter;
    std::deque<std::vector<uint8_t>> writes;
    // Atomic because Send, Close and IsOpen use it on the caller's thread; the buffer, cutter and
    // write queue are used on the I/O thread without a lock.
    std::atomic<bool> open{true};
    // Keeps OnClosed to one call per connection, since a failed read and a failed write can both
    // end up in CloseOnIo.
    bool reported = false;
};

namespace {

// On the I/O thread: closes once and tells the driver.
void CloseOnIo(const std::shared_ptr<CLan_CmdSocket>& self, bool report)
{
    CLan_CmdSocket::Impl& impl = self->GetImpl();
    impl.open = false;
    asio::error_code ec;
    // Closing cancels the outstanding read and write; their handlers still run, see
    // operation_aborted and return without starting another.
    impl.socket.close(ec);
    impl.buffer.reset();
    impl.cutter.Clear();
    impl.writes.clear();
    if (report && !impl.reported) {
        impl.reported = true;
        impl.events.OnClosed(self);
    }
}

void ReadNext(const std::shared_ptr<CLan_CmdSocket>& self)
{
    CLan_CmdSocket::Impl& impl = self->GetImpl();
    if (!impl.open)
        return;
    if (!impl.buffer) {
        impl.buffer.reset(new (std::nothrow) uint8_t[CLan_CmdSocket::kReceiveBuffer]);
        if (!impl.buffer) {
            impl.events.OnLinkError(kTextLanCmdBufferFailed, 0);
            CloseOnIo(self, true);
            return;
        }
    }
    impl.socket.async_read_some(
        asio::buffer(impl.buffer.get(), CLan_CmdSocket::kReceiveBuffer), [self](const asio::error_code& ec, size_t n) {
            CLan_CmdSocket::Impl& impl = self->GetImpl();
            // The open flag is tested as well because Close clears it before its posted task runs;
            // data arriving in between is dropped.
            if (ec == asio::error::operation_aborted || !impl.open)
                return;
            if (ec) {
                // A device that hangs up or resets the link is an ordinary end, reported by
                // OnClosed alone; other errors are also passed to OnLinkError.
                if (ec != asio::error::eof && ec != asio::error::connection_reset)
                    impl.events.OnLinkError(kTextLanCmdReceiveError, ec.value());
                CloseOnIo(self, true);
                return;
            }
            std::vector<lan::Packet> packets;
            const bool intact = impl.cutter.Append(impl.buffer.get(), n, packets);
            // Handed over before intact is looked at, so whole packets ahead of a bad length still
            // reach the driver.
            for (lan::Packet& packet : packets)
                impl.events.OnPacket(std::move(packet), impl.peer);
            if (!intact) {
                // The stream cannot be followed past a length no packet can have.
                KEM_LOG("网口控制包长度无效，关闭连接：" + impl.peer);
                CloseOnIo(self, true);
                return;
            }
            ReadNext(self);
        });
}

void WriteNext(const std::shared_ptr<CLan_CmdSocket>& self)
{
    CLan_CmdSocket::Impl& impl = self->GetImpl();
    if (impl.writes.empty() || !impl.open)
        return;
    // The write uses the bytes of the front element in place, so that element must stay queued
    // until the handler runs; push_back on a deque does not move it.
    asio::async_write(impl.socket, asio::buffer(impl.writes.front()), [self](const asio::error_code& ec, size_t) {
        CLan_CmdSocket::Impl& impl = self->GetImpl();
        if (ec) {
            if (ec != asio::error::operation_aborted)
                CloseOnIo(self, true);
            return;
        }
        // A close may have emptied the queue after this write completed but before its handler
        // ran.
        if (!impl.writes.empty())
            impl.writes.pop_front();
        WriteNext(self);
    });
}

} // namespace

CLan_CmdSocket::CLan_CmdSocket(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CLan_CmdSocket::~CLan_CmdSocket() = default;

// Copies the bytes before returning, so the caller may reuse its buffer at once. True means the
// packet was queued, not sent: it is dropped if the connection closes first.
bool CLan_CmdSocket::Send(const uint8_t* bytes, size_t size)
{
    if (!m_impl->open)
        return false;
    asio::post(m_impl->socket.get_executor(), [self = shared_from_this(), data = std::vector<uint8_t>(bytes, bytes + size)]() mutable {
        CLan_CmdSocket::Impl& impl = self->GetImpl();
        if (!impl.open)
            return;
        impl.writes.push_back(std::move(data));
        // Size 1 means no write was running. With a second packet the size is 2, and the handler
        // of the running write goes on to it, so two writes never mix their bytes on the stream.
        if (impl.writes.size() == 1)
            WriteNext(self);
    });
    return true;
}

void CLan_CmdSocket::Close()
{
    // The exchange lets only the first call post a close, and that close does not itself raise
    // OnClosed.
    if (!m_impl->open.exchange(false))
        return;
    asio::post(m_impl->socket.get_executor(), [self = shared_from_this()] { CloseOnIo(self, false); });
}

bool CLan_CmdSocket::IsOpen() const
{
    return m_impl->open;
}

const std::string& CLan_CmdSocket::PeerAddress() const
{
    return m_impl->peer;
}

struct CLan_CommandService::Impl {
    explicit Impl(ICommandEvents& e) : events(e) {}

    ICommandEvents& events;
    asio::io_context io;
    // Keeps io.run from returning while there is nothing to do, such as before Listen is called.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::ip::tcp::acceptor acceptor{io};
    std::vector<std::weak_ptr<CLan_CmdSocket>> connections; // I/O thread only
    std::atomic<bool> listening{false};
    std::atomic<uint16_t> port{0};
    std::thread thread;

    // Runs fn on the I/O thread and waits for its result.
    template <class F>
    auto OnIo(F fn) -> decltype(fn())
    {
        // The posted lambda may refer to this local task because get blocks until it has run.
        // Never call this on the I/O thread: it would wait for a task queued behind itself.
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void Accept()
    {
        acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                return;
            if (!ec) {
                asio::error_code peerError;
                const asio::ip::tcp::endpoint peer = socket.remote_endpoint(peerError);
                if (!peerError) {
                    SetLinkTimeout(socket);
                    auto connection = std::make_shared<CLan_CmdSocket>(
                        std::make_unique<CLan_CmdSocket::Impl>(std::move(socket), peer.address().to_string(), events));
                    std::erase_if(connections, [](const std::weak_ptr<CLan_CmdSocket>& c) { return c.expired(); });
                    connections.push_back(connection);
                    // Announced before the first read starts, so the driver knows the connection
                    // before any packet of it arrives.
                    events.OnAccepted(connection);
                    ReadNext(connection);
                }
            }
            // Also reached after a failed accept, so one bad connection attempt does not stop the
            // listening.
            Accept();
        });
    }
};

CLan_CommandService::CLan_CommandService(ICommandEvents& events) : m_impl(std::make_shared<Impl>(events))
{
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

CLan_CommandService::~CLan_CommandService()
{
    asio::post(m_impl->io, [impl = m_impl.get()] {
        asio::error_code ec;
        impl->acceptor.close(ec);
        for (const auto& weak : impl->connections) {
            if (auto connection = weak.lock()) {
                connection->GetImpl().reported = true; // the driver is going: nobody to tell
                CloseOnIo(connection, false);
            }
        }
        impl->connections.clear();
        // With the guard gone, run returns once the cancelled handlers are done, and the join
        // below waits for that. The ICommandEvents object must therefore outlive the service, and
        // the service must not be destroyed on its own I/O thread.
        impl->work.reset();
    });
    m_impl->thread.join();
}

bool CLan_CommandService::Listen(const std::string& address, uint16_t port)
{
    return m_impl->OnIo([&]() -> bool {
        Impl& impl = *m_impl;
        // An open listener is kept as it is, even when the address or port asked for differs.
        if (impl.acceptor.is_open())
            return true;
        asio::error_code ec;
        const asio::ip::address ip = asio::ip::make_address(address, ec);
        if (ec)
            return false;
        const asio::ip::tcp::endpoint endpoint(ip, port);
        impl.acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            impl.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            impl.acceptor.bind(endpoint, ec);
        if (!ec)
            impl.acceptor.listen(5, ec);
        if (ec) {
            asio::error_code ignored;
            impl.acceptor.close(ignored);
            return false;
        }
        // Read back from the socket because port 0 lets the system choose a free one.
        impl.port = impl.acceptor.local_endpoint(ec).port();
        impl.listening = true;
        impl.Accept();
        return true;
    });
}

void CLan_CommandService::CloseListener()
{
    m_impl->OnIo([&] {
        asio::error_code ec;
        // Ends the accept loop only; connections already accepted stay open.
        m_impl->acceptor.close(ec);
        m_impl->listening = false;
        m_impl->port = 0;
    });
}

bool CLan_CommandService::IsListening() const
{
    return m_impl->listening;
}

uint16_t CLan_CommandService::ListenPort() const
{
    return m_impl->port;
}
