// The configuration side of the interface: requests, imports, routing, reading and changing
// settings, restarts.
#include <cstdlib>

#include "PulsorTestSupport.h"

using namespace pulsor_test;

namespace {

constexpr uint64_t kT0 = 1000000;

// One excursion of the given height at sample 10 of a 200-sample block; records after flush.
size_t HitsFor(PulsorHandle* h, int32_t channel, int32_t height)
{
    std::vector<int32_t> block(200, 0);
    block[10] = height;
    if (PulsorProc(h, channel, kT0, block.data(), 0) < 0)
        return 0;
    return Flush(h, channel).size();
}

} // namespace

TEST(PulsorRequest, LayoutSizeMustMatchTheRecordSize)
{
    Handle h(PulsorCreate());
    ASSERT_NE(h, nullptr);
    for (bool spectrum : {false, true}) {
        const std::vector<uint32_t>& ids = ProgramIds(spectrum);
        const int32_t n = static_cast<int32_t>(ids.size());
        EXPECT_EQ(PulsorSelectParam(h.get(), ids.data(), n, 64), 0);
        EXPECT_EQ(PulsorSelectParam(h.get(), ids.data(), n, 56), -1);
        EXPECT_EQ(PulsorSelectParam(h.get(), ids.data(), n, 72), -1);
    }
    struct Case {
        std::vector<uint32_t> ids;
        int32_t size;
    };
    // 6-byte fields start on multiples of 6 (8-byte alignment would make 32); unknown ids
    // take no room.
    for (const Case& tc : {Case{{0, 1, 1, 1}, 24}, Case{{0, 39, 1, 1000, 7}, 16},
                           Case{{15, 0}, 16}, Case{{40, 41}, 0}}) {
        EXPECT_EQ(PulsorSelectParam(h.get(), tc.ids.data(), static_cast<int32_t>(tc.ids.size()),
                                    tc.size),
                  0)
            << "size " << tc.size;
        EXPECT_EQ(PulsorSelectParam(h.get(), tc.ids.data(), static_cast<int32_t>(tc.ids.size()),
                                    tc.size + 8),
                  -1);
    }
    EXPECT_EQ(PulsorSelectParam(h.get(), nullptr, 0, 64), 0);
}

// A request refused for its size leaves the records in the layout of the last accepted one.
TEST(PulsorRequest, ARefusedRequestKeepsTheInstalledLayout)
{
    int16_t ext[12];
    for (int k = 0; k < 12; ++k)
        ext[k] = static_cast<int16_t>(100 * (k + 1));
    for (bool spectrum : {false, true}) {
        Handle h = Open({MakeCfg(0, 1000, 1000)}, spectrum, ext);
        const std::vector<uint32_t>& other = ProgramIds(!spectrum);
        ASSERT_EQ(PulsorSelectParam(h.get(), other.data(), static_cast<int32_t>(other.size()), 72), -1);
        ASSERT_EQ(PulsorStart(h.get(), ext), 0);
        std::vector<int32_t> block(1000, 0);
        block[10] = 100;
        const std::vector<Hit> hits = Proc(h.get(), 0, kT0, block);
        ASSERT_EQ(hits.size(), 1u) << spectrum;
        // Offsets 54 to 63: inputs 8 to 12, or the powers of bands that are all off.
        for (size_t k = 7; k < 12; ++k)
            EXPECT_EQ(hits[0].tail[k], spectrum ? 0 : static_cast<uint16_t>(ext[k])) << spectrum << " word " << k;
    }
}

TEST(PulsorImport, RefusesRecordsItCannotWorkWith)
{
    Handle h(PulsorCreate());
    PulsorChannelCfg c = MakeCfg(127, 1000, 100);
    EXPECT_EQ(PulsorImportCfg(h.get(), &c, 1), 0);
    struct Case {
        const char* what;
        void (*spoil)(PulsorChannelCfg&);
    };
    for (const Case& tc : {Case{"channel 128", [](PulsorChannelCfg& r) { r.Channel = 128; }},
                           Case{"rate 0", [](PulsorChannelCfg& r) { r.SampleRate = 0; }}}) {
        std::vector<PulsorChannelCfg> cfgs = {MakeCfg(0, 1000, 100), MakeCfg(1, 1000, 100)};
        tc.spoil(cfgs[1]);
        EXPECT_EQ(PulsorImportCfg(h.get(), cfgs.data(), 2), -1) << tc.what;
    }
    EXPECT_EQ(PulsorImportCfg(h.get(), nullptr, 0), 0); // no channels at all
}

TEST(PulsorImport, ChannelNumbersRouteToTheirRecords)
{
    std::vector<PulsorChannelCfg> cfgs = {MakeCfg(5, 1000, 200), MakeCfg(9, 1000, 200),
                                          MakeCfg(5, 1000, 200)};
    cfgs[2].ParamThreshold = 60; // 328 counts with the preamp: the later record wins
    Handle h = Open(cfgs);
    EXPECT_EQ(HitsFor(h.get(), 5, 100), 0u);
    EXPECT_EQ(HitsFor(h.get(), 5, 3300), 1u);
    EXPECT_EQ(HitsFor(h.get(), 9, 100), 1u);
    for (int32_t unknown : {-1, 0, 6, 127, 128}) {
        std::vector<int32_t> block(200, 0);
        EXPECT_EQ(PulsorProc(h.get(), unknown, kT0, block.data(), 0), -1) << unknown;
        EXPECT_EQ(PulsorFlushIfTimeout(h.get(), unknown, UINT64_MAX), -1) << unknown;
    }

    // A new import with another count: old channel numbers stop routing.
    PulsorChannelCfg only = MakeCfg(9, 1000, 200);
    ASSERT_EQ(PulsorImportCfg(h.get(), &only, 1), 0);
    ASSERT_EQ(PulsorStart(h.get(), nullptr), 0);
    std::vector<int32_t> block(200, 0);
    EXPECT_EQ(PulsorProc(h.get(), 5, kT0, block.data(), 0), -1);
    EXPECT_EQ(HitsFor(h.get(), 9, 100), 1u);
}

