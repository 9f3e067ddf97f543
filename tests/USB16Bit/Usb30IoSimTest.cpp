// Device I/O of the USB 3.0 cards against simulated cards and a chassis.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "HardDrive/USB30_16Bit/Usb30Registers.h"
#include "USB16Bit/UsbSimFixture.h"
#include "usbsim/SimUsb20Card.h"

namespace {

using usb30_test::UsbSimTest;

// Only the device index is filled in; OpenCard writes the card number it finds back into the same
// structure.
QVX_PCIBOARD Board(int index)
{
    QVX_PCIBOARD b{};
    b.DeviceIndex = index;
    return b;
}

// The devices are added as card 5, chassis, card 0, so no card's number equals its device index. A
// table filled by index instead of by card number would therefore show up here.
TEST_F(UsbSimTest, OpenMapsHandlesByCardNumber)
{
    AddCard(5);
    AddChassis();
    AddCard(0);
    ASSERT_EQ(Usb30Io::CountDevices(), 3);

    int cardNos[3];
    for (int index = 0; index < 3; ++index) {
        QVX_PCIBOARD b = Board(index);
        ASSERT_EQ(Usb30Io::OpenCard(&b), 0) << index;
        cardNos[index] = b.CardNo;
    }
    EXPECT_EQ(cardNos[0], 5);
    EXPECT_EQ(cardNos[1], kUsbChassisNo);
    EXPECT_EQ(cardNos[2], 0);
    for (int cardNo : {0, 5, kUsbChassisNo}) {
        EXPECT_TRUE(IsUsbHandleOpen(g_UsbAsyncHandles[cardNo].load())) << cardNo;
        EXPECT_EQ(g_UsbAsyncHandles[cardNo].load(), g_UsbSyncHandles[cardNo].load());
        EXPECT_EQ(g_UsbBoards[cardNo].CardNo, cardNo);
    }
    // Entries under the device indexes 1 and 2 kept their earlier (never opened) value.
    EXPECT_EQ(g_UsbAsyncHandles[1].load(), 0);
    EXPECT_EQ(g_UsbAsyncHandles[2].load(), 0);
    EXPECT_EQ(g_UsbBoards[5].DeviceIndex, 0);
    EXPECT_EQ(g_UsbBoards[0].DeviceIndex, 2);

    uint32_t value = 0;
    ASSERT_EQ(ReadRegister_USB30_16Bit(5, usb30reg::kCardNumber, &value), 1);
    EXPECT_EQ(value, 5u);

    // Closed by the driver, reopened from the recorded device index.
    Usb30Io::CloseCard(5);
    // A closed entry holds kInvalidUsbHandle, while one that was never opened holds 0.
    // EnsureCardOpen depends on that difference: it reopens card 5 but leaves card 7 untouched,
    // and returns 0 in both cases.
    EXPECT_EQ(g_UsbAsyncHandles[5].load(), kInvalidUsbHandle);
    EXPECT_EQ(ReadRegister_USB30_16Bit(5, usb30reg::kCardNumber, &value), 0);
    ASSERT_EQ(Usb30Io::EnsureCardOpen(5), 0);
    // Cleared so that the 5 left from the earlier read cannot make the check after the reopen
    // pass.
    value = 0;
    ASSERT_EQ(ReadRegister_USB30_16Bit(5, usb30reg::kCardNumber, &value), 1);
    EXPECT_EQ(value, 5u);
    // A card that was never opened is left alone.
    EXPECT_EQ(Usb30Io::EnsureCardOpen(7), 0);
    EXPECT_EQ(g_UsbAsyncHandles[7].load(), 0);
}

TEST_F(UsbSimTest, ADeviceWithEmptyCardNumberIsTheChassisOnlyWithItsBitSet)
{
    class NotAChassis final : public usbsim::SimUsb30Chassis {
    public:
        using SimUsb30Chassis::SimUsb30Chassis;

    protected:
        // Eight zero bytes carry neither a card number nor the chassis bit. OpenCard must then
        // fail without recording a handle, also under entry 0, which a zero answer could be
        // mistaken for.
        std::vector<uint8_t> Answer(uint8_t) const override { return std::vector<uint8_t>(8, 0); }
    };
    backend->AddDevice(std::make_shared<NotAChassis>(0xAE18, 0x0030, trace));
    QVX_PCIBOARD b = Board(0);
    EXPECT_EQ(Usb30Io::OpenCard(&b), -1);
    EXPECT_EQ(g_UsbAsyncHandles[0].load(), 0);
    EXPECT_EQ(g_UsbAsyncHandles[kUsbChassisNo].load(), 0);
}

TEST_F(UsbSimTest, ChannelQueryAnswersAndSilence)
{
    // Only a card that does not answer in time has no channels; a failed query reads as
    // any other answer.
    struct Case {
        uint32_t channels;
        bool silent;
        bool refused;
        uint32_t expected;
    } cases[] = {{1, false, false, 1}, {2, false, false, 2}, {4, false, false, 4}, {4, true, false, 0},
                 {2, false, true, 4}};
    // One device is added per pass, so index serves as both the device index and the card number.
    int index = 0;
    for (const Case& c : cases) {
        usbsim::Usb30CardOptions options;
        options.cardNo = index;
        options.channels = c.channels;
        // The refusal is already in force when the card is opened, and OpenCard still succeeds.
        // The last row then reads 4 channels from a card that has 2.
        options.refusesChannelQuery = c.refused;
        auto card = std::make_shared<usbsim::SimUsb30Card>(options, trace);
        backend->AddDevice(card);
        QVX_PCIBOARD b = Board(index);
        ASSERT_EQ(Usb30Io::OpenCard(&b), 0);
        // Silence begins only after the open, since OpenCard needs the card's answer to learn its
        // number.
        card->SetSilent(c.silent);
        EXPECT_EQ(Usb30Io::QueryChannelCount(index), c.expected) << index;
        ++index;
    }
}

TEST_F(UsbSimTest, RegisterReadOfASilentCardGivesUpAfterAboutAHundredMilliseconds)
{
    auto card = AddCard(3);
    QVX_PCIBOARD b = Board(0);
    ASSERT_EQ(Usb30Io::OpenCard(&b), 0);
    card->SetSilent(true);
    uint8_t answer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Usb30Io::ReadEndpoint(3, 4, answer, 0x81), -1);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the read waited out its timeout instead of failing at once; the
    // upper one is wide enough for a slow machine.
    EXPECT_GE(spent, std::chrono::milliseconds(100));
    EXPECT_LT(spent, std::chrono::seconds(5));
    // TopIndex is kCapacity - 1 when the pool is full and -1 when it is empty. A timed-out read
    // has to return its block, or each silent card would shrink the pool for good.
    EXPECT_EQ(UsbMemPool::TopIndex(), UsbMemPool::kCapacity - 1);
}

