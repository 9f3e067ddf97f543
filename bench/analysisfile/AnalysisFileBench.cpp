// The analysis dialogs' waveform files of 1 GB in the page cache: opening one, and opening
// it and reading its last waveform, in a file of one record length (every record at its
// fixed place) and of two (2048 and 1024 samples in turn, walked once per open), beside
// one read of the last record where it is known to lie (the baseline).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "WaveView/AnalysisWaveFile.h"
#include "support/TempFolder.h"

namespace {

constexpr uint64_t kFileBytes = uint64_t(1) << 30;

// What Write learned while laying out the file; count stays 0 when the file could not be created.
struct WaveFile {
    std::string path;
    int count = 0;
    uint64_t lastOffset = 0;
    size_t lastBytes = 0;
};

// Records of the given lengths in turn behind the header region, to about 1 GB.
WaveFile Write(const std::string& path, const std::vector<uint32_t>& lengths)
{
    WaveFile file{path};
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return file;
    std::vector<char> header(wave::CAnalysisWaveFile::kHeaderBytes, 0);
    std::vector<std::vector<unsigned char>> records;
    // One template record is built per length and reused for the whole file; only its index
    // changes from one written record to the next.
    for (uint32_t samples : lengths) {
        std::vector<unsigned char> r(WaveRecordSize(samples), 0);
        auto* w = reinterpret_cast<WaveRecord*>(r.data());
        w->sync = kWaveSync;
        w->channel = 1;
        w->sampleCount = samples;
        w->wallClock = SYSTEMTIME{2025, 6, 0, 14, 8, 0, 0, 0};
        w->sampleRate = 1000;
        w->recordKind = kWaveKindTriggered;
        // The samples form a sawtooth from -1000 to 999: i = 54 gives 1998 - 1000 = 998, and i =
        // 55 wraps to 35 - 1000 = -965.
        for (uint32_t i = 0; i < samples; ++i)
            w->Samples()[i] = int16_t((i * 37) % 2000 - 1000);
        records.push_back(std::move(r));
    }
    uint64_t at = header.size();
    std::vector<uint64_t> offsets;
    // The layout is planned before anything is written, because the header at the front of the
    // file must already state the record count.
    for (uint32_t k = 0;; ++k) {
        const auto& r = records[k % records.size()];
        // Stopping ahead of the record that would cross the limit leaves the file ending on a
        // whole record, at or just below kFileBytes.
        if (at + r.size() > kFileBytes)
            break;
        offsets.push_back(at);
        at += r.size();
    }
    file.count = int(offsets.size());
    // Records start at header.size(), so the literal DataOffset holds only while kHeaderBytes is
    // 131072.
    const std::string text = "<?xml version=\"1.0\" ?>\n<TARQ>\n    <DataFile WaveCount=\"" + std::to_string(file.count) +
                             "\" DataOffset=\"131072\" />\n</TARQ>\n";
    std::memcpy(header.data(), text.data(), text.size());
    std::fwrite(header.data(), 1, header.size(), out);
    for (int k = 0; k < file.count; ++k) {
        // This must rotate through the lengths exactly as the planning loop did, or the recorded
        // offsets would not match the file.
        auto& r = records[size_t(k) % records.size()];
        // The index is the record's position in the file, which BM_OpenAndJumpToTheLast compares
        // to prove that it got the right record.
        reinterpret_cast<WaveRecord*>(r.data())->index = uint32_t(k);
        std::fwrite(r.data(), 1, r.size(), out);
    }
    std::fclose(out);
    // Needs at least one planned record, so lengths must not be empty.
    file.lastOffset = offsets.back();
    // With two lengths and a count of 5, the last record is k = 4, which uses template 0, the
    // 2048-sample one.
    file.lastBytes = records[size_t(file.count - 1) % records.size()].size();
    return file;
}

// The folder has to exist before the constructor body writes into it; as a member it is
// constructed first, and it lives as long as the paths that point into it.
struct Files {
    Files()
    {
        one = Write((folder.Path() / "One.aed").string(), {2048});
        two = Write((folder.Path() / "Two.aed").string(), {2048, 1024});
    }
    tarq_test::TempFolder folder{"analysisfilebench"};
    WaveFile one;
    WaveFile two;
};

// The static is built on the first call and shared by all the benchmarks, so both files are
// written once. Callers fetch their file ahead of the timed loop, which keeps the writing out of
// the measurement.
const WaveFile& FileOf(int lengths)
{
    static Files files;
    return lengths == 1 ? files.one : files.two;
}

void BM_Open(benchmark::State& state)
{
    const WaveFile& f = FileOf(int(state.range(0)));
    std::vector<unsigned char> record;
    for (auto _ : state) {
        // A new object in each iteration makes every pass a first open, with nothing carried over
        // from an earlier one.
        wave::CAnalysisWaveFile file;
        if (file.Open(f.path, record) != wave::WaveFileStatus::Ok || file.WaveCount() != f.count)
            state.SkipWithError("the file did not open");
        benchmark::DoNotOptimize(record.data());
    }
}
BENCHMARK(BM_Open)->Arg(1)->Arg(2)->ArgName("lengths")->Unit(benchmark::kMicrosecond);

void BM_OpenAndJumpToTheLast(benchmark::State& state)
{
    const WaveFile& f = FileOf(int(state.range(0)));
    std::vector<unsigned char> record;
    for (auto _ : state) {
        wave::CAnalysisWaveFile file;
        // Declared inside the loop, so each read starts with an empty buffer and its allocation is
        // part of the measured time.
        std::vector<unsigned char> last;
        if (file.Open(f.path, record) != wave::WaveFileStatus::Ok ||
            file.ReadWave(f.count - 1, last) != wave::WaveFileStatus::Ok ||
            reinterpret_cast<const WaveRecord*>(last.data())->index != uint32_t(f.count - 1))
            state.SkipWithError("the last waveform was not read");
        benchmark::DoNotOptimize(last.data());
    }
    state.counters["waveforms"] = f.count;
}
BENCHMARK(BM_OpenAndJumpToTheLast)->Arg(1)->Arg(2)->ArgName("lengths")->Unit(benchmark::kMicrosecond);

// The baseline: one read of the last record where it lies.
void BM_Baseline_ReadTheLastRecord(benchmark::State& state)
{
    const WaveFile& f = FileOf(int(state.range(0)));
    // Sized once before timing, so the baseline measures no allocation.
    std::vector<unsigned char> bytes(f.lastBytes);
    for (auto _ : state) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        // The descriptor is tested first, so pread runs only on an open file; a short read counts
        // as a failure too.
        if (fd < 0 || ::pread(fd, bytes.data(), bytes.size(), off_t(f.lastOffset)) != ssize_t(bytes.size()))
            state.SkipWithError("the last record was not read");
        if (fd >= 0)
            ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_Baseline_ReadTheLastRecord)->Arg(1)->Arg(2)->ArgName("lengths")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
