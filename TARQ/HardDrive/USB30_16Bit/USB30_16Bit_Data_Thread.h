#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "Platform/Event.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive;
class CHardWare_USB30_16Bit;

// The transport thread of the USB 3.0 16-bit driver: one bulk read pending per sampling
// card, completions served in turn, each parsed and followed by the card's next read.
class CUSB30_16Bit_Data_Thread : public CMy_WorkThread {
public:
    static constexpr const char* kClassName = "CUSB30_16Bit_Data_Thread";
    static constexpr uint32_t kMinTransfer = 512;
    static constexpr std::chrono::milliseconds kWait{100};

    CUSB30_16Bit_Data_Thread();
    // Stops the thread and cancels the reads still pending.
    ~CUSB30_16Bit_Data_Thread() override;

    void SetDriver(CKEMDrive* driver) { m_driver = driver; }
    // Issues the first read of every sampling card and runs the thread. 1, or 0 when no
    // card samples or the thread cannot be created.
    int Start();
    // One pass: waits up to 100 ms for a completion and serves one card.
    void DoWork() override;

    void SetPaused(bool paused) { m_paused.store(paused); }
    bool IsPaused() const { return m_paused.load(); }
    uint32_t CardCount() const { return static_cast<uint32_t>(m_cardNos.size()); }
    // Completed reads handled so far (parsed, dropped while paused, or too short).
    uint64_t TransfersServed() const { return m_served.load(); }

private:
    CHardWare_USB30_16Bit* CardAt(size_t position);
    void IssueRead(CHardWare_USB30_16Bit* card);
    void CancelReads();

    CKEMDrive* m_driver = nullptr;
    std::vector<int> m_cardNos;
    // The cards served, taken once at Start: the driver keeps its cards while this thread
    // runs, and the card lock is held by the merge for long stretches.
    std::vector<CHardWare_USB30_16Bit*> m_cards;
    size_t m_start = 0;
    std::atomic<bool> m_paused{false};
    std::atomic<uint64_t> m_served{0};
    // Set by every completion of this thread's reads.
    platform::Event m_completed{false};
};

// Makes the thread creatable by its class name; 1 when it is.
int RegisterUSB30_16Bit_Data_Thread();
