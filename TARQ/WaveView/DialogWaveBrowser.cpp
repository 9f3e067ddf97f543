/*
 * Shows one channel's stored waveforms laid end to end as a single trace that can be scrolled,
 * zoomed, exported or handed to an analysis dialog. The plot object turns samples into screen
 * points and computes scales, while the dialog owns the input handling and the store the samples
 * come from. Loading a run replaces the store: a task on queue 1 reads it, and a task on queue 0
 * puts it in place and refreshes the channel list. Painting computes the trace first, and the
 * flags left by that decide whether newer waveforms are read and whether the view may still move
 * right.
 */
#include "WaveView/DialogWaveBrowser.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/SequenceNumber.h"
#include "Platform/TickCount.h"
#include "Session/AcquisitionSession.h"
#include "SmallControls/GraphTracker.h"
#include "Thread/FunctionTask.h"
#include "Thread/ThreadManager.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/StoredWaves.h"
#include "WaveView/WaveExport.h"

namespace {

// One time stamp each for the process: older waveforms by key, newer ones by painting.
struct Stamp {
    // Until the first pass this is false, so the first request goes through whatever the tick
    // count is.
    bool set = false;
    int64_t ms = 0;
};
std::mutex g_stampLock;
Stamp g_olderStamp;
Stamp g_newerStamp;

// Tests and takes the stamp under one lock, so two callers cannot both pass. After a pass at 5000
// ms, a call at 7000 is refused and one at 7001 passes. A refusal leaves the stamp alone, so a key
// held down still gets through in time.
bool Due(Stamp& stamp)
{
    std::lock_guard lock(g_stampLock);
    const int64_t now = GetTickCountMs64();
    if (stamp.set && now - stamp.ms <= 2000)
        return false;
    stamp = Stamp{true, now};
    return true;
}

constexpr const char* kWaveKey = "WaveBrowser_WaveColor";
constexpr const char* kBackKey = "WaveBrowser_BackgroundColor";
constexpr const char* kGradKey = "WaveBrowser_GraduationColor";

} // namespace

// The margins follow the character cell so that the labels fit around the plot. A cell of 7 by 15
// gives L 56, R 21, and T and B 37 each. A cell size below 1 counts as 1, which keeps the margins
// above zero.
void WavePlot::SetCell(int cellX, int cellY)
{
    cx = std::max(cellX, 1);
    cy = std::max(cellY, 1);
    L = 8 * cx;
    T = int(2.5 * cy);
    R = 3 * cx;
    B = int(2.5 * cy);
}

// Picks the smallest even number of samples per column, at least 2, that is not below 80 * s /
// fullScreenWidth. With s 1000 and a width of 1920 the quotient is 41, so the result is 42. An
// unknown width gives 2.
int WavePlot::FitZoom(uint32_t s, int fullScreenWidth)
{
    int d = 2;
    const int q = fullScreenWidth > 0 ? int(80.0 * s / fullScreenWidth) : 2;
    while (d < q)
        d += 2;
    return d;
}

