#include "WaveView/KEMWaveletView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SequenceNumber.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/SpectrumLayout.h"
#include "WaveView/StoredWaves.h"
#include "WaveView/WaveExport.h"

namespace {

QRect Box(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }

const WaveRecord& Record(const std::vector<unsigned char>& bytes)
{
    return *reinterpret_cast<const WaveRecord*>(bytes.data());
}

} // namespace

void WaveletStripDraw::DrawWave(QPainter& p, const WaveRecord* w, const double* v, int n, const wave::TextMetrics& m)
{
    // Taken whenever given: a waveform from another file may carry the same number.
    if (w != nullptr) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(w);
        record.assign(bytes, bytes + WaveRecordSize(std::min(w->sampleCount, kMaxWaveSamples)));
    }
    if (v != nullptr)
        values.assign(v, v + std::max(n, 0));
    // The captions first: the curve is drawn over them. A strip that never held a waveform
    // reads a zero time.
    const WaveRecord* held = Held();
    DrawStripCaption(p, rect, static_cast<int>(rect.top + 0.3 * m.cy), m,
                     kind == 0 ? wave::ChannelCaption(channel) : wavelet::TransformCaption(kind, level), labelColor,
                     wave::TimeCaption(held != nullptr ? *held : WaveRecord{}, 3), captionColor);
    if (kind == 0)
        DrawCurve(p, held, nullptr, 0);
    else
        DrawCurve(p, nullptr, values.data(), int(values.size()));
}

uint32_t WaveletStripDraw::SampleCount() const
{
    if (kind != 0)
        return uint32_t(values.size());
    const WaveRecord* held = Held();
    return held != nullptr ? std::min(held->sampleCount, kMaxWaveSamples) : 0;
}

const WaveRecord* WaveletStripDraw::Held() const
{
    return record.empty() ? nullptr : reinterpret_cast<const WaveRecord*>(record.data());
}

void WaveletStripDraw::Forget()
{
    record.clear();
    values.clear();
}

void WaveletStripDraw::DrawCurve(QPainter& p, const WaveRecord* w, const double* values, int n) const
{
    const int count = values != nullptr ? n : (w != nullptr ? int(std::min(w->sampleCount, kMaxWaveSamples)) : 0);
    if (count <= 0)
        return;
    const int h = rect.bottom - rect.top;
    const double middle = rect.top + h / 2;
    std::vector<QPoint> points;
    points.reserve(size_t(count));
    if (values != nullptr) {
        // The transform already covers only the zoomed range.
        const double step = double(rect.right - rect.left - 2) / count;
        for (int i = 0; i < count; ++i)
            points.emplace_back(int(std::floor(rect.left + i * step)),
                                int(std::floor(middle - values[i] * 0.5 * h * yScale)));
    } else {
        const double step = double(rect.right - rect.left - 2) / count * xZoom;
        const int end = std::min(int(std::floor(count / xZoom + xStart)), count);
        for (int k = std::max(xStart, 0); k < end; ++k) {
            const int x = std::max(int(std::floor(rect.left + (k - xStart) * step)), rect.left + 2);
            points.emplace_back(x, int(std::floor(middle - StoredValue(*w, uint32_t(k), ratio) * 0.5 * h * yScale)));
        }
    }
    p.save();
    p.setClipRect(Box(rect.left, rect.top, rect.right, rect.bottom));
    p.setPen(QPen(ui::fromColorRef(lineColor), 1));
    p.drawPolyline(points.data(), int(points.size()));
    p.restore();
}