TEST(PulsorConfig, GetCfgHandsBackCopiesWithTheirOwnBandTables)
{
    PulsorBand bands[3] = {{1, 10, 50}, {0, 50, 100}, {1, 100, 400}};
    std::vector<PulsorChannelCfg> cfgs = {MakeCfg(3, 2000, 1024), MakeCfg(4, 1000, 512)};
    for (PulsorChannelCfg& c : cfgs) {
        c.WaveEnable = 1;
        c.SpectrumSetting[1] = 77;
        c.Reserved116 = 99;
        c.BandCount = 3;
        c.Bands = bands;
    }
    cfgs[0].BandPowerOn = 1; // the second channel keeps no table
    Handle h = Open(cfgs);

    std::vector<PulsorChannelCfg> out(3);
    std::memset(out.data(), 0, out.size() * sizeof(PulsorChannelCfg));
    ASSERT_EQ(PulsorGetCfg(h.get(), out.data(), 3), 2);
    EXPECT_EQ(out[0].Channel, 3u);
    EXPECT_EQ(out[0].SampleRate, 2000u);
    EXPECT_EQ(out[0].SpectrumSetting[1], 77u);
    EXPECT_EQ(out[0].Reserved116, 99u);
    ASSERT_EQ(out[0].BandCount, 3u);
    ASSERT_NE(out[0].Bands, nullptr);
    EXPECT_NE(out[0].Bands, bands);
    EXPECT_EQ(std::memcmp(out[0].Bands, bands, sizeof bands), 0);
    EXPECT_EQ(out[1].BandCount, 0u);
    EXPECT_EQ(out[1].Channel, 4u);

    // The library took its own copy: changing the caller's table changes nothing.
    bands[0].Upper = 60;
    PulsorBand* table = out[0].Bands;
    ASSERT_EQ(PulsorGetCfg(h.get(), out.data(), 1), 1);
    EXPECT_EQ(out[0].Bands, table); // same count: the destination keeps its table
    EXPECT_EQ(out[0].Bands[0].Upper, 50u);
    std::free(out[0].Bands);
}

TEST(PulsorConfig, SetCfgChangesRunningChannelsButNotTheirRouting)
{
    std::vector<PulsorChannelCfg> cfgs = {MakeCfg(2, 1000, 200), MakeCfg(6, 1000, 200)};
    Handle h = Open(cfgs);
    EXPECT_EQ(HitsFor(h.get(), 2, 100), 1u);

    std::vector<PulsorChannelCfg> changed = cfgs;
    changed[0].ParamThreshold = 60; // 328 counts
    changed[0].Channel = 11;        // routing stays as imported
    changed[1].SampleRate = 0;      // refused, the channel keeps its settings
    EXPECT_EQ(PulsorSetCfg(h.get(), changed.data(), 5), 1);
    EXPECT_EQ(HitsFor(h.get(), 2, 100), 0u);
    EXPECT_EQ(HitsFor(h.get(), 2, 400), 1u);
    EXPECT_EQ(HitsFor(h.get(), 6, 100), 1u);
    std::vector<int32_t> block(200, 0);
    EXPECT_EQ(PulsorProc(h.get(), 11, kT0, block.data(), 0), -1);

    PulsorChannelCfg back;
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(PulsorGetCfg(h.get(), &back, 1), 1);
    EXPECT_EQ(back.ParamThreshold, 60u);
    EXPECT_EQ(back.Channel, 11u);
}

TEST(PulsorLifecycle, StartPutsEveryChannelBackToIdle)
{
    Handle h = Open({MakeCfg(0, 1000, 200)});
    std::vector<int32_t> block(200, 0);
    block[190] = 100;
    ASSERT_EQ(PulsorProc(h.get(), 0, kT0, block.data(), 0), 0);
    ASSERT_EQ(PulsorStart(h.get(), nullptr), 0);
    EXPECT_EQ(PulsorProc(h.get(), 0, 0, nullptr, 1), 0);
    EXPECT_EQ(PulsorStop(h.get()), 0);
}

// Before PulsorStart there is no output area: hits are dropped, nothing breaks.
TEST(PulsorLifecycle, ProcBeforeStartWritesNothing)
{
    Handle h(PulsorCreate());
    PulsorChannelCfg c = MakeCfg(0, 1000, 200);
    ASSERT_EQ(PulsorImportCfg(h.get(), &c, 1), 0);
    std::vector<int32_t> block(200, 0);
    block[10] = 100;
    EXPECT_EQ(PulsorProc(h.get(), 0, kT0, block.data(), 0), 0);
    PulsorHitParams out;
    EXPECT_EQ(PulsorGetParam(h.get(), 1, &out), 0);
    EXPECT_EQ(PulsorProc(h.get(), 0, kT0, nullptr, 0), -1); // samples are due unless flushing
}
