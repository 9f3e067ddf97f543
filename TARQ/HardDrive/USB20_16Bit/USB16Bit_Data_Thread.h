#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "Platform/Event.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive;
class CHardWare_USB16Bit;

// The data thread of the USB 2.0 16-bit driver: one 30720-byte read pending per sampling
// card; completions are served in turn from a rotating start position, each parsed and
// followed by the card's next read.
class CUSB16Bit_Data_Thread : public CMy_WorkThread {
public:
    static constexpr const char* kClassName = "CUSB16Bit_Data_Thread";
    static constexpr uint32_t kMinTransfer = 512;
    static constexpr std::chrono::milliseconds kWait{1000};
    static constexpr int kDataPipe = 3;

    CUSB16Bit_Data_Thread();
    // Stops the thread and cancels the reads still pending.
    ~CUSB16Bit_Data_Thread() override;

    void SetDriver(CKEMDrive* driver) { m_driver = driver; }
    // Issues the first read of every sampling card and runs the thread. 1, or 0 when no
    // card samples or the thread cannot be created.
    int Start();
    void DoWork() override;

    uint32_t CardCount() const { return static_cast<uint32_t>(m_cardNos.size()); }
    // No read of a sampling card is complete and waiting to be parsed.
    bool Idle();

private:
    CHardWare_USB16Bit* CardAt(size_t position);
    void IssueRead(CHardWare_USB16Bit* card);
    void CancelReads();

    CKEMDrive* m_driver = nullptr;
    std::vector<int> m_cardNos;
    size_t m_start = 0;
    // Set by every completion of this thread's reads.
    platform::Event m_completed{false};
};

// Makes the thread creatable by its class name; 1 when it is.
int RegisterUSB16Bit_Data_Thread();
