/*
 * Implements the USB backend on libusb. One context with an event thread is shared by the backend
 * and its devices and lives until the last of them is gone. An asynchronous bulk read takes a slot
 * in SubmitBulkRead, finishes in Completed and is reported through its AsyncRead, while control,
 * bulk and isochronous calls block their caller. m_lock guards the slots and the in-flight count,
 * and m_idle wakes those waiting for reads to drain. Such waits must not run inside a completion,
 * as they could block the very events they wait for.
 */
#include <libusb.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/UsbBackend.h"

namespace platform::usb {
namespace {

// Everything but a time-out or an interruption, such as a stall or an unplugged device, ends up as
// kTransferFailed.
int32_t MapError(int rc)
{
    switch (rc) {
    case LIBUSB_ERROR_TIMEOUT:
        return kTransferTimedOut;
    case LIBUSB_ERROR_INTERRUPTED:
        return kTransferCancelled;
    default:
        return kTransferFailed;
    }
}

unsigned TimeoutMs(std::chrono::milliseconds timeout)
{
    // 0 means "no limit" to libusb; a zero limit here means "try once, briefly".
    return timeout.count() <= 0 ? 1u : static_cast<unsigned>(timeout.count());
}

// Owns the libusb context and the thread that handles its events, so submitted reads finish
// without their caller polling. If initialisation fails, Get returns null and no thread is
// started.
class LibusbContext {
public:
    LibusbContext()
    {
        if (libusb_init(&m_context) != 0) {
            m_context = nullptr;
            return;
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~LibusbContext()
    {
        if (!m_context)
            return;
        // The order matters: the flag is cleared, the loop woken and the thread joined before
        // libusb_exit, which must not run while events are still being handled.
        m_running.store(false);
        // Wakes the event loop at its next time-out at the latest.
        libusb_interrupt_event_handler(m_context);
        m_thread.join();
        libusb_exit(m_context);
    }
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* Get() const { return m_context; }

private:
    void Run()
    {
        while (m_running.load()) {
            // Each pass lasts at most about 100 ms, which bounds how late a cleared m_running is
            // noticed.
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
        }
    }

    libusb_context* m_context = nullptr;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// Takes over an open handle whose interface 0 is already claimed, and releases and closes both at
// the end.
class LibusbDevice final : public Device {
public:
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle)
        : m_context(std::move(context)), m_handle(handle)
    {
    }

    ~LibusbDevice() override
    {
        {
            // Cancelling is only a request, and the callback still follows. Transfers may be freed
            // and the handle closed only once m_inFlight is back to zero, as libusb uses them
            // until then.
            std::unique_lock lock(m_lock);
            for (Slot& slot : m_slots) {
                if (slot.busy)
                    libusb_cancel_transfer(slot.transfer);
            }
            m_idle.wait(lock, [this] { return m_inFlight == 0; });
        }
        for (Slot& slot : m_slots)
            libusb_free_transfer(slot.transfer);
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
    }

    int32_t ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                            uint16_t length, std::chrono::milliseconds timeout) override
    {
        const int rc = libusb_control_transfer(m_handle, requestType, request, value, index, data, length,
                                               TimeoutMs(timeout));
        return rc >= 0 ? rc : MapError(rc);
    }

    int32_t BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, std::chrono::milliseconds timeout) override
    {
        int transferred = 0;
        const int rc = libusb_bulk_transfer(m_handle, endpoint, data, static_cast<int>(length), &transferred,
                                            TimeoutMs(timeout));
        // A time-out after some data counts as a short read: 512 of 1024 bytes returns 512, while
        // none at all returns kTransferTimedOut.
        if (rc == 0 || (rc == LIBUSB_ERROR_TIMEOUT && transferred > 0))
            return transferred;
        return MapError(rc);
    }