void WaveletStripDraw::DrawGrid(QPainter& p, const wave::TextMetrics& m) const
{
    p.setPen(QPen(ui::fromColorRef(ui::colorRef(192, 192, 192)), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(Box(rect.left, rect.top, rect.right, rect.bottom));
    DrawGridLines(p, rect);
    p.setPen(ui::fromColorRef(labelColor));
    DrawAmplitudeLabels(p, rect, spectrum::AmplitudeLabels(yScale, 0.25), m);
    DrawBandCaption(p, m);
}

void WaveletStripDraw::DrawBandCaption(QPainter& p, const wave::TextMetrics& m) const
{
    p.setPen(ui::fromColorRef(captionColor));
    const QString text = ui::fmt(ui::L("频率范围: %.2f - %.2f (kHz)", "Frequency range: %.2f - %.2f (kHz)")
                                     .toUtf8()
                                     .constData(),
                                 band.low, band.high);
    p.drawText(Box(rect.left, rect.top + m.cx / 2, rect.right - m.cx / 2, rect.bottom), Qt::AlignRight | Qt::AlignTop,
               text);
}

CKEMWaveletView::CKEMWaveletView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    SetPollInterval(200);
    ApplyKinds();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKEMWaveletView::~CKEMWaveletView()
{
    StopPolling();
}

int CKEMWaveletView::RecordCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_records.size());
}

void CKEMWaveletView::Reset(int code)
{
    if (code != 1)
        return;
    {
        std::lock_guard lock(m_lock);
        m_lastSeen = 0;
        m_records.clear();
    }
    SetPollInterval(Session().Driver().Kind >= 100 ? 30 : 200);
}

void CKEMWaveletView::Poll()
{
    if (!PollSleep())
        return;
    const uint32_t counter = Session().Driver().SavedWaves;
    uint32_t last = 0;
    {
        std::lock_guard lock(m_lock);
        last = m_lastSeen;
    }
    if (counter == 0 || counter == last)
        return;
    // One window of the store: at most 300 records within 17,000,000 bytes.
    constexpr size_t kWindowBytes = 17000000;
    const uint32_t first =
        counter - std::min(uint32_t(kRecords), SeqDistance(FromFirstStoredWave(Session(), last, counter), counter));
    std::vector<std::vector<unsigned char>> taken;
    const bool walked = CopyStoredWaves(Session(), first, counter, size_t(kRecords), kWindowBytes, taken);
    // While the store switches or closes its files the view keeps what it shows and asks for
    // the same waveforms next pass.
    if (!walked)
        return;
    {
        std::lock_guard lock(m_lock);
        m_lastSeen = counter;
        if (!taken.empty()) {
            m_records = std::move(taken);
            // The range is the one of the waveform strip 0 shows, not of another channel's.
            if (const WaveRecord* shown = ShownRecord())
                m_rangeEnd = int(std::min(shown->sampleCount, kMaxWaveSamples)) - 1;
        }
    }
    ui::post(this, [this] { update(); });
}

void CKEMWaveletView::ApplyKinds()
{
    m_stripCount = wavelet::StripCount(m_options.level);
    for (int i = 0; i < kStrips; ++i) {
        WaveletStripDraw& s = m_strips[size_t(i)];
        s.kind = wavelet::StripKind(i);
        s.level = m_options.level;
        s.lineColor = i == 0 ? ui::colorRef(255, 0, 0) : i == 1 ? ui::colorRef(255, 255, 0) : ui::colorRef(0, 255, 0);
    }
}

int CKEMWaveletView::SetOptions(const int32_t* options, int code)
{
    if (options == nullptr)
        return 0;
    if (code == 1) {
        for (auto& s : m_strips)
            s.backColor = uint32_t(options[0]);
    } else {
        const wavelet::Options o{options[0], options[1], options[2]};
        if (!wavelet::Valid(o))
            return 0;
        m_options = o;
        ApplyKinds();
        m_recompute = true;
        if (m_fromFile) {
            // A decomposition from a file is of the wavelet it was made with.
            m_fromFile = false;
            m_result.clear();
            m_length = 0;
        }
    }
    update();
    return 1;
}

int CKEMWaveletView::GetOptions(int32_t* options, int& size)
{
    if (options == nullptr || size < 4)
        return 0;
    options[0] = m_options.family;
    options[1] = m_options.order;
    options[2] = m_options.level;
    options[3] = int32_t(m_strips[0].backColor);
    size = 4;
    return 1;
}

