/*
 * Turns a short text into a plan and the plan into a simulated backend. ParseSimUsb30Plan checks
 * the three numbers, and MakeSimUsb30Backend gives every card the same planned rates and adds the
 * chassis after the cards.
 */
#include "usbsim/SimUsb30Setup.h"

#include <cstdio>

#include "usbsim/SimUsb30Card.h"

namespace usbsim {

bool ParseSimUsb30Plan(const std::string& text, SimUsb30Plan* plan)
{
    int cards = 0;
    double hits = 0;
    double waves = 0;
    char extra = 0;
    // The %c catches trailing text: "2,1000,5" converts 3 values, while "2,1000,5x" converts 4 and
    // is refused.
    if (std::sscanf(text.c_str(), " %d , %lf , %lf %c", &cards, &hits, &waves, &extra) != 3)
        return false;
    // !(x >= 0) also refuses a NaN, which x < 0 would let through. *plan stays untouched on
    // failure.
    if (cards < 1 || cards > 64 || !(hits >= 0) || !(waves >= 0) || hits > 1e8 || waves > 1e6)
        return false;
    *plan = SimUsb30Plan{cards, hits, waves};
    return true;
}

std::shared_ptr<SimBackend> MakeSimUsb30Backend(const SimUsb30Plan& plan, uint16_t vendorId, uint16_t productId)
{
    auto backend = std::make_shared<SimBackend>();
    auto trace = std::make_shared<RegisterTrace>();
    for (int n = 0; n < plan.cards; ++n) {
        Usb30CardOptions options;
        options.vendorId = vendorId;
        options.productId = productId;
        options.cardNo = n;
        auto card = std::make_shared<SimUsb30Card>(options, nullptr);
        Usb30Generator generator;
        generator.hitsPerSecond = plan.hitsPerSecond;
        generator.wavesPerSecond = plan.wavesPerSecond;
        card->SetGenerator(generator);
        backend->AddDevice(card);
    }
    backend->AddDevice(std::make_shared<SimUsb30Chassis>(vendorId, productId, nullptr));
    return backend;
}

} // namespace usbsim
