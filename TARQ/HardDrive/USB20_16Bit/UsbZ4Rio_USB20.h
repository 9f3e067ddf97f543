#pragma once
#include <chrono>
#include <cstdint>

#include "HardDrive/UsbCommon/Usb30Io.h"
#include "Platform/UsbBackend.h"

// The I/O functions of the USB 2.0 cards on the USB backend. Cards are addressed by the
// card number they report (0 to 63) and keep two handles each in the shared tables: the
// synchronous one for commands and registers, the overlapped one for the data stream.
// The functions hold no lock; the driver opens and closes cards under its card lock.
#pragma pack(push, 1)
struct _EZUSB_DRIVER_VERSION {
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint16_t BuildVersion;
};
#pragma pack(pop)
static_assert(sizeof(_EZUSB_DRIVER_VERSION) == 6);

namespace UsbZ4Rio_USB20 {

// The overlapped request of a data read: its completion.
using Overlapped = platform::usb::AsyncRead;

// Which devices are USB 2.0 cards and which endpoint each pipe index names. Read from
// "Config.Ini" by LoadSettings.
struct Settings {
    static constexpr int kPipes = 8;
    uint16_t VendorId = 0xAE18;
    uint16_t ProductId = 0x0020;
    // Pipe 0 commands, pipe 2 replies, pipe 3 the data stream.
    uint8_t PipeEndpoints[kPipes] = {0x01, 0x81, 0x82, 0x86, 0x02, 0x04, 0x84, 0x88};
};
Settings GetSettings();
void SetSettings(const Settings& settings);
// "Usb20VendorId", "Usb20ProductId" (decimal or 0x hex) and "Usb20PipeEndpoints" (up to
// eight comma-separated endpoint addresses); absent or unreadable keys keep the defaults.
void LoadSettings();

// The register-transfer buffer: a USBRead or USBWrite of len above 63 is refused.
inline constexpr int kRegisterBufferBytes = 64;
// Command transfers give up after this.
inline constexpr int kTransferLimitMs = 100;
// The isochronous control block and its buffer.
inline constexpr uint32_t kIsoPacketBytes = 64;
inline constexpr uint32_t kIsoPackets = 128;
inline constexpr uint32_t kIsoDescriptorBytes = 12;
inline constexpr uint32_t kIsoBufferBytes = kIsoPackets * (kIsoPacketBytes + kIsoDescriptorBytes);

long OpenUSBZ4R(QVX_PCIBOARD* board);
long OpenUSBDev(short deviceIndex);
long OpenUSBChassis(QVX_PCIBOARD* board);
long OpenUSBZ4R_ByCardNo(short card);
long CloseUSBZ4R(short card);
long CloseUSBDev(short device);
long USBRead(short card, short pipe, short len);
long USBWrite(short card, short pipe, short len, unsigned char value);
// A read still waiting after limit (0: none) comes back with what it has, 0 bytes or more.
long USBReadEP_ASY(short card, short pipe, short len, unsigned char* buf, Overlapped* overlapped,
                   std::chrono::milliseconds limit);
int GetDriverVersion(short card, _EZUSB_DRIVER_VERSION* version);
long USBReadEP(short card, short pipe, short len, unsigned char* buf);
long USBReadBulk(short card, short pipe, short len, unsigned char* buf, Overlapped* overlapped);
void* GetUSBDevByID(short card);
long USBWriteEP(short card, short pipe, short len, unsigned char* buf);
long StartIsoStream(short card, short pipe);
long IsoReadBuffer(short card, short pipe, short* count, unsigned char* buf);
long StopIsoStream(short card);

// Building blocks the driver shares: bulk transfers on a card's synchronous handle by pipe
// index (bytes moved, or -1), and the card-number query of a device index.
int32_t BulkWrite(int card, int pipe, const uint8_t* data, uint32_t length);
int32_t BulkRead(int card, int pipe, uint8_t* data, uint32_t length);
uint8_t QueryCardNumber(int deviceIndex);
// The card number of a base number and a position word (chassis kind and slot).
uint8_t CardNumberOf(uint8_t base, uint32_t position);

} // namespace UsbZ4Rio_USB20
