#pragma once
#include <chrono>
#include <cstdint>

#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/UsbCommon/UsbServingThread.h"

// The data thread of the USB 2.0 16-bit driver: one 30720-byte read pending per sampling
// card; completions are served in turn from a rotating start position, each parsed and
// followed by the card's next read.
class CUSB16Bit_Data_Thread : public CUsbServingThread<CHardWare_USB16Bit> {
public:
    static constexpr const char* kClassName = "CUSB16Bit_Data_Thread";
    static constexpr uint32_t kMinTransfer = 512;
    static constexpr std::chrono::milliseconds kWait{1000};
    static constexpr int kDataPipe = 3;

    CUSB16Bit_Data_Thread();
    // Stops the thread and cancels the reads still pending.
    ~CUSB16Bit_Data_Thread() override;

private:
    uint32_t ReadLength(const CHardWare_USB16Bit&) const override { return CHardWare_USB16Bit::kReceiveBytes; }
    void IssueRead(CHardWare_USB16Bit* card, uint32_t length, std::chrono::milliseconds limit) override;
    void Serve(CHardWare_USB16Bit* card, int32_t bytes) override;
    uint8_t DataEndpoint() const override;
};

// Makes the thread creatable by its class name; 1 when it is.
int RegisterUSB16Bit_Data_Thread();
