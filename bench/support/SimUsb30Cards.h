#pragma once
// What the benchmarks of the USB 3.0 16-bit live path share: simulated cards on a bus of
// their own, installed in place of the real one.
#include <cstdint>
#include <memory>
#include <vector>

#include "HardDrive/UsbCommon/Usb30Io.h"
#include "Platform/UsbBackend.h"
#include "usbsim/SimUsb30Card.h"

namespace bench_support {

struct SimUsb30Cards {
    std::shared_ptr<usbsim::SimBackend> backend;
    std::vector<std::shared_ptr<usbsim::SimUsb30Card>> cards;

    uint64_t HitsSent() const
    {
        uint64_t sent = 0;
        for (const auto& card : cards)
            sent += card->HitsSent();
        return sent;
    }
    uint64_t WavesSent() const
    {
        uint64_t sent = 0;
        for (const auto& card : cards)
            sent += card->WavesSent();
        return sent;
    }
};

// Cards 0 to count - 1, each sending hitsPerSecond hits and wavesPerSecond waveforms once
// armed, on a new bus the card layers use from now on.
inline SimUsb30Cards InstallSimUsb30Cards(int count, double hitsPerSecond, double wavesPerSecond = 0)
{
    usbsim::Usb30Generator generator;
    generator.hitsPerSecond = hitsPerSecond;
    generator.wavesPerSecond = wavesPerSecond;
    Usb30Io::ResetTables();
    SimUsb30Cards sim{std::make_shared<usbsim::SimBackend>(), {}};
    for (int n = 0; n < count; ++n) {
        usbsim::Usb30CardOptions options;
        options.cardNo = n;
        auto card = std::make_shared<usbsim::SimUsb30Card>(options, nullptr);
        card->SetGenerator(generator);
        sim.backend->AddDevice(card);
        sim.cards.push_back(card);
    }
    platform::usb::InstallBackend(sim.backend);
    return sim;
}

} // namespace bench_support