int CKEMWaveletView::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement param("Param");
    param.SetAttribute("BGColor", int(m_strips[0].backColor));
    param.SetAttribute("WaveCount", m_stripCount);
    param.SetAttribute("WaveletFunc", m_options.family);
    param.SetAttribute("WaveletBasis", m_options.order);
    param.SetAttribute("WaveletLeval", m_options.level);
    param.SetAttribute("ZoomInIndex", m_zoomInIndex);
    WriteWaveElements(param, m_stripCount, [this](int i) { return WaveEntry{m_strips[size_t(i)].channel, {}}; });
    element->InsertEndChild(param);
    return 1;
}

int CKEMWaveletView::LoadSettings(TiXmlElement* element)
{
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    int count = 0;
    if (param == nullptr || param->QueryIntAttribute("WaveCount", &count) != TIXML_SUCCESS || count < 1 ||
        count > kStrips)
        return 0;
    wavelet::Options o = m_options;
    param->QueryIntAttribute("WaveletFunc", &o.family);
    param->QueryIntAttribute("WaveletBasis", &o.order);
    param->QueryIntAttribute("WaveletLeval", &o.level);
    // A layout naming a wavelet the library has not keeps the current one.
    if (!wavelet::Valid(o))
        return 0;
    int back = 0;
    param->QueryIntAttribute("BGColor", &back);
    param->QueryIntAttribute("ZoomInIndex", &m_zoomInIndex);
    m_options = o;
    m_stripCount = count;
    for (auto& s : m_strips)
        s.backColor = uint32_t(back);
    ReadWaveElements(*param, count, [this](int index, int channel, TiXmlElement&) {
        m_strips[size_t(index)].channel = channel;
    });
    m_recompute = true;
    update();
    return 1;
}

void CKEMWaveletView::FitRange(uint32_t n)
{
    m_rangeEnd = int(n) - 1;
    // A zoom into a longer wave may start past this one's end: this one is shown whole.
    if (m_rangeStart > m_rangeEnd) {
        m_rangeStart = 0;
        for (auto& s : m_strips) {
            s.xZoom = 1.0f;
            s.xStart = 0;
        }
    }
}

void CKEMWaveletView::SetWave(const WaveRecord* wave)
{
    if (wave == nullptr || wave->sync != kWaveSync)
        return;
    const uint32_t n = std::min(wave->sampleCount, kMaxWaveSamples);
    std::lock_guard lock(m_lock);
    const auto* bytes = reinterpret_cast<const unsigned char*>(wave);
    m_records.assign(1, std::vector<unsigned char>(bytes, bytes + WaveRecordSize(n)));
    m_strips[0].channel = int(wave->channel);
    FitRange(n);
    m_recompute = true;
    m_fromFile = false;
    update();
}

void CKEMWaveletView::SetScale(float scale)
{
    m_scale = scale;
    update();
}

void CKEMWaveletView::LeaveMaximised()
{
    m_maximised = false;
    Layout();
    update();
}

const WaveRecord* CKEMWaveletView::ShownRecord() const
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if (int(Record(*it).channel) == m_strips[0].channel)
            return &Record(*it);
    return nullptr;
}

void CKEMWaveletView::UpdateTransform()
{
    std::lock_guard lock(m_lock);
    const WaveRecord* found = ShownRecord();
    // A new gain of the channel changes what strip 0 draws, so the transform follows it.
    if (found != nullptr && (m_recompute || int64_t(found->index) != m_shownIndex ||
                             Session().ChannelRatio(found->channel) != m_resultRatio)) {
        Transform(*found);
        m_shownIndex = found->index;
        m_recompute = false;
    }
}

wavelet::WaveletTextFile CKEMWaveletView::Decomposition() const
{
    wavelet::WaveletTextFile file;
    if (m_length < 1)
        return file;
    file.options = m_resultOptions;
    file.rateKHz = int(m_resultRate);
    file.n = m_length;
    file.values = m_result;
    return file;
}

