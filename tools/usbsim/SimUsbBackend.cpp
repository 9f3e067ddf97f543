/*
 * Serves simulated devices through the USB backend interface. A Handle passes control, bulk and
 * isochronous transfers straight to its device on the caller's thread, but puts streaming reads in
 * m_pending, where the pump thread fills and completes them. m_lock guards the lists and flags,
 * and m_fillLock is held for a whole pump pass or cancel. Where both are needed, m_fillLock is
 * taken first; the opposite order could deadlock.
 */
#include "usbsim/SimUsbBackend.h"

#include <algorithm>

namespace usbsim {

using platform::usb::AsyncRead;
using platform::usb::kTransferCancelled;
using platform::usb::kTransferFailed;
using platform::usb::kTransferTimedOut;

class SimBackend::Handle final : public platform::usb::Device {
public:
    Handle(std::shared_ptr<SimBackend> backend, std::shared_ptr<SimDevice> device)
        : m_backend(std::move(backend)), m_device(std::move(device))
    {
    }
    // Pending reads hold a raw pointer to this handle, so they must be gone before it is.
    ~Handle() override { m_backend->Cancel(this, 0, true); }
    uint16_t ProductId() override { return m_device->ProductId(); }

    int32_t ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                            uint16_t length, std::chrono::milliseconds timeout) override
    {
        return Waited(m_device->Control(requestType, request, value, index, data, length), timeout);
    }

    int32_t BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, std::chrono::milliseconds timeout) override
    {
        // Bit 7 of an endpoint address gives the direction: 0x82 reads from the device, 0x01
        // writes to it.
        const int32_t n = (endpoint & 0x80) ? m_device->BulkIn(endpoint, data, length)
                                            : m_device->BulkOut(endpoint, data, length);
        return Waited(n, timeout);
    }

    int SubmitBulkRead(uint8_t endpoint, uint8_t* buffer, uint32_t length, AsyncRead* read,
                       std::chrono::milliseconds timeout) override
    {
        // Refused before Arm and Submit, so a refused read never reaches the pump and gets no
        // completion from it.
        if (m_device->GetBreakdown() == SimDevice::Breakdown::SubmitsRefused)
            return -1;
        // Arm before Submit: once the read is listed, the pump may complete it at any moment.
        read->Arm();
        const auto now = std::chrono::steady_clock::now();
        // A timeout of 0 means no limit. Otherwise, with 5 ms, the device sees the read from 1 ms
        // on, and the first pass at or after 5 ms completes it empty if there is still nothing.
        const auto deadline = timeout.count() > 0 ? now + timeout : std::chrono::steady_clock::time_point::max();
        m_backend->Submit(PendingRead{this, endpoint, buffer, length, read, now + kBusLatency, deadline});
        return 0;
    }

    bool AbortPipe(uint8_t endpoint) override
    {
        m_backend->Cancel(this, endpoint, false);
        return true;
    }

    bool ResetPipe(uint8_t endpoint) override
    {
        m_device->ResetPipe(endpoint);
        return true;
    }

    platform::usb::LinkSpeed Speed() override { return m_device->Speed(); }

    int32_t IsoRead(uint8_t endpoint, uint8_t* data, uint32_t packetBytes, uint32_t packets, uint32_t* packetLengths,
                    std::chrono::milliseconds timeout) override
    {
        return Waited(m_device->IsoIn(endpoint, data, packetBytes, packets, packetLengths), timeout);
    }

    SimDevice& Sim() { return *m_device; }

private:
    // A silent device costs the caller its whole time limit, as on the bus.
    static int32_t Waited(int32_t result, std::chrono::milliseconds timeout)
    {
        if (result == kTransferTimedOut)
            std::this_thread::sleep_for(timeout);
        return result;
    }

    // An open device keeps its bus, as a libusb handle keeps its context.
    std::shared_ptr<SimBackend> m_backend;
    // Shared ownership keeps the device alive after RemoveDevice has taken it off the list.
    std::shared_ptr<SimDevice> m_device;
};

// m_thread is the last member declared, so the locks, flags and lists exist before Pump starts
// using them.
SimBackend::SimBackend() : m_thread([this] { Pump(); }) {}

// Each open handle shares ownership of the backend, so this runs only after the handles are gone
// and have cancelled their reads.
SimBackend::~SimBackend()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SimBackend::AddDevice(std::shared_ptr<SimDevice> device)
{
    std::lock_guard lock(m_lock);
    m_devices.push_back(std::move(device));
}

void SimBackend::RemoveDevice(const SimDevice* device)
{
    std::lock_guard lock(m_lock);
    // Matches by identity, not by ids, so a second device with the same ids stays listed.
    std::erase_if(m_devices, [device](const std::shared_ptr<SimDevice>& d) { return d.get() == device; });
}

