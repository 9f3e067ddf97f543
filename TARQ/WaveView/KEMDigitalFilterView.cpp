/*
 * Shows filtered waveforms in up to kStrips strips with a common zoom and time axes below. Records
 * come from the polling thread, from bus events or from SetWave and are only stored in m_slots,
 * under m_lock. The filtering happens in paintEvent: each strip looks up the newest record of its
 * channel and filters it again only if the record, the settings or the channel ratio changed.
 * OnInitialUpdate starts the polling, and the destructor stops it.
 */
#include "WaveView/KEMDigitalFilterView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SampleConversion.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/StoredWaves.h"

// ---- one strip -------------------------------------------------------------------------

FilteredWaveDraw::FilteredWaveDraw() : m_held(kWaveSlotBytes, 0) { m_points.reserve(8192); }

// Filters the held record and remembers the ratio used, so that TakeWave can tell when the result
// is out of date.
void FilteredWaveDraw::ApplyFilter(double ratio)
{
    wave::FilterRecord(Held(), filter, ratio, m_filtered);
    m_filteredRatio = ratio;
    m_filteredOnce = true;
    m_refilter = false;
}

// Called on each paint, so it does as little as it can. A new index, force or the very first
// record copies and filters; otherwise changed settings or a changed ratio filter the held record
// again; otherwise the last result stands. With a null record the strip keeps what it holds.
void FilteredWaveDraw::TakeWave(const WaveRecord* w, bool force, double ratio)
{
    if (w != nullptr && (w->index != Held().index || force || !m_filteredOnce)) {
        // Clears what a longer record would leave behind the new, shorter one.
        std::fill(m_held.begin(), m_held.end(), 0);
        std::memcpy(m_held.data(), w, WaveRecordSize(std::min(w->sampleCount, kMaxWaveSamples)));
        // The axis follows the waveform shown, whichever road it came by.
        if (w->sampleCount >= 1)
            sampleCount = std::min(w->sampleCount, kMaxWaveSamples);
        if (w->sampleRate >= 1)
            sampleRate = w->sampleRate;
        ApplyFilter(ratio);
    } else if ((m_refilter || ratio != m_filteredRatio) && m_filteredOnce) {
        ApplyFilter(ratio);
    }
}

void FilteredWaveDraw::DrawWave(QPainter& p, const wave::TextMetrics& m)
{
    // The captions first: the filtered curve is drawn over them.
    DrawStripCaption(p, rect, int(rect.top + 0.3 * m.cx), m, wave::ChannelCaption(channel), kLabelColor,
                     wave::TimeCaption(Held()), kLabelColor);
    // The zoom's time span in this waveform's samples: it shows what it holds of it.
    const wave::StripSpan shown = wave::SpanOf(wave::AsZoom(zoom), sampleCount, sampleRate);
    // The samples to draw, limited to those that exist. With 2048 samples, a first sample of 512
    // and a horizontal zoom of 2, end is 2048 / 2 + 512 = 1536, so samples 512 to 1535 are drawn.
    const int from = std::max(int(std::ceil(shown.first)), 0);
    const int end = int(std::min(float(sampleCount) / shown.horizontal + shown.first, float(sampleCount)));
    if (end > from && sampleCount != 0) {
        const float h = float(rect.bottom - rect.top);
        const float mid = float(rect.top) + 0.5f * h;
        ColumnPolyline line(m_points);
        for (int i = from; i < end; ++i) {
            // Samples beyond the filter's output are drawn on the middle line.
            const double v = size_t(i) < m_filtered.size() ? m_filtered[size_t(i)] : 0.0;
            // A value of 1 at amplitude 1 reaches the strip's top edge. In a strip from 0 to 200,
            // a value of 0.5 gives 100 - 0.5 * 0.5 * 200 = 50.
            line.Add(wave::FilteredSampleX(rect, i, shown, sampleCount), float(int(mid - v * 0.5 * h * zoom.amplitude)));
        }
        // The points are complete only after Finish, so the drawing must come after it.
        line.Finish();
        p.save();
        // A QRect made of two points includes both, while right and bottom of the strip lie just
        // outside it, hence the - 1. The clip keeps large amplitudes out of the neighbouring
        // strips.
        p.setClipRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
        p.setPen(QPen(QColor(255, 0, 0), 1));
        p.drawPolyline(m_points.data(), int(m_points.size()));
        p.restore();
    }
}