TEST_F(UsbSimTest, RegisterWritesTravelMostSignificantByteFirst)
{
    AddCard(2);
    QVX_PCIBOARD b = Board(0);
    ASSERT_EQ(Usb30Io::OpenCard(&b), 0);
    ASSERT_EQ(WriteRegister_USB30_16Bit(2, 0x37, 0x12345678u), 1);
    const auto writes = trace->Snapshot();
    // A single entry also shows that opening the card wrote no register.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (usbsim::RegisterWrite{2, 0x37, 0x12345678u}));
    const CardCommandPacket p = MakeWriteCommand(0x37, 0x12345678u);
    // For 0x12345678 the first value byte is 0x12 and the last 0x78, whatever the byte order of
    // the host.
    EXPECT_EQ(p.Value[0], 0x12);
    EXPECT_EQ(p.Value[3], 0x78);
}

TEST_F(UsbSimTest, AnEmptyPoolFailsRequestsInsteadOfUsingANullBlock)
{
    AddCard(1);
    QVX_PCIBOARD b = Board(0);
    ASSERT_EQ(Usb30Io::OpenCard(&b), 0);
    std::vector<uint8_t*> taken;
    // Acquire returns null once the pool is empty, which ends the loop. The blocks are kept so
    // that they can be released below.
    while (uint8_t* block = UsbMemPool::Acquire())
        taken.push_back(block);
    EXPECT_EQ(taken.size(), static_cast<size_t>(UsbMemPool::kCapacity));
    EXPECT_EQ(UsbMemPool::TopIndex(), -1);

    uint32_t value = 0;
    EXPECT_EQ(ReadRegister_USB30_16Bit(1, usb30reg::kCardNumber, &value), 0);
    // Without a block the count is 0, as for a silent card, and not the 4 that a refused query
    // gives.
    EXPECT_EQ(Usb30Io::QueryChannelCount(1), 0u);
    uint8_t buffer[512];
    platform::usb::AsyncRead read;
    EXPECT_EQ(Usb30Io::BeginBulkRead(1, sizeof buffer, buffer, &read, {}), nullptr);
    // The read was never started, so there is nothing to wait for or cancel.
    EXPECT_FALSE(read.IsPending());

    for (uint8_t* block : taken)
        UsbMemPool::Release(block);
    EXPECT_EQ(UsbMemPool::TopIndex(), UsbMemPool::kCapacity - 1);
    // Releasing into a full pool changes nothing.
    uint8_t stray[UsbMemPool::kBlockBytes];
    // This block lives on the stack. If the full pool kept it, a later Acquire would hand out
    // memory that is gone once the test returns.
    UsbMemPool::Release(stray);
    EXPECT_EQ(UsbMemPool::TopIndex(), UsbMemPool::kCapacity - 1);
    EXPECT_EQ(ReadRegister_USB30_16Bit(1, usb30reg::kCardNumber, &value), 1);
}