// Reduces the samples from first on to points in plot coordinates, and sets atEnd and nearEnd as a
// side result. The early return leaves atEnd false and nearEnd true, so an empty or tiny plot
// neither asks for newer waveforms nor lets the Right key move the view.
std::vector<QPoint> WavePlot::Trace(const float* samples, int n)
{
    std::vector<QPoint> points;
    atEnd = false;
    nearEnd = true;
    const int w = Inner();
    if (n <= 0 || samples == nullptr || w < 20 || first < 0)
        return points;
    const int y0 = height / 2;
    // Screen y grows downwards, so the value is subtracted from the middle line; vertical is
    // pixels per unit of the sample.
    auto y = [&](float v) { return int(y0 - v * vertical); };
    // A column takes one point when d is 1 and up to two otherwise. The second bound, three screen
    // widths, caps the points however wide the widget is.
    const size_t limit = std::min<size_t>(size_t(d == 1 ? w : 2 * w), size_t(3 * std::max(fullScreenWidth, 1)));
    // Starting at a multiple of d keeps the same samples grouped in a column while the view
    // scrolls, so peaks do not flicker. With first 25 and d 10 it starts at 20, and (20 - 25) / 10
    // truncates to 0, which still lands on the first column.
    int i = first / d * d;
    if (d == 1) {
        for (; i < n && points.size() < limit; ++i)
            points.emplace_back(i - first + L + 1, y(samples[i]));
    } else {
        // Says whether the last column lying wholly on one side of zero was above it. Columns that
        // reach both sides leave it unchanged and use it to choose which extreme is drawn first.
        bool maxLast = false;
        while (i < n && points.size() < limit) {
            float hi = -100000.0f;
            float lo = 100000.0f;
            for (int k = i; k < i + d && k < n; ++k) {
                hi = std::max(hi, samples[k]);
                lo = std::min(lo, samples[k]);
            }
            // Stops at a column whose samples all lie beyond 10000 on one side, or are all NaN and
            // so leave the starting values in place. The index then stays short of n, and atEnd
            // comes out false.
            if (hi < -10000.0f || lo > 10000.0f)
                break;
            const int x = (i - first) / d + L + 1;
            if (hi > 0 && lo > 0) {
                points.emplace_back(x, y(hi));
                maxLast = true;
            } else if (hi < 0 && lo < 0) {
                points.emplace_back(x, y(lo));
                maxLast = false;
            } else if (maxLast) {
                points.emplace_back(x, y(hi));
                if (points.size() < limit)
                    points.emplace_back(x, y(lo));
            } else {
                // The low point goes at the previous point's x, so the line drops there and then
                // rises to this column's high. The very first column has no previous point and
                // uses its own x.
                const int before = points.empty() ? x : points.back().x();
                points.emplace_back(before, y(lo));
                if (points.size() < limit)
                    points.emplace_back(x, y(hi));
            }
            i += d;
        }
    }
    // Columns step by d from a multiple of d: the last one drawn may run past the last sample.
    atEnd = i >= n;
    // True once the last point drawn lies left of the middle of the plot. The Right key stops on
    // it, so the trace cannot be scrolled out of sight.
    nearEnd = points.empty() || L + w / 2 > points.back().x();
    return points;
}