int SimBackend::CountDevices(const platform::usb::DeviceMatch& match)
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::count_if(m_devices.begin(), m_devices.end(), [&](const std::shared_ptr<SimDevice>& d) {
        return d->VendorId() == match.VendorId && (match.AnyProduct || d->ProductId() == match.ProductId);
    }));
}

std::unique_ptr<platform::usb::Device> SimBackend::OpenDevice(const platform::usb::DeviceMatch& match, int index)
{
    std::lock_guard lock(m_lock);
    int at = 0;
    for (const std::shared_ptr<SimDevice>& d : m_devices) {
        if (d->VendorId() != match.VendorId || (!match.AnyProduct && d->ProductId() != match.ProductId))
            continue;
        // The index counts matching devices only: with products A, B, A and a match on A, index 1
        // opens the third device. An index past the last match gives nullptr.
        if (at++ == index)
            return std::make_unique<Handle>(shared_from_this(), d);
    }
    return nullptr;
}

void SimBackend::Wake()
{
    {
        std::lock_guard lock(m_lock);
        // The flag stays set until the pump clears it, so a wake during a pass is not lost.
        m_woken = true;
    }
    m_wake.notify_all();
}

void SimBackend::Submit(const PendingRead& read)
{
    {
        std::lock_guard lock(m_lock);
        m_pending.push_back(read);
        m_woken = true;
    }
    m_wake.notify_all();
}

// When this returns, the pump no longer writes to the buffers of the cancelled reads, so the
// caller may free them.
void SimBackend::Cancel(Handle* owner, uint8_t endpoint, bool all)
{
    std::vector<PendingRead> cancelled;
    // No fill of this owner's reads is under way once both locks are held.
    std::lock_guard fill(m_fillLock);
    {
        std::lock_guard lock(m_lock);
        // The partition is stable because the remaining reads must keep their submission order,
        // which the pump relies on.
        auto split = std::stable_partition(m_pending.begin(), m_pending.end(), [&](const PendingRead& r) {
            return !(r.owner == owner && (all || r.endpoint == endpoint));
        });
        cancelled.assign(split, m_pending.end());
        m_pending.erase(split, m_pending.end());
    }
    for (const PendingRead& r : cancelled)
        r.read->Complete(kTransferCancelled);
}

void SimBackend::Pump()
{
    std::vector<PendingRead> batch;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // Rate-limited devices become ready with time: look again every millisecond.
            m_wake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_stop || m_woken; });
            if (m_stop)
                return;
            m_woken = false;
        }
        std::lock_guard fill(m_fillLock);
        {
            std::lock_guard lock(m_lock);
            // Filling from a copy leaves m_lock free, so submits and opens need not wait for a
            // device. The copied entries stay valid because Cancel cannot run while m_fillLock is
            // held.
            batch.assign(m_pending.begin(), m_pending.end());
        }
        const auto now = std::chrono::steady_clock::now();
        // Endpoints whose oldest read is still waiting: the later ones wait behind it.
        std::vector<std::pair<const Handle*, uint8_t>> waiting;
        for (const PendingRead& r : batch) {
            const std::pair<const Handle*, uint8_t> endpoint{r.owner, r.endpoint};
            // Without this skip a later read could take data that became ready just after the
            // oldest one found none, and the stream would arrive out of order.
            if (std::find(waiting.begin(), waiting.end(), endpoint) != waiting.end())
                continue;
            // A broken device's read fails once the device sees it, and takes nothing from it.
            const bool fails = now >= r.seen && r.owner->Sim().GetBreakdown() == SimDevice::Breakdown::ReadsFail;
            // A read not yet seen counts as having nothing ready. Any negative result from
            // FillStream also leaves the read pending.
            int32_t n = now < r.seen ? -1 : fails ? kTransferFailed : r.owner->Sim().FillStream(r.endpoint, r.buffer, r.length);
            // Checked after the fill, so data that is ready at the deadline is still delivered.
            if (!fails && n < 0 && now >= r.deadline && now >= r.seen)
                n = 0;
            if (!fails && n < 0) {
                waiting.push_back(endpoint);
                continue;
            }
            {
                std::lock_guard lock(m_lock);
                // Unlist the read before completing it: its owner may submit the same AsyncRead
                // again at once, and erasing afterwards would remove the new entry too.
                std::erase_if(m_pending, [&](const PendingRead& p) { return p.read == r.read; });
            }
            // Runs with m_fillLock held but not m_lock. Code run by the completion on this thread
            // must not cancel reads or destroy a handle, since m_fillLock is not recursive.
            r.read->Complete(n);
        }
    }
}

} // namespace usbsim
