#pragma once
#include <cstdint>

#include "HardDrive/UsbCommon/Usb16BitLayout.h"

// Register map of the USB 2.0 16-bit cards. Register requests go to pipe 0, read values
// come back on pipe 2.
namespace usb20reg {

using namespace usb16reg;

// First register of each channel's block; channel ch uses kChannelBase[ch] + k.
inline constexpr uint8_t kChannelBase[2] = {48, 80};

inline constexpr uint8_t kRegisterSetA = 16;
inline constexpr uint8_t kRegisterSetB = 17;
inline constexpr uint8_t kRegisterSetE = 19;
inline constexpr uint8_t kClockSource = 23;
inline constexpr uint8_t kStartDelay = 28;
inline constexpr uint8_t kExThreshold = 30;
inline constexpr uint8_t kFrontEndTaken = 34;

// The family word of these cards in register 113.
inline constexpr uint32_t kFamilyUsb16Bit = 0x0107u;
inline constexpr uint32_t kClockBase = 40000;

inline uint8_t ChannelRegister(int channel, uint8_t offset)
{
    return usb16reg::ChannelRegisterIn(kChannelBase, channel, offset);
}

} // namespace usb20reg

// Register access over the card's synchronous handle; no failure is reported: a card that
// does not answer reads as 0.
void ReadRegister_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t* value);
void WriteRegister_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t value);
// Polls a register until (value & mask) == mask or the time is up; 1 when it was seen.
int WaitRegisterBits_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t mask, int limitMs);
