#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Event.h"

// USB device access in place of the kernel drivers' device I/O controls. One interface,
// two implementations: libusb for real devices, and simulated devices for tests and for
// running the program without hardware. Card layers (USB 3.0 and USB 2.0 cards, the second
// USB kit) sit on top and never see which one is in use.
namespace platform::usb {

// Which devices a card layer talks to. The ids come from settings: nothing fixes them.
struct DeviceMatch {
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    // Every product of the vendor; the caller looks at each device's ProductId.
    bool AnyProduct = false;
};

enum class LinkSpeed : int { Unknown = 0, Low = 1, Full = 2, High = 3, Super = 4, SuperPlus = 5 };

// Results of transfers: a byte count (0 or more) or one of these.
enum TransferError : int32_t { kTransferFailed = -1, kTransferTimedOut = -2, kTransferCancelled = -3 };

// The completion of one asynchronous bulk read. The caller owns it and keeps it alive
// until the read completed (or was cancelled and completed). A completion also sets the
// caller's notify event, so one thread can wait for any of many reads.
class AsyncRead {
public:
    AsyncRead() = default;
    AsyncRead(const AsyncRead&) = delete;
    AsyncRead& operator=(const AsyncRead&) = delete;

    // Set on every completion; may be shared by many reads.
    void SetNotify(Event* notify) { m_notify.store(notify, std::memory_order_release); }
    // Before a new submission.
    void Arm()
    {
        m_bytes.store(0, std::memory_order_relaxed);
        m_state.store(kPending, std::memory_order_release);
    }
    // Called by the backend: bytes received or a TransferError.
    void Complete(int32_t result)
    {
        m_bytes.store(result, std::memory_order_relaxed);
        m_state.store(kDone, std::memory_order_release);
        if (Event* notify = m_notify.load(std::memory_order_acquire))
            notify->Set();
    }
    bool IsPending() const { return m_state.load(std::memory_order_acquire) == kPending; }
    bool IsDone() const { return m_state.load(std::memory_order_acquire) == kDone; }
    // The result of a completed read; marks it taken.
    int32_t Take()
    {
        m_state.store(kIdle, std::memory_order_release);
        return m_bytes.load(std::memory_order_relaxed);
    }

private:
    enum : int { kIdle = 0, kPending = 1, kDone = 2 };
    std::atomic<int> m_state{kIdle};
    std::atomic<int32_t> m_bytes{0};
    std::atomic<Event*> m_notify{nullptr};
};

// One opened device. Methods may be called from several threads; transfers on different
// endpoints run concurrently.
class Device {
public:
    virtual ~Device() = default;
    // The product id of the device descriptor; 0 when not known.
    virtual uint16_t ProductId() { return 0; }

    // Endpoint-0 request. requestType bit 7 set: device to host. Bytes moved, or an error.
    virtual int32_t ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                    uint8_t* data, uint16_t length, std::chrono::milliseconds timeout) = 0;
    // Synchronous bulk transfer; the endpoint's bit 7 gives the direction. A transfer that
    // times out is cancelled before this returns.
    virtual int32_t BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length,
                                 std::chrono::milliseconds timeout) = 0;
    // Starts a bulk read into buffer; completes through read. 0 when submitted, -1 when not
    // (read is then not armed). A read still waiting after timeout (0: no limit) completes
    // with the bytes it has by then, 0 or more, as a read the device answers short does:
    // either says the device had nothing more to send.
    virtual int SubmitBulkRead(uint8_t endpoint, uint8_t* buffer, uint32_t length, AsyncRead* read,
                               std::chrono::milliseconds timeout) = 0;
    // Cancels the endpoint's pending transfers and returns once they have completed.
    virtual bool AbortPipe(uint8_t endpoint) = 0;
    // Clears a halt and resets the endpoint's data toggle.
    virtual bool ResetPipe(uint8_t endpoint) = 0;
    virtual LinkSpeed Speed() = 0;
    // Synchronous isochronous read of packets x packetBytes into data; each packet's byte
    // count goes to packetLengths. The total, or an error; devices without it fail.
    virtual int32_t IsoRead(uint8_t endpoint, uint8_t* data, uint32_t packetBytes, uint32_t packets,
                            uint32_t* packetLengths, std::chrono::milliseconds timeout)
    {
        (void)endpoint, (void)data, (void)packetBytes, (void)packets, (void)packetLengths, (void)timeout;
        return kTransferFailed;
    }
};

class Backend {
public:
    virtual ~Backend() = default;
    // Present devices that match, in a stable order.
    virtual int CountDevices(const DeviceMatch& match) = 0;
    // The device at that position of the matching ones; null when absent or not openable.
    virtual std::unique_ptr<Device> OpenDevice(const DeviceMatch& match, int index) = 0;
};

// The libusb backend (one libusb context and event thread per backend).
std::shared_ptr<Backend> MakeLibusbBackend();

// The backend card layers use: the one installed last, else a libusb backend made on
// first use. Installing null goes back to libusb.
std::shared_ptr<Backend> CurrentBackend();
void InstallBackend(std::shared_ptr<Backend> backend);

} // namespace platform::usb
