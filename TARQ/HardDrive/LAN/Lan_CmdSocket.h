#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HardDrive/LAN/LanProtocol.h"

class CLan_CommandService;

// One device's command connection. Reads and writes run on the command service's I/O
// thread; Send and Close may be called from any thread and are queued there.
class CLan_CmdSocket : public std::enable_shared_from_this<CLan_CmdSocket> {
public:
    static constexpr size_t kReceiveBuffer = 32000;

    ~CLan_CmdSocket();
    CLan_CmdSocket(const CLan_CmdSocket&) = delete;
    CLan_CmdSocket& operator=(const CLan_CmdSocket&) = delete;

    // False when the connection is already closed.
    bool Send(const uint8_t* bytes, size_t size);
    void Close();
    bool IsOpen() const;
    const std::string& PeerAddress() const;

    struct Impl;
    explicit CLan_CmdSocket(std::unique_ptr<Impl> impl);
    Impl& GetImpl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// What the command service reports, on its I/O thread.
class ICommandEvents {
public:
    virtual ~ICommandEvents() = default;
    virtual void OnAccepted(const std::shared_ptr<CLan_CmdSocket>& connection) = 0;
    // One whole packet of a device.
    virtual void OnPacket(lan::Packet packet, const std::string& peer) = 0;
    // The device closed the connection, or it broke.
    virtual void OnClosed(const std::shared_ptr<CLan_CmdSocket>& connection) = 0;
    // A link error for bus code 1 (a constant text) and its detail.
    virtual void OnLinkError(const char* text, int detail) = 0;
};

// The listening command port and the device connections, on one I/O thread of their own
// that runs from construction to destruction. Closing the listener leaves the device
// connections open. Connections still held elsewhere must be let go before the service.
class CLan_CommandService {
public:
    explicit CLan_CommandService(ICommandEvents& events);
    ~CLan_CommandService();
    CLan_CommandService(const CLan_CommandService&) = delete;
    CLan_CommandService& operator=(const CLan_CommandService&) = delete;

    // Listens on address:port (port 0: any free port); false when it cannot.
    bool Listen(const std::string& address, uint16_t port);
    void CloseListener();
    bool IsListening() const;
    uint16_t ListenPort() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
