// Register words of the USB 2.0 16-bit driver that need no card, and its registration.
#include <gtest/gtest.h>

#include <memory>

#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"
#include "KEMCommon/ClassRegistry.h"
#include "Thread/My_WorkThread.h"

namespace {

// Cards 0 and 3 are treated differently from the higher numbers tested: for the word 0xFFFF0101
// their bits 16-19 come out as 15, while cards 4, 6 and 12 give 1 and cards 5 and 15 give 0. Bits
// 4-7 of that word are zero, which leaves the value 4 in bits 20-23, the same as for an all-zero
// word.
TEST(Usb20Registers, ExternalParameterWordDependsOnTheCardNumber)
{
    struct Case {
        int cardNo;
        uint32_t word;
        uint32_t expected;
    } cases[] = {
        {0, 0, 0x00400000},
        {9, 0, 0x00400000},
        {0, 0xFFFF0101u, 0x00400050u | (15u << 16)},
        {3, 0xFFFF0101u, 0x00400050u | (15u << 16)},
        {4, 0xFFFF0101u, 0x00400050u | (1u << 16)},
        {6, 0xFFFF0101u, 0x00400050u | (1u << 16)},
        {5, 0xFFFF0101u, 0x00400050u},
        {15, 0xFFFF0101u, 0x00400050u},
        {12, 0xFFFF0101u, 0x00400050u | (1u << 16)},
        // Selector bits 20-23 of 1, 2 and 3 become bits 21, 23 and 20.
        {4, 0x00000010u, 0x00200000u},
        {4, 0x00000020u, 0x00800000u},
        {4, 0x00000030u, 0x00100000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Usb20ExParamWord(c.cardNo, c.word), c.expected) << c.cardNo << " " << std::hex << c.word;
}

TEST(Usb20Registers, DriverAndDataThreadAreCreatableByName)
{
    // Registration has to precede Create, which looks classes up by name. A repeated call returns
    // 1 as well.
    ASSERT_EQ(RegisterKEMDrive_USB16Bit(), 1);
    EXPECT_EQ(RegisterKEMDrive_USB16Bit(), 1);
    const std::unique_ptr<CKEMDrive> drive = GetClassRegistry().Create<CKEMDrive>("CKEMDrive_USB16Bit");
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->GetRuntimeClassName(), "CKEMDrive_USB16Bit");
    EXPECT_NE(GetClassRegistry().Create<CMy_WorkThread>("CUSB16Bit_Data_Thread"), nullptr);
    // Its cards are two-channel USB 2.0 cards.
    CKEM_HardWare* card = drive->CreateCard(nullptr, 7);
    ASSERT_NE(dynamic_cast<CHardWare_USB16Bit*>(card), nullptr);
    EXPECT_EQ(card->ChannelCount(), 2u);
    EXPECT_EQ(card->CardNo, 7);
    EXPECT_EQ(drive->GetCard(7), card);
    // Card number 64 is refused with null, whereas 7 above is accepted, so callers have to check
    // the result.
    EXPECT_EQ(drive->CreateCard(nullptr, 64), nullptr);
}

} // namespace
