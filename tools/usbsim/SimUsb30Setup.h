#pragma once
#include <memory>
#include <string>

#include "usbsim/SimUsbBackend.h"

namespace usbsim {

// Simulated USB 3.0 16-bit cards in place of hardware, as "Config.Ini" asks for them.
struct SimUsb30Plan {
    int cards = 0;
    double hitsPerSecond = 0;  // per card
    double wavesPerSecond = 0; // per card
};

// "cards,hits per second,waveforms per second", for example "2,1000,5"; 1 to 64 cards,
// rates of 0 or more. False for anything else.
bool ParseSimUsb30Plan(const std::string& text, SimUsb30Plan* plan);

// A backend with cards numbered 0 to cards - 1 and a chassis, streaming as planned once
// armed, under the given ids.
std::shared_ptr<SimBackend> MakeSimUsb30Backend(const SimUsb30Plan& plan, uint16_t vendorId, uint16_t productId);

} // namespace usbsim
