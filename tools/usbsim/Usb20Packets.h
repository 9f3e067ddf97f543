#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "usbsim/Usb30Packets.h"

// The USB 2.0 16-bit cards' data stream shares the hit, external-parameter, triggered
// waveform and five-block layouts of the USB 3.0 cards; a streamed block carries 240
// samples.
namespace usbsim::usb20 {

using namespace usbsim::usb30;

inline constexpr uint32_t kStream20Samples = 240;

inline void AppendStream20Block(std::vector<uint8_t>& out, uint32_t cardNo, uint32_t channel, uint64_t time,
                                const int16_t* samples)
{
    const size_t at = out.size();
    out.resize(at + kBlock, 0);
    uint8_t* p = out.data() + at;
    Put16(p, WaveWord0(cardNo, channel));
    Put48(p + 2, time);
    std::memcpy(p + 8, samples, kStream20Samples * 2);
}

} // namespace usbsim::usb20
