#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The wire formats of the wireless-LAN devices: 32-byte command packets on UDP (the device
// answers each with a packet of the same layout) and 4096-byte data frames on TCP.
namespace wlan {

constexpr uint16_t kCommandPort = 5001;
constexpr uint16_t kDataPort = 5002;

constexpr uint16_t kCommandSync = 0x5753;
constexpr uint16_t kFrameSync = 0x5752;
constexpr size_t kCommandSize = 32;
constexpr uint8_t kEndMark[8] = {0x6C, 0x6C, 0x65, 0x48, 0x00, 0x00, 0x21, 0x65};

constexpr size_t kFrameSize = 4096;
constexpr size_t kFrameDeviceOffset = 8;
constexpr size_t kFrameDescriptorOffset = 24;
constexpr size_t kSectionOffset = 32;
constexpr size_t kSectionSize = 1016;
constexpr int kSectionCount = 4;
constexpr size_t kHitEntrySize = 80;
constexpr uint8_t kMaxHitEntries = 12;
constexpr uint8_t kWaveDescriptor = 128;
constexpr uint8_t kHitKind = 16;
constexpr size_t kWaveSampleOffset = 8;
// Section 0 may run on to the end of the frame.
constexpr uint32_t kMaxSectionSamples = uint32_t((kFrameSize - kSectionOffset - kWaveSampleOffset) / 2);

// Device numbers in frames count from 1; the card table has 64 live slots.
constexpr uint32_t kMaxDeviceNumber = 64;

// Command types the configuration uses.
constexpr uint8_t kTypeWrite = 10;
constexpr uint8_t kTypeHello = 11;
constexpr uint8_t kTypeRead = 13;

// One command or reply, field by field; EncodeCommand and DecodeCommand give the bytes.
#pragma pack(push, 1)
struct WlanCommandPacket {
    uint16_t sync = kCommandSync;
    uint16_t zero = 0;
    uint8_t one = 1;
    uint8_t type = 0;
    uint16_t reg = 0;
    uint32_t value = 0;
    uint32_t sequence = 0;
    uint32_t addressWord = 0;
    uint16_t cardNo = 0;
    uint16_t port = kCommandPort;
    uint8_t endMark[8] = {0x6C, 0x6C, 0x65, 0x48, 0x00, 0x00, 0x21, 0x65};
};
#pragma pack(pop)
static_assert(sizeof(WlanCommandPacket) == kCommandSize);
static_assert(offsetof(WlanCommandPacket, type) == 5);
static_assert(offsetof(WlanCommandPacket, reg) == 6);
static_assert(offsetof(WlanCommandPacket, value) == 8);
static_assert(offsetof(WlanCommandPacket, sequence) == 12);
static_assert(offsetof(WlanCommandPacket, addressWord) == 16);
static_assert(offsetof(WlanCommandPacket, cardNo) == 20);
static_assert(offsetof(WlanCommandPacket, port) == 22);
static_assert(offsetof(WlanCommandPacket, endMark) == 24);

void EncodeCommand(const WlanCommandPacket& packet, uint8_t out[kCommandSize]);
// False (and out untouched) unless the bytes carry the sync word and the end mark.
bool DecodeCommand(const uint8_t* bytes, WlanCommandPacket* out);

// The first three groups of a dotted address in bits 31-8; 0 for a text of other than
// three dots or outside 6 to 15 characters. The fourth group is left out on purpose: the
// devices compare only the network part.
uint32_t DeviceAddressWord(const std::string& address);

// The card slot of a device: its address's last two digits minus 51; -1 when they are not
// two digits.
int CardSlotFromAddress(const std::string& address);

// Little-endian field readers of frames and entries.
inline uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t ReadU64(const uint8_t* p) { return uint64_t(ReadU32(p)) | (uint64_t(ReadU32(p + 4)) << 32); }
// A 48-bit count: low 32 bits, then high 16 bits.
inline uint64_t ReadU48(const uint8_t* p) { return uint64_t(ReadU32(p)) | (uint64_t(ReadU16(p + 4)) << 32); }

} // namespace wlan
