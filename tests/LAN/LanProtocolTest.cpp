/*
 * Pins down the wired-LAN packet format from both sides: the bytes the driver builds, and how a
 * received byte stream is cut back into packets. The builders are compared byte for byte, while
 * the cutter is fed packets made by the device side of the protocol, in pieces of chosen sizes. A
 * cutter keeps an unfinished packet between Append calls, so each case starts with a new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HardDrive/LAN/LanProtocol.h"
#include "landevice/LanDevice.h"

namespace {

using lan::Packet;

TEST(LanProtocol, PacketsSentByTheDriverHaveTheirExactLayout)
{
    const Packet start = lan::BuildStartPacket(0x1234);
    // The index 0x1234 goes out low byte first as 0x34, 0x12, and so does the length 8 at offset
    // 8.
    EXPECT_EQ(start, (Packet{'K', 'O', 'V', 'R', 0x34, 0x12, 1, 1, 8, 0, 0x57, 0, 0, 0, 0x00, 0xFF, 0xFF, 0x00}));
    const Packet stop = lan::BuildStopPacket(7);
    EXPECT_EQ(stop, (Packet{'K', 'O', 'V', 'R', 7, 0, 1, 1, 8, 0, 0x57, 0, 0, 0, 0, 0, 0, 0}));

    const std::string text = "<Devices/>";
    const Packet settings = lan::BuildSettingsPacket(3, lan::kCodeSettings, text);
    ASSERT_EQ(settings.size(), text.size() + 14);
    // The length counts what follows the length field itself: four more header bytes and the text.
    // Ten characters give 14 here and 24 bytes in all.
    EXPECT_EQ(lan::PacketLengthField(settings.data()), text.size() + 4);
    EXPECT_EQ(lan::PacketCodeLow(settings.data()), 10);
    EXPECT_EQ(std::string(settings.begin() + 14, settings.end()), text);

    EXPECT_EQ(lan::BuildSettingsPacket(0, 10, std::string(lan::kMaxSettingsText, 'x')).size(), lan::kMaxPacket);
    EXPECT_TRUE(lan::BuildSettingsPacket(0, 10, std::string(lan::kMaxSettingsText + 1, 'x')).empty());
}

TEST(LanProtocol, CutterReassemblesPacketsAcrossReceives)
{
    const landevice::Bytes a = landevice::CommandPacket(1, 0, {0, 0xFF, 0xFF, 0});
    const landevice::Bytes b = landevice::CommandPacket(2, 10, landevice::Bytes(300, 'x'));
    landevice::Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());

    struct Case {
        const char* name;
        std::vector<size_t> pieces; // sizes of the receives, the rest in the last
    };
    // The first packet has 18 bytes, so pieces of 3 and 15 finish it exactly, while a first piece
    // of 9 ends between the two length bytes.
    for (const Case& c : {Case{"whole", {}}, Case{"byte by byte", std::vector<size_t>(both.size() - 1, 1)},
                          Case{"split in the length field", {9, 100}}, Case{"split in the header", {3, 15}}}) {
        lan::PacketCutter cutter;
        std::vector<Packet> out;
        size_t at = 0;
        for (size_t piece : c.pieces) {
            ASSERT_TRUE(cutter.Append(both.data() + at, piece, out)) << c.name;
            at += piece;
        }
        ASSERT_TRUE(cutter.Append(both.data() + at, both.size() - at, out)) << c.name;
        ASSERT_EQ(out.size(), 2u) << c.name;
        EXPECT_EQ(out[0], a) << c.name;
        EXPECT_EQ(out[1], b) << c.name;
        EXPECT_EQ(cutter.Buffered(), 0u) << c.name;
    }
}

TEST(LanProtocol, CutterRefusesLengthsNoPacketCanHave)
{
    // A length below 4 cannot cover the rest of the header. 2063 plus the 10 bytes up to the end
    // of the length field is 2073, one more than is accepted.
    for (uint16_t length : {0, 3, 2063, 0xFFFF}) {
        landevice::Bytes packet = landevice::CommandPacket(1, 0, {});
        packet[8] = uint8_t(length);
        packet[9] = uint8_t(length >> 8);
        lan::PacketCutter cutter;
        std::vector<Packet> out;
        EXPECT_FALSE(cutter.Append(packet.data(), packet.size(), out)) << length;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(cutter.Buffered(), 0u);
    }
    // Answers are taken up to 2072 bytes, longer than the largest packet the driver sends.
    for (size_t size : {lan::kMaxPacket, size_t{2065}, size_t{2072}}) {
        const landevice::Bytes largest = landevice::CommandPacket(1, 10, landevice::Bytes(size - lan::kHeaderSize, 'y'));
        lan::PacketCutter cutter;
        std::vector<Packet> out;
        EXPECT_TRUE(cutter.Append(largest.data(), largest.size(), out)) << size;
        ASSERT_EQ(out.size(), 1u) << size;
        EXPECT_EQ(out[0].size(), size);
    }
}

} // namespace
