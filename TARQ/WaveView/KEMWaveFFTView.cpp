/*
 * Keeps copies of the latest waveform records, turns the one matching a plot's channel into a
 * spectrum and draws the plots in one widget. OnOtherBusEvent and SetWave replace the whole list
 * of records; the next paint matches them to the plots by channel, and a plot runs a transform
 * only when its record differs from the one it holds. m_lock guards the list, since an event can
 * arrive on another thread. The layout depends on the plots' frequency labels, so a paint takes
 * the records before it places the boxes. Mouse, keys, options and the layout entry change
 * channels, zoom and colours.
 */
#include "WaveView/KEMWaveFFTView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SampleConversion.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "Vexcalc/Vexcalc.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/WaveExport.h"

namespace {

// QRect counts its bottom-right point as inside, hence the 1 taken off: Box(0, 0, 10, 5) is 10
// wide and 5 high.
QRect Box(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }

// The record bytes of w, at most a slot's worth whatever its header claims.
std::vector<unsigned char> CopyRecord(const WaveRecord& w)
{
    // Only the bytes are limited: the copied header keeps the sampleCount it came with, so a
    // reader of the copy has to limit the count again, as ComputeSpectrum does.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    return std::vector<unsigned char>(bytes, bytes + WaveRecordSize(std::min(w.sampleCount, kMaxWaveSamples)));
}

} // namespace

// The slot has its full size from the start and is zeroed, so the held record can be read before a
// waveform has come.
SpectrumDraw::SpectrumDraw() : m_record(kWaveSlotBytes, 0) {}

// Copies w into the plot's own slot, then transforms its samples. The plot no longer needs w
// afterwards, so it can go on drawing once the view's list has been replaced.
void SpectrumDraw::ComputeSpectrum(const WaveRecord& w)
{
    const uint32_t n = std::min(w.sampleCount, kMaxWaveSamples);
    std::memcpy(m_record.data(), &w, WaveRecordSize(n));
    // Clears what a longer waveform left behind the new one.
    std::fill(m_record.begin() + std::ptrdiff_t(WaveRecordSize(n)), m_record.end(), 0);
    // The held header gets the limited count, so that it agrees with the samples copied.
    reinterpret_cast<WaveRecord*>(m_record.data())->sampleCount = n;
    // The plot's axis and curve follow the waveform it transforms.
    sampleRate = w.sampleRate;
    sampleCount = n;
    // The transform may be longer than the waveform but must not be shorter, since n values are
    // written into m_samples below.
    m_length = spectrum::TransformLength(n);
    m_samples.resize(m_length);
    const int16_t* samples = w.Samples();
    for (uint32_t i = 0; i < n; ++i)
        m_samples[i] = SampleToValue(samples[i], int16_t(w.dataFormat), 1.0);
    // resize keeps old values, so the part behind the samples is zeroed by hand. With 1,000
    // samples and a length of 1,024, the last 24 values would otherwise come from the waveform
    // before.
    std::fill(m_samples.begin() + n, m_samples.end(), 0.0);
    // From here on m_spectrum is not empty, which is how Draw knows there is a curve.
    m_spectrum.resize(kMaxWaveSamples);
    double peak = 0.0;
    // A result of 0 or less counts as one value, so the count given to the curve and the export is
    // at least 1.
    m_count = std::max(dfft(m_spectrum.data(), m_samples.data(), int(m_length), &peak), 1);
    // A new transform puts the amplitude scale back to the default, unless SetWave has turned this
    // off; then the scale the user chose stays.
    if (scaleReset)
        view.yScale = spectrum::kDefaultScale;
}

// Without force, a record with the number of the held one is taken as already transformed, so
// plain repaints cost no transform. A null w leaves the last spectrum in place.
void SpectrumDraw::TakeWave(const WaveRecord* w, bool force)
{
    if (w != nullptr && (force || w->index != Held().index || Held().sync != kWaveSync))
        ComputeSpectrum(*w);
}

