#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/UsbBackend.h"

// Simulated USB devices behind the same backend interface as libusb. A device kind (a USB
// 3.0 card, its chassis, later a USB 2.0 card or another unit) implements SimDevice: what
// it answers on endpoint 0, on its bulk endpoints and on its streaming endpoint.
namespace usbsim {

class SimDevice {
public:
    SimDevice(uint16_t vendorId, uint16_t productId) : m_vendorId(vendorId), m_productId(productId) {}
    virtual ~SimDevice() = default;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    uint16_t VendorId() const { return m_vendorId; }
    uint16_t ProductId() const { return m_productId; }
    virtual platform::usb::LinkSpeed Speed() const { return platform::usb::LinkSpeed::Super; }

    // Results are byte counts or platform::usb::TransferError values; kTransferTimedOut
    // makes the caller wait out its time limit, as a silent device would.
    virtual int32_t Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                            uint16_t length) = 0;
    virtual int32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) = 0;
    virtual int32_t BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length) = 0;
    // Fills a streaming read: the bytes delivered now, or -1 when nothing is ready. A device
    // keeps what it has not sent yet: it fills the read whole when it has that much, and
    // answers short only with the last of what it holds.
    virtual int32_t FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length) = 0;
    virtual void ResetPipe(uint8_t endpoint) {}

    // A device unplugged or in error: its streaming reads complete as failed, or can no
    // longer be submitted. What it has not sent stays in it.
    enum class Breakdown { None, ReadsFail, SubmitsRefused };
    void SetBreakdown(Breakdown breakdown) { m_breakdown.store(breakdown); }
    Breakdown GetBreakdown() const { return m_breakdown.load(); }
    // An isochronous read: fills packets of packetBytes, their lengths and the total.
    virtual int32_t IsoIn(uint8_t endpoint, uint8_t* data, uint32_t packetBytes, uint32_t packets,
                          uint32_t* packetLengths)
    {
        (void)endpoint, (void)data, (void)packetBytes, (void)packets, (void)packetLengths;
        return platform::usb::kTransferFailed;
    }

private:
    const uint16_t m_vendorId;
    const uint16_t m_productId;
    std::atomic<Breakdown> m_breakdown{Breakdown::None};
};

// The backend of simulated devices. Devices are listed in the order they were added; a
// pump thread serves the pending streaming reads as a bus does: a read is seen by its
// device only kBusLatency after it was submitted, the reads of one endpoint are filled in
// the order they were submitted, and a read with a time limit that found nothing by then
// completes with 0 bytes. Made with std::make_shared: open handles share it.
class SimBackend final : public platform::usb::Backend, public std::enable_shared_from_this<SimBackend> {
public:
    SimBackend();
    ~SimBackend() override;

    void AddDevice(std::shared_ptr<SimDevice> device);
    // Unplugs a device: it is no longer listed; open handles keep working.
    void RemoveDevice(const SimDevice* device);

    int CountDevices(const platform::usb::DeviceMatch& match) override;
    std::unique_ptr<platform::usb::Device> OpenDevice(const platform::usb::DeviceMatch& match, int index) override;

    static constexpr std::chrono::microseconds kBusLatency{1000};

    // Lets the pump look at the pending reads now.
    void Wake();

    class Handle;

private:
    friend class Handle;
    struct PendingRead {
        Handle* owner;
        uint8_t endpoint;
        uint8_t* buffer;
        uint32_t length;
        platform::usb::AsyncRead* read;
        // When the device first sees the read, and when it completes empty.
        std::chrono::steady_clock::time_point seen;
        std::chrono::steady_clock::time_point deadline;
    };

    void Pump();
    void Submit(const PendingRead& read);
    // Completes the reads of an owner (of one endpoint, or all with endpoint 0) as cancelled.
    void Cancel(Handle* owner, uint8_t endpoint, bool all);

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_stop = false;
    std::vector<std::shared_ptr<SimDevice>> m_devices;
    std::vector<PendingRead> m_pending;
    // Held while the pump fills reads, so a cancel returns only after no fill is under way.
    std::mutex m_fillLock;
    std::thread m_thread;
};

} // namespace usbsim
