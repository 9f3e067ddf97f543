#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Event.h"
#include "HardDrive/ReadFailures.h"
#include "Platform/UsbBackend.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive_USB30;

// The transport thread of the USB 3.0 unit: ten reads always queued on the data
// endpoint, served in turn; each completed read goes to the card named by its first word.
// The unit's cards count as having handed over the hits of the reads parsed, each no
// further behind the newest than the hold-back (they share the unit's stream), and, once
// a read comes back empty (the unit had nothing more), everything up to when it went out.
// A read that fails or cannot be queued (the unit unplugged or in error) counts as empty,
// so the cards hold the merge back no longer, and the user is told they stopped delivering.
class CUSB30_Data_Thread : public CMy_WorkThread {
public:
    static constexpr const char* kClassName = "CUSB30_Data_Thread";
    static constexpr int kReads = 10;
    static constexpr uint32_t kReadBytes = 100800;
    static constexpr std::chrono::milliseconds kWait{2000};
    // A read the unit leaves waiting comes back empty after this, so the marks move on.
    static constexpr std::chrono::milliseconds kReadLimit{50};

    CUSB30_Data_Thread();
    // Stops the thread and cancels the reads still queued.
    ~CUSB30_Data_Thread() override;

    void SetDriver(CKEMDrive_USB30* driver) { m_driver = driver; }
    // Queues the ten reads and runs the thread. 1, or 0 without a device or when a read
    // cannot be queued.
    int Start();
    // Serves the read at the next index.
    void DoWork() override;

    uint64_t ReadsServed() const { return m_served.load(); }
    // A read queued at or after since came back empty or failed, and every read before it
    // is parsed: whatever the unit sent before since is in the FIFOs.
    bool AnsweredShortSince(std::chrono::steady_clock::time_point since) const
    {
        return m_emptyQueuedAt.load(std::memory_order_acquire) >= since.time_since_epoch().count();
    }

private:
    struct Read {
        platform::usb::AsyncRead completion;
        platform::Event done{false};
        std::unique_ptr<uint8_t[]> buffer;
        // What the cards have handed over once this read comes back short.
        uint64_t handedOverNs = 0;
        std::chrono::steady_clock::time_point queuedAt{};
    };
    bool Queue(int index);
    void CancelReads();
    // The unit's cards that sample, as the user knows them.
    std::string SamplingCards();

    CKEMDrive_USB30* m_driver = nullptr;
    std::array<Read, kReads> m_reads;
    int m_next = 0;
    std::atomic<uint64_t> m_served{0};
    ReadFailures m_failures;
    // When the last read that came back empty or failed was queued, in the clock's ticks.
    std::atomic<std::chrono::steady_clock::rep> m_emptyQueuedAt{
        std::chrono::steady_clock::time_point::min().time_since_epoch().count()};
};

// Makes the thread creatable by its class name; 1 when it is.
int RegisterUSB30_Data_Thread();
