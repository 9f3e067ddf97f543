#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/Callback.h"
#include "HardDrive/TOLM/TOLMRecordPool.h"
#include "Platform/Event.h"

namespace TOLM_SERVER {

// Consumer codes of ICallback::Invoke.
constexpr int64_t kInvokeRecord = 10;      // parameter: a TOLMRecord to process
constexpr int64_t kInvokeKeep = 11;        // parameter: a record to keep aside
constexpr int64_t kInvokeDeviceCount = 12; // parameter: the number of devices known

constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr uint16_t kDefaultPort = 29006;

// The server object of the sorted-mode driver. The driver makes it and stops it; the
// accepting and receiving side is not part of this program, so it stays stopped unless a
// port is opened. Constructing it fills the process-wide record pool.
class CTOLMDataServer {
public:
    CTOLMDataServer();
    ~CTOLMDataServer();
    CTOLMDataServer(const CTOLMDataServer&) = delete;
    CTOLMDataServer& operator=(const CTOLMDataServer&) = delete;

    // The server owns the consumer from now on.
    void SetCallback(std::unique_ptr<ICallback> callback);

    // Creates the completion port alone: no listener, no worker.
    void OpenPort();
    bool HasPort() const { return m_Port != nullptr; }

    // With a port: wakes and waits for the workers, releases the contexts, closes the port
    // and tells the consumer the device count on task queue 0. Without one: nothing.
    void Stop();

    const std::string& Address() const { return m_Address; }
    uint16_t Port() const { return m_ListenPort; }
    int32_t StopFlag() const { return m_StopFlag.load(); }
    size_t DeviceCount() const { return m_Devices.size(); }

private:
    struct CompletionPort {
        std::atomic<int> posted{0};
    };
    struct SocketContext {
        uint64_t socket = 0;
    };
    // What a task still to run on queue 0 may reach; cleared when the server goes.
    struct ConsumerLink {
        std::mutex lock;
        ICallback* callback = nullptr;
    };

    void ReleaseAll();

    std::unique_ptr<ICallback> m_Callback;
    std::shared_ptr<ConsumerLink> m_Link = std::make_shared<ConsumerLink>();
    std::unique_ptr<CompletionPort> m_Port;
    std::string m_Address = kDefaultAddress;
    uint16_t m_ListenPort = kDefaultPort;
    platform::Event m_NoWorkers{true, true}; // set while no worker runs
    std::list<std::unique_ptr<SocketContext>> m_Connections;
    std::unique_ptr<SocketContext> m_Listen;
    std::atomic<int32_t> m_StopFlag{1};
    std::unordered_map<int32_t, std::string> m_Devices;
};

} // namespace TOLM_SERVER
