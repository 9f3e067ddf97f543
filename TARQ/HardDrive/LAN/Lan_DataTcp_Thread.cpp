/*
 * Takes in the devices' data streams and passes them to the drive as whole 512-byte blocks, under
 * the address they came from. StartListener binds the port and queues the first accept; DoWork
 * then runs the io_context in short slices, and accepts, readiness waits and reads are all
 * handlers inside those slices. The handlers share one connection table and one receive buffer
 * without a lock, because they run one after another on this thread. Each connection keeps its own
 * unfinished tail between reads and is waited on again after each read until it closes or fails.
 */
#include "HardDrive/LAN/Lan_DataTcp_Thread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <asio.hpp>
#include <cstring>
#include <vector>

#include "HardDrive/LAN/HardWare_Lan.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "HardDrive/LAN/LanProtocol.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"

namespace {
// Linux drops a connection whose sent data stays unacknowledged for this many milliseconds.
constexpr int kUserTimeoutMs = 1000;
}

struct CLan_DataTcp_Thread::Impl {
    // One data connection. Its bytes of an incomplete block wait here, apart from the
    // shared receive buffer, until the rest of the block comes.
    struct Entry {
        explicit Entry(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        std::string address;
        uint16_t port = 0;
        uint8_t leftover[lan::kBlockSize];
        uint32_t leftoverCount = 0;
        // Made once for the peer's address and posted again after each read that a card took.
        std::shared_ptr<CKEMDrive_Lan::DataNotice> notice;
    };

    Impl(CLan_DataTcp_Thread& t, CKEMDrive_Lan& d) : thread(t), drive(d) {}

    CLan_DataTcp_Thread& thread;
    CKEMDrive_Lan& drive;
    // Declared before the acceptor and the entries, so that it is destroyed after the sockets that
    // refer to it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::vector<std::shared_ptr<Entry>> entries;
    // Allocated at the first read and used by all connections in turn; nothing in it has to last
    // beyond one Receive.
    std::unique_ptr<uint8_t[]> buffer;

    // Each accept serves one connection, so the handler queues the next. Closing the acceptor ends
    // the chain; after another error it goes on, so one failed accept does not end listening.
    void Accept()
    {
        acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                return;
            if (!ec)
                Add(std::move(socket));
            Accept();
        });
    }

    void Add(asio::ip::tcp::socket socket)
    {
        // With the listener counted, a limit of 64 leaves room for 63 devices' connections: at 62
        // entries 63 >= 64 is false and one more is added, at 63 the new socket is closed.
        asio::error_code ec;
        // The listener is entry 0 of the table.
        if (int(entries.size()) + 1 >= kMaxEntries) {
            socket.close(ec);
            return;
        }
        const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
        if (ec)
            return;
        socket.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_USER_TIMEOUT>(kUserTimeoutMs), ec);
        socket.set_option(asio::socket_base::receive_buffer_size(kSocketReceiveBuffer), ec);
        // A read that finds nothing must return would_block; a blocking one would hold up every
        // other connection on this thread.
        socket.non_blocking(true, ec);
        auto entry = std::make_shared<Entry>(std::move(socket));
        entry->address = peer.address().to_string();
        entry->port = peer.port();
        entry->notice = drive.MakeDataNotice(entry->address);
        entries.push_back(entry);
        thread.m_entryCount = int(entries.size());
        WaitRead(entry);
    }

    // The caller's handler holds its own reference, so the entry is still valid after it leaves
    // the table. The drive hears of a loss only when no other connection from the same address
    // remains; the port does not matter.
    void Remove(const std::shared_ptr<Entry>& entry)
    {
        asio::error_code ec;
        entry->socket.close(ec);
        std::erase(entries, entry);
        thread.m_entryCount = int(entries.size());
        const bool another = std::any_of(entries.begin(), entries.end(),
                                         [&](const std::shared_ptr<Entry>& e) { return e->address == entry->address; });
        if (!another)
            drive.DataConnectionLost(entry->address);
    }

    // Waits for readiness only and reads nothing itself, which lets all connections share one
    // buffer. The wait fires once, so it is queued again after each read; the captured pointer
    // keeps the entry alive meanwhile.
    void WaitRead(const std::shared_ptr<Entry>& entry)
    {
        entry->socket.async_wait(asio::socket_base::wait_read, [this, entry](const asio::error_code& ec) {
            if (ec == asio::error::operation_aborted)
                return;
            if (ec) {
                Remove(entry);
                return;
            }
            if (Receive(*entry))
                WaitRead(entry);
            else
                Remove(entry);
        });
    }

    // A device none of whose connections has a byte waiting has handed over all it sent.
    // A block it left unfinished does not count: a device that stops mid-block would hold
    // every hit.
    void MarkDevicesWithoutData()
    {
        // The callback answers true while the card's device still has bytes waiting. A card that
        // is not a LAN card, or whose device has no connection, gets false.
        drive.HandOverCardsWithoutData([this](const CKEM_HardWare& card) {
            const auto* device = dynamic_cast<const CHardWare_Lan*>(&card);
            for (const auto& entry : entries) {
                asio::error_code ec;
                if (device && entry->address == device->Address() && entry->socket.available(ec) != 0)
                    return true;
            }
            return false;
        });
    }

    // False when the connection is closed, normally or with an error.
    bool Receive(Entry& entry)
    {
        // Must come before the read: bytes taken out of the socket no longer count as waiting,
        // though their blocks have not been parsed yet.
        MarkDevicesWithoutData();
        if (!buffer) {
            buffer.reset(new (std::nothrow) uint8_t[kReceiveBuffer]);
            if (!buffer) {
                g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextLanDataBufferFailed, 0, KEM_SOURCE_FILE, __LINE__);
                // The bytes stay in the socket and the connection stays open, so the next wait
                // tries the allocation again.
                return true;
            }
        }
        // The tail of the last read goes in front of the new bytes. It is at most 511 bytes, and
        // 511 + 0xFFC00 = 1048063 still fits the buffer of 1048576.
        std::memcpy(buffer.get(), entry.leftover, entry.leftoverCount);
        asio::error_code ec;
        const size_t n = entry.socket.read_some(asio::buffer(buffer.get() + entry.leftoverCount, kReceiveChunk), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            return true;
        if (ec || n == 0)
            return false;
        drive.TransportCounter(CKEMDrive_Lan::kCounterBytes).fetch_add(uint32_t(n), std::memory_order_relaxed);

        const size_t total = entry.leftoverCount + n;
        // Rounds down to whole blocks: 100 bytes left over and 1000 read make 1100, of which 1024
        // are parsed and 76 wait for the next read.
        const size_t whole = total / lan::kBlockSize * lan::kBlockSize;
        // The first bytes may be the rest of what a device sent before the listener came
        // back; whole blocks go, so the next block still starts on a boundary.
        const bool discard = thread.m_discardFirst.load();
        if (!drive.ParseBlocks(entry.address, buffer.get(), uint32_t(whole), discard))
            return true; // no card for this address: its bytes are dropped, unannounced
        // Cleared only after a card has taken a read; bytes from an address without a card leave
        // the flag set.
        if (discard)
            thread.m_discardFirst = false;
        entry.leftoverCount = uint32_t(total - whole);
        std::memcpy(entry.leftover, buffer.get() + whole, entry.leftoverCount);
        CKEMDrive_Lan::PostDataNotice(entry.notice);
        return true;
    }

    void CloseAll()
    {
        asio::error_code ec;
        acceptor.close(ec);
        for (auto& entry : entries)
            entry->socket.close(ec);
        entries.clear();
        thread.m_entryCount = 0;
    }
};