// Only computes lines and labels, in plot coordinates; the caller paints them. run.starts must
// hold one entry more than there are records, the last being the end of the last record.
PlotScales WavePlot::Scales(const WavePlotRun& run, const QString& unit) const
{
    PlotScales out;
    const int W = width;
    const int H = height;
    const int w = Inner();
    // The waveform the first shown sample lies in gives the caption, the duration and the
    // scale inside one waveform.
    const int* ends = run.starts + 1;
    // Finds the first record whose end lies beyond first. With starts 0, 100, 250 and first 100,
    // the ends are 100 and 250, and the search gives record 1. A position past the last end falls
    // back to the last record.
    const int r0 = run.records > 0 ? std::min(int(std::upper_bound(ends, ends + run.records, first) - ends),
                                              run.records - 1)
                                   : 0;
    const int S = run.records > 0 ? std::max(run.starts[r0 + 1] - run.starts[r0], 1) : 1;
    // Samples per millisecond, since the labels divide sample counts by it and print ms: 1000
    // samples at 40 read 25.00 ms. A rate of zero or less becomes 1 to keep the divisions valid.
    const double rate = run.records > 0 && run.rates[r0] > 0 ? run.rates[r0] : 1.0;
    const int below = H - B + cy / 2; // the text row under the plot
    const auto text = [&out](QRect box, int align, QString s) {
        out.labels.push_back(PlotLabel{box, align, std::move(s)});
    };
    // Estimates a text's width as characters times the cell width, so the layout needs no font
    // here.
    const auto textWidth = [this](const QString& s) { return int(s.size()) * cx; };

    // Record boundaries. Neighbouring texts that would run into each other are left out.
    bool boundary = false;
    bool within = false;
    // The lowest int lets the first label pass the spacing test; after that, each holds the right
    // edge of the last text placed in its row.
    int timeEnd = INT32_MIN;
    int idEnd = INT32_MIN;
    for (int j = r0; j < run.records; ++j) {
        // Each boundary is the end of record j. With an end at 5000, first 1000, d 10 and L 56 it
        // falls at x 456.
        const int x = int((int64_t(run.starts[j + 1]) - first) / d) + L;
        // Records run in order, so nothing after this one can be visible either. If no boundary
        // was drawn and the plot spans fewer samples than the record has, the scale inside one
        // record is used instead.
        if (x > W - R) {
            within = !boundary && int64_t(w) * d < S;
            break;
        }
        boundary = true;
        out.grid.emplace_back(x, T, x, H - B);
        const SYSTEMTIME& t = run.times[j];
        const QString time = ui::fmt("%02d:%02d %03d", t.wMinute, t.wSecond, t.wMilliseconds);
        const int h = textWidth(time) / 2;
        if (x + h < W - R) {
            // The first 16 cells are kept free for the caption at the left end of this row.
            if (x - h > L + 16 * cx && x - h > timeEnd) {
                text(QRect(x - h, below, 2 * h, cy), Qt::AlignCenter, time);
                timeEnd = x + h;
            }
        } else if (W - R - textWidth(time) > timeEnd) {
            // A time that would stick out past the right edge when centred is set flush against
            // that edge instead.
            text(QRect(W - R - textWidth(time), below, textWidth(time), cy), Qt::AlignRight | Qt::AlignVCenter, time);
            timeEnd = W - R;
        }
        const QString id = ui::fmt("ID: %u", run.sequences[j]);
        // The number ends one cell left of the boundary, so it stands inside the record it names.
        const int idLeft = x - cx - textWidth(id);
        if (idLeft > L + 2 && x - cx < W - R && idLeft > idEnd) {
            text(QRect(idLeft, H - B - cy / 2 - cy, textWidth(id), cy), Qt::AlignRight | Qt::AlignVCenter, id);
            idEnd = x - cx;
        }
    }
    if (within) {
        // The shown span lies inside one record: a time scale of its own.
        const int o = run.records > 0 ? first - run.starts[r0] : 0;
        // Ticks are an eighth of the width apart, but at least 20 cells, so that their labels stay
        // clear of each other. A width of 1000 with cell width 7 gives 140 rather than 125.
        const int p = std::max(w / 8, 20 * cx);
        for (int t = 1; t <= 7; ++t) {
            const int x = L + t * p;
            // Leaves room at the right for the label of the end time.
            if (x + p / 2 >= W - R)
                break;
            out.dotted.emplace_back(x, T, x, H - B);
            // Time counted from the record's start, o being the samples scrolled past. For t 1, p
            // 140, d 2, o 20 and rate 40 it is (280 + 20) / 40 = 7.500.
            const QString label = ui::fmt("%0.3lf", (double(t) * p * d + o) / rate);
            text(QRect(x - textWidth(label), below, 2 * textWidth(label), cy), Qt::AlignCenter, label);
        }
        text(QRect(L, below, 20 * cx, cy), Qt::AlignLeft | Qt::AlignVCenter,
             first == 0 ? QStringLiteral("0") : ui::fmt("%0.3lf", o / rate));
        text(QRect(W - R - 30 * cx, below, 30 * cx, cy), Qt::AlignRight | Qt::AlignVCenter,
             ui::fmt("%0.3lf ms", (double(w) * d + o) / rate));
    } else {
        text(QRect(L, below, 200, cy), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Time: 'm:s ms'"));
    }

    // Caption, duration and the amplitude grid in the power of ten the caption names.
    const int e = int(std::log10(vertical / 10.0));
    const double duration = S / rate;
    text(QRect(L, int(T - 1.5 * cy), W - R - L, cy), Qt::AlignLeft | Qt::AlignVCenter,
         e != 0 ? ui::fmt("%s: ( x10e-%d ) V,  %.2lfms", unit.toUtf8().constData(), e, duration)
                : ui::fmt("%s: V,  %.2lfms", unit.toUtf8().constData(), duration));
    const int durationBottom = int(T - 0.5 * cy);
    text(QRect(QPoint(W - R - 200, durationBottom - cy), QPoint(W - R, durationBottom)),
         Qt::AlignRight | Qt::AlignVCenter, ui::fmt("Duration:  %.2lf ms", duration));
    const double m10 = e > 0 ? std::trunc(std::pow(10.0, e)) : 1.0;
    // Six steps fill the height: 300 pixels give a step of 50 and n 3, so lines run from -3 to 3.
    // A plot too low for a step of one pixel gets no amplitude grid, and the guard on step avoids
    // dividing by zero.
    const int step = int((H - T - B) / 6.0);
    const int n = step > 0 ? ((H - T - B) / 2) / step : 0;
    const int y0 = H / 2;
    for (int m = -n; step > 0 && n >= 1 && m <= n; ++m) {
        const int y = y0 - m * step;
        out.grid.emplace_back(L, y, W - R, y);
        text(QRect(QPoint(cx, y - cy), QPoint(L - cx, y + cy)), Qt::AlignRight | Qt::AlignVCenter,
             ui::fmt(m < 0 ? "-%.2lf" : "%.2lf", std::abs(m) * step * m10 / vertical));
    }
    return out;
}

CDialogWaveBrowser::CDialogWaveBrowser(IAcquisitionSession& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_store(std::make_shared<WaveBrowserStore>(session))
{
    setObjectName(QStringLiteral("dlg643"));
    setWindowTitle(QStringLiteral("Wave Browser"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(ui::L("通道选择：", "Channal Selected:"), this));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("c1072"));
    top->addWidget(m_combo);
    auto* texts = new QVBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("c1076"));
    texts->addWidget(m_status);
    texts->addWidget(new QLabel(ui::L("↓、↑： 垂直缩放；  ←、→：左右移动；  Ctrl + ←、→：水平缩放。",
                                      "↓、↑ Key: Vertical Zoom;  ←、→ Key: Move Wave;  Ctrl + ←、→: Horizontal Zoom;"),
                                this));
    top->addLayout(texts, 1);
    m_locate = new QLineEdit(this);
    m_locate->setObjectName(QStringLiteral("c1077"));
    m_locate->setValidator(new QIntValidator(0, 2000000000, m_locate));
    m_locate->setMaximumWidth(80);
    top->addWidget(m_locate);
    auto* button = new QPushButton(ui::L("定位到...", "Locate..."), this);
    button->setObjectName(QStringLiteral("c1074"));
    top->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    connect(button, &QPushButton::clicked, this, &CDialogWaveBrowser::Locate);
    // These controls can hold the focus and would use the arrow keys themselves; the filter passes
    // those keys to the plot first.
    for (QWidget* control : {static_cast<QWidget*>(m_combo), static_cast<QWidget*>(m_locate),
                             static_cast<QWidget*>(button)})
        control->installEventFilter(this);
    // This signal comes only from a user's choice, not from setCurrentIndex, so RefreshChannels
    // has to call SelectChannel itself.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        SelectChannel(m_combo->itemData(index).toInt());
    });
    resize(1100, 430);
    const QFontMetrics fm(font());
    m_plot.SetCell(fm.horizontalAdvance(QLatin1Char('A')), fm.height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_plot.fullScreenWidth = screen->geometry().width();
    bool ok = false;
    // Colours are stored as decimal numbers. A missing or unreadable setting leaves the member's
    // default in place.
    auto colorOf = [&](const char* key, uint32_t& color) {
        const std::string v = m_session.ProgramSetting(key);
        const uint32_t c = QString::fromStdString(v).toUInt(&ok);
        if (!v.empty() && ok)
            color = c;
    };
    colorOf(kWaveKey, m_wave);
    colorOf(kBackKey, m_back);
    colorOf(kGradKey, m_graduation);
}

