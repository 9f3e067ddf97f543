#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The wired-LAN devices' wire formats: command packets on the command connection (magic
// "KOVR", answered by the device in the same layout) and 512-byte blocks on the data
// connection. All fields are little-endian.
namespace lan {

constexpr uint16_t kCommandPort = 5003;
constexpr uint16_t kDataPort = 5004;

// Command packet: magic, sequence, two 1 bytes, length of what follows offset 10, 0x0057,
// code, data.
constexpr size_t kHeaderSize = 14;
constexpr size_t kLengthFieldEnd = 10;
// The largest packet the driver sends.
constexpr size_t kMaxPacket = 2064;
constexpr size_t kMaxSettingsText = kMaxPacket - kHeaderSize;
// A device's answer may be longer than anything sent to it.
constexpr size_t kMaxReceivedPacket = 2072;
// The smallest length field a packet can carry: the 0x0057 word and the code.
constexpr uint16_t kMinLengthField = 4;
constexpr uint16_t kMaxLengthField = kMaxReceivedPacket - kLengthFieldEnd;
constexpr uint8_t kCodeStartStop = 0;
constexpr uint8_t kCodeSettings = 10;
constexpr uint8_t kCodeSettingsAlt = 11;
constexpr size_t kStartStopPacket = 18;

using Packet = std::vector<uint8_t>;

inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void Write16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint16_t PacketSequence(const uint8_t* packet) { return Read16(packet + 4); }
inline uint16_t PacketLengthField(const uint8_t* packet) { return Read16(packet + 8); }
inline uint8_t PacketCodeLow(const uint8_t* packet) { return packet[12]; }
inline uint8_t PacketCodeHigh(const uint8_t* packet) { return packet[13]; }
inline size_t PacketSize(const uint8_t* packet) { return kLengthFieldEnd + PacketLengthField(packet); }
// A start command (a stop's data is all zero), or the device's answer to one.
inline bool IsStartPacket(const Packet& p)
{
    return p.size() >= kStartStopPacket && PacketCodeLow(p.data()) == kCodeStartStop && p[kHeaderSize + 1] != 0;
}

// A packet with the given code and data; empty when it would exceed kMaxPacket.
Packet BuildPacket(uint16_t sequence, uint8_t code, const uint8_t* data, size_t size);
Packet BuildStartPacket(uint16_t sequence);
Packet BuildStopPacket(uint16_t sequence);
Packet BuildSettingsPacket(uint16_t sequence, uint8_t code, const std::string& text);

// Cuts one connection's byte stream into packets, keeping a packet that arrived in pieces
// until its last byte came. A length field outside kMinLengthField..kMaxLengthField breaks
// the stream: Append then returns false and keeps nothing.
class PacketCutter {
public:
    // Adds received bytes and moves every completed packet to out.
    bool Append(const uint8_t* data, size_t size, std::vector<Packet>& out);
    size_t Buffered() const { return m_pending.size(); }
    void Clear() { m_pending.clear(); }

private:
    std::vector<uint8_t> m_pending;
};

// Data stream.
constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kHitEntrySize = 64;
constexpr uint32_t kEntriesPerBlock = kBlockSize / kHitEntrySize;
constexpr uint32_t kFiveBlockUnit = 5;
constexpr uint32_t kWaveHeaderSize = 8;
constexpr uint32_t kStreamSamplesPerBlock = (kBlockSize - kWaveHeaderSize) / 2; // 252
constexpr uint32_t kMaxSampleLength = 131056;
constexpr int32_t kMaxChannel = 128;

enum class BlockKind { Hit, WaveUnit, FiveBlockUnit };

inline BlockKind KindOfBlock(const uint8_t* block)
{
    const uint16_t first = Read16(block);
    switch (first >> 14) {
    case 2:
        return BlockKind::WaveUnit;
    case 3:
        return BlockKind::FiveBlockUnit;
    default:
        return BlockKind::Hit;
    }
}

// Blocks a non-streamed waveform of n samples occupies with its 8-byte header.
constexpr uint32_t WaveUnitBlocks(uint32_t samples) { return (2 * samples + kWaveHeaderSize + kBlockSize - 1) / kBlockSize; }

// The 48-bit count of 100 ns of a waveform unit header.
inline uint64_t WaveUnitTime100ns(const uint8_t* block) { return uint64_t(Read16(block + 2)) | uint64_t(Read32(block + 4)) << 16; }
// Device number (code bits 7-2) and channel within the device (bits 1-0).
inline uint32_t CodeDevice(uint16_t code) { return (code >> 2) & 0x3F; }
inline uint32_t CodeChannel(uint16_t code) { return code & 3; }

} // namespace lan