TEST_F(UsbSimTest, OnlyDevicesWithTheConfiguredIdsAreListed)
{
    AddCard(0);
    Usb30Io::Settings s;
    s.ProductId = 0x1234;
    // The added card has the default ids, so changing the product id alone hides it from both
    // counting and opening.
    Usb30Io::SetSettings(s);
    EXPECT_EQ(Usb30Io::CountDevices(), 0);
    EXPECT_EQ(Usb30Io::OpenDevice(0), kInvalidUsbHandle);
}

// A card holds what happened while it was armed: once disarmed its reads still hand all of
// it out, and then nothing more, as a card on a bus keeps its backlog.
TEST(SimulatedCards, HandOutWhatHappenedBeforeTheirDisarm)
{
    using Clock = std::chrono::steady_clock;
    constexpr double kRate = 20000;
    // Puts both card types behind the same calls, so one loop can test them. The lambdas capture
    // the local cards by reference and must not outlive this test.
    struct Card {
        const char* name;
        std::shared_ptr<usbsim::SimDevice> device;
        std::function<void(bool)> arm;
        uint8_t endpoint;
        std::function<uint64_t()> sent;
    };
    auto usb30 = std::make_shared<usbsim::SimUsb30Card>(usbsim::Usb30CardOptions{}, nullptr);
    usbsim::Usb30Generator g30;
    g30.hitsPerSecond = kRate;
    usb30->SetGenerator(g30);
    usbsim::Usb20CardOptions options20;
    options20.startsOnArm = true;
    auto usb20 = std::make_shared<usbsim::SimUsb20Card>(options20, nullptr);
    usbsim::Usb20Generator g20;
    g20.hitsPerSecond = kRate;
    usb20->SetGenerator(g20);
    const std::vector<Card> cards = {
        {"USB 3.0", usb30,
         [&](bool on) {
             const uint8_t write[8] = {'W', 0, 0, 0, 0, 0, 0, uint8_t(on ? 1 : 0)};
             usb30->BulkOut(0x01, write, sizeof write);
         },
         0x82, [&] { return usb30->HitsSent(); }},
        {"USB 2.0", usb20,
         [&](bool on) {
             // The seventh byte switches the card on or off; the rest of the 34 bytes are zero
             // from the initialiser.
             uint8_t write[34] = {10, 1, 49, 0, 0, 0, uint8_t(on ? 1 : 0)};
             usb20->BulkOut(0x01, write, sizeof write);
         },
         options20.dataIn, [&] { return usb20->HitsSent(); }},
    };
    for (const Card& card : cards) {
        SCOPED_TRACE(card.name);
        // Times are taken on both sides of each switch because the exact moment of arming is
        // unknown. From armed to beforeDisarm is the shortest time the card can have run, from
        // beforeArm to disarmed the longest.
        const Clock::time_point beforeArm = Clock::now();
        card.arm(true);
        const Clock::time_point armed = Clock::now();
        while (Clock::now() - armed < std::chrono::milliseconds(100))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Clock::time_point beforeDisarm = Clock::now();
        card.arm(false);
        const Clock::time_point disarmed = Clock::now();
        std::vector<uint8_t> buffer(1 << 20);
        // The backlog is read only after the disarm, until a read returns 0. A card that dropped
        // its backlog would fall below the lower bound, and one that kept producing would pass the
        // upper one.
        while (card.device->FillStream(card.endpoint, buffer.data(), uint32_t(buffer.size())) > 0) {
        }
        // Counts whole hit periods: at 20000 hits per second, 100 ms gives 2000 hits.
        const auto hitsIn = [](Clock::duration d) { return uint64_t(std::floor(kRate * std::chrono::duration<double>(d).count())); };
        EXPECT_GE(card.sent(), hitsIn(beforeDisarm - armed));
        EXPECT_LE(card.sent(), hitsIn(disarmed - beforeArm));
    }
}

} // namespace