    int SubmitBulkRead(uint8_t endpoint, uint8_t* buffer, uint32_t length, AsyncRead* read,
                       std::chrono::milliseconds timeout) override
    {
        // Held across the submission. Completed needs the same lock, so even an immediate
        // completion cannot clear the slot before busy and m_inFlight have been set.
        std::lock_guard lock(m_lock);
        Slot* slot = FreeSlotLocked();
        if (!slot)
            return -1;
        // Unlike in the blocking calls, a time-out of zero or less means no limit here.
        libusb_fill_bulk_transfer(slot->transfer, m_handle, endpoint, buffer, static_cast<int>(length), &Completed,
                                  slot, timeout.count() > 0 ? static_cast<unsigned>(timeout.count()) : 0u);
        slot->read = read;
        slot->endpoint = endpoint;
        // Armed before the submission because the completion may come right after it. If
        // submitting fails, no callback follows, so Take is called here and the slot stays free
        // for reuse.
        read->Arm();
        if (libusb_submit_transfer(slot->transfer) != 0) {
            read->Take();
            return -1;
        }
        slot->busy = true;
        ++m_inFlight;
        return 0;
    }

    bool AbortPipe(uint8_t endpoint) override
    {
        std::unique_lock lock(m_lock);
        for (Slot& slot : m_slots) {
            if (slot.busy && slot.endpoint == endpoint)
                libusb_cancel_transfer(slot.transfer);
        }
        // Waits only for reads on this endpoint; those on others keep running and do not hold it
        // up.
        m_idle.wait(lock, [this, endpoint] {
            return std::none_of(m_slots.begin(), m_slots.end(),
                                [endpoint](const Slot& s) { return s.busy && s.endpoint == endpoint; });
        });
        return true;
    }

    bool ResetPipe(uint8_t endpoint) override { return libusb_clear_halt(m_handle, endpoint) == 0; }

    uint16_t ProductId() override
    {
        libusb_device_descriptor descriptor{};
        return libusb_get_device_descriptor(libusb_get_device(m_handle), &descriptor) == 0 ? descriptor.idProduct : 0;
    }

    LinkSpeed Speed() override
    {
        switch (libusb_get_device_speed(libusb_get_device(m_handle))) {
        case LIBUSB_SPEED_LOW:
            return LinkSpeed::Low;
        case LIBUSB_SPEED_FULL:
            return LinkSpeed::Full;
        case LIBUSB_SPEED_HIGH:
            return LinkSpeed::High;
        case LIBUSB_SPEED_SUPER:
            return LinkSpeed::Super;
        case LIBUSB_SPEED_SUPER_PLUS:
            return LinkSpeed::SuperPlus;
        default:
            return LinkSpeed::Unknown;
        }
    }

