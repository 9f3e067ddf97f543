// Hit extraction throughput of libPulsor on synthetic AE, eight channels at 2 MHz in blocks
// of 8192 samples, with and without the block filter. Two signals: sparse decaying bursts at
// random times over noise (mostly idle scanning), and strong breaks like pencil-lead breaks
// that keep the channels inside hits about half of the time (the in-hit path). The baseline
// is a plain threshold scan over the same samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Pulsor.h"

namespace {

constexpr int kChannels = 8;
constexpr uint32_t kRateKHz = 2000;
constexpr uint32_t kBlock = 8192;
constexpr size_t kBlocksPerChannel = 128; // about 0.5 s of signal per channel
constexpr size_t kSamplesPerChannel = kBlock * kBlocksPerChannel;
constexpr double kBurstsPerSecond = 200.0;

// 45 dB at the sensor plus 40 dB preamplifier gain: 59 ADC counts.
constexpr uint32_t kThresholdDb = 45;
constexpr int32_t kThresholdCounts = 59;
constexpr uint32_t kHitDefinitionUs = 200;

struct Signal {
    std::vector<std::vector<int32_t>> channels;
    size_t bursts = 0;
};

enum SignalKind { kSparse = 0, kBreaks = 1 };

std::vector<int32_t> ToSamples(const std::vector<double>& x)
{
    std::vector<int32_t> samples(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        samples[i] = static_cast<int32_t>(std::lround(std::clamp(x[i], -32768.0, 32767.0)));
    return samples;
}

const Signal& SyntheticAe()
{
    static const Signal signal = [] {
        Signal s;
        std::mt19937 rng(20261214);
        std::normal_distribution<double> noise(0.0, 8.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double seconds = static_cast<double>(kSamplesPerChannel) / (kRateKHz * 1000.0);
        std::poisson_distribution<int> count(kBurstsPerSecond * seconds);
        const double twoPi = 6.283185307179586;
        for (int ch = 0; ch < kChannels; ++ch) {
            std::vector<double> x(kSamplesPerChannel);
            for (double& v : x)
                v = noise(rng);
            const int bursts = count(rng);
            s.bursts += static_cast<size_t>(bursts);
            for (int b = 0; b < bursts; ++b) {
                const size_t at = static_cast<size_t>(unit(rng) * kSamplesPerChannel);
                const double amplitude = 80.0 * std::pow(250.0, unit(rng)); // 80 to 20000
                const double kHz = 100.0 + 250.0 * unit(rng);
                const double decay = (50.0 + 250.0 * unit(rng)) * kRateKHz / 1000.0; // samples
                const double rise = 10.0 * kRateKHz / 1000.0;
                const double phase = twoPi * unit(rng);
                for (size_t i = at; i < kSamplesPerChannel; ++i) {
                    const double t = static_cast<double>(i - at);
                    const double env = amplitude * (1.0 - std::exp(-t / rise)) * std::exp(-t / decay);
                    if (t > rise && env < 1.0)
                        break;
                    x[i] += env * std::sin(twoPi * kHz * t / kRateKHz + phase);
                }
            }
            s.channels.push_back(ToSamples(x));
        }
        return s;
    }();
    return signal;
}

// Strong breaks every 3.7 to 5.7 ms: a rise within 2 us to 5000 to 30000 counts, two ringing
// modes, a decay of 250 to 500 us. Each rings above the threshold for 1.5 to 3 ms, so with
// the hit definition time the channels are inside hits about half of the time.
const Signal& PencilBreaks()
{
    static const Signal signal = [] {
        Signal s;
        std::mt19937 rng(4711);
        std::normal_distribution<double> noise(0.0, 8.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double twoPi = 6.283185307179586;
        const double samplesPerMs = kRateKHz;
        for (int ch = 0; ch < kChannels; ++ch) {
            std::vector<double> x(kSamplesPerChannel);
            for (double& v : x)
                v = noise(rng);
            for (double at = unit(rng) * 4.7 * samplesPerMs; at < kSamplesPerChannel;
                 at += (3.7 + 2.0 * unit(rng)) * samplesPerMs) {
                ++s.bursts;
                const size_t from = static_cast<size_t>(at);
                const double amplitude = 5000.0 + 25000.0 * unit(rng);
                const double decay = (0.25 + 0.25 * unit(rng)) * samplesPerMs;
                const double rise = 0.002 * samplesPerMs;
                const double kHz1 = 120.0 + 60.0 * unit(rng);
                const double kHz2 = 250.0 + 100.0 * unit(rng);
                const double phase = twoPi * unit(rng);
                for (size_t i = from; i < kSamplesPerChannel; ++i) {
                    const double t = static_cast<double>(i - from);
                    const double env = amplitude * (1.0 - std::exp(-t / rise)) * std::exp(-t / decay);
                    if (t > rise && env < 1.0)
                        break;
                    x[i] += env * (0.7 * std::sin(twoPi * kHz1 * t / kRateKHz + phase) +
                                   0.3 * std::sin(twoPi * kHz2 * t / kRateKHz));
                }
            }
            s.channels.push_back(ToSamples(x));
        }
        return s;
    }();
    return signal;
}

const Signal& SignalOf(int64_t kind)
{
    return kind == kBreaks ? PencilBreaks() : SyntheticAe();
}

PulsorHandle* OpenHandle(bool filter, int16_t* ext)
{
    std::vector<PulsorChannelCfg> cfgs(kChannels);
    for (int ch = 0; ch < kChannels; ++ch) {
        PulsorChannelCfg& c = cfgs[ch];
        std::memset(&c, 0, sizeof c);
        c.Channel = static_cast<uint32_t>(ch);
        c.SampleRate = kRateKHz;
        c.WaveLength = kBlock;
        c.ParamThreshold = kThresholdDb;
        c.PreampGain = 40;
        c.HitDefTime = kHitDefinitionUs;
        c.PeakDefTime = 50;
        c.HitLockTime = 300;
        c.SpectrumStep = 1;
        c.FilterOn = filter ? 1 : 0;
        c.FilterType = 3;
        c.FilterLower = 50;
        c.FilterUpper = 400;
    }
    static const uint32_t ids[21] = {0,  1,  6,  2,  3,  4,  5,  9,  10, 23, 24,
                                     25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    PulsorHandle* h = PulsorCreate();
    if (!h || PulsorImportCfg(h, cfgs.data(), kChannels) != 0 ||
        PulsorSelectParam(h, ids, 21, 64) != 0 || PulsorStart(h, ext) != 0)
        return nullptr;
    return h;
}

// Baseline: the samples at or beyond the threshold, nothing else.
void BM_ThresholdScan(benchmark::State& state)
{
    const Signal& signal = SignalOf(state.range(0));
    size_t above = 0;
    for (auto _ : state) {
        for (const std::vector<int32_t>& ch : signal.channels) {
            for (int32_t x : ch)
                above += (x >= kThresholdCounts || x <= -kThresholdCounts) ? 1 : 0;
        }
        benchmark::DoNotOptimize(above);
    }
    const double samples = static_cast<double>(kChannels * kSamplesPerChannel);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.counters["samples_per_s_per_core"] =
        benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PulsorProc(benchmark::State& state)
{
    const bool filter = state.range(1) != 0;
    Signal signal = SignalOf(state.range(0)); // a private copy: the filter overwrites blocks
    int16_t ext[PULSOR_EXT_PARAMS] = {};
    PulsorHandle* h = OpenHandle(filter, ext);
    if (!h) {
        state.SkipWithError("configuration refused");
        return;
    }
    std::vector<PulsorHitParams> out(PULSOR_OUTPUT_CAPACITY);
    std::vector<int32_t> block(kBlock);
    const uint64_t blockNs = static_cast<uint64_t>(kBlock) * 1000000 / kRateKHz;
    uint64_t t = 0;
    size_t hits = 0;
    uint64_t activeNs = 0; // arrival to end plus the hit definition time, over all hits
    for (auto _ : state) {
        for (size_t b = 0; b < kBlocksPerChannel; ++b, t += blockNs) {
            for (int ch = 0; ch < kChannels; ++ch) {
                int32_t* samples = signal.channels[ch].data() + b * kBlock;
                if (filter) {
                    std::memcpy(block.data(), samples, kBlock * sizeof(int32_t));
                    samples = block.data();
                }
                const int32_t n = PulsorProc(h, ch, t, samples, 0);
                if (n <= 0)
                    continue;
                const int32_t got = PulsorGetParam(h, static_cast<uint32_t>(n), out.data());
                hits += static_cast<size_t>(got);
                for (int32_t k = 0; k < got; ++k) {
                    const PulsorHitParams& r = out[static_cast<size_t>(k)];
                    const uint64_t arrival = r.ArrivalLow | static_cast<uint64_t>(r.ArrivalHigh) << 32;
                    const uint64_t end = r.EndLow | static_cast<uint64_t>(r.EndHigh) << 32;
                    activeNs += (end - arrival) * 100 + kHitDefinitionUs * 1000;
                }
            }
        }
    }
    PulsorCleanup(h);
    const double samples = static_cast<double>(kChannels * kSamplesPerChannel);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.counters["samples_per_s_per_core"] =
        benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hits_per_pass"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
    state.counters["bursts_per_pass"] = static_cast<double>(signal.bursts);
    state.counters["in_hit_fraction"] = static_cast<double>(activeNs) /
                                        (static_cast<double>(t) * kChannels);
}

} // namespace

// Goals: the filtered rate at least 60 M samples/s, and on the breaks PulsorProc without the
// filter at least half the threshold scan's rate.
BENCHMARK(BM_ThresholdScan)->ArgName("breaks")->Arg(kSparse)->Arg(kBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulsorProc)
    ->ArgNames({"breaks", "filter"})
    ->ArgsProduct({{kSparse, kBreaks}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