CDialogWaveBrowser::~CDialogWaveBrowser() = default;

// The plot takes everything below the control row over the full width; its height never goes
// negative in a small window.
QRect CDialogWaveBrowser::PlotRect() const
{
    const int top = m_locate->geometry().bottom() + 12;
    return QRect(0, top, width(), std::max(height() - top, 0));
}

int CDialogWaveBrowser::SampleCount() const { return m_store->At(m_channel).SampleCount(); }

// The coarsest zoom, by the same ratio of 80 waveforms to a screen as FitZoom but without rounding
// to an even number. For short waveforms it can be 0, which simply means no zooming out.
int CDialogWaveBrowser::ZoomLimit() const
{
    return int(80.0 * m_store->At(m_channel).Longest() / std::max(m_plot.fullScreenWidth, 1));
}

// Clamps to the record's last sample, so an offset of 300 into a record of 200 samples gives 199.
// An empty record gives its start. k must be a valid record index.
int CDialogWaveBrowser::IntoRecord(int k, int into) const
{
    const auto& c = m_store->At(m_channel);
    return c.starts[size_t(k)] + std::clamp(into, 0, std::max(c.Length(k) - 1, 0));
}

// The pointer leads into the store's own array and is good only until that array changes. Null for
// no samples is a case Trace accepts.
const float* CDialogWaveBrowser::Samples() const
{
    const auto& c = m_store->At(m_channel);
    return c.samples.empty() ? nullptr : c.samples.data();
}

void CDialogWaveBrowser::ShowChannelAt(uint32_t channel, uint32_t seq)
{
    m_channel = std::clamp<int>(int(channel), 1, WaveBrowserStore::kChannels);
    m_plot.first = 0;
    // The run is read off this thread into the store held so far, whose arrays it reuses;
    // an empty one is shown meanwhile, and the run comes back through queue 0.
    std::shared_ptr<WaveBrowserStore> run = std::move(m_store);
    m_store = std::make_shared<WaveBrowserStore>(m_session);
    m_store->Expect();
    // Numbers the loads so that only the latest one is shown: if load 3 finishes after load 4 was
    // asked for, its result is dropped.
    const uint64_t load = ++m_loads;
    // Turns null when the dialog is destroyed. The tasks share ownership of the run, so it lives
    // on without the dialog, and the dialog itself is touched only in the queue 0 task after this
    // check.
    const QPointer<CDialogWaveBrowser> self(this);
    g_ThreadManager.PostTask(1, new FunctionTask([run, seq, self, load] {
        run->LoadFrom(seq);
        g_ThreadManager.PostTask(0, new FunctionTask([run, self, load] {
            if (self.isNull() || self->m_loads != load)
                return;
            self->m_store = run;
            self->RefreshChannels();
        }));
    }));
    update();
}

