// The USB 3.0 16-bit card parser on one core: hits and streaming waveform blocks parsed
// into the FIFOs, each beside a memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "KEMCommon/Log.h"
#include "usbsim/Usb30Packets.h"

extern std::atomic<uint64_t> g_parserBenchAllocations;

namespace {

using namespace usbsim::usb30;
using Clock = std::chrono::steady_clock;

// Bytes per second of a plain copy of a transfer, into a buffer of its own size or, with
// ring set, into successive places of a buffer of that size (as the records go into the
// waveform FIFO's ring).
double MemcpyRate(const std::vector<uint8_t>& bytes, size_t ring = 0)
{
    const size_t places = ring > bytes.size() ? ring / bytes.size() : 1;
    std::vector<uint8_t> target(bytes.size() * places, 1);
    const int rounds = static_cast<int>(std::max<size_t>(16, (256u << 20) / bytes.size()));
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(target.data() + bytes.size() * (size_t(i) % places), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(bytes.size()) * rounds / seconds;
}

struct Bench {
    CKEMDrive drive;
    CHardWare_USB30_16Bit card;
    Bench()
    {
        drive.SetStartTime(SYSTEMTIME{2026, 12, 1, 9, 0, 0, 0, 0});
        card.Drive = &drive;
        card.CardNo = 3;
        card.CardState = CKEM_HardWare::kStateSampling;
    }
};

// A 64 KiB transfer: 128 hit blocks of 8 hits, channels in turn.
std::vector<uint8_t> HitTransfer(uint64_t firstTime)
{
    std::vector<uint8_t> out;
    for (uint32_t b = 0; b < 128; ++b) {
        HitPacket hits[8];
        for (uint32_t k = 0; k < 8; ++k) {
            HitPacket& h = hits[k];
            h.cardNo = 3;
            h.channel = k % 4;
            h.arrival = firstTime + (b * 8 + k) * 10;
            h.amplitude = static_cast<uint16_t>(300 + k * 100);
            h.peak = h.arrival + 3;
            h.end = h.arrival + 40;
            h.counts = 9;
            h.riseCounts = 2;
            h.sumAbs = 12345;
            h.sumSquares = 98765432;
        }
        AppendHitBlock(out, hits, 8);
    }
    return out;
}

void BM_ParseHits(benchmark::State& state)
{
    Bench bench;
    const std::vector<uint8_t> transfer = HitTransfer(1000);
    const double memcpyRate = MemcpyRate(transfer);
    // Until every hit ring went round once.
    for (int i = 0; i < 130; ++i)
        bench.card.ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
    const uint64_t allocations = g_parserBenchAllocations.load();
    for (auto _ : state)
        bench.card.ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
    const double transfers = double(state.iterations());
    state.counters["hits_per_second"] = benchmark::Counter(1024 * transfers, benchmark::Counter::kIsRate);
    state.counters["bytes_per_second"] = benchmark::Counter(double(transfer.size()) * transfers, benchmark::Counter::kIsRate);
    state.counters["memcpy_bytes_per_second"] = memcpyRate;
    state.counters["allocations_per_block"] =
        double(g_parserBenchAllocations.load() - allocations) / (transfers * 128);
}
BENCHMARK(BM_ParseHits);

// A 4 MiB transfer of streaming blocks for four channels.
void BM_ParseStreamingWaves(benchmark::State& state)
{
    Bench bench;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        bench.card.ChannelRecords()[ch].IsStreaming = 1;
        bench.card.ChannelRecords()[ch].SampleFreq = 10000;
    }
    bench.card.SetWaveLength(20000);
    std::vector<uint8_t> transfer;
    std::vector<int16_t> samples(kStreamSamples);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 13);
    const uint32_t blocks = CHardWare_USB30_16Bit::kReceiveBytes / kBlock;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t ch = b % 4;
        // 252 samples at 10 MHz: 25.2 µs per block of a channel.
        AppendStreamBlock(transfer, 3, ch, uint64_t(b / 4) * 252, samples.data());
    }
    const double memcpyRate = MemcpyRate(transfer);
    const double ringRate = MemcpyRate(transfer, size_t(KEMWaveFIFO::kCapacity) * bench.card.WaveFIFO.ItemSize());
    // Until the waveform ring went round once: its pages are touched, as in a long run.
    for (int i = 0; i < 12; ++i)
        bench.card.ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
    const uint64_t allocations = g_parserBenchAllocations.load();
    for (auto _ : state)
        bench.card.ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
    const double transfers = double(state.iterations());
    state.counters["wave_bytes_per_second"] = benchmark::Counter(double(transfer.size()) * transfers, benchmark::Counter::kIsRate);
    state.counters["memcpy_bytes_per_second"] = memcpyRate;
    state.counters["memcpy_ring_bytes_per_second"] = ringRate;
    state.counters["allocations_per_block"] =
        double(g_parserBenchAllocations.load() - allocations) / (transfers * blocks);
}
BENCHMARK(BM_ParseStreamingWaves)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The FIFOs log their push counts: into a folder of the benchmark's own.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarq_usb30parser_bench";
    std::filesystem::create_directories(folder);
    LogSetProgramFolder(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LogChannel0().Close();
    std::filesystem::remove_all(folder);
    return 0;
}
