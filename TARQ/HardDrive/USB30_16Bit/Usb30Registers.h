#pragma once
#include <cstdint>

#include "HardDrive/UsbCommon/Usb16BitLayout.h"

// Register access of the USB 3.0 16-bit cards: 8-byte commands on the card's command
// endpoint, 4-byte answers on its answer endpoint.
namespace usb30reg {

using namespace usb16reg;

// First register of each channel's block; channel ch uses kChannelBase[ch] + k.
inline constexpr uint8_t kChannelBase[4] = {0x30, 0x50, 0x90, 0xB0};

inline constexpr uint8_t kStreamSwitch = 23;
inline constexpr uint8_t kStartupMode = 25;
inline constexpr uint8_t kChassisProbe = 33;
inline constexpr uint8_t kControlTaken = 34;
inline constexpr uint8_t kStartupDone = 38;
inline constexpr uint8_t kReady = 44;
inline constexpr uint8_t kCardNumber = 120;

// The family word of these cards in register 113.
inline constexpr uint32_t kFamilyUsb30_16Bit = 0x0131u;

// Channel block offsets of these cards only.
inline constexpr uint8_t kChPreampPower = 27;
inline constexpr uint8_t kChRangeFilters = 28;

inline uint8_t ChannelRegister(int channel, uint8_t offset)
{
    return usb16reg::ChannelRegisterIn(kChannelBase, channel, offset);
}

} // namespace usb30reg

// Sends an 'R' command and reads the answer. 1 with the value; a command that cannot be
// sent leaves the value unchanged (0), an unanswered one sets it to 0 (0).
int ReadRegister_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t* value);
// Sends a 'W' command; 1 when it was taken.
int WriteRegister_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t value);
// Polls a register until (value & mask) == mask or the time is up; 1 when it was seen.
int WaitRegisterBits_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t mask, int limitMs, int pauseMs);
