#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// A networked device as discovery sees it: periodic UDP announcements and an HTTP identity.
namespace tolmdevice {

// 0xA5 0xA6, the 16 content bytes, their 8-bit sum.
std::vector<uint8_t> MakeAnnouncement(const uint8_t content[16]);

struct DeviceOptions {
    std::string address = "127.0.0.2"; // the device's own address, announcing and serving
    std::string announceTo = "127.0.0.1";
    uint16_t announcePort = 26666;
    uint16_t httpPort = 8080;          // 0: no identity server
    std::string reply;                 // the body of "/action/fpgaGet"
    int periodMs = 50;
    bool sendFaults = false;           // an 18-byte and a bad-checksum datagram each round
};

class SimDevice {
public:
    explicit SimDevice(DeviceOptions options);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Binds the identity server (when asked for) and starts both threads; false when a
    // socket cannot be made or bound.
    bool Start();
    void Stop();
    int Queries() const { return m_queries.load(); }

private:
    void Announce();
    void Serve();

    DeviceOptions m_options;
    int m_udp = -1;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::thread m_announcer;
    std::thread m_server;
};

// Binds the same free TCP port on every address (for identity servers that share one port);
// 0 when none was found in a few tries.
uint16_t FindSharedPort(const std::vector<std::string>& addresses);

} // namespace tolmdevice