// Needs rect to be set for this paint. A plot that has had no waveform gets its captions but no
// curve.
void SpectrumDraw::Draw(QPainter& p, const wave::TextMetrics& m)
{
    // The captions first: the spectrum is drawn over them.
    DrawStripCaption(p, rect, static_cast<int>(rect.top + 0.3 * m.cy), m, wave::ChannelCaption(channel), captionColor,
                     spectrum::TimeCaption(Held()), captionColor);
    if (!m_spectrum.empty()) {
        // The view's band in this plot's steps: it shows what it holds of it.
        const std::vector<QPoint> points = spectrum::CurvePoints(rect, m_spectrum.data(), m_count, sampleCount,
                                                                 spectrum::ViewOn(view, sampleCount, sampleRate));
        p.save();
        // Points outside the plot's band or scale would otherwise be drawn over the labels and the
        // plots next to it; restore() takes the clip off again for what follows.
        p.setClipRect(Box(rect.left, rect.top, rect.right, rect.bottom));
        p.setPen(QPen(ui::fromColorRef(lineColor), 1));
        p.drawPolyline(points.data(), int(points.size()));
        p.restore();
    }
}

// Fills the plot's background, so it has to come before the curve and captions of Draw.
void SpectrumDraw::DrawGrid(QPainter& p, const wave::TextMetrics& m) const
{
    p.setPen(QPen(ui::fromColorRef(ui::colorRef(192, 192, 192)), 2));
    p.setBrush(ui::fromColorRef(backColor));
    p.drawRect(Box(rect.left, rect.top, rect.right, rect.bottom));
    // The painter is shared with what is drawn next; a brush left set would fill closed shapes
    // drawn later.
    p.setBrush(Qt::NoBrush);
    DrawGridLines(p, rect);
    // The amplitude labels use the current pen, so it is set after the grid lines are done.
    p.setPen(ui::fromColorRef(labelColor));
    DrawAmplitudeLabels(p, rect, spectrum::AmplitudeLabels(view.yScale), m);
}

// Call it after TakeWave, which sets the rate and count the labels are made from. The result
// refers to a member that the next call overwrites.
const std::vector<QString>& SpectrumDraw::UpdateFrequencyLabels()
{
    m_axisLabels = spectrum::FrequencyLabels(sampleRate, sampleCount, spectrum::ViewOn(view, sampleCount, sampleRate));
    return m_axisLabels;
}

CKEMWaveFFTView::CKEMWaveFFTView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    SetPollInterval(2000);
    // Plot 0 starts on channel 1, plot 1 on channel 2, and so on.
    for (int i = 0; i < kPlots; ++i)
        m_plots[size_t(i)].channel = i + 1;
    setFocusPolicy(Qt::StrongFocus);
    // Moves are reported without a button held, which the read-out under the mouse depends on.
    setMouseTracking(true);
    // Qt no longer clears the widget before a paint, so paintEvent has to fill all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKEMWaveFFTView::~CKEMWaveFFTView()
{
    // Done here because the base destructor runs only after this class's members are gone.
    StopPolling();
}

int CKEMWaveFFTView::RecordCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_records.size());
}

// Acts on code 1 only. The records go, but the plots keep what they hold and draw it until another
// record comes.
void CKEMWaveFFTView::Reset(int code)
{
    if (code != 1)
        return;
    {
        std::lock_guard lock(m_lock);
        m_records.clear();
    }
    // A Kind of 100 gives 30, a Kind of 99 gives 100. The lock has been released before these
    // calls.
    SetPollInterval(Session().Driver().Kind >= 100 ? 30 : 100);
}

// An event without waveforms leaves the records as they are. Otherwise its first kRecords
// waveforms replace the list, so records of two events do not mix.
void CKEMWaveFFTView::OnOtherBusEvent(const SessionNotification& event)
{
    if (event.Code != kEventNewWave || event.Waves.empty())
        return;
    {
        std::lock_guard lock(m_lock);
        const size_t n = std::min(event.Waves.size(), size_t(kRecords));
        m_records.assign(event.Waves.begin(), event.Waves.begin() + std::ptrdiff_t(n));
    }
    // The waveform view may raise the event from its own polling thread.
    ui::post(this, [this] { update(); });
}

// Shows one given waveform: it becomes the only record and plot 0 moves to its channel. Rate and
// count go to all plots, hidden ones too, and their amplitude scales are kept from now on. No
// repaint is asked for here.
void CKEMWaveFFTView::SetWave(const WaveRecord* wave)
{
    if (wave == nullptr)
        return;
    std::lock_guard lock(m_lock);
    m_records.assign(1, CopyRecord(*wave));
    m_plots[0].channel = int(wave->channel);
    for (auto& plot : m_plots) {
        plot.sampleRate = wave->sampleRate;
        plot.sampleCount = std::min(wave->sampleCount, kMaxWaveSamples);
        plot.scaleReset = false;
    }
    // The waveform may carry the number of the one plot 0 already holds, which TakeWave would skip
    // without this.
    m_force = true;
}