void CKEMWaveletView::ShowDecomposition(const wavelet::WaveletTextFile& file)
{
    if (!wavelet::Valid(file.options) || file.n < 1 ||
        file.values.size() != size_t(2) * size_t(file.options.level) * size_t(file.n))
        return;
    {
        std::lock_guard lock(m_lock);
        m_records.clear();
    }
    // The file holds no waveform: strip 0 shows none rather than an older one.
    m_strips[0].Forget();
    m_options = file.options;
    ApplyKinds();
    m_result = file.values;
    m_length = file.n;
    m_resultOptions = file.options;
    m_resultRate = uint32_t(std::max(file.rateKHz, 0));
    m_shownIndex = -1;
    m_recompute = false;
    m_fromFile = true;
    update();
}

bool CKEMWaveletView::SetBand(int base, int divider)
{
    uint32_t rate = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_records.empty())
            rate = Record(m_records.back()).sampleRate;
    }
    if (base != 0)
        m_base = base;
    if (!wavelet::DividerAllowed(divider, rate))
        return false;
    m_divider = divider;
    update();
    return base != 0;
}

void CKEMWaveletView::Transform(const WaveRecord& w)
{
    // The values strip 0 draws, so the strips add up to the waveform above them. A refused
    // transform leaves the strips empty.
    m_resultRatio = Session().ChannelRatio(w.channel);
    m_length = wavelet::Decompose(w, m_rangeStart, m_rangeEnd, m_resultRatio, m_options, m_input, m_result);
    m_resultOptions = m_options;
    m_resultRate = w.sampleRate;
    m_fromFile = false;
}

void CKEMWaveletView::DrawAll(QPainter& p)
{
    // Sized like the spectrum's strips: a twelfth of the height, not the waveform view's sixth.
    const QFont font = StripFont(spectrum::FontHeight(width(), height()));
    p.setFont(font);
    if (!m_fixedMetrics)
        m_metrics = CellOf(font);
    Layout();

    std::lock_guard lock(m_lock);
    UpdateTransform();
    const WaveRecord* found = ShownRecord();
    // Without a waveform of strip 0's channel every strip draws what it drew last; the strips
    // of a decomposition read from a file are drawn from it.
    const bool transformShown = (found != nullptr || m_fromFile) && m_length > 0;
    const WaveRecord* drawn = found != nullptr ? found : m_strips[0].Held();
    // A shown waveform (or decomposition) is drawn at the common scale; otherwise every strip
    // keeps its own.
    if (found != nullptr || m_fromFile)
        for (int i = 0; i < m_stripCount; ++i)
            m_strips[size_t(i)].yScale = m_scale;
    uint32_t rate = 0;
    if (drawn != nullptr) {
        rate = drawn->sampleRate;
        DrawTimeAxis(p, std::min(drawn->sampleCount, kMaxWaveSamples), drawn->sampleRate);
    } else if (m_fromFile) {
        rate = m_resultRate;
        DrawTimeAxis(p, uint32_t(m_length), m_resultRate);
    } else {
        DrawTimeAxis(p, 2000, 10000);
    }
    const std::vector<wavelet::Band> bands = wavelet::Bands(m_options.level, m_base, m_divider, rate);
    for (int i : Shown()) {
        WaveletStripDraw& s = m_strips[size_t(i)];
        if (size_t(i) < bands.size())
            s.band = bands[size_t(i)];
        if (i == 0) {
            s.ratio = Session().ChannelRatio(drawn != nullptr ? drawn->channel : uint32_t(s.channel));
            s.DrawWave(p, found, nullptr, 0, m_metrics);
        } else if (transformShown && s.kind + m_options.level - 2 < 2 * m_options.level) {
            const size_t block = size_t(s.kind + m_options.level - 2) * size_t(m_length);
            s.DrawWave(p, nullptr, m_result.data() + block, m_length, m_metrics);
        } else {
            s.DrawWave(p, nullptr, nullptr, 0, m_metrics);
        }
    }
    // The grids and frequency bands go over the curves.
    for (int i : Shown())
        m_strips[size_t(i)].DrawGrid(p, m_metrics);
    m_band.Draw(p);
    const WaveletStripDraw& first = m_strips[size_t(Shown().front())];
    p.setPen(ui::fromColorRef(first.labelColor));
    DrawRecordCaption(p, first.rect, 2 * m_metrics.cy - int(1.2 * m_metrics.cy),
                      drawn != nullptr ? drawn->index + 1 : 0, m_metrics);
}

