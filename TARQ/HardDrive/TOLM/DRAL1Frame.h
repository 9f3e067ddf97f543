#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace DRAL1_SERVER {

// A frame on a device connection, little-endian:
// sync A5 A5 A5 A5, four-character device id, kind, payload length, payload.
#pragma pack(push, 1)
struct FrameHeader {
    uint8_t sync[4];
    char deviceId[4]; // not terminated
    int32_t kind;     // 0 hit parameters, 1 waveform; others are skipped
    int32_t length;   // payload bytes
};
#pragma pack(pop)
static_assert(sizeof(FrameHeader) == 16);
static_assert(offsetof(FrameHeader, deviceId) == 4);
static_assert(offsetof(FrameHeader, kind) == 8);
static_assert(offsetof(FrameHeader, length) == 12);

constexpr size_t kFrameHeaderSize = sizeof(FrameHeader);
constexpr uint8_t kFrameSyncByte = 0xA5;
constexpr int32_t kFrameKindHit = 0;
constexpr int32_t kFrameKindWave = 1;

// The longest payload a device can send: a marked waveform of the most samples a frame
// may carry. A header announcing more is not a frame.
constexpr int32_t kMaxWaveSamples = 131055;
constexpr int32_t kMaxPayloadLength = 32 + 2 * kMaxWaveSamples;

// Most bytes one connection may hold while a frame is reassembled.
constexpr int32_t kReassemblySize = 0x500000;

inline int32_t ReadInt32LE(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

inline int32_t FrameKind(const uint8_t* frame)
{
    return ReadInt32LE(frame + offsetof(FrameHeader, kind));
}

inline int32_t FramePayloadLength(const uint8_t* frame)
{
    return ReadInt32LE(frame + offsetof(FrameHeader, length));
}

// The bytes of one connection that are not yet cut into frames.
struct ConnectionBuffer {
    std::vector<uint8_t> bytes;
};

// Receives each complete frame of kind 0 or 1 (pointer to its sync bytes, valid only
// during the call); returning false ends the scan, leaving the rest for a later one.
using FrameSink = std::function<bool(const uint8_t* frame)>;

// Cuts every complete frame out of the entry in order and hands frames of kind 0 and 1
// to the sink. Bytes that cannot start a frame are dropped one at a time; a header with
// a length no device sends is dropped the same way, so the scan finds the next sync.
// A frame whose header is sound but whose payload has not fully arrived keeps its bytes
// until more come, and the scan goes on behind it: a complete frame found there is handed
// on and takes that header with it, so a header whose payload never came holds back none
// of the frames sent after it. Nor is a header of any kind cut as a frame whose bytes hold
// the header of another (wherever its claimed end falls); one whose bytes end in a sync
// word, or the start of one, not yet followed by its whole header waits for more bytes.
// Returns the number of frames handed on.
int ScanFrames(ConnectionBuffer& entry, const FrameSink& sink);

} // namespace DRAL1_SERVER