// Uses the metrics and m_ownAxes of the last paint, so hit tests between paints find the plots
// where they were drawn. DrawAll must refresh both before it calls this.
std::vector<wave::StripBox> CKEMWaveFFTView::PlotBoxes() const
{
    return wave::LayoutStrips(wave::StripBox{0, 0, width(), height()}, m_plotCount, m_metrics, m_ownAxes);
}

// The left and right edges belong to a plot, the top and bottom ones do not: with top 20 and
// bottom 100, y = 20 misses and y = 21 hits. Outside the plots the result is -1.
int CKEMWaveFFTView::PlotAt(QPoint p) const
{
    const auto boxes = PlotBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        if (p.x() >= boxes[i].left && p.x() <= boxes[i].right && p.y() > boxes[i].top && p.y() < boxes[i].bottom)
            return int(i);
    return -1;
}

// The caller holds m_lock, and the pointer is good only while it does, as it points into
// m_records. The search runs from the back, so the last of several records of one channel wins.
const WaveRecord* CKEMWaveFFTView::PlotRecordLocked(int i) const
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        const auto* w = reinterpret_cast<const WaveRecord*>(it->data());
        if (int(w->channel) == m_plots[size_t(i)].channel)
            return w;
    }
    return nullptr;
}

// The caller holds m_lock. Hands each shown plot its record and collects the frequency labels that
// result. The first plot that finds a record uses up m_force, so a forced transform runs once and
// not at each paint.
std::vector<std::vector<QString>> CKEMWaveFFTView::TakeRecordsLocked()
{
    std::vector<std::vector<QString>> labels;
    std::vector<bool> drawing;
    for (int i = 0; i < m_plotCount; ++i) {
        SpectrumDraw& plot = m_plots[size_t(i)];
        const WaveRecord* found = PlotRecordLocked(i);
        plot.TakeWave(found, m_force && found != nullptr);
        if (found != nullptr)
            m_force = false;
        labels.push_back(plot.UpdateFrequencyLabels());
        drawing.push_back(plot.Held().sync == kWaveSync);
    }
    // Done before returning because DrawAll compares these labels to decide whether the plots need
    // separate axes; drawing marks the plots that hold a waveform.
    wave::ShareAxisWithBlankStrips(labels, drawing);
    return labels;
}

// Draws captions and curves only, with the metrics as they stand; frames and axes are left to
// DrawAll.
void CKEMWaveFFTView::DrawPlots(QPainter& p)
{
    std::lock_guard lock(m_lock);
    TakeRecordsLocked();
    const auto boxes = PlotBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        m_plots[i].rect = boxes[i];
        m_plots[i].Draw(p, m_metrics);
    }
}

// Takes m_lock itself, so DrawAll calls it after its own locked block. A plot whose channel has no
// record in the list counts with the waveform it still holds.
uint32_t CKEMWaveFFTView::ShownNumber() const
{
    std::lock_guard lock(m_lock);
    std::vector<uint32_t> drawn;
    for (int i = 0; i < m_plotCount; ++i) {
        const WaveRecord* w = PlotRecordLocked(i);
        const WaveRecord& held = m_plots[size_t(i)].Held();
        if (w == nullptr && held.sync == kWaveSync)
            w = &held;
        if (w != nullptr)
            drawn.push_back(w->index);
    }
    // The records of an event lie in channel order: the newest is the latest by number across
    // the wrap, not the last nor the largest.
    const std::optional<uint32_t> newest = wave::NumberedWave(std::nullopt, drawn);
    // Indexes are shown one higher, so index 41 reads 42, and 0 means that no plot has a waveform.
    return newest ? *newest + 1 : 0;
}

