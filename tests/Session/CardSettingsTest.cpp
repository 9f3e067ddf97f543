#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Session/CardSettings.h"
#include "support/FakeDrive.h"

namespace {

using tarq_test::FakeCard;

// A driver that answers for its cards as the live drivers do.
class FakeDrive : public tarq_test::FakeDrive {
public:
    using tarq_test::FakeDrive::FakeDrive;
    CKEM_HardWare* GetCard(int cardNo) override
    {
        return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
    }
};

// A card that keeps the preamplifier powers of its records each time it is told to write them.
class PowerCard : public FakeCard {
public:
    int ApplyFrontPower() override
    {
        std::vector<int16_t> powers;
        for (uint32_t ch = 0; ch < ChannelCount(); ++ch)
            powers.push_back(ChannelRecords()[ch].FrontPower);
        written.push_back(powers);
        return 1;
    }
    std::vector<std::vector<int16_t>> written;
};

std::vector<CChannelConfigGridRow> Rows(size_t count)
{
    std::vector<CChannelConfigGridRow> rows(count);
    for (size_t i = 0; i < count; ++i)
        rows[i].ChannelId = static_cast<int16_t>(i);
    return rows;
}

} // namespace

TEST(CopySettingsToCards, HitSettingsByPositionOthersByChannelId)
{
    FakeDrive drive("CKEMDrive_USB30_16Bit", CKEMDrive::kKindCard);
    drive.SetCardsToOpen(2);
    std::vector<CChannelConfigGridRow> rows = Rows(256);
    rows[5].ParamThreashold = 55;
    rows[5].Gain = 7;
    rows[5].SampleLength = 4096;
    rows[5].WaveTrigMode = -1;
    rows[5].SyncMode = 3;
    rows[40].Exsisted = 1;
    CopySettingsToCards(drive, rows);

    const CardChannelRecord& rec = drive.GetCard(1)->ChannelRecords()[1];
    EXPECT_EQ(rec.ParamThreashold, 55u);
    EXPECT_EQ(rec.Gain, 7u);
    EXPECT_EQ(rec.WaveTrigMode, -1);
    EXPECT_EQ(rec.SyncMode, 3);
    // The wave length is the card's: the longest of its rows, which every row of it takes.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(drive.GetCard(1)->ChannelRecords()[k].SampleLength, 4096u) << "channel " << k;
    for (size_t i = 4; i < 8; ++i)
        EXPECT_EQ(rows[i].SampleLength, 4096u) << "row " << i;
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].Exsisted, i < 8 ? 1u : 0u) << "row " << i;
    EXPECT_EQ(drive.CountActiveCards(), 2);
}

TEST(CopySettingsToCards, RowsWithoutACardOrBeyondItsChannelsAreSkipped)
{
    FakeDrive drive("CKEMDrive_USB30_16Bit", CKEMDrive::kKindCard);
    drive.SetCardsToOpen(0);
    drive.SetCardSlot(0, std::make_unique<FakeCard>(2));
    // Cards with more channels than the table has rows for.
    drive.SetCardSlot(63, std::make_unique<FakeCard>(8));
    drive.SetOpened(1);
    std::vector<CChannelConfigGridRow> rows = Rows(256);
    rows[2].Gain = 9;  // channel 2 of a two-channel card
    rows[3].ChannelId = -4;
    rows[4].ChannelId = 400; // card 100
    rows[1].Gain = 5;
    CopySettingsToCards(drive, rows);

    EXPECT_EQ(drive.GetCard(0)->ChannelRecords()[1].Gain, 5u);
    EXPECT_EQ(drive.GetCard(0)->ChannelRecords()[0].Gain, rows[0].Gain);
    EXPECT_EQ(rows[0].Exsisted + rows[1].Exsisted, 2u);
    EXPECT_EQ(rows[2].Exsisted, 0u);
    EXPECT_EQ(rows[255].Exsisted, 0u) << "card 63's rows would start at 504";
}

TEST(CopySettingsToCards, EachCardWritesThePowersJustCopiedIntoIt)
{
    FakeDrive drive("CKEMDrive_USB30_16Bit", CKEMDrive::kKindCard);
    drive.SetCardsToOpen(0);
    auto firstCard = std::make_unique<PowerCard>();
    auto secondCard = std::make_unique<PowerCard>();
    PowerCard* first = firstCard.get();
    PowerCard* second = secondCard.get();
    drive.SetCardSlot(0, std::move(firstCard));
    drive.SetCardSlot(1, std::move(secondCard));
    drive.SetOpened(1);
    std::vector<CChannelConfigGridRow> rows = Rows(256);
    const int16_t powers[8] = {1, 2, 0, 3, 2, 2, 1, 0};
    for (size_t i = 0; i < 8; ++i)
        rows[i].FrontPower = powers[i];
    CopySettingsToCards(drive, rows);

    // Once for each row of the card, the row's power already in its record.
    ASSERT_EQ(first->written.size(), 4u);
    ASSERT_EQ(second->written.size(), 4u);
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(first->written[j][j], powers[j]) << "channel " << j;
        EXPECT_EQ(second->written[j][j], powers[4 + j]) << "channel " << j;
    }
    EXPECT_EQ(first->written.back(), (std::vector<int16_t>{1, 2, 0, 3}));
    EXPECT_EQ(second->written.back(), (std::vector<int16_t>{2, 2, 1, 0}));
}