// Fills the strip's background, so it has to run before DrawWave or it would cover the curve.
void FilteredWaveDraw::DrawStripGrid(QPainter& p, const wave::TextMetrics& m)
{
    p.setPen(QPen(QColor(192, 192, 192), 2));
    p.setBrush(ui::fromColorRef(m_backColor));
    p.drawRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    p.setBrush(Qt::NoBrush);
    DrawGridLines(p, rect);
    p.setPen(ui::fromColorRef(kGraduationColor));
    DrawAmplitudeLabels(p, rect, wave::AmplitudeLabels(zoom.amplitude, false), m);
}

// Uses the strip's length and rate, so it must follow TakeWave, which may change both. The
// reference shows new content after the next call; keep a copy if the labels must last.
const std::vector<QString>& FilteredWaveDraw::UpdateTimeLabels()
{
    m_axisLabels = wave::ZoomTimeLabels(wave::AsZoom(zoom), sampleCount, sampleRate);
    return m_axisLabels;
}

void FilteredWaveDraw::DrawRecordNumber(QPainter& p, uint32_t number, const wave::StripBox& area,
                                        const wave::TextMetrics& m)
{
    p.setPen(ui::fromColorRef(kGraduationColor));
    DrawRecordCaption(p, rect, area.top + m.Top() - int(1.2 * m.cy), number, m);
}

// ---- the view --------------------------------------------------------------------------

CKEMDigitalFilterView::CKEMDigitalFilterView(IAcquisitionSession& session, QWidget* parent)
    : CKEMView(session, parent)
{
    SetPollInterval(200);
    for (auto& s : m_strips)
        s.filter = m_filter;
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt then does not clear the widget before a paint, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKEMDigitalFilterView::~CKEMDigitalFilterView()
{
    // The polling thread may be inside Poll: stop it while this object is whole.
    StopPolling();
}

void CKEMDigitalFilterView::OnInitialUpdate() { StartPolling(); }

double CKEMDigitalFilterView::RatioOf(uint32_t channel) const { return Session().ChannelRatio(channel); }

// Locked because the polling thread may be swapping the slots at this moment.
int CKEMDigitalFilterView::SlotCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_slots.size());
}

// One pass of the polling thread. It reads new records without holding the lock and takes the lock
// just to swap them in, so painting is not held up by reading the store.
void CKEMDigitalFilterView::Poll()
{
    if (!PollSleep())
        return;
    const uint32_t counter = Session().Driver().SavedWaves;
    const uint32_t last = m_lastCounter.load();
    // Nothing has been saved yet, or nothing since the last pass that succeeded.
    if (counter == 0 || counter == last) {
        m_passes.fetch_add(1);
        return;
    }
    // Asks for at most the newest kMaxSlots records; older ones of a longer backlog are skipped.
    // With a counter of 500 and a distance of 3 the walk starts at 497.
    const uint32_t start =
        counter - std::min(uint32_t(kMaxSlots), SeqDistance(FromFirstStoredWave(Session(), last, counter), counter));
    // Consecutive records from the start, as many as one window of the store would give.
    const bool walked = CopyStoredWaves(Session(), start, counter, size_t(kMaxSlots), kPollBytes, m_read);
    // While the store switches or closes its files the strips keep what they hold and the
    // same waveforms are asked for next pass.
    if (!walked) {
        m_passes.fetch_add(1);
        return;
    }
    // An empty read leaves the strips their records, though the counter below still moves on.
    if (!m_read.empty()) {
        std::lock_guard lock(m_lock);
        m_slots.swap(m_read);
    }
    // Stored only after a successful walk; a failed one returned above and is tried again from the
    // same place.
    m_lastCounter.store(counter);
    m_passes.fetch_add(1);
    // Widgets may be updated only from the GUI thread, so the repaint is posted there.
    ui::post(this, [this] { update(); });
}

