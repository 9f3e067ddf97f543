// The USB 2.0 card I/O functions against simulated cards: card numbers, handle tables,
// register-buffer limits, data reads and isochronous streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KEMCommon/UserMessage.h"
#include "USB16Bit/Usb20SimFixture.h"
#include "usbsim/Usb20Packets.h"

namespace {

using namespace UsbZ4Rio_USB20;
using usb20_test::WaitFor;

class Usb20IoTest : public usb20_test::Usb20SimTest {};

TEST_F(Usb20IoTest, CardNumberComesFromBaseChassisKindAndSlot)
{
    struct Case {
        uint8_t base;
        uint32_t position;
        int16_t cardNo;
    } cases[] = {
        {1, 0x23, 31},         // kind 2, slot 3: base + 10 x slot
        {1, 0x13, 46},         // any other kind: base + 15 x slot
        {1, 0x53, 46},
        {7, 0xFFFFFFFFu, 7},   // no position: the base alone
        {60, 0x25, 63},        // 110 is filed as 63
        {250, 0x11, 9},        // 265 wraps to 9
    };
    for (const Case& c : cases) {
        Usb30Io::ResetTables();
        backend = std::make_shared<usbsim::SimBackend>();
        platform::usb::InstallBackend(backend);
        auto card = AddCard(c.base, c.position);
        QVX_PCIBOARD board{};
        board.DeviceIndex = 0;
        ASSERT_EQ(OpenUSBZ4R(&board), 0);
        EXPECT_EQ(board.CardNo, c.cardNo) << int(c.base) << " " << c.position;
        EXPECT_EQ(card->AssignedNumber(), c.cardNo);
        const size_t n = static_cast<size_t>(c.cardNo);
        EXPECT_TRUE(IsUsbHandleOpen(g_UsbSyncHandles[n].load()));
        EXPECT_TRUE(IsUsbHandleOpen(g_UsbAsyncHandles[n].load()));
        EXPECT_NE(g_UsbSyncHandles[n].load(), g_UsbAsyncHandles[n].load());
        EXPECT_EQ(g_UsbBoards[n].DeviceIndex, 0);
        if (c.cardNo != 0) {
            EXPECT_EQ(g_UsbSyncHandles[0].load(), 0); // the device index entry is given back
        }
    }
}

TEST_F(Usb20IoTest, HandlesCloseAndReopenByCardNumber)
{
    QVX_PCIBOARD board{};
    board.DeviceIndex = 1;
    EXPECT_EQ(OpenUSBZ4R(&board), -1); // no device there
    EXPECT_EQ(g_UsbSyncHandles[1].load(), 0);

    AddCard(4);
    board.DeviceIndex = 0;
    ASSERT_EQ(OpenUSBZ4R(&board), 0);
    const UsbHandle sync = g_UsbSyncHandles[4].load();
    EXPECT_EQ(OpenUSBZ4R_ByCardNo(4), 0); // open already: nothing opened
    EXPECT_EQ(g_UsbSyncHandles[4].load(), sync);
    EXPECT_EQ(CloseUSBZ4R(4), 0);
    EXPECT_EQ(g_UsbSyncHandles[4].load(), kInvalidUsbHandle);
    EXPECT_EQ(g_UsbAsyncHandles[4].load(), kInvalidUsbHandle);
    EXPECT_EQ(OpenUSBZ4R_ByCardNo(4), 0);
    EXPECT_TRUE(IsUsbHandleOpen(g_UsbSyncHandles[4].load()));
    EXPECT_TRUE(IsUsbHandleOpen(g_UsbAsyncHandles[4].load()));
    EXPECT_EQ(OpenUSBZ4R_ByCardNo(9), 0); // never opened: stays empty
    EXPECT_EQ(g_UsbSyncHandles[9].load(), 0);
    EXPECT_EQ(OpenUSBZ4R_ByCardNo(64), -1);

    // A card that is unplugged cannot be reopened.
    CloseUSBZ4R(4);
    backend = std::make_shared<usbsim::SimBackend>();
    platform::usb::InstallBackend(backend);
    EXPECT_EQ(OpenUSBZ4R_ByCardNo(4), -1);
}

TEST_F(Usb20IoTest, RegisterTransfersStayWithinTheirBuffer)
{
    auto card = AddCard(2);
    QVX_PCIBOARD board{};
    ASSERT_EQ(OpenUSBZ4R(&board), 0);
    // A one-byte write carries the value alone; len 63 is the longest the buffer holds.
    EXPECT_EQ(USBWrite(2, 0, 0, 11), 0);
    EXPECT_EQ(USBWrite(2, 0, 63, 12), 0);
    EXPECT_EQ(USBWrite(2, 0, 64, 13), -1);
    EXPECT_EQ(USBRead(2, 2, 64), -1);
    const auto commands = card->Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], std::vector<uint8_t>{11});
    EXPECT_EQ(commands[1].size(), 64u);
    EXPECT_EQ(commands[1].back(), 12);

    // The base-number request, sent as len + 1 bytes; a one-byte read returns its first byte.
    unsigned char request[2] = {9, 0};
    EXPECT_EQ(USBWriteEP(2, 0, 1, request), 2);
    EXPECT_EQ(USBRead(2, 2, 0), 2);
    EXPECT_EQ(USBRead(2, 2, 0), -1); // nothing more to read
    _EZUSB_DRIVER_VERSION version{};
    EXPECT_EQ(GetDriverVersion(2, &version), 1);
    EXPECT_EQ(GetDriverVersion(5, &version), 0);
}