// The order matters: the font gives the metrics, the records give the labels, the labels decide on
// separate axes, and only then can the boxes be placed.
void CKEMWaveFFTView::DrawAll(QPainter& p)
{
    const QFont font = StripFont(m_fontHeight > 0 ? m_fontHeight : spectrum::FontHeight(width(), height()));
    p.setFont(font);
    // With fixed metrics the cell size set earlier stays, whatever the font.
    if (!m_fixedMetrics)
        m_metrics = CellOf(font);
    std::vector<std::vector<QString>> labels;
    {
        std::lock_guard lock(m_lock);
        // Each plot takes its record first: its rate and length are its frequency axis, and
        // plots of other ranges each get their own.
        labels = TakeRecordsLocked();
    }
    // LayoutStrips takes this flag, so it must be set before PlotBoxes.
    m_ownAxes = wave::AxesDiffer(labels);
    const auto boxes = PlotBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        m_plots[i].rect = boxes[i];
    // All backgrounds come before the first curve, so no plot's fill can cover what another has
    // drawn.
    for (int i = 0; i < m_plotCount; ++i)
        m_plots[size_t(i)].DrawGrid(p, m_metrics);
    for (int i = 0; i < m_plotCount; ++i)
        m_plots[size_t(i)].Draw(p, m_metrics);
    const SpectrumDraw& first = m_plots[0];
    // The read-out under the mouse takes the first plot's range as this paint has it: a wheel
    // that moved the plot to another channel's waveform changes it without a move.
    if (m_readoutOn)
        m_readout = spectrum::Readout(m_readoutAt.x(), first.rect, first.sampleRate, first.sampleCount,
                                      spectrum::ViewOn(first.view, first.sampleCount, first.sampleRate));
    // The axes and the record caption below are both drawn in this pen.
    p.setPen(ui::fromColorRef(first.labelColor));
    DrawStripAxes(p, boxes, labels, height(), spectrum::UnitCaption(ui::str(121), first.view.yScale),
                  QStringLiteral("kHz"), 70, m_metrics);

    const uint32_t number = ShownNumber();
    // With cy = 20 this is 40 - 24 = 16.
    const int top = 2 * m_metrics.cy - int(1.2 * m_metrics.cy);
    DrawRecordCaption(p, first.rect, top, number, m_metrics);
    m_band.Draw(p);
    if (!m_readout.isEmpty()) {
        // The band is twice as wide as the text in cells: 10 characters at cx = 8 give 80 pixels
        // to each side. It is filled first so that what lies beneath does not show through the
        // text.
        const int half = m_metrics.cx * int(m_readout.size());
        const int centre = (first.rect.left + first.rect.right) / 2;
        const int y = first.rect.top - 7 * m_metrics.cy / 5; // 1.4 cy, in integers
        const QRect band = Box(centre - half, y, centre + half, y + m_metrics.cy);
        p.fillRect(band, ui::fromColorRef(first.backColor));
        p.setPen(ui::fromColorRef(first.labelColor));
        p.drawText(band, Qt::AlignCenter, m_readout);
    }
}

void CKEMWaveFFTView::paintEvent(QPaintEvent*)
{
    if (width() == 0)
        return;
    QPainter p(this);
    // The colour of plot 0 can stand for the whole view, since the menu, the options and the
    // layout entry give all plots the same background.
    p.fillRect(rect(), ui::fromColorRef(m_plots[0].backColor));
    DrawAll(p);
}

void CKEMWaveFFTView::RefreshFonts() { m_fontHeight = spectrum::FontHeight(width(), height()); }

void CKEMWaveFFTView::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    RefreshFonts();
}

void CKEMWaveFFTView::PressAt(QPoint p) { m_band.Press(p); }

// Moves the band to the release point first, so Drag sees where the mouse really ended. Each
// plot's view is put into its own steps before the drag is applied, and the views are stored only
// if Drag reports a change. The band is cleared either way.
void CKEMWaveFFTView::ReleaseAt(QPoint p)
{
    m_band.Move(p);
    const auto boxes = PlotBoxes();
    std::vector<spectrum::View> views;
    std::vector<uint32_t> counts;
    // Hidden plots follow too: they show the same when the plot count grows.
    for (const auto& plot : m_plots) {
        views.push_back(spectrum::ViewOn(plot.view, plot.sampleCount, plot.sampleRate));
        counts.push_back(plot.sampleCount);
    }
    if (spectrum::Drag(m_band.Start(), m_band.End(), boxes, views, counts, m_metrics))
        for (size_t i = 0; i < views.size(); ++i)
            m_plots[i].view = views[i];
    m_band.Clear();
    update();
}

