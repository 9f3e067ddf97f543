#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "HardDrive/UsbCommon/UsbServingThread.h"

// The transport thread of the USB 3.0 16-bit driver: one bulk read pending per sampling
// card, completions served in turn, each parsed and followed by the card's next read.
class CUSB30_16Bit_Data_Thread : public CUsbServingThread<CHardWare_USB30_16Bit> {
public:
    static constexpr const char* kClassName = "CUSB30_16Bit_Data_Thread";
    static constexpr uint32_t kMinTransfer = 512;
    static constexpr std::chrono::milliseconds kWait{100};

    CUSB30_16Bit_Data_Thread();
    // Stops the thread and cancels the reads still pending.
    ~CUSB30_16Bit_Data_Thread() override;

    // Runs unpaused; see CUsbServingThread::Start.
    int Start();

    void SetPaused(bool paused) { m_paused.store(paused); }
    bool IsPaused() const { return m_paused.load(); }
    // Completed reads handled so far (parsed, dropped while paused, or too short).
    uint64_t TransfersServed() const { return m_served.load(); }

private:
    uint32_t ReadLength(const CHardWare_USB30_16Bit& card) const override { return card.GetReadLength(); }
    void IssueRead(CHardWare_USB30_16Bit* card, uint32_t length, std::chrono::milliseconds limit) override;
    void Serve(CHardWare_USB30_16Bit* card, int32_t bytes) override;
    uint8_t DataEndpoint() const override;
    void ReadCancelled(CHardWare_USB30_16Bit* card) override;

    std::atomic<bool> m_paused{false};
    std::atomic<uint64_t> m_served{0};
};

// Makes the thread creatable by its class name; 1 when it is.
int RegisterUSB30_16Bit_Data_Thread();
