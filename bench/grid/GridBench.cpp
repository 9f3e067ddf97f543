// Painting the virtual grid into an offscreen picture: cells per second with the owner
// answering every text on demand, beside a baseline in the same run that fills and writes the
// same cells straight onto the picture (what painting costs without the grid and its protocol).
#include "VirtualGridWidget/VirtualGridWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 100000;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Texts made on demand into one reused buffer: the grid stores nothing per row.
class NumberOwner : public IGridOwner {
public:
    void OnGridNotify(GridNotifyInfo& info) override
    {
        if (info.hdr.code == VGN_GETCELLINFO && info.Mask == VGIF_TEXT) {
            char text[32];
            std::snprintf(text, sizeof text, "%d.%03d", info.Row, info.Col * 125);
            info.Text.assign(text);
        }
    }
};

struct Fixture {
    Fixture()
    {
        grid = std::make_unique<CVirtualGridWidget>(GridMetrics{16, false});
        grid->SetOwner(&owner, 1);
        for (int c = 0; c < kColumns; ++c)
            grid->AddColumn("Column " + std::to_string(c), 96, c == 0 ? 0 : 1);
        grid->Header().SyncSectionsToColumns();
        grid->Fixed().SetCount(1);
        grid->Rows().SetCount(kRows);
        grid->resize(kWidth, kHeight);
        grid->show();
        QApplication::processEvents();
        grid->SetCursor(GridCell{1, 0}, 1, 0);
        viewport = grid->viewport()->size();
        cells = grid->GetVisSize().y * (grid->GetVisSize().x + grid->Fixed().GetCount());
    }
    NumberOwner owner;
    std::unique_ptr<CVirtualGridWidget> grid;
    QSize viewport;
    int cells = 0;
};

// Made on first use and dropped by main: a grid widget must go before the application.
std::unique_ptr<Fixture> g_fixture;

Fixture& Grid()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void CountCells(benchmark::State& state, int cells)
{
    state.SetItemsProcessed(state.iterations() * cells);
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * cells, benchmark::Counter::kIsRate);
    state.counters["cells"] = cells;
}

void BM_Baseline_PlainCells(benchmark::State& state)
{
    Fixture& f = Grid();
    QImage image(f.viewport, QImage::Format_RGB32);
    const int rows = f.grid->GetVisSize().y;
    const int columns = f.cells / std::max(rows, 1);
    const int height = f.grid->Rows().GetHeight();
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                char text[32];
                std::snprintf(text, sizeof text, "%d.%03d", r, c * 125);
                const QRect cell(c * 96, 30 + r * height, 96, height);
                p.fillRect(cell.adjusted(0, 0, -1, -1), Qt::white);
                p.drawText(cell.adjusted(6, 2, -6, 0), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                           QString::fromLatin1(text));
            }
        benchmark::DoNotOptimize(image.constBits());
    }
    CountCells(state, f.cells);
}
BENCHMARK(BM_Baseline_PlainCells)->Unit(benchmark::kMicrosecond);

void BM_GridPaint(benchmark::State& state)
{
    Fixture& f = Grid();
    QImage image(f.viewport, QImage::Format_RGB32);
    const QRegion all(QRect(QPoint(0, 0), f.viewport));
    for (auto _ : state) {
        QPainter p(&image);
        f.grid->PaintRegion(p, all);
        benchmark::DoNotOptimize(image.constBits());
    }
    CountCells(state, f.cells);
}
BENCHMARK(BM_GridPaint)->Unit(benchmark::kMicrosecond);

// Scrolling one row and repainting, deep in the rows: the owner answers for new rows each time.
void BM_GridScrollAndPaint(benchmark::State& state)
{
    Fixture& f = Grid();
    QImage image(f.viewport, QImage::Format_RGB32);
    const QRegion all(QRect(QPoint(0, 0), f.viewport));
    f.grid->VScroll(SB_THUMBPOSITION, kRows / 2);
    int step = 0;
    for (auto _ : state) {
        f.grid->VScroll(++step % 1000 == 0 ? SB_THUMBPOSITION : SB_LINEDOWN, kRows / 2);
        QPainter p(&image);
        f.grid->PaintRegion(p, all);
        benchmark::DoNotOptimize(image.constBits());
    }
    CountCells(state, f.cells);
}
BENCHMARK(BM_GridScrollAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