TEST_F(Usb20IoTest, OverlappedReadCompletesThroughItsRequest)
{
    auto card = AddCard(0);
    QVX_PCIBOARD board{};
    ASSERT_EQ(OpenUSBZ4R(&board), 0);
    std::vector<uint8_t> stream;
    usbsim::usb20::HitPacket h;
    h.arrival = 5;
    usbsim::usb20::AppendHitBlock(stream, &h, 1);
    card->QueueStream(stream);
    std::vector<uint8_t> buffer(30720);
    Overlapped read;
    EXPECT_EQ(USBReadEP_ASY(0, 3, 30720, buffer.data(), &read, {}), -1); // pending
    ASSERT_TRUE(WaitFor([&] { return read.IsDone(); }));
    EXPECT_EQ(read.Take(), 512);
    EXPECT_EQ(std::memcmp(buffer.data(), stream.data(), 512), 0);
    EXPECT_EQ(GetUSBDevByID(0), reinterpret_cast<void*>(g_UsbAsyncHandles[0].load()));
    EXPECT_EQ(USBReadEP_ASY(7, 3, 30720, buffer.data(), &read, {}), -1);
    EXPECT_FALSE(read.IsPending()); // nothing submitted for a card without handles
}

TEST_F(Usb20IoTest, IsochronousStreamStartsReadsAndStops)
{
    AddCard(0);
    QVX_PCIBOARD board{};
    ASSERT_EQ(OpenUSBZ4R(&board), 0);
    std::vector<unsigned char> buffer(kIsoBufferBytes);
    short count = 0;
    EXPECT_EQ(IsoReadBuffer(0, 3, &count, buffer.data()), -1); // not started
    EXPECT_EQ(StartIsoStream(0, 0), -2);                       // a sending pipe does not stream
    EXPECT_EQ(StartIsoStream(1, 3), -1);                       // no card
    ASSERT_EQ(StartIsoStream(0, 3), 0);
    ASSERT_EQ(IsoReadBuffer(0, 3, &count, buffer.data()), 0);
    EXPECT_EQ(count, static_cast<short>(kIsoPackets * kIsoPacketBytes));
    uint32_t descriptor[3];
    std::memcpy(descriptor, buffer.data() + kIsoPackets * kIsoPacketBytes + 5 * kIsoDescriptorBytes, sizeof descriptor);
    EXPECT_EQ(descriptor[0], 5 * kIsoPacketBytes);
    EXPECT_EQ(descriptor[1], kIsoPacketBytes);
    EXPECT_EQ(buffer[5 * kIsoPacketBytes], 5);

    std::vector<std::string> shown;
    SetUserMessageHandler([&shown](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(StopIsoStream(0), 0);
    SetUserMessageHandler(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"StopIsoStream"});
    EXPECT_EQ(IsoReadBuffer(0, 3, &count, buffer.data()), -1);
}

TEST_F(Usb20IoTest, SettingsNameTheDevicesAndPipes)
{
    Settings s;
    s.ProductId = 0x0077;
    s.PipeEndpoints[0] = 0x03;
    SetSettings(s);
    usbsim::Usb20CardOptions options;
    options.productId = 0x0077;
    options.commandOut = 0x03;
    options.baseNumber = 6;
    auto card = AddCard(options);
    AddCard(8); // another product: not listed
    QVX_PCIBOARD board{};
    ASSERT_EQ(OpenUSBZ4R(&board), 0);
    EXPECT_EQ(board.CardNo, 6);
    board.DeviceIndex = 1;
    EXPECT_EQ(OpenUSBZ4R(&board), -1);
}

} // namespace
