#pragma once
#include <cstddef>
#include <cstdint>

// The register layout the USB 16-bit card kinds share: card registers at the same numbers,
// and a block of registers per channel, the same offsets from each block's first register.
// Each kind's map adds its own registers and names where its blocks begin.
namespace usb16reg {

inline constexpr uint8_t kControl = 0;
inline constexpr uint8_t kStreamStart = 2;
inline constexpr uint8_t kTestPulse = 22;
inline constexpr uint8_t kExParam = 26;
inline constexpr uint8_t kFixTime = 27;
inline constexpr uint8_t kWaveMaxTime = 29;
inline constexpr uint8_t kTestPulseDone = 37;
inline constexpr uint8_t kIdentification = 112;
inline constexpr uint8_t kFamily = 113;
inline constexpr uint8_t kVersion = 127;

// The identification word every card of the maker's families answers in register 112.
inline constexpr uint32_t kIdentificationWord = 0x4B454D31u;

// Channel block offsets.
inline constexpr uint8_t kChControl = 0;
inline constexpr uint8_t kChEventArmed = 1;
inline constexpr uint8_t kChClockDivider = 5;
inline constexpr uint8_t kChWaveLength = 6;
inline constexpr uint8_t kChHitThreshold = 7;
inline constexpr uint8_t kChWaveThreshold = 8;
inline constexpr uint8_t kChHdt = 10;
inline constexpr uint8_t kChHlt = 11;
inline constexpr uint8_t kChStreamWord = 12;
inline constexpr uint8_t kChWaveTrigger = 13;
inline constexpr uint8_t kChFirCommand = 14;
inline constexpr uint8_t kChFirCoefficient = 15;
inline constexpr uint8_t kChWorkMode = 16;
inline constexpr uint8_t kChFftWindow = 17;
inline constexpr uint8_t kChFftGain = 18;
inline constexpr uint8_t kChDecimate = 19;
inline constexpr uint8_t kChBandFirst = 20;
inline constexpr uint8_t kChExTrigger = 25;
inline constexpr uint8_t kChPdt = 26;

// FIR coefficients go into a channel in this order.
inline constexpr int kFirOrder[32] = {31, 3, 7, 11, 15, 19, 23, 27, 30, 2, 6, 10, 14, 18, 22, 26,
                                      29, 1, 5, 9, 13, 17, 21, 25, 28, 0, 4, 8, 12, 16, 20, 24};

// The register at offset of a channel's block; the channel number wraps at the block count
// (a power of two).
template <size_t Blocks>
constexpr uint8_t ChannelRegisterIn(const uint8_t (&bases)[Blocks], int channel, uint8_t offset)
{
    static_assert((Blocks & (Blocks - 1)) == 0);
    return static_cast<uint8_t>(bases[static_cast<size_t>(channel) & (Blocks - 1)] + offset);
}

} // namespace usb16reg