// Rebuilds the list from the channels the new run holds, keeping the current channel if it is
// among them and otherwise taking the first.
void CDialogWaveBrowser::RefreshChannels()
{
    m_combo->clear();
    int selected = -1;
    for (int ch : m_store->ChannelsHeld()) {
        m_combo->addItem(QString::number(ch), ch);
        if (ch == m_channel)
            selected = m_combo->count() - 1;
    }
    if (selected < 0 && m_combo->count() > 0)
        selected = 0;
    m_combo->setCurrentIndex(selected);
    // Must come before SelectChannel, which saves this value for the outgoing channel and then
    // reads the new channel's. When both are the same channel, a position from the former run
    // would otherwise survive.
    m_plot.first = 0;
    // Some 80 of the shown channel's waveforms across the screen, at their own length.
    const int shown = selected >= 0 ? m_combo->itemData(selected).toInt() : m_channel;
    m_plot.d = WavePlot::FitZoom(uint32_t(m_store->At(shown).Longest()), m_plot.fullScreenWidth);
    if (selected >= 0)
        SelectChannel(m_combo->itemData(selected).toInt());
    m_status->setText(StatusText());
    update();
}

QString CDialogWaveBrowser::StatusText() const
{
    return ui::fmt("Channel Count: %d   Wave Count: %u", m_combo->count(), m_store->WaveCount());
}

// Saves the scroll position of the channel being left before m_channel changes, then restores the
// one saved for the new channel. The zoom is shared by the channels. The range check keeps an
// invalid number from reaching the store.
void CDialogWaveBrowser::SelectChannel(int channel)
{
    if (channel < 1 || channel > WaveBrowserStore::kChannels)
        return;
    m_store->At(m_channel).savedFirst = m_plot.first;
    m_channel = channel;
    m_plot.first = m_store->At(channel).savedFirst;
    update();
}

bool CDialogWaveBrowser::LoadOlder() { return m_store->LoadOlder(m_channel, m_plot.first); }

void CDialogWaveBrowser::LoadNewer()
{
    const auto& c = m_store->At(m_channel);
    // One read at a time; the flag is cleared by the task that comes back through queue 0. A
    // channel without waveforms has no last number to go on from.
    if (m_readingNewer || c.count == 0)
        return;
    // A channel with few waveforms can lie far apart in a long recording: the store is
    // looked through off this thread, so painting never waits for it.
    m_readingNewer = true;
    // The worker gets its own copies, because the dialog may change its store or channel while the
    // read runs.
    const std::shared_ptr<WaveBrowserStore> store = m_store;
    const int ch = m_channel;
    const uint32_t last = c.lastSequence;
    const uint32_t searched = c.searched;
    const QPointer<CDialogWaveBrowser> self(this);
    g_ThreadManager.PostTask(1, new FunctionTask([store, ch, last, searched, self] {
        auto newer = std::make_shared<WaveBrowserStore::Newer>(store->ReadNewer(ch, last, searched));
        g_ThreadManager.PostTask(0, new FunctionTask([store, newer, self] {
            if (self.isNull())
                return;
            // Cleared before the checks below, so a result that is dropped does not block later
            // reads.
            self->m_readingNewer = false;
            // A new run or another channel shown meanwhile leaves what was read unused.
            if (self->m_store == store && self->m_channel == newer->channel &&
                store->ApplyNewer(*newer, self->m_plot.first))
                self->update();
        }));
    }));
}

// Takes the number as it stands, matching the ID texts in the plot. Empty text does not convert,
// and nothing happens.
void CDialogWaveBrowser::Locate()
{
    bool ok = false;
    const uint32_t n = m_locate->text().toUInt(&ok);
    if (ok)
        LocateHeld(n);
}

void CDialogWaveBrowser::LocateHeld(uint32_t seq)
{
    // Held: from the oldest waveform the files hold to the newest, across the wrap.
    uint32_t first = 0;
    uint32_t end = 0;
    if (!m_session.StoredWaveRange(first, end))
        first = end = 0;
    // The unsigned difference counts correctly across the wrap: first 4294967290 and end 10 give
    // 16 numbers. With no stored range both are 0, so the count is 0.
    if (SeqWithin(seq, first, end - first))
        ShowChannelAt(uint32_t(m_channel), seq);
    else
        TellWaveNotHeld(seq, first, end);
}

