// The cards found again by the settings sheet's Refresh and the sheet left with Cancel: the
// recording made next holds waveforms of the rate and length its header gives each channel.
#include "UserSession.h"

#include <regex>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/WaveRecord.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("SheetRefresh_e2e"));

struct Sampling {
    int Rate = 0;
    int Length = 0;
};

// The sample rate and length the header of a recording file gives each channel (1-based).
// The header is read as text: it is of code page 936 on disk.
std::map<uint32_t, Sampling> HeaderSampling(const fs::path& file)
{
    const std::string text = tarq_test::ReadFile(file).substr(0, recording_file::kDataOffset);
    std::map<uint32_t, Sampling> channels;
    const std::regex channel("<Channel [^>]*/>");
    const auto number = [](const std::string& element, const char* name) {
        std::smatch m;
        return std::regex_search(element, m, std::regex(std::string(" ") + name + "=\"([0-9]+)\""))
                   ? std::stoi(m[1].str()) : -1;
    };
    for (auto it = std::sregex_iterator(text.begin(), text.end(), channel); it != std::sregex_iterator(); ++it) {
        const std::string element = it->str();
        const int id = number(element, "ChannelId");
        if (id >= 0 && number(element, "Exsisted") == 1)
            channels[static_cast<uint32_t>(id + 1)] = Sampling{number(element, "SampleFreq"), number(element, "SampleLength")};
    }
    return channels;
}

} // namespace

TEST(SheetRefresh, CancelAfterRefreshRecordsWithTheSettingsTheHeaderSays)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString sheet = QStringLiteral("CKEMSystemSetDlg_Usb30_16Bit");
    UserSession user;
    // The first card's channels at 5000 kHz, 1024 samples (its last channel asks for 512: a
    // card records all its channels at the longest length its rows ask for, and the header
    // says so), the second's at 2000 kHz, 4096 samples; a card found anew samples at
    // 10000 kHz, 2048 samples.
    StartWithSettings(user, [](std::string& settings) {
        for (int id = 0; id < 8; ++id)
            ASSERT_TRUE(SetSampling(settings, id, id < 4 ? 5000 : 2000, id < 3 ? 1024 : id == 3 ? 512 : 4096)) << id;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    user.Command(sample, 32779);
    user.WaitForWindow(sheet);
    user.ClickControl(sheet, "c9");
    user.WaitFor("the simulated cards", [](const Layout& l) { return l.Pane(642).contains(" 2 / "); });
    user.Shot("refreshed");
    user.ClickControl(sheet, "c2");
    user.WaitForNoWindow(sheet);

    user.ClickElement(32780);
    user.WaitForWindow("dlg332");
    user.ClickControl("dlg332", "c1");
    // Two cards at 5 waveforms a second each: a few seconds give some tens of waveforms.
    user.WaitFor("hits of the recording", [](const Layout& l) { return l.PaneNumber(521) >= 6000; });
    user.Stop();
    const fs::path hitFile = user.OnlyRecording();
    fs::path waveFile = hitFile;
    waveFile.replace_extension(".aed");
    user.WaitFor("the recording closed", [&](const Layout&) {
        return fs::file_size(hitFile) < (uintmax_t{100} << 20) && fs::file_size(waveFile) < (uintmax_t{100} << 20);
    });
    user.Close();

    const std::map<uint32_t, Sampling> header = HeaderSampling(waveFile);
    ASSERT_EQ(header.size(), 8u);
    for (const auto& [channel, sampling] : header) {
        EXPECT_EQ(sampling.Rate, channel <= 4 ? 5000 : 2000) << "channel " << channel;
        EXPECT_EQ(sampling.Length, channel <= 4 ? 1024 : 4096) << "channel " << channel;
    }
    CKEMDataFileManager store;
    ASSERT_EQ(store.CreateDataFiles(hitFile.parent_path().string() + "/", hitFile.filename().string(), 1), 1);
    uint32_t waves = 0;
    for (int i = 0; i < store.GetPairCount(); ++i)
        waves += store.Pair(i).WaveCount.load();
    ASSERT_GE(waves, 10u);
    std::map<uint32_t, int> perChannel;
    for (uint32_t index = 0; index < waves; ++index) {
        uint32_t bytes = 1;
        const void* p = store.MapWaveView(index, bytes, CKEMDataFileManager::kViewRead);
        ASSERT_NE(p, nullptr) << "waveform " << index;
        const WaveRecord* r = WaveRecordAt(p, bytes);
        ASSERT_NE(r, nullptr) << "waveform " << index;
        const auto at = header.find(r->channel);
        ASSERT_NE(at, header.end()) << "waveform " << index << " of channel " << r->channel;
        EXPECT_EQ(static_cast<int>(r->sampleRate), at->second.Rate) << "waveform " << index << " of channel " << r->channel;
        EXPECT_EQ(static_cast<int>(r->sampleCount), at->second.Length) << "waveform " << index << " of channel " << r->channel;
        ++perChannel[r->channel];
        store.UnmapView(p);
    }
    store.CloseAll(1);
    EXPECT_GE(perChannel.size(), 2u);
}