    int32_t IsoRead(uint8_t endpoint, uint8_t* data, uint32_t packetBytes, uint32_t packets, uint32_t* packetLengths,
                    std::chrono::milliseconds timeout) override
    {
        // The packet count fixes how many packet descriptors are allocated along with the
        // transfer.
        libusb_transfer* transfer = libusb_alloc_transfer(static_cast<int>(packets));
        if (!transfer)
            return kTransferFailed;
        // Lives on this stack frame, so the function may not return before the callback has run.
        // The wait below therefore has no limit of its own and relies on the transfer's, which is
        // at least 1 ms.
        struct Wait {
            std::mutex lock;
            std::condition_variable done;
            bool finished = false;
        } wait;
        libusb_fill_iso_transfer(
            transfer, m_handle, endpoint, data, static_cast<int>(packetBytes * packets), static_cast<int>(packets),
            [](libusb_transfer* t) {
                auto* w = static_cast<Wait*>(t->user_data);
                // Notifying under the lock keeps the waiter from returning and destroying the
                // condition variable while it is still in use.
                std::lock_guard lock(w->lock);
                w->finished = true;
                w->done.notify_all();
            },
            &wait, TimeoutMs(timeout));
        // Packets get equal room, so packet i starts at i * packetBytes even after short ones:
        // with 1024 bytes each, packet 2 is at 2048 although packet 0 brought only 100.
        libusb_set_iso_packet_lengths(transfer, packetBytes);
        if (libusb_submit_transfer(transfer) != 0) {
            libusb_free_transfer(transfer);
            return kTransferFailed;
        }
        {
            std::unique_lock lock(wait.lock);
            wait.done.wait(lock, [&wait] { return wait.finished; });
        }
        int32_t total = 0;
        for (uint32_t i = 0; i < packets; ++i) {
            const libusb_iso_packet_descriptor& d = transfer->iso_packet_desc[i];
            // A packet that failed counts as empty and does not fail the whole read, so total is
            // the sum of the good packets and not the extent of the data.
            packetLengths[i] = d.status == LIBUSB_TRANSFER_COMPLETED ? d.actual_length : 0;
            total += static_cast<int32_t>(packetLengths[i]);
        }
        const int32_t result = transfer->status == LIBUSB_TRANSFER_COMPLETED ? total
                               : transfer->status == LIBUSB_TRANSFER_TIMED_OUT ? kTransferTimedOut
                                                                              : kTransferFailed;
        libusb_free_transfer(transfer);
        return result;
    }

private:
    // Ties one reusable transfer to the read it currently serves. Its address is the transfer's
    // user_data, and owner leads the static callback back to the device. The AsyncRead is not
    // freed here.
    struct Slot {
        LibusbDevice* owner = nullptr;
        libusb_transfer* transfer = nullptr;
        AsyncRead* read = nullptr;
        uint8_t endpoint = 0;
        bool busy = false;
    };

    // Transfers are kept and reused: no allocation per read once a device is warm.
    Slot* FreeSlotLocked()
    {
        // The caller holds m_lock and marks the slot busy itself once the submission has
        // succeeded.
        for (Slot& slot : m_slots) {
            if (!slot.busy)
                return &slot;
        }
        // With 16 reads pending the next one is refused, and SubmitBulkRead returns -1. The limit
        // equals the reserved capacity, so push_back never moves the slots.
        if (m_slots.size() == kMaxSlots)
            return nullptr;
        // Bulk transfers need no isochronous packet descriptors, hence 0.
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (!transfer)
            return nullptr;
        m_slots.push_back(Slot{this, transfer});
        return &m_slots.back();
    }

    // Called by libusb on a thread that is handling events. The slot is freed under the lock, but
    // Complete is called after it is dropped, so that it can submit the next read without locking
    // m_lock twice. Bytes that arrived before a cancellation are not reported.
    static void LIBUSB_CALL Completed(libusb_transfer* transfer)
    {
        Slot* slot = static_cast<Slot*>(transfer->user_data);
        LibusbDevice* self = slot->owner;
        int32_t result = kTransferFailed;
        // A read that timed out keeps the bytes that came before.
        if (transfer->status == LIBUSB_TRANSFER_COMPLETED || transfer->status == LIBUSB_TRANSFER_TIMED_OUT)
            result = transfer->actual_length;
        else if (transfer->status == LIBUSB_TRANSFER_CANCELLED)
            result = kTransferCancelled;
        AsyncRead* read = nullptr;
        {
            std::lock_guard lock(self->m_lock);
            read = slot->read;
            slot->read = nullptr;
            slot->busy = false;
            --self->m_inFlight;
        }
        self->m_idle.notify_all();
        if (read)
            read->Complete(result);
    }

    static constexpr size_t kMaxSlots = 16;

    // Keeps the event thread running and the context open until the handle has been closed.
    std::shared_ptr<LibusbContext> m_context;
    libusb_device_handle* m_handle;
    std::mutex m_lock;
    std::condition_variable m_idle;
    // Reserved up front: slots are referenced by pending transfers and must not move.
    std::vector<Slot> m_slots = [] {
        std::vector<Slot> v;
        v.reserve(kMaxSlots);
        return v;
    }();
    // Equals the number of busy slots; both change together under m_lock.
    int m_inFlight = 0;
};

// Lists the devices afresh for each count and each open, so an index holds only while the set of
// matching devices stays the same.
class LibusbBackend final : public Backend {
public:
    LibusbBackend() : m_context(std::make_shared<LibusbContext>()) {}