// Only the channel changes here; the next paint looks up its record. If there is none, the plot
// goes on showing the spectrum it holds.
void CKEMWaveFFTView::WheelAt(QPoint p, int delta)
{
    const int plot = PlotAt(p);
    if (plot < 0)
        return;
    m_plots[size_t(plot)].channel = spectrum::WheelChannel(m_plots[size_t(plot)].channel, delta);
    update();
}

void CKEMWaveFFTView::KeyDown(int key)
{
    // This copy only tests whether the key means anything; the loop then applies the key to each
    // plot's own view, hidden plots included.
    spectrum::View v = m_plots[0].view;
    if (!spectrum::Key(key, v))
        return;
    for (auto& plot : m_plots) {
        spectrum::View own = plot.view;
        spectrum::Key(key, own);
        plot.view = own;
    }
    update();
}

// plot must be a valid index, which ContextMenuAt checks. Returns true only when the file was
// written; a cancelled dialog gives false without a message.
bool CKEMWaveFFTView::ExportCsv(int plot)
{
    const SpectrumDraw& target = m_plots[size_t(plot)];
    if (target.Held().sync != kWaveSync) {
        ui::messageBox(ui::L("没有要导出的数据。", "No data to export."));
        return false;
    }
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.csv");
    dialog.filter = QStringLiteral("csv file(*.csv)");
    const QString chosen = ui::host().saveFile(dialog);
    if (chosen.isEmpty())
        return false;
    // "a" becomes "a.csv", while "A.CSV" stays as it is.
    const QString path = chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? chosen : chosen + ".csv";
    const std::vector<QString> lines =
        spectrum::CsvLines(target.Values(), target.Count(), target.Held().sampleRate, target.TransformLength());
    QString error;
    const bool written = wave::WriteTextFile(
        path,
        [&](std::FILE* f) {
            // Lines are written as they stand, with nothing added between them. A short write ends
            // the export as failed.
            for (const QString& line : lines) {
                const QByteArray bytes = line.toUtf8();
                if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) != size_t(bytes.size()))
                    return false;
            }
            return true;
        },
        error);
    if (!written)
        wave::ShowExportFailure(error);
    return written;
}

void CKEMWaveFFTView::ContextMenuAt(QPoint p, QPoint global)
{
    if (!ContextMenuEnabled())
        return;
    const int plot = PlotAt(p);
    using ui::MenuItem;
    const std::vector<MenuItem> items = {
        MenuItem(101, ui::str(335), false, plot >= 0),
        MenuItem(102, ui::L("修改背景色彩", "Background Color")),
        MenuItem(103, ui::L("修改标注色彩", "Mark Color")),
        MenuItem(104, ui::L("修改时间色彩", "Time Color")),
        MenuItem::separator(),
        MenuItem(105, ui::L("导出到CSV", "Export CSV"), false, plot >= 0),
    };
    // An id not handled below, such as from a menu closed without a choice, returns without a
    // repaint. The curve colour and the export concern the plot under the mouse, the other colours
    // all plots.
    const int id = ui::host().popupMenu(items, global);
    uint32_t color = 0;
    switch (id) {
    case 101:
        if (plot >= 0 && PickColor(m_plots[size_t(plot)].lineColor, color))
            m_plots[size_t(plot)].lineColor = color;
        break;
    case 102:
        if (PickColor(m_plots[0].backColor, color))
            for (auto& s : m_plots)
                s.backColor = color;
        break;
    case 103:
        if (PickColor(m_plots[0].labelColor, color))
            for (auto& s : m_plots)
                s.labelColor = color;
        break;
    case 104:
        if (PickColor(m_plots[0].captionColor, color))
            for (auto& s : m_plots)
                s.captionColor = color;
        break;
    case 105:
        if (plot >= 0)
            ExportCsv(plot);
        return;
    default:
        return;
    }
    update();
}

// Code 1 sets the background, code 3 the number of plots. Any other code, or a count outside 1 to
// kPlots, returns 0 and changes nothing.
int CKEMWaveFFTView::SetOptions(const int32_t* options, int code)
{
    if (options == nullptr)
        return 0;
    if (code == 1) {
        for (auto& plot : m_plots)
            plot.backColor = uint32_t(options[0]);
    } else if (code == 3) {
        if (options[0] < 1 || options[0] > kPlots)
            return 0;
        m_plotCount = options[0];
        // A new count also undoes channels chosen by wheel: a count of 2 shows channels 1 and 2.
        for (int i = 0; i < m_plotCount; ++i)
            m_plots[size_t(i)].channel = i + 1;
    } else {
        return 0;
    }
    update();
    return 1;
}

