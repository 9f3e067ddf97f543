/*
 * Gives each USB 2.0 test its own simulated bus: default settings, reset handle tables and a new
 * backend are put in place before the test and taken away after it. Cards added during a test join
 * that backend and share one register trace. AddCard needs the backend that SetUp creates, so it
 * cannot be called earlier.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"
#include "USB16Bit/UsbSimFixture.h"
#include "usbsim/SimUsb20Card.h"

namespace usb20_test {

using usb30_test::WaitFor;

// Simulated USB 2.0 cards behind the USB backend, with fresh handle tables for every test.
class Usb20SimTest : public testing::Test {
protected:
    void SetUp() override
    {
        Usb30Io::ResetTables();
        UsbZ4Rio_USB20::SetSettings(UsbZ4Rio_USB20::Settings{});
        backend = std::make_shared<usbsim::SimBackend>();
        platform::usb::InstallBackend(backend);
    }
    void TearDown() override
    {
        // The tables are reset while the simulated backend is still installed, because the handles
        // in them came from it.
        Usb30Io::ResetTables();
        platform::usb::InstallBackend(nullptr);
        backend.reset();
    }

    std::shared_ptr<usbsim::SimUsb20Card> AddCard(uint8_t base, uint32_t position = 0xFFFFFFFFu)
    {
        usbsim::Usb20CardOptions options;
        options.baseNumber = base;
        options.position = position;
        // Base number 0 leaves startsOnArm off; any other base turns it on.
        options.startsOnArm = base != 0;
        return AddCard(options);
    }
    std::shared_ptr<usbsim::SimUsb20Card> AddCard(const usbsim::Usb20CardOptions& options)
    {
        auto card = std::make_shared<usbsim::SimUsb20Card>(options, trace);
        backend->AddDevice(card);
        return card;
    }

    std::shared_ptr<usbsim::SimBackend> backend;
    std::shared_ptr<usbsim::RegisterTrace> trace = std::make_shared<usbsim::RegisterTrace>();
};

} // namespace usb20_test