void CKEMWaveletView::DrawTimeAxis(QPainter& p, uint32_t count, uint32_t rate) const
{
    const WaveletStripDraw& s = m_strips[size_t(Shown().front())];
    const wave::TextMetrics& m = m_metrics;
    p.setPen(ui::fromColorRef(s.labelColor));
    DrawStripAxis(p, s.rect, height(), spectrum::UnitCaption(ui::str(121), s.yScale), QStringLiteral("ms"),
                  wave::TimeLabels(s.xStart, count, rate != 0 ? rate : 10000, s.xZoom), 70, m);
}

void CKEMWaveletView::paintEvent(QPaintEvent*)
{
    if (width() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), ui::fromColorRef(m_strips[0].backColor));
    DrawAll(p);
}

std::vector<int> CKEMWaveletView::Shown() const
{
    if (m_maximised && m_maxStrip >= 0 && m_maxStrip < m_stripCount)
        return {m_maxStrip};
    std::vector<int> all;
    for (int i = 0; i < m_stripCount; ++i)
        all.push_back(i);
    return all;
}

void CKEMWaveletView::Layout()
{
    const wave::TextMetrics& m = m_metrics;
    if (Shown().size() == 1 && m_maximised) {
        m_strips[size_t(m_maxStrip)].rect =
            wave::StripBox{m.Left(), m.Top(), width() - m.Right(), height() - m.Bottom()};
        return;
    }
    const auto boxes = wave::LayoutStrips(wave::StripBox{0, 0, width(), height()}, m_stripCount, m);
    for (size_t i = 0; i < boxes.size(); ++i)
        m_strips[i].rect = boxes[i];
}

int CKEMWaveletView::StripAt(QPoint p) const
{
    for (int i : Shown())
        if (m_strips[size_t(i)].rect.Contains(p.x(), p.y()))
            return i;
    return -1;
}

void CKEMWaveletView::ContextMenuAt(QPoint p, QPoint global)
{
    if (!ContextMenuEnabled())
        return;
    // The strip filling the view is the target wherever the click lies.
    const int strip = MaximisedStrip() >= 0 ? MaximisedStrip() : StripAt(p);
    const std::vector<ui::MenuItem> items = {
        ui::MenuItem(100, ui::LZ("导出当前图上波形数据", "Export waveform data on the current graph"), false, strip >= 0)};
    if (ui::host().popupMenu(items, global) == 100 && strip >= 0)
        ExportCsv(strip);
}

bool CKEMWaveletView::ExportCsv(int strip)
{
    if (strip < 0 || strip >= m_stripCount)
        return false;
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.csv");
    dialog.filter = QStringLiteral("csv file(*.csv)");
    const QString path = ui::host().saveFile(dialog);
    if (path.isEmpty())
        return false;
    // What the strip shows: the values or the waveform it drew last.
    const WaveletStripDraw& s = m_strips[size_t(strip)];
    std::vector<double> values;
    if (strip > 0) {
        if (m_rangeEnd > m_rangeStart)
            values = s.values;
    } else if (const WaveRecord* w = s.Held()) {
        const int count = int(std::min(w->sampleCount, kMaxWaveSamples));
        const int end = std::min(int(std::floor(count / s.xZoom + s.xStart)), count);
        const double ratio = Session().ChannelRatio(w->channel);
        for (int i = std::max(s.xStart, 0); i < end; ++i)
            values.push_back(StoredValue(*w, uint32_t(i), ratio));
    }
    QString error;
    const bool written = wave::WriteTextFile(
        path,
        [&](std::FILE* f) {
            for (double v : values)
                if (std::fputs(ui::fmt("%lf\r\n", v).toLatin1().constData(), f) < 0)
                    return false;
            return true;
        },
        error);
    if (!written)
        ui::messageBox(ui::LZ("无法创建文件：", "Could not create file:") + path + "\n" + error, ui::Buttons::Ok,
                       ui::Icon::Error);
    return written;
}

