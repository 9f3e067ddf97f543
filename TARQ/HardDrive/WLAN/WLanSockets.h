#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Thread/My_WorkThread.h"

class CKEMDrive_WLan;

// The UDP command socket of the wireless-LAN driver. Datagrams are received on a small
// I/O thread of the socket and handed, as tasks on queue 0, to the driver on the UI
// thread, where the configuration scripts take their replies. Sends go out through the
// same I/O thread, in the order they were made.
class CWLan_CmdSocket {
public:
    static constexpr size_t kBufferSize = 32000;

    CWLan_CmdSocket();
    ~CWLan_CmdSocket();
    CWLan_CmdSocket(const CWLan_CmdSocket&) = delete;
    CWLan_CmdSocket& operator=(const CWLan_CmdSocket&) = delete;

    // Binds to the address (empty: all local addresses) and port (0: a free one) and
    // starts receiving; 1, or 0 when the port cannot be had or the socket is open.
    int Create(const std::string& bindAddress, uint16_t port);
    void Close();
    bool IsOpen() const;
    uint16_t LocalPort() const;

    // The driver that takes the replies; null detaches it, after which no reply reaches
    // the old one.
    void SetDriver(CKEMDrive_WLan* driver);
    // Queues the bytes for address:port; false when the socket is closed or the address
    // is not a dotted IPv4 address.
    bool SendTo(const uint8_t* data, size_t length, const std::string& address, uint16_t port);

    struct Run;
    struct Link;

private:
    mutable std::mutex m_Lock;
    std::shared_ptr<Run> m_Run;
    std::shared_ptr<Link> m_Link;
};

// The monitor thread: the driver's monitor step every 10 ms.
class CWLan_DataMonitor_Thread : public CMy_WorkThread {
public:
    explicit CWLan_DataMonitor_Thread(CKEMDrive_WLan* driver) : m_Driver(driver) {}
    void DoWork() override;

protected:
    CKEMDrive_WLan* m_Driver;
};

// The data listener: accepts the devices' TCP connections and hands every block received
// to the driver, on its own thread. Sockets are touched only there; StartListener and
// StopListener run their work on it once it runs.
class CWLan_DataTcp_Thread : public CWLan_DataMonitor_Thread {
public:
    static constexpr int kMaxEntries = 64; // the listener included
    static constexpr size_t kBufferSize = 204800;

    explicit CWLan_DataTcp_Thread(CKEMDrive_WLan* driver);
    ~CWLan_DataTcp_Thread() override;

    // Drops every connection, then listens when it does not yet; 1 when listening.
    // On a bind failure raises bus code 1 and returns 0.
    int StartListener(const std::string& bindAddress, uint16_t port);
    // Closes the listener and every connection.
    void StopListener();
    // Ends the thread and closes every socket.
    void Shutdown();

    void DoWork() override;

    uint16_t ListenPort() const { return m_Port.load(); }
    int ConnectionCount() const { return m_Connections.load(); }

    struct Run;

private:
    std::unique_ptr<Run> m_Run;
    std::atomic<uint16_t> m_Port{0};
    std::atomic<int> m_Connections{0};
    std::atomic<bool> m_Running{false};
};