// Copies the samples between the record's start and the next one's, and fills only the channel and
// times of the header. False is returned for an index outside the records held.
bool CDialogWaveBrowser::ExportRecord(int record, bool csv)
{
    const auto& c = m_store->At(m_channel);
    if (record < 0 || record >= c.count)
        return false;
    WaveRecord w{};
    w.channel = uint32_t(m_channel);
    w.wallClock = c.times[size_t(record)];
    w.timeNs = c.timesNs[size_t(record)];
    const std::vector<float> values(c.samples.begin() + c.starts[size_t(record)],
                                    c.samples.begin() + c.starts[size_t(record) + 1]);
    return wave::ExportWithDialog(wave::ExportHeader(w, csv, false), values, csv);
}

void CDialogWaveBrowser::KeyDown(int key, bool ctrl)
{
    const int n = SampleCount();
    if (n == 0)
        return;
    const int limit = ZoomLimit();
    switch (key) {
    case Qt::Key_Up:
        // The factors 1.2 and 0.8 are not inverses: 100 goes up to 120 and then down to 96. Going
        // down stops at exactly 1.0.
        if (m_plot.vertical < 9000000.0)
            m_plot.vertical *= 1.2;
        break;
    case Qt::Key_Down:
        if (m_plot.vertical > 1.001)
            m_plot.vertical = std::max(m_plot.vertical * 0.8, 1.0);
        break;
    case Qt::Key_Left:
        if (ctrl) {
            // Zoom moves in steps of 2 samples per column. Only the floor of 1 breaks the even
            // series: 2 goes to 1, and zooming out from there gives 3.
            if (limit > m_plot.d)
                m_plot.d += 2;
        } else if (m_plot.first != 0) {
            // Moves ten columns whatever the zoom, which is 40 samples at d 4. Only at the very
            // start does the key ask for older waveforms, and the stamp limits how often a held
            // key does so.
            m_plot.first = std::max(m_plot.first - 10 * m_plot.d, 0);
        } else if (Due(g_olderStamp)) {
            LoadOlder();
        }
        break;
    case Qt::Key_Right:
        if (ctrl)
            m_plot.d = std::max(m_plot.d - 2, 1);
        else if (!m_plot.nearEnd)
            m_plot.first += 10 * m_plot.d;
        break;
    default:
        return;
    }
    update();
}

