// The USB 2.0 16-bit card parser on one core: 30720-byte transfers of hits parsed into the
// FIFOs, beside a memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "KEMCommon/Log.h"
#include "usbsim/Usb20Packets.h"

namespace {

using namespace usbsim::usb20;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlocks = CHardWare_USB16Bit::kReceiveBytes / kBlock;
constexpr double kHitsPerTransfer = kBlocks * 8.0;

double MemcpyBytesPerSecond(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> target(bytes.size(), 1);
    const int rounds = static_cast<int>((256u << 20) / bytes.size());
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(bytes.size()) * rounds / seconds;
}

// A full transfer of hit blocks, eight hits each, both channels in turn.
std::vector<uint8_t> HitTransfer()
{
    std::vector<uint8_t> out;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        HitPacket hits[8];
        for (uint32_t k = 0; k < 8; ++k) {
            HitPacket& h = hits[k];
            h.cardNo = 3;
            h.channel = k % 2;
            h.arrival = 1000 + (b * 8 + k) * 10;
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
    CKEMDrive drive;
    drive.SetStartTime(SYSTEMTIME{2026, 12, 1, 9, 0, 0, 0, 0});
    CHardWare_USB16Bit card;
    card.Drive = &drive;
    card.CardNo = 3;
    card.CardState = CKEM_HardWare::kStateSampling;
    const std::vector<uint8_t> transfer = HitTransfer();
    std::memcpy(card.ReceiveBuffer(), transfer.data(), transfer.size());
    const double memcpyRate = MemcpyBytesPerSecond(transfer);
    // Until every hit ring went round once.
    for (int i = 0; i < 70; ++i)
        card.ParseData(nullptr, static_cast<uint32_t>(transfer.size()));
    for (auto _ : state)
        card.ParseData(nullptr, static_cast<uint32_t>(transfer.size()));
    const double transfers = double(state.iterations());
    state.counters["hits_per_second"] = benchmark::Counter(kHitsPerTransfer * transfers, benchmark::Counter::kIsRate);
    // The same bytes copied: 64 bytes a hit.
    state.counters["memcpy_hits_per_second"] = memcpyRate / double(kPacket);
}
BENCHMARK(BM_ParseHits);

} // namespace

int main(int argc, char** argv)
{
    // The FIFOs log their push counts: into a folder of the benchmark's own.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarq_usb20parser_bench";
    std::filesystem::create_directories(folder);
    LogSetProgramFolder(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LogChannel0().Close();
    std::filesystem::remove_all(folder);
    return 0;
}
