#pragma once
#include <cstdint>

// Register access of the USB 3.0 16-bit cards: 8-byte commands on the card's command
// endpoint, 4-byte answers on its answer endpoint.
namespace usb30reg {

// First register of each channel's block; channel ch uses kChannelBase[ch] + k.
inline constexpr uint8_t kChannelBase[4] = {0x30, 0x50, 0x90, 0xB0};

inline constexpr uint8_t kControl = 0;
inline constexpr uint8_t kStreamStart = 2;
inline constexpr uint8_t kTestPulse = 22;
inline constexpr uint8_t kStreamSwitch = 23;
inline constexpr uint8_t kStartupMode = 25;
inline constexpr uint8_t kExParam = 26;
inline constexpr uint8_t kFixTime = 27;
inline constexpr uint8_t kWaveMaxTime = 29;
inline constexpr uint8_t kChassisProbe = 33;
inline constexpr uint8_t kControlTaken = 34;
inline constexpr uint8_t kTestPulseDone = 37;
inline constexpr uint8_t kStartupDone = 38;
inline constexpr uint8_t kReady = 44;
inline constexpr uint8_t kIdentification = 112;
inline constexpr uint8_t kFamily = 113;
inline constexpr uint8_t kCardNumber = 120;
inline constexpr uint8_t kVersion = 127;

// The identification word every card of the family answers in register 112.
inline constexpr uint32_t kIdentificationWord = 0x4B454D31u;
inline constexpr uint32_t kFamilyUsb30_16Bit = 0x0131u;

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
inline constexpr uint8_t kChPreampPower = 27;
inline constexpr uint8_t kChRangeFilters = 28;

inline uint8_t ChannelRegister(int channel, uint8_t offset)
{
    return static_cast<uint8_t>(kChannelBase[channel & 3] + offset);
}

} // namespace usb30reg

// Sends an 'R' command and reads the answer. 1 with the value; a command that cannot be
// sent leaves the value unchanged (0), an unanswered one sets it to 0 (0).
int ReadRegister_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t* value);
// Sends a 'W' command; 1 when it was taken.
int WriteRegister_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t value);
// Polls a register until (value & mask) == mask or the time is up; 1 when it was seen.
int WaitRegisterBits_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t mask, int limitMs, int pauseMs);
