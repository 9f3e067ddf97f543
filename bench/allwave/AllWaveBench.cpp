// The all-channel view's hot paths, each beside a baseline in the same run:
// - BM_CacheWaves: waveforms per second read from a recording and added to the cache, as the
//   view's polling pass does, beside BM_PlainRead, the same records read from the store alone
//   (goal: at least half its rate);
// - BM_Repaint/10000 and /100000: sixteen strips painted from a cache holding that many
//   waveforms, with the window following the newest, into an image (goal: 100,000 costs at
//   most 1.5 times 10,000, as painting walks only the index records in view).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "WaveView/KEMAllWaveDraw.h"
#include "WaveView/WaveCache.h"
#include "support/TempFolder.h"
#include "support/ViewSession.h"

namespace {

constexpr uint32_t kRecorded = 10000;
constexpr uint32_t kSamples = 2000;
constexpr int kStrips = 16;

tarq_test::RecordingBuilder::Shape RecordedShape()
{
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 10;
    shape.Waves = kRecorded;
    shape.Plan.Cards = 4;
    shape.Plan.WavePeriodNs = 1000000;
    shape.Plan.WaveSamples = kSamples;
    return shape;
}

tarq_test::RecordingSession& Recording()
{
    static tarq_test::RecordingSession session(RecordedShape());
    static const bool readThrough = [] {
        // Read through once: the bench meets a recording at rest in the page cache.
        std::vector<unsigned char> record;
        for (uint32_t k = 0; k < kRecorded; ++k)
            session.ReadWave(k, record);
        return true;
    }();
    (void)readThrough;
    return session;
}

tarq_test::TempFolder& Root()
{
    static tarq_test::TempFolder root("allwave_bench");
    return root;
}

void BM_PlainRead(benchmark::State& state)
{
    auto& session = Recording();
    std::vector<unsigned char> record;
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kRecorded; ++k) {
            session.ReadWave(k, record);
            bytes += record.size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecorded);
    state.SetLabel("waveforms/s");
}

void BM_CacheWaves(benchmark::State& state)
{
    auto& session = Recording();
    WaveCache cache;
    cache.SetFolderRoot(Root().Path());
    std::vector<unsigned char> record;
    for (auto _ : state) {
        cache.Clear();
        for (uint32_t k = 0; k < kRecorded; ++k) {
            if (session.ReadWave(k, record))
                cache.AddWave(reinterpret_cast<const WaveRecord*>(record.data()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecorded);
    state.SetLabel("waveforms/s");
}

// Waves round 16 channels every millisecond, 2000 samples at 10 MHz (200 us long).
void Fill(WaveCache& cache, uint32_t count)
{
    std::vector<unsigned char> bytes(WaveRecordSize(kSamples));
    auto* r = reinterpret_cast<WaveRecord*>(bytes.data());
    r->sync = kWaveSync;
    r->sampleCount = kSamples;
    r->sampleRate = 10000;
    r->dataFormat = 7;
    for (uint32_t j = 0; j < kSamples; ++j)
        r->Samples()[j] = int16_t((j * 37) % 2000 - 1000);
    for (uint32_t k = 0; k < count; ++k) {
        r->index = k;
        r->channel = k % kStrips + 1;
        r->timeNs = uint64_t(k) * 1000000;
        cache.AddWave(r);
    }
}

void BM_Repaint(benchmark::State& state)
{
    WaveCache cache;
    cache.SetFolderRoot(Root().Path());
    Fill(cache, uint32_t(state.range(0)));
    const wave::TextMetrics m{8, 16};
    QImage image(1200, 900, QImage::Format_RGB32);
    const QPen baseline(QColor(200, 200, 200), 1);
    std::array<CKEMAllWaveDraw, kStrips> strips;
    const auto boxes = wave::LayoutStrips(wave::StripBox{0, 0, image.width(), image.height()}, kStrips, m);
    for (int i = 0; i < kStrips; ++i) {
        strips[size_t(i)].channel = i + 1;
        strips[size_t(i)].rect = boxes[size_t(i)];
        strips[size_t(i)].zoom.vertical = 2.0f;
        strips[size_t(i)].SetCache(&cache);
        strips[size_t(i)].SetBaselinePen(&baseline);
    }
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::black);
        strips[0].DrawCacheTimeAxis(p, wave::StripBox{0, 0, image.width(), image.height()}, m);
        for (auto& s : strips) {
            s.DrawStripGrid(p, false, m);
            s.DrawWave(p, nullptr, m, [](uint32_t) { return 1.0; });
        }
    }
    state.counters["cached"] = double(state.range(0));
    state.counters["visible_ns"] = double(cache.windowEnd - cache.windowStart);
}

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheWaves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Repaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