// Reacts to code 1 alone. The stored records go and the counter returns to 0, so the next pass
// reads again as soon as the driver has saved something. The strips keep their own copies and go
// on showing them.
void CKEMDigitalFilterView::Reset(int code)
{
    if (code != 1)
        return;
    {
        std::lock_guard lock(m_lock);
        m_slots.clear();
    }
    m_lastCounter.store(0);
    SetPollInterval(Session().Driver().Kind >= 100 ? 30 : 200);
}

// Takes records straight from the event, at most kMaxSlots of them from the front, in place of
// those stored.
void CKEMDigitalFilterView::OnOtherBusEvent(const SessionNotification& event)
{
    if (event.Code != kEventNewWave || event.Waves.empty())
        return;
    {
        std::lock_guard lock(m_lock);
        const size_t n = std::min(event.Waves.size(), size_t(kMaxSlots));
        m_slots.assign(event.Waves.begin(), event.Waves.begin() + std::ptrdiff_t(n));
    }
    update();
}

// Makes one record the whole content of the view. It is copied, so the caller may reuse its
// buffer, as the dialog does for zoom cuts. No repaint is asked for here; the caller does that.
void CKEMDigitalFilterView::SetWave(const WaveRecord* wave)
{
    if (wave == nullptr)
        return;
    const uint32_t n = std::min(wave->sampleCount, kMaxWaveSamples);
    const auto* bytes = reinterpret_cast<const unsigned char*>(wave);
    {
        std::lock_guard lock(m_lock);
        m_slots.assign(1, std::vector<unsigned char>(bytes, bytes + WaveRecordSize(n)));
        // The stored count must not exceed the samples copied.
        reinterpret_cast<WaveRecord*>(m_slots[0].data())->sampleCount = n;
    }
    FilteredWaveDraw& s0 = m_strips[0];
    // Strip 0 follows the record's channel, otherwise paintEvent would not find the record for it.
    // Length and rate get fallbacks here because the strip's TakeWave ignores zeros and would keep
    // the values of the waveform before.
    s0.channel = int(wave->channel);
    s0.sampleCount = n >= 1 ? n : 2048;
    s0.sampleRate = wave->sampleRate >= 1 ? wave->sampleRate : 10000;
    s0.filter = m_filter;
    // A zoom cut carries the index of the record it was cut from, so the index alone would not
    // show that the samples differ.
    m_forceFilter = true;
}

// Sets the filter without checking it; TakeFilter is the way in for settings that may be out of
// range. The strips are only marked, and the next paint does the filtering.
void CKEMDigitalFilterView::SetFilter(const wave::DigitalFilterSettings& s)
{
    m_filter = s;
    for (auto& strip : m_strips) {
        strip.filter = s;
        strip.MarkRefilter();
    }
}

bool CKEMDigitalFilterView::TakeFilter(const wave::DigitalFilterSettings& s)
{
    // The same check as the dialog's, against the rate of the waveform strip 0 shows.
    if (wave::CheckFilterSettings(s, double(m_strips[0].sampleRate >> 1)) != 0)
        return false;
    SetFilter(s);
    return true;
}

// Scales the strips in use and keeps each amplitude between kMinAmplitude and kMaxAmplitude.
void CKEMDigitalFilterView::ScaleAmplitude(float factor)
{
    for (int i = 0; i < m_stripCount; ++i) {
        auto& a = m_strips[size_t(i)].zoom.amplitude;
        a = wave::ScaleWithin(a, factor, wave::kMinAmplitude, wave::kMaxAmplitude);
    }
    update();
}