CLan_DataTcp_Thread::CLan_DataTcp_Thread(CKEMDrive_Lan& drive) : m_impl(std::make_unique<Impl>(*this, drive)) {}

CLan_DataTcp_Thread::~CLan_DataTcp_Thread()
{
    // The thread has to end first, since the sockets and the table are used without a lock.
    Stop(false);
    m_impl->CloseAll();
    // Handlers still queued hold entries; running them after the close ends them all.
    m_impl->io.restart();
    m_impl->io.poll();
}

// A second call while listening returns 1 and keeps the port already bound, whatever address and
// port it names.
int CLan_DataTcp_Thread::StartListener(const std::string& address, uint16_t port)
{
    if (m_listening)
        return 1;
    Impl& impl = *m_impl;
    impl.entries.clear();
    m_entryCount = 0;
    asio::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextLanDataBindFailed, 0, KEM_SOURCE_FILE, __LINE__);
        return 0;
    }
    const asio::ip::tcp::endpoint endpoint(ip, port);
    impl.acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the one before succeeded, so the single check below covers open,
    // option, bind and listen.
    if (!ec)
        impl.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        impl.acceptor.bind(endpoint, ec);
    if (!ec)
        impl.acceptor.listen(kListenBacklog, ec);
    if (ec) {
        asio::error_code ignored;
        impl.acceptor.close(ignored);
        g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextLanDataBindFailed, 0, KEM_SOURCE_FILE, __LINE__);
        return 0;
    }
    // Read back from the socket, so that port 0 yields the port the system chose.
    m_port = impl.acceptor.local_endpoint(ec).port();
    impl.Accept();
    m_discardFirst = true;
    // Set after the accept is queued, because DoWork leaves the io_context alone until it sees
    // this flag.
    m_listening = true;
    if (CreateThread(true))
        SetThreadPriority(PriorityAboveNormal);
    ResumeThread();
    return 1;
}

void CLan_DataTcp_Thread::DoWork()
{
    if (!m_listening) {
        m_StopEvent.Wait(std::chrono::milliseconds(200));
        return;
    }
    // Repeated on each pass, since Receive runs only when something arrives and silent devices
    // would otherwise keep their cards waiting.
    m_impl->MarkDevicesWithoutData();
    // An io_context that ran out of work stays stopped and would return at once without this.
    m_impl->io.restart();
    m_impl->io.run_for(std::chrono::milliseconds(100));
}
