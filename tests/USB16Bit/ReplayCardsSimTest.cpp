// A recording the live driver made from simulated cards, opened by the replay drivers of
// recordings with the settings header: the cards they build from its rows are the ones the
// settings sheets fill their grids from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/WLAN/KEMDrive_File_WLan.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "USB16Bit/RecordingProgram.h"
#include "USB16Bit/UsbSimFixture.h"
#include "support/RecordingEnvironment.h"

namespace {

using usb30_test::WaitFor;

// Records a run from two simulated USB cards with the live driver, then opens that recording with
// two replay drivers and compares the channels and sample lengths of the cards they build with the
// recorded ones. The fixture sets up the simulated devices and the program folder, and the
// drivers, the store and the test share the settings through g_SystemConfig. The order matters:
// the store closes the recording before a replay opens it, and the rows are cleared before each
// replay.
const char* kSettings = "<?xml version=\"1.0\" ?>\n"
                        "<TARQ DriverName=\"CKEMDrive_USB30_16Bit\">\n"
                        "  <Devices>\n"
                        "    <Channel ChannelId=\"0\" Exsisted=\"1\" SampleFreq=\"2000\" SampleLength=\"4096\" />\n"
                        "  </Devices>\n"
                        "  <DataFile DataFileName=\"Golden\" />\n"
                        "</TARQ>\n";

class ReplayCardsSimTest : public usb30_test::UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        program.emplace("tarq_replaycards");
        home = program->Path();
        ASSERT_NO_FATAL_FAILURE(usb30_test::OpenRecordingProgram(home, kSettings, "SimRun", layout, state));
    }
    void TearDown() override
    {
        // Comes first, while the simulated devices and the folder still exist: it stops the
        // driver, closes the recording and takes the pointers to state and layout, members of this
        // fixture, out of the globals.
        usb30_test::CloseRecordingProgram(live);
        UsbSimTest::TearDown();
        program.reset();
    }

    // The channels (1-based) of the cards a settings sheet finds: card numbers 0 to 63.
    static std::set<int> SheetChannels(CKEMDrive& drive, int perCard)
    {
        std::set<int> channels;
        for (int k = 0; k < CKEMDrive::kMaxLiveCards; ++k) {
            CKEM_HardWare* card = drive.GetCard(k);
            if (card == nullptr || card->ChannelRecords() == nullptr)
                continue;
            // Card number and index give the channel. With four channels a card, card 5 and index
            // 1 make 5 * 4 + 1 + 1 = 22; with one a card, card 21 and index 0 make 22 too.
            for (uint32_t j = 0; j < card->ChannelCount(); ++j)
                channels.insert(card->CardNo * perCard + card->ChannelRecords()[j].ChannelIndex + 1);
        }
        return channels;
    }

    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    CKEMDrive_USB30_16Bit live;
    tarq_test::DriveState state{live};
};

TEST_F(ReplayCardsSimTest, TheReplayDriversGiveTheCardsOfTheRecordedChannelsToTheSettingsSheets)
{
    const auto cards = AddSendingCards(1000, 5);
    AddChassis();
    ASSERT_EQ(live.Open(0), 2);
    // As the main window marks them: the channels of the cards found, 1 to 4 and 21 to 24.
    for (int r : {0, 1, 2, 3, 20, 21, 22, 23})
        g_SystemConfig.Rows[size_t(r)].Exsisted = 1;
    // Row 21 is channel 22, the second channel of card 5. Its length differs from the 4096 of row
    // 0, so a replay that mixed up the rows would show.
    g_SystemConfig.Rows[21].SampleLength = 2048;
    // The rows were changed after Open had found the cards, so they are copied to them before the
    // start.
    for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
        if (CKEM_HardWare* card = live.GetCard(n))
            CopyChannelRowsToCard(*card, g_SystemConfig.Rows);
    }
    ASSERT_EQ(live.StartSample(), 1);
    ASSERT_TRUE(WaitFor([&] { return cards[1]->WavesSent() >= 2 && live.SavedWaveCount() >= 2; }));
    live.StopSample();
    const std::string name = g_DataFileManager.GetCurrentFileName();
    g_DataFileManager.CloseAll(1);
    ASSERT_FALSE(name.empty());
    g_SystemConfig.ReplayFilePath = (home / "Data").string() + "/";
    g_SystemConfig.ReplayFileName = name;

    const std::set<int> recorded = {1, 2, 3, 4, 21, 22, 23, 24};
    {
        // Four channels a card: cards 0 and 5.
        g_SystemConfig.Rows.assign(SystemConfig::kRowsAfterLoad, CChannelConfigGridRow());
        CKEMDrive_File_USB30_16Bit replay;
        ASSERT_EQ(replay.Open(1), 2);
        EXPECT_EQ(SheetChannels(replay, 4), recorded);
        ASSERT_NE(replay.GetCard(0), nullptr);
        ASSERT_NE(replay.GetCard(5), nullptr);
        EXPECT_EQ(replay.GetCard(0)->ChannelRecords()[0].SampleLength, 4096u);
        EXPECT_EQ(replay.GetCard(5)->ChannelRecords()[1].SampleLength, 2048u);
    }
    {
        // One card a channel, in the slot of the channel's row.
        g_SystemConfig.Rows.assign(SystemConfig::kRowsAfterLoad, CChannelConfigGridRow());
        CKEMDrive_File_WLan replay;
        ASSERT_EQ(replay.Open(1), 8);
        EXPECT_EQ(SheetChannels(replay, 1), recorded);
        ASSERT_NE(replay.GetCard(0), nullptr);
        ASSERT_NE(replay.GetCard(21), nullptr);
        EXPECT_EQ(replay.GetCard(0)->ChannelRecords()[0].SampleLength, 4096u);
        // Row 21 again: here it has a card of its own, so its record is at index 0 and not 1.
        EXPECT_EQ(replay.GetCard(21)->ChannelRecords()[0].SampleLength, 2048u);
    }
}

} // namespace