// With code 1, options[0] is the background colour. With any other code the first six values are
// the filter, in the order GetOptions writes them. A return of 0 means that nothing was changed.
int CKEMDigitalFilterView::SetOptions(const int32_t* options, int code)
{
    if (options == nullptr)
        return 0;
    if (code == 1) {
        for (int i = 0; i < m_stripCount; ++i)
            m_strips[size_t(i)].SetBackColor(uint32_t(options[0]));
    } else {
        const wave::DigitalFilterSettings s{options[0], options[1], options[2], options[3], options[4], options[5]};
        if (!TakeFilter(s))
            return 0;
        RefreshFonts();
    }
    update();
    return 1;
}

// On entry size is the room in options, at least 7; on return it is the number of values written.
int CKEMDigitalFilterView::GetOptions(int32_t* options, int& size)
{
    if (options == nullptr || size < 7)
        return 0;
    options[0] = m_filter.type;
    options[1] = m_filter.order;
    options[2] = m_filter.lp;
    options[3] = m_filter.hp;
    options[4] = m_filter.ls;
    options[5] = m_filter.hs;
    options[6] = int32_t(m_strips[0].BackColor());
    size = 7;
    return 1;
}

int CKEMDigitalFilterView::LoadSettings(TiXmlElement* element)
{
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    if (param == nullptr)
        return 0;
    int back = 0;
    int count = 0;
    param->QueryIntAttribute("BGColor", &back);
    // The strip count is required and must be from 1 to kStrips, since it bounds the loops over
    // m_strips. Up to here nothing has been changed, so a refusal leaves the view as it was.
    if (param->QueryIntAttribute("WaveCount", &count) != TIXML_SUCCESS || count < 1 || count > kStrips)
        return 0;
    m_stripCount = count;
    for (int i = 0; i < count; ++i)
        m_strips[size_t(i)].SetBackColor(uint32_t(back));
    // Starts from the filter in use: a query for an absent attribute leaves its variable alone, so
    // that value is kept.
    wave::DigitalFilterSettings s = m_filter;
    param->QueryIntAttribute("DfType", &s.type);
    param->QueryIntAttribute("DfLevel", &s.order);
    param->QueryIntAttribute("DfLP", &s.lp);
    param->QueryIntAttribute("DfHP", &s.hp);
    param->QueryIntAttribute("DfLS", &s.ls);
    param->QueryIntAttribute("DfHS", &s.hs);
    TakeFilter(s); // a filter that does not pass the check leaves the one in use
    ReadWaveElements(*param, kStrips, [this](int index, int channel, TiXmlElement&) {
        m_strips[size_t(index)].channel = channel;
    });
    RefreshFonts();
    update();
    return 1;
}

// Writes the attributes LoadSettings reads, so a name changed here must be changed there too.
int CKEMDigitalFilterView::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement param("Param");
    param.SetAttribute("BGColor", int(m_strips[0].BackColor()));
    param.SetAttribute("WaveCount", m_stripCount);
    param.SetAttribute("DfType", m_filter.type);
    param.SetAttribute("DfLevel", m_filter.order);
    param.SetAttribute("DfLP", m_filter.lp);
    param.SetAttribute("DfHP", m_filter.hp);
    param.SetAttribute("DfLS", m_filter.ls);
    param.SetAttribute("DfHS", m_filter.hs);
    WriteWaveElements(param, m_stripCount, [this](int i) { return WaveEntry{m_strips[size_t(i)].channel, {}}; });
    // TinyXML inserts a copy of the element, so the local one may go out of scope.
    element->InsertEndChild(param);
    return 1;
}