// p is in the dialog's coordinates and global in the screen's. A click in the margins or without
// samples opens no menu.
void CDialogWaveBrowser::ContextMenuAt(QPoint p, QPoint global)
{
    const QRect plot = PlotRect();
    const QPoint at = p - plot.topLeft();
    if (SampleCount() == 0 || at.x() < m_plot.L || at.x() >= plot.width() - m_plot.R || at.y() < m_plot.T ||
        at.y() >= plot.height() - m_plot.B)
        return;
    const int n = SampleCount();
    // A column stands for d samples, so this asks whether samples are held under the click. Only
    // then are the export and analysis entries offered.
    const bool over = n - m_plot.first > (at.x() - m_plot.L) * m_plot.d;
    const int clicked = RecordAt(m_plot.first + (at.x() - m_plot.L) * m_plot.d);
    // A frame is one held waveform: Prior and Next go as far into the one before or after.
    const int shownRecord = RecordAt(m_plot.first);
    const int into = m_plot.first - m_store->At(m_channel).starts[size_t(shownRecord)];
    using ui::MenuItem;
    std::vector<MenuItem> items = {MenuItem(100, ui::str(340)), MenuItem(101, ui::str(338)),
                                   MenuItem(102, ui::str(337)), MenuItem(103, ui::str(336)),
                                   MenuItem(104, ui::str(333)), MenuItem::separator(),
                                   MenuItem(105, ui::str(335)), MenuItem(112, ui::L("修改标注色彩", "Mark Color")),
                                   MenuItem(113, ui::L("修改背景色彩", "Background Color"))};
    if (over) {
        items.insert(items.end(), {MenuItem::separator(), MenuItem(106, ui::str(326)), MenuItem(107, ui::str(334)),
                                   MenuItem::separator(), MenuItem(108, ui::str(278)), MenuItem(109, ui::str(279)),
                                   MenuItem(110, ui::str(281))});
    }
    const int id = ui::host().popupMenu(items, global);
    const int limit = ZoomLimit();
    auto pick = [&](uint32_t& target, const char* key) {
        std::array<uint32_t, 16> custom{};
        // Offers 16 preset colours: bits 2 and 3 of i choose the low byte from 63, 127, 191 and
        // 255, while bits 1 and 0 raise the middle and high bytes from 127 to 255. For i 5 that is
        // 0xFF7F7F.
        for (uint32_t i = 0; i < 16; ++i)
            custom[i] = ((i & 2) ? 0x7FFF00u : 0x7F7F00u) | (64 * (i >> 2) + 63) | ((i & 1) ? 0x800000u : 0u);
        if (const auto chosen = ui::host().pickColor(target, custom)) {
            target = *chosen;
            // Written as a decimal number, the form the constructor reads back.
            m_session.SetProgramSetting(key, std::to_string(target));
        }
    };
    switch (id) {
    case 100:
        if (m_plot.d >= 2)
            m_plot.d = std::max(m_plot.d - 16, 1);
        break;
    case 101:
        if (limit > m_plot.d)
            m_plot.d += 16;
        break;
    case 102:
        // Keeps the same offset into the neighbouring record. On the first record there is none
        // before it, so older waveforms are loaded instead.
        if (shownRecord >= 1)
            m_plot.first = IntoRecord(shownRecord - 1, into);
        else
            LoadOlder();
        break;
    case 103:
        // Moves on only if a later record is held and at least half the plot's columns remain from
        // the current position. With 1000 samples left at d 10 and an inner width of 1000, 100
        // columns are fewer than 500, so it stays.
        if (!((n - m_plot.first) / m_plot.d < m_plot.Inner() / 2 || shownRecord + 1 >= m_store->At(m_channel).count))
            m_plot.first = IntoRecord(shownRecord + 1, into);
        break;
    case 104: {
        // Through the program's go-to prompt, as the waveform view asks for a number.
        uint32_t value = 0;
        // 0 is the number of the last waveform before the wrap.
        if (CKEMWaveView::AskNumber(GoToWaveLabel(m_session), value))
            LocateHeld(value - 1);
        break;
    }
    case 105:
        pick(m_wave, kWaveKey);
        break;
    case 112:
        pick(m_graduation, kGradKey);
        break;
    case 113:
        pick(m_back, kBackKey);
        break;
    case 106:
    case 107:
        // Export takes the record at the left edge of the view, whereas the analysis dialogs take
        // the one under the click.
        ExportRecord(shownRecord, id == 106);
        break;
    case 108:
    case 109:
    case 110: {
        const auto& c = m_store->At(m_channel);
        if (clicked < 0 || clicked >= c.count)
            break;
        // The dialogs are created by registered name; when none comes back, the choice does
        // nothing.
        auto dialog = GetClassRegistry().Create<CKEMWaveView::IAnalysisDialog>(
            id == 108 ? "CKEMFftDlg" : id == 109 ? "CKEMWaveletDlg" : "CKEMDigitalFilterDlg");
        if (!dialog)
            break;
        // The dialog is handed a pointer into this buffer, so the buffer has to outlive DoModal.
        // The waveform is read again from the session by its sequence number, and a failed read
        // passes null.
        std::vector<unsigned char> record;
        const bool read = m_session.ReadWave(c.sequences[size_t(clicked)], record);
        dialog->TakeWave(read ? reinterpret_cast<const WaveRecord*>(record.data()) : nullptr);
        dialog->DoModal();
        break;
    }
    default:
        break;
    }
    update();
}

