// Chart redraw of a 2-million-point line beside the same polyline undecimated, and filling a
// series out of x order beside appending in order.
#include "Chart/QtChartCanvas.h"
#include "Chart/ScChart.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using namespace SIMPLE_CHART;

namespace {

constexpr int kPoints = kMaxPoints;

void FillLine(CScChart& chart)
{
    const int i = chart.AddSeries(1, 0xFF0000, L"amplitude", 1, 1);
    CScSeries& s = *chart.Series(i);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 3);
    for (int k = 0; k < kPoints; ++k)
        s.AddPoint(k * 0.01, 50 + 30 * std::sin(k * 1e-4) + noise(random));
}

double DrawSeconds(CScChart& chart, QImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawChart(chart, painter, image.rect());
    painter.end();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RedrawTwoMillionPointLine(benchmark::State& state)
{
    CScChart chart;
    FillLine(chart);
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);

    // The baseline: every point into the polyline, measured in this run.
    chart.SetUndecimatedLines(true);
    double undecimated = 1e30;
    for (int k = 0; k < 3; ++k)
        undecimated = std::min(undecimated, DrawSeconds(chart, image));
    chart.SetUndecimatedLines(false);

    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawChart(chart, painter, image.rect());
    }
    state.counters["points_per_second"] = benchmark::Counter(double(kPoints) * double(state.iterations()),
                                                             benchmark::Counter::kIsRate);
    state.counters["undecimated_points_per_second"] = double(kPoints) / undecimated;
}
BENCHMARK(BM_RedrawTwoMillionPointLine)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<double> ShuffledBins(int count)
{
    std::mt19937 random(2);
    std::uniform_int_distribution<int> bin(0, 999);
    std::vector<double> x(static_cast<size_t>(count));
    for (double& v : x)
        v = bin(random);
    return x;
}

// Points in random x order (a scatter over amplitude bins), then one read by index.
void BM_AddOutOfOrder(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<double> x = ShuffledBins(count);
    for (auto _ : state) {
        CScSeries series;
        for (int k = 0; k < count; ++k)
            series.AddPoint(x[static_cast<size_t>(k)], k);
        benchmark::DoNotOptimize(series.X(0));
    }
    state.counters["ns_per_point"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddOutOfOrder)->RangeMultiplier(2)->Range(250000, 2000000)->Unit(benchmark::kMillisecond);

// The baseline: the same number of points appended in x order.
void BM_AddInOrder(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CScSeries series;
        for (int k = 0; k < count; ++k)
            series.AddPoint(k, k);
        benchmark::DoNotOptimize(series.X(0));
    }
    state.counters["ns_per_point"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddInOrder)->RangeMultiplier(2)->Range(250000, 2000000)->Unit(benchmark::kMillisecond);

// What the series avoids: each point inserted into the middle of plain vectors at once. Its
// cost per point grows with the size, so it runs on small sizes only.
void BM_InsertEachPointReference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<double> x = ShuffledBins(count);
    for (auto _ : state) {
        std::vector<double> xs;
        std::vector<double> ys;
        for (int k = 0; k < count; ++k) {
            const double v = x[static_cast<size_t>(k)];
            const auto at = std::lower_bound(xs.begin(), xs.end(), v);
            ys.insert(ys.begin() + (at - xs.begin()), k);
            xs.insert(at, v);
        }
        benchmark::DoNotOptimize(xs.data());
    }
    state.counters["ns_per_point"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InsertEachPointReference)->RangeMultiplier(4)->Range(8192, 131072)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; no display is needed for drawing into an image.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