// The font follows the tighter side of the window: 600 by 240 gives min(20, 30) + 50 = 70.
void CKEMDigitalFilterView::RefreshFonts()
{
    const int tenths = std::min(height() / 12, width() / 20) + 50;
    for (int i = 0; i < m_stripCount; ++i)
        m_strips[size_t(i)].fontHeight = tenths;
}

void CKEMDigitalFilterView::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    RefreshFonts();
}

// Uses the text metrics and the axis choice of the last paint, so the mouse handlers work on the
// same boxes as the user sees.
std::vector<wave::StripBox> CKEMDigitalFilterView::StripBoxes() const
{
    return wave::LayoutStrips(wave::StripBox{0, 0, width(), height()}, m_stripCount, m_metrics, m_ownAxes);
}

void CKEMDigitalFilterView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::fromColorRef(m_strips[0].BackColor()));
    const int tenths = m_strips[0].fontHeight > 0 ? m_strips[0].fontHeight : std::min(height() / 12, width() / 20) + 50;
    // The cell is measured in the painter's own font, before the strip font is taken.
    if (!m_fixedMetrics)
        m_metrics = CellOf(p.font());
    p.setFont(StripFont(tenths));
    const wave::StripBox client{0, 0, width(), height()};

    // Held to the end of the paint, because the record pointers below lead into m_slots, which the
    // polling thread could otherwise swap away.
    std::lock_guard lock(m_lock);
    // Each strip takes the waveform it draws first: its rate and length are its time axis, and
    // strips of other durations each get their own.
    std::vector<std::vector<QString>> labels;
    std::vector<bool> drawing;
    std::vector<uint32_t> drawn;
    for (int i = 0; i < m_stripCount; ++i) {
        FilteredWaveDraw& s = m_strips[size_t(i)];
        const WaveRecord* shown = nullptr;
        // Searched from the back, so the last matching record in the list wins.
        for (auto k = m_slots.rbegin(); k != m_slots.rend() && shown == nullptr; ++k)
            if (int(reinterpret_cast<const WaveRecord*>(k->data())->channel) == s.channel)
                shown = reinterpret_cast<const WaveRecord*>(k->data());
        // The channel of the record drawn: the one shown, else the one the strip holds.
        s.TakeWave(shown, m_forceFilter, RatioOf(shown != nullptr ? shown->channel : s.Held().channel));
        // The request to filter again stays pending until some strip has found a record.
        if (shown != nullptr)
            m_forceFilter = false;
        labels.push_back(s.UpdateTimeLabels());
        // A strip that never had a record holds zeros without the sync mark; it counts as blank
        // and does not take part in the record number.
        drawing.push_back(s.Held().sync == kWaveSync);
        if (drawing.back())
            drawn.push_back(s.Held().index);
    }
    wave::ShareAxisWithBlankStrips(labels, drawing);
    // Whether strips need axes of their own decides the layout, so the labels come before the
    // boxes, and the boxes before any drawing.
    m_ownAxes = wave::AxesDiffer(labels);
    const auto boxes = StripBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        m_strips[i].rect = boxes[i];
    // The gain is set before the grids, since the amplitude labels and the curves both depend on
    // it. Without a usable factor the amplitudes stay as they are.
    if (m_autoGain && !m_slots.empty()) {
        const auto* w = reinterpret_cast<const WaveRecord*>(m_slots[0].data());
        if (const auto gain = wave::AutoGainFactor(*w, RatioOf(w->channel)))
            for (int i = 0; i < m_stripCount; ++i)
                m_strips[size_t(i)].zoom.amplitude = *gain;
    }
    m_autoGain = false;
    for (int i = 0; i < m_stripCount; ++i)
        m_strips[size_t(i)].DrawStripGrid(p, m_metrics);
    for (int i = 0; i < m_stripCount; ++i)
        m_strips[size_t(i)].DrawWave(p, m_metrics);
    p.setPen(ui::fromColorRef(FilteredWaveDraw::kGraduationColor));
    DrawStripAxes(p, boxes, labels, client.bottom, wave::FilteredUnitCaption(ui::str(121), m_strips[0].zoom.amplitude),
                  QStringLiteral("ms"), 70, m_metrics);
    const std::optional<uint32_t> newest = wave::NumberedWave(std::nullopt, drawn);
    // Record numbers are shown from 1: index 41 appears as 42, and 0 stands for no record drawn.
    m_drawnNumber = newest ? *newest + 1 : 0;
    m_strips[0].DrawRecordNumber(p, m_drawnNumber, client, m_metrics);
    // Drawn last so that the selection lies over the curves.
    m_band.Draw(p);
}