void CDialogWaveBrowser::DrawPlot(QPainter& p)
{
    const QRect plot = PlotRect();
    // Trace and Scales both read the plot's size, so it has to be set before either runs.
    m_plot.width = plot.width();
    m_plot.height = plot.height();
    p.fillRect(plot, ui::fromColorRef(m_back));
    const int n = SampleCount();
    // Runs before the early return below, so the flags that paintEvent and the Right key read are
    // refreshed even when nothing is drawn.
    const std::vector<QPoint> points = m_plot.Trace(Samples(), n);
    m_shownTexts.clear();
    ui::setPaintedTexts(*this, m_shownTexts);
    // Nothing at all, not even the frame, without samples or room to show them.
    if (n <= 0 || m_plot.Inner() < 20 || m_plot.first < 0)
        return;
    p.translate(plot.topLeft());
    const int W = m_plot.width;
    const int H = m_plot.height;
    const int L = m_plot.L;
    const int T = m_plot.T;
    const int R = m_plot.R;
    const int B = m_plot.B;
    const auto& c = m_store->At(m_channel);
    // Holds bare pointers into the store's arrays, so the store must not change while this paint
    // uses them.
    WavePlotRun run;
    run.records = c.count;
    run.times = c.times.data();
    run.sequences = c.sequences.data();
    run.starts = c.starts.data();
    run.rates = c.rates.data();
    const PlotScales scales = m_plot.Scales(run, ui::str(121));
    for (const PlotLabel& label : scales.labels)
        m_shownTexts << label.text;
    ui::setPaintedTexts(*this, m_shownTexts);
    p.setPen(QPen(QColor(40, 70, 30), 1));
    for (const QLine& line : scales.grid)
        p.drawLine(line);
    p.setPen(QPen(QColor(40, 70, 30), 1, Qt::DotLine));
    for (const QLine& line : scales.dotted)
        p.drawLine(line);
    p.setPen(ui::fromColorRef(m_graduation));
    for (const PlotLabel& label : scales.labels)
        p.drawText(label.box, label.align | Qt::TextSingleLine, label.text);
    // The trace, clipped to the inner rectangle, then the frame.
    p.save();
    // At a high vertical zoom the points lie far outside the frame; the clip keeps them off the
    // labels and controls.
    p.setClipRect(QRect(QPoint(L, T), QPoint(W - R, H - B)));
    p.setPen(QPen(ui::fromColorRef(m_wave), 1));
    // The first point is left out of the line, so at least two are needed.
    if (points.size() > 1)
        p.drawPolyline(points.data() + 1, int(points.size()) - 1);
    p.restore();
    p.setPen(QPen(QColor(192, 192, 192), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(L, T), QPoint(W - R, H - B)));
    p.resetTransform();
}

void CDialogWaveBrowser::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawPlot(p);
    // The stamp is tested last because passing it also takes it; a paint that has no need to read
    // must not use up the interval.
    if (m_plot.atEnd && !m_readingNewer && Due(g_newerStamp))
        LoadNewer();
}

bool CDialogWaveBrowser::IsArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

// Returning true stops the arrow key from also moving the cursor or the list selection. Without
// samples the controls keep their arrow keys.
bool CDialogWaveBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && SampleCount() > 0) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (IsArrow(key->key())) {
            KeyDown(key->key(), (key->modifiers() & Qt::ControlModifier) != 0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDialogWaveBrowser::keyPressEvent(QKeyEvent* event)
{
    // Other keys go on to the base class, which handles Escape and Enter for a dialog.
    if (IsArrow(event->key()) && SampleCount() > 0)
        KeyDown(event->key(), (event->modifiers() & Qt::ControlModifier) != 0);
    else
        QDialog::keyPressEvent(event);
}

void CDialogWaveBrowser::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton)
        ContextMenuAt(at, event->globalPosition().toPoint());
    else if (event->button() == Qt::LeftButton && SampleCount() > 0 && QWidget::mouseGrabber() == nullptr)
        DragZoom(at);
}

// Dragging left zooms out to the limit, and dragging right stretches the marked span over the
// plot. The span is read from the tracker once the drag has ended.
void CDialogWaveBrowser::DragZoom(QPoint press)
{
    CGraphTracker tracker;
    tracker.MinY = PlotRect().top();
    tracker.Track(this, press);
    // Checked again after tracking, as the view relies on samples being held.
    if (SampleCount() == 0)
        return;
    const int left = PlotRect().left();
    const int x1 = tracker.Start.x - left;
    const int x2 = tracker.End.x - left;
    // Less than 20 pixels sideways counts as a click, not a span.
    if (std::abs(x2 - x1) < 20)
        return;
    const int limit = ZoomLimit();
    if (x2 < x1) {
        while (m_plot.d < limit)
            m_plot.d += 2;
    } else {
        // At d 1 there is nothing finer to show, and a span starting left of the frame is refused.
        if (m_plot.d == 1 || x2 < m_plot.L || x1 < m_plot.L - 1)
            return;
        const int f = (x1 - m_plot.L - 1) * m_plot.d + m_plot.first;
        if (f >= SampleCount() - m_plot.d)
            return;
        // The new zoom is the old one times the marked share of the width: 200 of 1000 pixels at d
        // 10 gives 2.
        m_plot.d = std::max(1, (x2 - x1) * m_plot.d / std::max(m_plot.Inner(), 1));
        // A drag may start one pixel left of the frame, which makes f negative: with first 0 and d
        // 10 it is -20 and becomes 0.
        m_plot.first = std::max(f, 0);
    }
    update();
}

void CDialogWaveBrowser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    update();
}

// Closing only hides the dialog, so its run, channel and zoom are still there when it is shown
// again.
void CDialogWaveBrowser::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