void CKEMWaveletView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        ContextMenuAt(event->position().toPoint(), event->globalPosition().toPoint());
    CKEMView::mousePressEvent(event);
}

void CKEMWaveletView::PressAt(QPoint p) { m_band.Press(p); }

void CKEMWaveletView::ReleaseAt(QPoint p)
{
    m_band.Move(p);
    std::vector<wave::StripBox> boxes;
    std::vector<wave::Zoom> zooms;
    std::vector<uint32_t> counts;
    // Each strip counts the samples it drew last, a kept waveform too; those that drew none
    // take no part.
    std::vector<int> shown;
    for (int i : Shown()) {
        const WaveletStripDraw& s = m_strips[size_t(i)];
        if (s.SampleCount() == 0)
            continue;
        shown.push_back(i);
        boxes.push_back(s.rect);
        zooms.push_back(wave::Zoom{s.yScale, s.xZoom, s.xStart});
        counts.push_back(s.SampleCount());
    }
    const uint32_t waveCount = m_strips[0].SampleCount();
    wave::DragResult r =
        wave::DragZoom(m_band.Start(), m_band.End(), boxes, zooms, counts, m_metrics, wave::DragLimits{16384.0f, 1.0f, 100.0f});
    const size_t hit = size_t(std::max(r.strip, 0));
    if (r.strip >= 0)
        r.strip = shown[hit];
    bool zoomed = false;
    if (r.kind == wave::DragResult::ZoomOut && counts[hit] > 0) {
        for (auto& s : m_strips) {
            s.xZoom = 1.0f;
            s.xStart = 0;
            s.yScale = 1.0f;
        }
        m_rangeStart = 0;
        m_rangeEnd = int(counts[hit]) - 1;
        zoomed = true;
    } else if (r.kind == wave::DragResult::Horizontal && r.strip == 0 && waveCount > 0) {
        // Only the waveform zooms sideways: the transform is recomputed over what it shows.
        WaveletStripDraw& s = m_strips[0];
        s.xZoom = r.zoom.horizontal;
        s.xStart = r.zoom.first;
        m_rangeStart = s.xStart;
        m_rangeEnd = std::min(int(std::floor(waveCount / s.xZoom + s.xStart)), int(waveCount) - 1);
        zoomed = true;
    } else if (r.kind == wave::DragResult::Vertical) {
        // The strips' own scale: while a waveform is shown the next paint puts the common
        // scale back.
        for (auto& s : m_strips)
            s.yScale = r.zoom.vertical;
    }
    if (zoomed) {
        const ZoomRange value{m_rangeStart + 1, m_rangeEnd + 1};
        Session().RaiseEvent(kEventWaveletZoom, "ZOOM", &value);
        m_recompute = true;
    }
    m_band.Clear();
    update();
}

void CKEMWaveletView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReleaseAt(event->position().toPoint());
}

void CKEMWaveletView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_band.Move(event->position().toPoint()))
        update();
}

void CKEMWaveletView::leaveEvent(QEvent*)
{
    m_band.Clear();
    update();
}

void CKEMWaveletView::DoubleClickAt(QPoint p)
{
    Layout();
    const int strip = StripAt(p);
    if (!m_maximised && strip >= 0)
        m_maxStrip = strip;
    if (strip >= 0 || m_maximised)
        m_maximised = !m_maximised;
    Layout();
    update();
}

void CKEMWaveletView::WheelAt(QPoint p, int delta)
{
    const int strip = StripAt(p);
    if (strip < 0)
        return;
    m_strips[size_t(strip)].channel = spectrum::WheelChannel(m_strips[size_t(strip)].channel, delta);
    update();
}

void CKEMWaveletView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        DoubleClickAt(event->position().toPoint());
    CKEMView::mouseDoubleClickEvent(event);
}

void CKEMWaveletView::wheelEvent(QWheelEvent* event)
{
    WheelAt(event->position().toPoint(), event->angleDelta().y());
}