    int CountDevices(const DeviceMatch& match) override
    {
        std::vector<libusb_device*> devices;
        libusb_device** list = nullptr;
        if (!Matching(match, &list, &devices))
            return 0;
        // Drops the list's device references too; only the number of pointers is used after this.
        libusb_free_device_list(list, 1);
        return static_cast<int>(devices.size());
    }

    std::unique_ptr<Device> OpenDevice(const DeviceMatch& match, int index) override
    {
        std::vector<libusb_device*> devices;
        libusb_device** list = nullptr;
        if (!Matching(match, &list, &devices))
            return nullptr;
        std::unique_ptr<Device> device;
        libusb_device_handle* handle = nullptr;
        if (index >= 0 && index < static_cast<int>(devices.size()) &&
            libusb_open(devices[static_cast<size_t>(index)], &handle) == 0) {
            // Lets the claim take the interface from a kernel driver, which gets it back on
            // release.
            libusb_set_auto_detach_kernel_driver(handle, 1);
            // From here the LibusbDevice owns the handle; after a failed claim it is closed at
            // once.
            if (libusb_claim_interface(handle, 0) == 0)
                device = std::make_unique<LibusbDevice>(m_context, handle);
            else
                libusb_close(handle);
        }
        // Can go even after a successful open, because an open handle holds its own reference to
        // the device.
        libusb_free_device_list(list, 1);
        return device;
    }

private:
    // The matching devices ordered by bus and port path, so an index names the same device
    // between two enumerations.
    bool Matching(const DeviceMatch& match, libusb_device*** list, std::vector<libusb_device*>* out)
    {
        // A false result leaves no list to free. After true the caller must free it, even if
        // nothing matched, and the pointers in out are good only until then.
        if (!m_context->Get())
            return false;
        const ssize_t n = libusb_get_device_list(m_context->Get(), list);
        if (n < 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor((*list)[i], &descriptor) == 0 && descriptor.idVendor == match.VendorId &&
                (match.AnyProduct || descriptor.idProduct == match.ProductId))
                out->push_back((*list)[i]);
        }
        std::sort(out->begin(), out->end(), [](libusb_device* a, libusb_device* b) { return Path(a) < Path(b); });
        return true;
    }

    static std::vector<uint8_t> Path(libusb_device* device)
    {
        // One byte for the bus and up to seven for the ports. Bus 1, port 2 gives {1, 2}, which
        // sorts before {1, 2, 3} behind a hub on that port and before {1, 10}. A device without
        // port numbers keeps the bus alone.
        std::vector<uint8_t> path(8, 0);
        path[0] = libusb_get_bus_number(device);
        const int depth = libusb_get_port_numbers(device, path.data() + 1, 7);
        path.resize(depth > 0 ? static_cast<size_t>(depth) + 1 : 1);
        return path;
    }

    std::shared_ptr<LibusbContext> m_context;
};

std::mutex g_backendLock;
std::shared_ptr<Backend> g_backend;

} // namespace

std::shared_ptr<Backend> MakeLibusbBackend()
{
    return std::make_shared<LibusbBackend>();
}

std::shared_ptr<Backend> CurrentBackend()
{
    // Held while the default is made, so two first callers get the same backend.
    std::lock_guard lock(g_backendLock);
    if (!g_backend)
        g_backend = MakeLibusbBackend();
    return g_backend;
}

void InstallBackend(std::shared_ptr<Backend> backend)
{
    // Those who already hold the former backend keep it alive and go on using it. Installing null
    // makes the next CurrentBackend call create a libusb backend again.
    std::lock_guard lock(g_backendLock);
    g_backend = std::move(backend);
}

} // namespace platform::usb
