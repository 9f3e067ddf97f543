// The libusb backend on a machine without the cards: nothing is found, nothing opens.
#include <gtest/gtest.h>

#include "Platform/UsbBackend.h"

namespace {

// Exercises device lookup on a backend from MakeLibusbBackend, then the shared slot that
// InstallBackend fills and CurrentBackend reads.
TEST(LibusbBackend, IdsThatNoDeviceCarriesFindNothing)
{
    const std::shared_ptr<platform::usb::Backend> backend = platform::usb::MakeLibusbBackend();
    const platform::usb::DeviceMatch nobody{0xAE18, 0xFFFE};
    EXPECT_EQ(backend->CountDevices(nobody), 0);
    EXPECT_EQ(backend->OpenDevice(nobody, 0), nullptr);
    // A negative index must give null just as index 0 does.
    EXPECT_EQ(backend->OpenDevice(nobody, -1), nullptr);
}

TEST(LibusbBackend, InstalledBackendIsUsedAndNullGoesBackToLibusb)
{
    const std::shared_ptr<platform::usb::Backend> mine = platform::usb::MakeLibusbBackend();
    platform::usb::InstallBackend(mine);
    EXPECT_EQ(platform::usb::CurrentBackend(), mine);
    platform::usb::InstallBackend(nullptr);
    const std::shared_ptr<platform::usb::Backend> fallback = platform::usb::CurrentBackend();
    ASSERT_NE(fallback, nullptr);
    // A null install must drop the installed object, so the fallback has to be a different
    // instance.
    EXPECT_NE(fallback, mine);
    platform::usb::InstallBackend(nullptr);
}

} // namespace
