#pragma once
#include <cstdint>

// Register map of the USB 2.0 16-bit cards. Register requests go to pipe 0, read values
// come back on pipe 2.
namespace usb20reg {

// First register of each channel's block; channel ch uses kChannelBase[ch] + k.
inline constexpr uint8_t kChannelBase[2] = {48, 80};

inline constexpr uint8_t kControl = 0;
inline constexpr uint8_t kStreamStart = 2;
inline constexpr uint8_t kRegisterSetA = 16;
inline constexpr uint8_t kRegisterSetB = 17;
inline constexpr uint8_t kRegisterSetE = 19;
inline constexpr uint8_t kTestPulse = 22;
inline constexpr uint8_t kClockSource = 23;
inline constexpr uint8_t kExParam = 26;
inline constexpr uint8_t kFixTime = 27;
inline constexpr uint8_t kStartDelay = 28;
inline constexpr uint8_t kWaveMaxTime = 29;
inline constexpr uint8_t kExThreshold = 30;
inline constexpr uint8_t kFrontEndTaken = 34;
inline constexpr uint8_t kTestPulseDone = 37;
inline constexpr uint8_t kIdentification = 112;
inline constexpr uint8_t kFamily = 113;
inline constexpr uint8_t kVersion = 127;

// The identification word every card of the maker's families answers in register 112.
inline constexpr uint32_t kIdentificationWord = 0x4B454D31u;
inline constexpr uint32_t kFamilyUsb16Bit = 0x0107u;
inline constexpr uint32_t kClockBase = 40000;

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

inline uint8_t ChannelRegister(int channel, uint8_t offset)
{
    return static_cast<uint8_t>(kChannelBase[channel & 1] + offset);
}

} // namespace usb20reg

// Register access over the card's synchronous handle; no failure is reported: a card that
// does not answer reads as 0.
void ReadRegister_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t* value);
void WriteRegister_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t value);
// Polls a register until (value & mask) == mask or the time is up; 1 when it was seen.
int WaitRegisterBits_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t mask, int limitMs);
