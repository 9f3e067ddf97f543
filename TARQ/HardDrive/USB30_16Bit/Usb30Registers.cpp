/*
 * Turns register reads and writes into command packets sent through Usb30Io, with endpoints taken
 * from the current settings. A read is a command followed by a separate 4-byte answer, and the
 * polling function repeats such reads until the wanted bits are all set.
 */
#include "HardDrive/USB30_16Bit/Usb30Registers.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "HardDrive/UsbCommon/Usb30Io.h"

int ReadRegister_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t* value)
{
    const Usb30Io::Settings s = Usb30Io::GetSettings();
    if (Usb30Io::WriteEndpoint(cardNo, MakeReadCommand(reg), s.CardCommandOut) < 0)
        return 0;
    // Zeroed first, so the bytes a short answer did not fill reach the caller as 0.
    uint8_t answer[4] = {};
    const int32_t n = Usb30Io::ReadEndpoint(cardNo, 4, answer, s.CardAnswerIn);
    std::memcpy(value, answer, 4);
    return n == 4 ? 1 : 0;
}

int WriteRegister_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t value)
{
    return Usb30Io::WriteEndpoint(cardNo, MakeWriteCommand(reg, value), Usb30Io::GetSettings().CardCommandOut) >= 0
               ? 1
               : 0;
}

int WaitRegisterBits_USB30_16Bit(int16_t cardNo, uint8_t reg, uint32_t mask, int limitMs, int pauseMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        uint32_t value = 0;
        // A failed read counts as not yet seen. The register is read before the clock is checked,
        // so even a limit of 0 gives one attempt.
        if (ReadRegister_USB30_16Bit(cardNo, reg, &value) && (value & mask) == mask)
            return 1;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}