// size is the room in options on entry and the number of values written on return.
int CKEMWaveFFTView::GetOptions(int32_t* options, int& size)
{
    if (options == nullptr || size < 2)
        return 0;
    options[0] = int32_t(m_plots[0].backColor);
    options[1] = m_plotCount;
    size = 2;
    return 1;
}

int CKEMWaveFFTView::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement param("Param");
    param.SetAttribute("BGColor", int(m_plots[0].backColor));
    param.SetAttribute("GDColor", int(m_plots[0].labelColor));
    param.SetAttribute("WaveCount", m_plotCount);
    param.SetAttribute("DateColor", int(m_plots[0].captionColor));
    WriteWaveElements(param, m_plotCount, [this](int i) {
        return WaveEntry{m_plots[size_t(i)].channel, m_plots[size_t(i)].lineColor};
    });
    // TinyXML inserts a copy, so the local element may go out of scope.
    element->InsertEndChild(param);
    return 1;
}

// The count is checked before anything is changed, so an unusable entry leaves the view as it was.
int CKEMWaveFFTView::LoadSettings(TiXmlElement* element)
{
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    int count = 0;
    if (param == nullptr || param->QueryIntAttribute("WaveCount", &count) != TIXML_SUCCESS || count < 1 ||
        count > kPlots)
        return 0;
    int back = 0;
    int label = 0xFFFFFF;
    int caption = int(m_plots[0].captionColor);
    // A missing attribute leaves its variable alone, so the values set above are the defaults:
    // background 0, labels white, captions as they are now.
    param->QueryIntAttribute("BGColor", &back);
    param->QueryIntAttribute("GDColor", &label);
    param->QueryIntAttribute("DateColor", &caption);
    m_plotCount = count;
    for (auto& plot : m_plots) {
        plot.backColor = uint32_t(back);
        plot.labelColor = uint32_t(label);
        plot.captionColor = uint32_t(caption);
    }
    // Curves take the label colour until a "Wave" element names one. Plots without an element keep
    // their channel and curve colour.
    int color = label;
    ReadWaveElements(*param, count, [&](int index, int channel, TiXmlElement& w) {
        // A colour carries on to the next plot like the channel. A channel no card has is
        // taken too: such a plot matches no waveform.
        w.QueryIntAttribute("WaveColor", &color);
        m_plots[size_t(index)].channel = channel;
        m_plots[size_t(index)].lineColor = uint32_t(color);
    });
    RefreshFonts();
    update();
    return 1;
}

void CKEMWaveFFTView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        ContextMenuAt(event->position().toPoint(), event->globalPosition().toPoint());
    CKEMView::mousePressEvent(event);
}

void CKEMWaveFFTView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReleaseAt(event->position().toPoint());
}

// While a band is being drawn there is no read-out. Over any plot the value comes from plot 0's
// range, and the position is kept so that DrawAll can work it out again.
void CKEMWaveFFTView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool banding = m_band.Move(p);
    QString readout;
    const SpectrumDraw& first = m_plots[0];
    m_readoutOn = !banding && PlotAt(p) >= 0;
    m_readoutAt = p;
    if (m_readoutOn)
        readout = spectrum::Readout(p.x(), first.rect, first.sampleRate, first.sampleCount,
                                    spectrum::ViewOn(first.view, first.sampleCount, first.sampleRate));
    // A repaint redraws all plots, so a move that changes nothing visible does not ask for one.
    if (banding || readout != m_readout) {
        m_readout = readout;
        update();
    }
}

void CKEMWaveFFTView::leaveEvent(QEvent*)
{
    m_band.Clear();
    m_readout.clear();
    // Without this the next paint would fill the read-out again from the last mouse position.
    m_readoutOn = false;
    update();
}

void CKEMWaveFFTView::wheelEvent(QWheelEvent* event)
{
    WheelAt(event->position().toPoint(), event->angleDelta().y());
}

void CKEMWaveFFTView::keyPressEvent(QKeyEvent* event)
{
    KeyDown(event->key());
}
