/*
 * Puts simulated USB devices behind the USB backend for gtest fixtures and polls for results that
 * arrive with a delay. SetUp resets the Usb30Io tables and settings, installs a new backend and
 * then initialises the memory pool; a test adds its cards or chassis to that backend afterwards.
 * The devices share one register trace, so writes to different devices can be compared in order.
 * WaitFor needs none of this and also serves tests with a fixture of their own.
 */
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "usbsim/SimUsb30Card.h"

namespace usb30_test {

// Simulated cards behind the USB backend, with fresh handle tables for every test.
class UsbSimTest : public testing::Test {
protected:
    void SetUp() override
    {
        Usb30Io::ResetTables();
        Usb30Io::SetSettings(Usb30Io::Settings{});
        backend = std::make_shared<usbsim::SimBackend>();
        platform::usb::InstallBackend(backend);
        ASSERT_EQ(UsbMemPool::Init(), 1);
    }
    void TearDown() override
    {
        // The tables are reset while the backend is still installed, so no handle in them outlives
        // the devices it refers to.
        Usb30Io::ResetTables();
        platform::usb::InstallBackend(nullptr);
        backend.reset();
    }

    std::shared_ptr<usbsim::SimUsb30Card> AddCard(int cardNo, uint32_t channels = 4)
    {
        usbsim::Usb30CardOptions options;
        options.cardNo = cardNo;
        options.channels = channels;
        auto card = std::make_shared<usbsim::SimUsb30Card>(options, trace);
        backend->AddDevice(card);
        return card;
    }
    // Cards 0 and 5, each sending hitsPerSecond hits and wavesPerSecond waveforms once armed.
    std::array<std::shared_ptr<usbsim::SimUsb30Card>, 2> AddSendingCards(double hitsPerSecond, double wavesPerSecond)
    {
        usbsim::Usb30Generator generator;
        generator.hitsPerSecond = hitsPerSecond;
        generator.wavesPerSecond = wavesPerSecond;
        std::array<std::shared_ptr<usbsim::SimUsb30Card>, 2> cards = {AddCard(0), AddCard(5)};
        for (auto& card : cards)
            card->SetGenerator(generator);
        return cards;
    }
    std::shared_ptr<usbsim::SimUsb30Chassis> AddChassis()
    {
        auto chassis = std::make_shared<usbsim::SimUsb30Chassis>(0xAE18, 0x0030, trace);
        backend->AddDevice(chassis);
        return chassis;
    }

    std::shared_ptr<usbsim::SimBackend> backend;
    std::shared_ptr<usbsim::RegisterTrace> trace = std::make_shared<usbsim::RegisterTrace>();
};

// Polls until the condition holds or the time is up.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    // The limit is fixed once, on a clock that does not jump with the system time. The condition
    // is tested before the deadline, so it is evaluated at least once even with a limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace usb30_test
