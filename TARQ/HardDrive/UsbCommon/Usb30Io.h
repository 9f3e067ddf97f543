#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdint>

#include "Platform/UsbBackend.h"

// Device handles of the USB card layers: 0 never opened, kInvalidUsbHandle closed by the
// driver, anything else an open device of the handle registry.
using UsbHandle = intptr_t;
constexpr UsbHandle kInvalidUsbHandle = -1;
inline bool IsUsbHandleOpen(UsbHandle h) { return h != 0 && h != kInvalidUsbHandle; }

constexpr int kUsbCardTableSize = 65; // cards 0 to 63 and the chassis
constexpr int kUsbChassisNo = 64;
constexpr uint8_t kUsbNoCardNo = 255;

// Handles by card number. Both tables hold the same handle for a USB 3.0 card; the data
// reads use the first, speed queries and pipe resets the second.
extern std::array<std::atomic<UsbHandle>, kUsbCardTableSize> g_UsbAsyncHandles;
extern std::array<std::atomic<UsbHandle>, kUsbCardTableSize> g_UsbSyncHandles;

// The board record of a card: which enumerated device it is and its handles.
#pragma pack(push, 1)
struct QVX_PCIBOARD {
    int32_t DeviceIndex;
    uint8_t Reserved0[4];
    int64_t SyncHandle;
    int64_t AsyncHandle;
    int16_t CardNo;
    uint8_t Reserved1[22];
};
#pragma pack(pop)
static_assert(sizeof(QVX_PCIBOARD) == 48);
static_assert(offsetof(QVX_PCIBOARD, SyncHandle) == 8);
static_assert(offsetof(QVX_PCIBOARD, AsyncHandle) == 16);
static_assert(offsetof(QVX_PCIBOARD, CardNo) == 24);

extern std::array<QVX_PCIBOARD, kUsbCardTableSize> g_UsbBoards;

// The header that heads every request of a transfer block.
#pragma pack(push, 1)
struct Usb30TransferHeader {
    uint8_t RequestType;
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
    uint16_t Length;
    uint32_t TimeoutSeconds;
    uint8_t Reserved;
    uint8_t Endpoint;
    uint32_t DriverStatus;
    uint32_t UsbStatus;
    uint32_t IsoPacketOffset;
    uint32_t IsoPacketLength;
    uint32_t BufferOffset;
    uint32_t BufferLength;
};
#pragma pack(pop)
static_assert(sizeof(Usb30TransferHeader) == 38);
static_assert(offsetof(Usb30TransferHeader, Endpoint) == 13);
static_assert(offsetof(Usb30TransferHeader, BufferOffset) == 30);

// The 8-byte register command of a card or the chassis.
#pragma pack(push, 1)
struct CardCommandPacket {
    uint8_t Command; // 'R' or 'W'
    uint8_t Zero0;
    uint8_t Register;
    uint8_t Zero1;
    uint8_t Value[4]; // most significant byte first
};
#pragma pack(pop)
static_assert(sizeof(CardCommandPacket) == 8);

CardCommandPacket MakeReadCommand(uint8_t reg);
CardCommandPacket MakeWriteCommand(uint8_t reg, uint32_t value);

// The device I/O of the USB 3.0 cards on the current USB backend.
namespace Usb30Io {

// Which devices are cards and where they listen. Read from "Config.Ini" by LoadSettings.
struct Settings {
    uint16_t VendorId = 0xAE18;
    uint16_t ProductId = 0x0030;
    uint8_t CardCommandOut = 0x01;
    uint8_t CardAnswerIn = 0x81;
    uint8_t CardDataIn = 0x82;
    uint8_t ChassisCommandOut = 0x02;
    uint8_t ChassisAnswerIn = 0x84;
};
Settings GetSettings();
void SetSettings(const Settings& settings);
// "Usb30VendorId", "Usb30ProductId" and the endpoints ("Usb30CardCommandOut",
// "Usb30CardAnswerIn", "Usb30CardDataIn", "Usb30ChassisCommandOut", "Usb30ChassisAnswerIn"),
// decimal or 0x hex; absent or unusable keys keep the defaults.
void LoadSettings();

// Register-command answers and buffered transfers give up after this; each attempt is
// aborted after the attempt time.
inline constexpr int kBufferedAttemptMs = 30;
inline constexpr int kBufferedGiveUpMs = 100;
inline constexpr int kControlGiveUpMs = 1000;
inline constexpr uint8_t kVendorChannelQuery = 0x8A;
inline constexpr uint8_t kVendorCommand = 0x0B;

int CountDevices();
// An opened device's handle, or kInvalidUsbHandle.
UsbHandle OpenDevice(uint8_t deviceIndex);
// An opened device among those that match (for the other card families sharing the
// handle registry), or kInvalidUsbHandle.
UsbHandle OpenMatchingDevice(const platform::usb::DeviceMatch& match, int deviceIndex);
// Closes a handle of OpenDevice; other values are ignored.
void CloseHandle(UsbHandle handle);
// The device of an open handle, or null.
platform::usb::Device* DeviceOf(UsbHandle handle);

uint8_t ReadCardNumber(uint16_t deviceIndex);
int OpenCard(QVX_PCIBOARD* board);
int EnsureCardOpen(int16_t cardNo);
// Closes a card's handle and marks both table entries closed.
void CloseCard(int16_t cardNo);
int GetBusSpeed(int16_t cardNo);
uint32_t QueryChannelCount(int cardNo);
bool VendorCommand(int cardNo, uint8_t* data, uint32_t* length);
bool ResetPipe(int cardNo, uint8_t endpoint);
bool AbortPipe(UsbHandle handle, uint8_t endpoint);
int32_t WriteEndpoint(int16_t cardNo, const CardCommandPacket& packet, uint8_t endpoint);
int32_t ReadEndpoint(int16_t cardNo, uint32_t length, uint8_t* buffer, uint8_t endpoint);
// Starts the card's data read; the held block, or null when the card has no handle, the
// pool is empty or the read was refused. The caller releases the block after completion.
uint8_t* BeginBulkRead(int16_t cardNo, uint32_t length, uint8_t* buffer, platform::usb::AsyncRead* read,
                       std::chrono::milliseconds limit);

// Forgets every handle (the tables go back to 0): for a new backend and for tests.
void ResetTables();

} // namespace Usb30Io
