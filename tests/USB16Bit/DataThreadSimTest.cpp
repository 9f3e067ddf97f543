// The data thread between simulated cards and the card parsers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "HardDrive/USB30_16Bit/USB30_16Bit_Data_Thread.h"
#include "KEMCommon/Log.h"
#include "support/TempFolder.h"
#include "USB16Bit/UsbSimFixture.h"
#include "usbsim/Usb30Packets.h"

namespace {

using namespace usbsim::usb30;
using usb30_test::WaitFor;

// A driver that only holds cards.
class CardHolder : public CKEMDrive {
public:
    CKEM_HardWare* GetCard(int cardNo) override { return CardSlot(cardNo); }
    CHardWare_USB30_16Bit* Add(int cardNo)
    {
        auto card = std::make_unique<CHardWare_USB30_16Bit>();
        card->Drive = this;
        card->CardNo = cardNo;
        // Cards are added as already sampling because these tests start the data thread directly,
        // and it refuses to start when the only card is idle.
        card->CardState = CKEM_HardWare::kStateSampling;
        card->LinkSpeed = CHardWare_USB30_16Bit::kLinkUsb3;
        // The driver's slot takes ownership on the next line, so the plain pointer is taken first;
        // tests use it only while the driver still holds the card.
        CHardWare_USB30_16Bit* raw = card.get();
        SetCardSlot(cardNo, std::move(card));
        return raw;
    }
};

class DataThreadSimTest : public usb30_test::UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        drive.SetStartTime(SYSTEMTIME{2026, 12, 1, 9, 0, 0, 0, 0});
    }
    void TearDown() override
    {
        // The order matters: the thread works on the cards' parsers and receive buffers, so it
        // ends before the cards go, and the simulated devices go last.
        thread.reset();
        drive.DeleteAllCards();
        UsbSimTest::TearDown();
    }

    // A simulated card opened under its number, and its parser in the driver.
    std::pair<std::shared_ptr<usbsim::SimUsb30Card>, CHardWare_USB30_16Bit*> Card(int cardNo)
    {
        auto sim = AddCard(cardNo);
        QVX_PCIBOARD b{};
        // The device just added is the last one listed. Its index is not its card number: a lone
        // card 5 has index 0.
        b.DeviceIndex = Usb30Io::CountDevices() - 1;
        EXPECT_EQ(Usb30Io::OpenCard(&b), 0);
        return {sim, drive.Add(cardNo)};
    }

    // Builds blocks of eight hits, two for each of four channels, with arrivals 100 ticks apart
    // running on across blocks. Three blocks from 1000 give 24 hits, the last at 1000 + 23 * 100 =
    // 3300.
    static std::vector<uint8_t> HitBlocks(int cardNo, uint32_t blocks, uint64_t firstTime)
    {
        std::vector<uint8_t> out;
        for (uint32_t b = 0; b < blocks; ++b) {
            HitPacket hits[8];
            for (uint32_t k = 0; k < 8; ++k) {
                hits[k].cardNo = static_cast<uint32_t>(cardNo);
                hits[k].channel = k % 4;
                hits[k].arrival = firstTime + (b * 8 + k) * 100;
                hits[k].amplitude = 500;
                hits[k].end = hits[k].arrival + 50;
                hits[k].counts = 1;
            }
            AppendHitBlock(out, hits, 8);
        }
        return out;
    }

    static uint32_t HitCount(CHardWare_USB30_16Bit* card)
    {
        uint32_t n = 0;
        for (auto& fifo : card->ParamFIFO)
            n += fifo.Count();
        return n;
    }

    CardHolder drive;
    std::unique_ptr<CUSB30_16Bit_Data_Thread> thread = std::make_unique<CUSB30_16Bit_Data_Thread>();
};

TEST(DataThreadLog, ItsMakingAndEndAreOnDiskAtOnceUnderItsName)
{
    const std::filesystem::path file = LogChannel0().CurrentPath();
    // Reads the file afresh on each call, with no flush before it, so an entry is found only if it
    // has already reached the disk.
    const auto Read = [&file] { return tarq_test::ReadFile(file); };
    auto thread = std::make_unique<CUSB30_16Bit_Data_Thread>();
    EXPECT_NE(Read().find("] CUSB30_16Bit_Data_Thread [HardDrive/USB16Bit/USB30_16Bit_Data_Thread "), std::string::npos);
    thread.reset();
    EXPECT_NE(Read().find("] ~CUSB30_16Bit_Data_Thread [HardDrive/USB16Bit/USB30_16Bit_Data_Thread "), std::string::npos);
}

