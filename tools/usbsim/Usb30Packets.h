#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

// Builders of the USB 3.0 16-bit cards' data stream: 512-byte blocks of hit packets,
// external-parameter packets, waveform packets and five-block packets.
namespace usbsim::usb30 {

inline constexpr uint32_t kBlock = 512;
inline constexpr uint32_t kPacket = 64;
inline constexpr uint32_t kStreamSamples = 252;

struct HitPacket {
    uint32_t channel = 0;     // on the card
    uint32_t cardNo = 0;
    uint64_t arrival = 0;     // 100 ns counts
    uint16_t amplitude = 0;
    uint64_t peak = 0;
    uint64_t end = 0;
    uint16_t riseCounts = 0;
    uint16_t counts = 0;
    uint32_t sumAbs = 0;
    uint64_t sumSquares = 0;
    uint16_t tail[7] = {};    // offsets 50 to 62 (FFT words or nothing)
};

inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void Put48(uint8_t* p, uint64_t v)
{
    Put32(p, static_cast<uint32_t>(v));
    Put16(p + 4, static_cast<uint16_t>(v >> 32));
}
inline void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void PutHit(uint8_t* p, const HitPacket& h)
{
    std::memset(p, 0, kPacket);
    Put16(p, static_cast<uint16_t>((h.channel & 3u) | ((h.cardNo & 0x3Fu) << 2)));
    Put48(p + 2, h.arrival);
    Put16(p + 8, h.amplitude);
    Put48(p + 10, h.peak);
    Put48(p + 16, h.end);
    Put16(p + 22, h.riseCounts);
    Put16(p + 24, h.counts);
    Put32(p + 26, h.sumAbs);
    Put64(p + 32, h.sumSquares);
    for (int i = 0; i < 7; ++i)
        Put16(p + 50 + 2 * i, h.tail[i]);
}

// One hit block of up to eight packets; fewer leave a zero time that ends the block.
inline void AppendHitBlock(std::vector<uint8_t>& out, const HitPacket* hits, uint32_t count)
{
    const size_t at = out.size();
    out.resize(at + kBlock, 0);
    for (uint32_t i = 0; i < count && i < 8; ++i)
        PutHit(out.data() + at + i * kPacket, hits[i]);
}

// An external-parameter packet of a group (0 to 2) with four input values.
inline void PutExternal(uint8_t* p, uint32_t group, uint64_t time, const int16_t values[4])
{
    std::memset(p, 0, kPacket);
    Put16(p, static_cast<uint16_t>((3u << 13) | ((group & 0x3Fu) << 2)));
    Put48(p + 2, time);
    for (int i = 0; i < 4; ++i)
        Put16(p + 40 + 2 * i, static_cast<uint16_t>(values[i]));
}

inline uint16_t WaveWord0(uint32_t cardNo, uint32_t channel)
{
    return static_cast<uint16_t>((2u << 14) | ((cardNo & 0x3Fu) << 2) | (channel & 3u));
}

inline uint32_t TriggeredWaveBlocks(uint32_t samples)
{
    return (8 + 2 * samples + kBlock - 1) / kBlock;
}

// A triggered waveform: header, samples, the last block padded.
inline void AppendTriggeredWave(std::vector<uint8_t>& out, uint32_t cardNo, uint32_t channel, uint64_t time,
                                const int16_t* samples, uint32_t count)
{
    const size_t at = out.size();
    out.resize(at + size_t(TriggeredWaveBlocks(count)) * kBlock, 0);
    uint8_t* p = out.data() + at;
    Put16(p, WaveWord0(cardNo, channel));
    Put48(p + 2, time);
    std::memcpy(p + 8, samples, size_t(count) * 2);
}

// One block of a streaming channel: 252 samples.
inline void AppendStreamBlock(std::vector<uint8_t>& out, uint32_t cardNo, uint32_t channel, uint64_t time,
                              const int16_t* samples)
{
    const size_t at = out.size();
    out.resize(at + kBlock, 0);
    uint8_t* p = out.data() + at;
    Put16(p, WaveWord0(cardNo, channel));
    Put48(p + 2, time);
    std::memcpy(p + 8, samples, kStreamSamples * 2);
}

inline void AppendFiveBlockPacket(std::vector<uint8_t>& out, uint64_t time)
{
    const size_t at = out.size();
    out.resize(at + 5 * kBlock, 0);
    Put16(out.data() + at, static_cast<uint16_t>(3u << 14));
    Put48(out.data() + at + 2, time);
}

} // namespace usbsim::usb30
