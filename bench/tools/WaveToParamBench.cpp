// The hit recomputation from a waveform file in the page cache: waveform samples per second
// recomputed into a hit file, beside Pulsor's own rate on the same samples already in
// memory (the baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "Tools/DialogWaveToParamRun.h"
#include "support/TempFolder.h"
#include "Tools/ToolRecordings.h"

namespace {

using namespace tarq_test;

constexpr uint32_t kWaves = 1000;
// Header() repeats this number as SampleLength and kWaves as WaveCount, both as literal text, so a
// change here must be made there as well.
constexpr uint32_t kSamples = 4096;

// The header numbers its channels 0 and 1, while the wave records carry 1 and 2. DataOffset is the
// same 131072 that BM_PulsorOwnRate skips to reach the first record.
std::string Header()
{
    return "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30_16Bit\">\n    <Devices>\n"
           "        <Channel ChannelId=\"0\" Exsisted=\"1\" SampleFreq=\"1000\" SampleLength=\"4096\" />\n"
           "        <Channel ChannelId=\"1\" Exsisted=\"1\" SampleFreq=\"1000\" SampleLength=\"4096\" />\n"
           "    </Devices>\n    <DataFile CurFileIndex=\"0\" ParamStartIndex=\"0\" ParamCount=\"0\" WaveStartIndex=\"0\""
           " WaveCount=\"1000\" DataOffset=\"131072\" WaveFileSize=\"0\" TickCount=\"1\" />\n</TARQ>\n";
}

// Waves on channels 1 and 2, each with a burst and low noise.
struct WaveFile {
    WaveFile()
    {
        std::vector<unsigned char> all;
        for (uint32_t k = 0; k < kWaves; ++k) {
            // The cast to 64 bits comes before the multiplication because the product outgrows 32
            // bits from k = 430 on; the last wave is at 9990000000.
            auto bytes = Wave(k, k % 2 + 1, kSamples, At(10, 0, static_cast<int>(k / 20 % 60)), uint64_t(k) * 10000000, 1000);
            auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
            for (uint32_t n = 0; n < kSamples; ++n) {
                // The burst covers samples 1000 to 1399 with a sine of about 21 samples per
                // period, and its peak of 8000 stays well inside int16_t.
                const bool burst = n >= 1000 && n < 1400;
                w->Samples()[n] = static_cast<int16_t>(burst ? 8000 * std::sin(0.3 * n) : (n * 7919 % 11) - 5);
            }
            // Records lie back to back with equal lengths. BM_PulsorOwnRate finds wave k by that
            // fixed stride, so waves of mixed lengths would break it.
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        path = (folder.Path() / "Data_1.aed").string();
        WriteRecording(path, Header(), all.data(), all.size());
        settings.WaveFiles = {path};
        settings.OutputPath = (folder.Path() / "out.pra").string();
        settings.HeaderText = Header();
        settings.Channels = {1, 2};
        settings.Values = tools::WaveToParamValues{40, 200, 300, 100};
        // Needs HeaderText set first, as it parses the rows from it. The baseline builds its
        // channel configurations from rows 0 and 1 of RecordedRows and CurrentRows, so both
        // benchmarks work from the same settings.
        tools::ReadRecordedRows(settings.HeaderText, settings.RecordedRows);
        settings.CurrentRows.assign(128, CChannelConfigGridRow());
        settings.TotalWaves = kWaves;
    }
    TempFolder folder{"wave2parambench"};
    std::string path;
    tools::WaveToParamSettings settings;
};

// Built once on the first call. Both benchmarks call it before their loops, which keeps generating
// and writing the waves out of the timing.
WaveFile& Files()
{
    static WaveFile files;
    return files;
}

// Fills in just the arrival time and accepts every hit, so that building records adds little to
// the recomputation's time.
struct PlainHits : tools::IWaveToParamHits {
    bool Build(const PulsorHitParams& p, const SYSTEMTIME&, HitRecord& hit) override
    {
        // The high half is widened before the shift, which would otherwise lose it. The factor 100
        // turns the tick count into nanoseconds: 10000000 ticks become 1000000000 ns, one second.
        hit.arrivalNs = (uint64_t(p.ArrivalHigh) << 32 | p.ArrivalLow) * 100;
        return true;
    }
};

void BM_PulsorOwnRate(benchmark::State& state)
{
    const WaveFile& f = Files();
    std::vector<std::vector<int32_t>> blocks;
    // The same samples, already converted, fed straight to Pulsor.
    const auto bytes = ReadAll(f.path);
    // Reads the waves back from the written file and converts them ahead of the loop, so the
    // baseline's time holds neither file access nor sample conversion.
    for (uint32_t k = 0; k < kWaves; ++k) {
        const auto* w = reinterpret_cast<const WaveRecord*>(bytes.data() + 131072 + k * WaveRecordSize(kSamples));
        std::vector<int32_t> b(kSamples);
        for (uint32_t n = 0; n < kSamples; ++n)
            b[n] = tools::PulsorSampleOf(w->Samples()[n], w->dataFormat);
        blocks.push_back(std::move(b));
    }
    std::vector<PulsorChannelCfg> cfgs;
    // One row of bands per channel, in the same scope as cfgs, which is imported again in every
    // iteration.
    PulsorBand bands[2][5];
    for (int c = 0; c < 2; ++c)
        cfgs.push_back(tools::ChannelCfgFor(f.settings.RecordedRows[size_t(c)], f.settings.CurrentRows[size_t(c)],
                                            f.settings.CurrentEx, f.settings.Values, bands[c]));
    std::vector<PulsorHitParams> out(3000);
    int16_t ext[PULSOR_EXT_PARAMS] = {};
    const auto ids = tools::WaveToParamIds(false);
    std::vector<int32_t> block(kSamples);
    uint64_t hits = 0;
    for (auto _ : state) {
        // A fresh handle per iteration, because the wave times start again at 0 each time.
        // Creating, configuring and cleaning up are therefore part of the measured time.
        PulsorHandle* h = PulsorCreate();
        PulsorImportCfg(h, cfgs.data(), 2);
        PulsorSelectParam(h, ids.data(), 21, 64);
        PulsorStart(h, ext);
        for (uint32_t k = 0; k < kWaves; ++k) {
            std::copy(blocks[k].begin(), blocks[k].end(), block.begin());   // Pulsor may filter in place
            // The channel index is zero-based here: wave 0, recorded on channel 1, goes to index
            // 0. The time is the one the file gives that wave.
            const int32_t n = PulsorProc(h, static_cast<int32_t>(k % 2), uint64_t(k) * 10000000, block.data(), 0);
            // The request is capped at the 3000 entries out can hold; a count of zero or less
            // fetches nothing.
            if (n > 0)
                hits += static_cast<uint64_t>(PulsorGetParam(h, static_cast<uint32_t>(std::min(n, 3000)), out.data()));
        }
        PulsorCleanup(h);
    }
    benchmark::DoNotOptimize(hits);
    // This counter kind divides by time only, so the iterations are multiplied in here: 10
    // iterations of 4096000 samples count as 40960000.
    state.counters["samples/s"] =
        benchmark::Counter(double(kWaves) * kSamples * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RecomputeWaveFile(benchmark::State& state)
{
    const WaveFile& f = Files();
    std::atomic<int> cancel{0};
    PlainHits hits;
    tools::IWaveToParamObserver quiet;
    uint32_t made = 0;
    for (auto _ : state)
        made = tools::RunWaveToParam(f.settings, cancel, hits, quiet).Hits;
    // The hits of the last run alone, shown as a plain number to tell whether the recomputation
    // found the bursts.
    state.counters["hits"] = made;
    state.counters["samples/s"] =
        benchmark::Counter(double(kWaves) * kSamples * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PulsorOwnRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecomputeWaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