TEST_F(DataThreadSimTest, TwoCardsAreServedAndTheirStreamsParsed)
{
    auto [sim0, card0] = Card(0);
    auto [sim5, card5] = Card(5);
    // Card 0 carries a triggered waveform split across transfers and a streaming channel
    // with a gap.
    card0->ChannelRecords()[3].IsStreaming = 1;
    card0->ChannelRecords()[3].SampleFreq = 1000;
    // The length holds for the streaming channel too: its blocks cover samples 0 to 251, 500 to
    // 751 and 752 to 1003, so one record of 1000 fills and the last four samples do not complete
    // another.
    card0->SetWaveLength(1000);
    std::vector<uint8_t> stream = HitBlocks(0, 3, 1000);
    std::vector<int16_t> samples(1000, 77);
    AppendTriggeredWave(stream, 0, 1, 5000, samples.data(), 1000);
    std::vector<int16_t> block(kStreamSamples, 5);
    AppendStreamBlock(stream, 0, 3, 0, block.data());
    AppendStreamBlock(stream, 0, 3, 5000, block.data());  // sample 500: 248 missing
    AppendStreamBlock(stream, 0, 3, 7520, block.data());  // sample 752: fills up to 1004
    // The numbers cut the stream into transfers, counted in blocks. The first carries two of the
    // three hit blocks, the second the last one and the start of the waveform, so the parser has
    // to carry a partial waveform over.
    sim0->QueueStream(stream, {2, 3, 1, 2, 1, 1});
    sim5->QueueStream(HitBlocks(5, 4, 2000), {1, 1, 1, 1});

    thread->SetDriver(&drive);
    ASSERT_EQ(thread->Start(), 1);
    EXPECT_EQ(thread->CardCount(), 2u);
    // Parsing runs on the data thread, so all results are awaited together: 3 * 8 hits, 4 * 8
    // hits, and one triggered plus one streamed record.
    ASSERT_TRUE(WaitFor([&] { return HitCount(card0) == 24 && HitCount(card5) == 32 && card0->WaveFIFO.Count() == 2; }));
    EXPECT_TRUE(sim0->ScriptDrained());
    EXPECT_TRUE(sim5->ScriptDrained());

    // Samples follow the record header, so the buffer takes the FIFO's full item size. Both pops
    // reuse it, so the first record is checked before the second overwrites it.
    std::vector<uint8_t> item(card0->WaveFIFO.ItemSize());
    auto* w = reinterpret_cast<WaveRecord*>(item.data());
    ASSERT_EQ(card0->WaveFIFO.Pop(w), 1);
    // Recorded channel numbers count from 1: card 0's channel 1 becomes 2, and its channel 3
    // becomes 4.
    EXPECT_EQ(w->channel, 2u);
    EXPECT_EQ(w->Samples()[999], 77);
    ASSERT_EQ(card0->WaveFIFO.Pop(w), 1);
    EXPECT_EQ(w->channel, 4u);
    // These indexes sit on both sides of each edge of the gap: 252 to 499 were never sent and must
    // read as zero.
    EXPECT_EQ(w->Samples()[251], 5);
    EXPECT_EQ(w->Samples()[252], 0);
    EXPECT_EQ(w->Samples()[499], 0);
    EXPECT_EQ(w->Samples()[500], 5);
    EXPECT_EQ(w->Samples()[999], 5);
}

TEST_F(DataThreadSimTest, ALoneCardNumberFiveIsServed)
{
    auto [sim, card] = Card(5);
    sim->QueueStream(HitBlocks(5, 2, 100));
    thread->SetDriver(&drive);
    ASSERT_EQ(thread->Start(), 1);
    EXPECT_EQ(thread->CardCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return HitCount(card) == 16; }));
}

TEST_F(DataThreadSimTest, ShortTransfersAndPausedDataAreDropped)
{
    auto [sim, card] = Card(2);
    std::vector<uint8_t> shortOne = HitBlocks(2, 1, 100);
    shortOne.resize(300);
    sim->QueueStream(shortOne);
    thread->SetDriver(&drive);
    ASSERT_EQ(thread->Start(), 1);
    // Dropped transfers count as served too. Waiting on that count shows the transfer was handled,
    // whereas zero hits would also hold before it arrived.
    ASSERT_TRUE(WaitFor([&] { return thread->TransfersServed() == 1; }));
    EXPECT_EQ(HitCount(card), 0u);

    thread->SetPaused(true);
    sim->QueueStream(HitBlocks(2, 2, 200), {1, 1});
    ASSERT_TRUE(WaitFor([&] { return thread->TransfersServed() == 3; }));
    EXPECT_EQ(HitCount(card), 0u);
    // Resuming is only sound once both paused transfers are served; one still pending would be
    // parsed and add its eight hits.
    thread->SetPaused(false);
    sim->QueueStream(HitBlocks(2, 1, 300));
    ASSERT_TRUE(WaitFor([&] { return thread->TransfersServed() == 4; }));
    EXPECT_EQ(HitCount(card), 8u);
    HitRecord h;
    ASSERT_EQ(card->ParamFIFO[0].Pop(&h), 1);
    // Arrival 300 at 100 ns a tick gives 30000 ns. A hit from the paused blocks, which began at
    // 200, would show 20000 or another earlier value first.
    EXPECT_EQ(h.arrivalNs, 30000u);
}

// A quiet card answers short many times a second: each such read clears what it wrote into
// the card's receive buffer, not the whole 4 MiB.
TEST_F(DataThreadSimTest, AShortTransferClearsOnlyWhatItWrote)
{
    auto [sim, card] = Card(2);
    uint8_t* buffer = card->ReceiveBuffer();
    // A non-zero pattern over the whole buffer makes any byte the thread clears or writes stand
    // out.
    std::memset(buffer, 0xA5, CHardWare_USB30_16Bit::kReceiveBytes);
    std::vector<uint8_t> shortOne = HitBlocks(2, 1, 100);
    shortOne.resize(300);
    sim->QueueStream(shortOne);
    thread->SetDriver(&drive);
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return thread->TransfersServed() >= 1; }));
    // Ending the thread first keeps it from touching the buffer during the counts; the buffer
    // belongs to the card, which the driver still holds.
    thread.reset();
    const uint8_t* written = buffer;
    const uint8_t* end = buffer + CHardWare_USB30_16Bit::kReceiveBytes;
    EXPECT_EQ(std::count(written, written + 300, 0), std::ptrdiff_t{300});
    EXPECT_EQ(std::count(written + 300, end, 0xA5), end - (written + 300));
}

TEST_F(DataThreadSimTest, NoSamplingCardMeansNoStart)
{
    auto [sim, card] = Card(1);
    card->CardState = CKEM_HardWare::kStateIdle;
    thread->SetDriver(&drive);
    EXPECT_EQ(thread->Start(), 0);
}

} // namespace