void CKEMDigitalFilterView::PressAt(QPoint p) { m_band.Press(p); }

void CKEMDigitalFilterView::MoveTo(QPoint p)
{
    if (m_band.Move(p))
        update();
}

// Ends a drag. The resulting zoom goes to all strips in use, so they keep showing the same span; a
// drag that yields no zoom changes nothing. The band is cleared in either case.
void CKEMDigitalFilterView::ReleaseAt(QPoint p)
{
    if (m_band.Active()) {
        std::vector<wave::FilteredZoom> zooms;
        std::vector<uint32_t> counts;
        // Each strip's zoom in its own samples: a drag spans the time it covers on its strip.
        for (int i = 0; i < m_stripCount; ++i) {
            const FilteredWaveDraw& s = m_strips[size_t(i)];
            zooms.push_back(wave::FilteredZoomOn(s.zoom, s.sampleCount, s.sampleRate));
            counts.push_back(s.sampleCount);
        }
        if (const auto z = wave::FilteredDrag(m_band.Start(), p, StripBoxes(), zooms, counts))
            for (int i = 0; i < m_stripCount; ++i)
                m_strips[size_t(i)].zoom = *z;
    }
    m_band.Clear();
    update();
}

// Changes the channel of the strip under the pointer. A usual wheel notch is 120 in Qt, above the
// limit of 100, and steps up. The wheel keeps the channel within 1 to 127: from 127 it goes no
// higher and from 1 no lower. Until a record of the new channel arrives, the strip shows the one
// it holds.
void CKEMDigitalFilterView::WheelAt(QPoint p, int delta)
{
    const auto boxes = StripBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].Contains(p.x(), p.y()))
            continue;
        int& channel = m_strips[i].channel;
        if (delta > 100) {
            if (channel < 127)
                ++channel;
        } else if (channel >= 2) {
            --channel;
        }
    }
    update();
}

void CKEMDigitalFilterView::KeyDown(int key)
{
    switch (key) {
    case Qt::Key_Down:
        ScaleAmplitude(0.5f);
        break;
    case Qt::Key_Up:
        ScaleAmplitude(2.0f);
        break;
    // Back to the whole waveform at amplitude 1, for the strips not in use as well.
    case Qt::Key_R:
        for (auto& s : m_strips)
            s.zoom = wave::FilteredZoom{1.0f, 0, 1.0f};
        update();
        break;
    default:
        break;
    }
}

void CKEMDigitalFilterView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
    CKEMView::mousePressEvent(event);
}

void CKEMDigitalFilterView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReleaseAt(event->position().toPoint());
}

void CKEMDigitalFilterView::mouseMoveEvent(QMouseEvent* event) { MoveTo(event->position().toPoint()); }

// Drops an unfinished selection without zooming.
void CKEMDigitalFilterView::leaveEvent(QEvent*)
{
    m_band.Clear();
    update();
}

void CKEMDigitalFilterView::wheelEvent(QWheelEvent* event)
{
    WheelAt(event->position().toPoint(), event->angleDelta().y());
}

// The base class gets the key as well, after this view has acted on it.
void CKEMDigitalFilterView::keyPressEvent(QKeyEvent* event)
{
    KeyDown(event->key());
    CKEMView::keyPressEvent(event);
}
