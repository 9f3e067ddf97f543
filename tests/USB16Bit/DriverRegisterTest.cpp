// The driver's register arithmetic: threshold codes, bands and digital filter designs.
#include <gtest/gtest.h>

#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/USB30_16Bit/USB30_16Bit_Data_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "Vexcalc/Vexcalc.h"

namespace {

TEST(Usb30Registers, ThresholdCodes)
{
    struct Case {
        double db;
        uint32_t gain;
        uint32_t preampDb;
        bool waveform;
        uint32_t code;
    } cases[] = {
        {45, 1, 40, false, 117}, // 116, read back as 50.98 dB below 51: one more
        {50, 1, 40, true, 207},
        {0, 1, 40, false, 1},    // code 0 reads back as 0 dB; 6 dB is above it
        {0, 1, 40, true, 1},
        {100, 0, 40, false, 32767},
        {130, 0, 60, false, 32767}, // beyond full scale: capped
    };
    for (const Case& c : cases)
        EXPECT_EQ(Usb30ThresholdCode(c.db, c.gain, c.preampDb, c.waveform), c.code) << c.db << " dB, gain " << c.gain;
}

TEST(Usb30Registers, PartialPowerBands)
{
    EXPECT_EQ(Usb30BandWord(true, 100, 300, 2000, 2), (102u << 16) | 306u);
    EXPECT_EQ(Usb30BandWord(true, 100, 800, 2000, 2), (102u << 16) | 511u); // upper edge beyond fmax
    EXPECT_EQ(Usb30BandWord(true, 500, 800, 2000, 2), 0u);                  // lower edge at fmax
    EXPECT_EQ(Usb30BandWord(false, 100, 300, 2000, 2), 0u);
    EXPECT_EQ(Usb30BandWord(true, 100, 300, 2000, 0), 0u); // no decimation rate: nothing divides by it
}

TEST(Usb30Registers, DigitalFilterFollowsTheChannelsFilterType)
{
    struct Case {
        int16_t type;
        uint32_t high;
        uint32_t low;
        uint32_t rateKHz;
        Usb30FirDesign design;
    } cases[] = {
        {0, 100, 400, 2000, {0, {}}},
        {7, 100, 400, 2000, {0, {}}},
        {1, 100, 400, 2000, {VEXCALC_FIR_LOWPASS, {360000, 400000, 0, 0}}},
        {2, 100, 400, 2000, {VEXCALC_FIR_HIGHPASS, {100000, 110000, 0, 0}}},
        {3, 100, 400, 2000, {VEXCALC_FIR_BANDPASS, {90000, 100000, 400000, 440000}}},
        {4, 100, 400, 2000, {VEXCALC_FIR_BANDSTOP, {90000, 100000, 400000, 440000}}},
        // A corner beyond the Nyquist frequency is pulled back to 0.45 of the rate.
        {3, 100, 1500, 2000, {VEXCALC_FIR_BANDPASS, {90000, 100000, 900000, 990000}}},
    };
    for (const Case& c : cases) {
        CardChannelRecord rec;
        rec.DigFilterType = c.type;
        rec.DigFilterHigh = c.high;
        rec.DigFilterLow = c.low;
        rec.SampleFreq = c.rateKHz;
        const Usb30FirDesign d = Usb30DigitalFilterDesign(rec);
        EXPECT_EQ(d.type, c.design.type) << "type " << c.type;
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(d.edges[i], c.design.edges[i]) << "type " << c.type << " edge " << i;
    }
}

TEST(Usb30Registers, DriverAndDataThreadAreCreatableByName)
{
    ASSERT_EQ(RegisterKEMDrive_USB30_16Bit(), 1);
    EXPECT_EQ(RegisterKEMDrive_USB30_16Bit(), 1); // twice is fine
    const std::unique_ptr<CKEMDrive> drive = GetClassRegistry().Create<CKEMDrive>("CKEMDrive_USB30_16Bit");
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->GetRuntimeClassName(), "CKEMDrive_USB30_16Bit");
    EXPECT_EQ(drive->DriveKind(), CKEMDrive::kKindCard);
    EXPECT_NE(GetClassRegistry().Create<CMy_WorkThread>("CUSB30_16Bit_Data_Thread"), nullptr);
}

} // namespace
