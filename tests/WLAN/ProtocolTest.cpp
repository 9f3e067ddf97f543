/*
 * Pins down the values that the WLAN driver exchanges with its device, then checks how the driver
 * class is created and how bus events reach the UI thread. Most tests walk a table of inputs and
 * expected words, with the boundary cases beside the ordinary ones. The command test also decodes
 * the driver's bytes with the simulated device's own decoder, so both ends have to agree on the
 * layout. The event test queues calls on a manual dispatcher and runs them by hand, which makes
 * the moment of delivery certain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "HardDrive/WLAN/WLanConfigProcess.h"
#include "HardDrive/WLAN/WLanProtocol.h"
#include "KEMCommon/ClassRegistry.h"
#include "wlandevice/WLanDevice.h"

namespace {

TEST(WLanProtocol, AddressWordKeepsTheFirstThreeGroups)
{
    const struct {
        const char* address;
        uint32_t word;
    } cases[] = {
        {"192.168.1.55", (192u << 24) + (168u << 16) + (1u << 8)},
        {"1.2.3.4", 0x01020300u},
        {"10.300.0.7", (10u << 24) + ((300u & 0xFF) << 16)},
        {"192.168.1", 0},           // two dots
        {"1.2.3", 0},               // too short
        {"192.168.100.1000", 0},    // too long
        {"192.168.1.5.6", 0},       // four dots
    };
    for (const auto& c : cases)
        EXPECT_EQ(wlan::DeviceAddressWord(c.address), c.word) << c.address;
}

// The slot is the last two digits less 51, so both .51 and .151 give slot 0 and .99 gives 48.
// Anything below 51, or without two digits, gives -1.
TEST(WLanProtocol, CardSlotComesFromTheLastTwoDigits)
{
    const struct {
        const char* address;
        int slot;
    } cases[] = {{"127.0.0.51", 0}, {"127.0.0.99", 48}, {"192.168.3.151", 0}, {"127.0.0.5", -1}, {"127.0.0.50", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(wlan::CardSlotFromAddress(c.address), c.slot) << c.address;
}

TEST(WLanProtocol, CommandBytesMatchTheDeviceAndFaultsAreRefused)
{
    wlan::WlanCommandPacket packet;
    packet.type = 13;
    packet.reg = 113;
    packet.value = 0x01073085;
    packet.sequence = 9;
    packet.addressWord = wlan::DeviceAddressWord("127.0.0.51");
    packet.cardNo = 3;
    uint8_t bytes[wlan::kCommandSize];
    wlan::EncodeCommand(packet, bytes);
    // Type 13 is at byte 5 and register 113 at byte 6. The value follows from byte 8, lowest byte
    // first, so 0x01073085 is sent as 85 30 07 01.
    const uint8_t head[] = {0x53, 0x57, 0, 0, 1, 13, 113, 0, 0x85, 0x30, 0x07, 0x01};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    EXPECT_EQ(bytes[20], 3);
    EXPECT_EQ(bytes[22] | (bytes[23] << 8), 5001);

    // The simulated device reads what the driver writes.
    wlandevice::Command seen;
    ASSERT_TRUE(wlandevice::DecodeCommand(bytes, &seen));
    EXPECT_EQ(seen.reg, 113);
    EXPECT_EQ(seen.value, 0x01073085u);
    EXPECT_EQ(seen.addressWord, 0x7F000000u);

    wlan::WlanCommandPacket back;
    ASSERT_TRUE(wlan::DecodeCommand(bytes, &back));
    EXPECT_EQ(back.value, packet.value);
    EXPECT_EQ(back.sequence, 9u);
    // One flipped bit in any of these bytes has to make the decoder refuse the packet.
    for (size_t at : {size_t(0), size_t(1), size_t(24), size_t(31)}) {
        uint8_t bad[wlan::kCommandSize];
        std::memcpy(bad, bytes, sizeof bad);
        bad[at] ^= 0x01;
        EXPECT_FALSE(wlan::DecodeCommand(bad, &back)) << at;
    }
}

TEST(WLanProtocol, SettingsBecomeTheRegisterValues)
{
    // The threshold sits in the upper 16 bits, here 0x21 or 33, and is held at 32767.
    EXPECT_EQ(wlan::ThresholdWord(40, 40), 0x210000u);
    EXPECT_EQ(wlan::ThresholdWord(100, 40) >> 16, 32767u); // capped
    // Levels far beyond the register's reach (about 10^19 counts and more) still ask for the
    // largest threshold.
    EXPECT_EQ(wlan::ThresholdWord(300, 200), 32767u << 16);
    EXPECT_EQ(wlan::ThresholdWord(4294967295u, 40), 32767u << 16);
    // The pair 1, 2 gives 0x2244 and range 1 adds 0x400000. Range 7 adds 0x10000 instead.
    EXPECT_EQ(wlan::RangeFilterWord(1, 2, 1), 0x402244u);
    EXPECT_EQ(wlan::RangeFilterWord(1, 2, 9), 0x2244u); // no range bits outside 0 to 7
    EXPECT_EQ(wlan::RangeFilterWord(0, 0, 7), 0x11111u);

    // Measured against 100000 / input, 3.33 becomes 4, 2.5 becomes 2 and 1 becomes 2. Zero has to
    // give 0 rather than divide.
    const struct {
        uint32_t in, out;
    } dividers[] = {{10000, 10}, {0, 0}, {30000, 4}, {100000, 2}, {40000, 2}};
    for (const auto& d : dividers)
        EXPECT_EQ(wlan::ClockDivider(d.in), d.out) << d.in;

    // Codes do not rise with length: 749 gives 1, 750 gives 4, and 1000 to 1499 give 2. Zero
    // shares code 4 with the long ones.
    const struct {
        uint32_t in, out;
    } lengths[] = {{498, 1}, {1, 1}, {749, 1}, {750, 4}, {1000, 2}, {1499, 2}, {1500, 4}, {2000, 4}, {0, 4}};
    for (const auto& l : lengths)
        EXPECT_EQ(wlan::LengthCode(l.in), l.out) << l.in;

    CardChannelRecord channel;
    // Bit 2 is set in every case, ParamEnable adds 1 and WaveEnable adds 2.
    const struct {
        uint32_t param, wave, word;
    } starts[] = {{1, 1, 7}, {0, 1, 6}, {1, 0, 5}, {0, 0, 4}};
    for (const auto& s : starts) {
        channel.ParamEnable = s.param;
        channel.WaveEnable = s.wave;
        EXPECT_EQ(wlan::StartWord(channel), s.word);
    }
}

TEST(WLanProtocol, DriverIsCreatedByItsClassName)
{
    ASSERT_EQ(RegisterKEMDrive_WLan(), 1);
    // Registering a second time has to succeed as well.
    EXPECT_EQ(RegisterKEMDrive_WLan(), 1);
    const std::unique_ptr<CKEMDrive> drive = GetClassRegistry().Create<CKEMDrive>("CKEMDrive_WLan");
    ASSERT_TRUE(drive);
    EXPECT_STREQ(drive->GetRuntimeClassName(), "CKEMDrive_WLan");
    EXPECT_EQ(drive->DriveKind(), CKEMDrive::kKindWLan);
    EXPECT_FALSE(drive->IsReplayKind());
}

} // namespace

#include "HardDrive/WLAN/BusEventPoster.h"
#include "KEMCommon/ErrorEvent.h"
#include "support/FakeUiDispatcher.h"

namespace {

// Records code and text of each raised event. The destructor unhooks it, or g_ErrorEvent would
// keep calling a dead object.
struct RaisedEvents {
    RaisedEvents() { g_ErrorEvent.Hook(this, &RaisedEvents::OnEvent); }
    ~RaisedEvents() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char* text, intptr_t, const char*, int) { seen.emplace_back(code, text); }
    std::vector<std::pair<int, std::string>> seen;
};

TEST(WLanBusEvents, WorkerEventsReachTheUiThreadCoalesced)
{
    tarq_test::ManualUiDispatcher ui;
    RaisedEvents raised;
    {
        CBusEventPoster poster;
        // With true as the last argument, equal events merge, so these 50 posts become one.
        // Another address stays separate, and the two failures posted with false both arrive.
        for (int i = 0; i < 50; ++i)
            poster.Post(kEventDataReceived, "127.0.0.51", true);
        poster.Post(kEventDataReceived, "127.0.0.52", true);
        poster.Post(kEventDeviceConfigFailed, "设备0连接失败。", false);
        poster.Post(kEventDeviceConfigFailed, "设备0连接失败。", false);
        EXPECT_TRUE(raised.seen.empty());
        // All 53 posts share a single queued call, and nothing is raised until it runs.
        EXPECT_EQ(ui.Pending(), 1u);
    } // the posted call outlives the poster
    // The poster is already destroyed, so the queued call has to keep the events alive by itself.
    ui.RunAll();
    const std::vector<std::pair<int, std::string>> expected = {{kEventDataReceived, "127.0.0.51"},
                                                               {kEventDataReceived, "127.0.0.52"},
                                                               {kEventDeviceConfigFailed, "设备0连接失败。"},
                                                               {kEventDeviceConfigFailed, "设备0连接失败。"}};
    EXPECT_EQ(raised.seen, expected);
}

} // namespace
