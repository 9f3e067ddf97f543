// Painting, mouse, keys, the context menu, the view-tool commands and the export of the
// waveform view.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMView/ParamView/ParamViewGoToDlg.h"
#include "Session/StoredNumbers.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/StoredWaves.h"
#include "WaveView/WaveExport.h"

namespace {

// Guards g_goTo, which SetGoToPrompt replaces and AskNumber copies.
std::mutex g_promptLock;
CKEMWaveView::GoToPrompt g_goTo;

} // namespace

// Installing an empty function brings the go-to dialog back, since AskNumber tests the prompt
// before calling it.
void CKEMWaveView::SetGoToPrompt(GoToPrompt prompt)
{
    std::lock_guard lock(g_promptLock);
    g_goTo = std::move(prompt);
}

// Lays the strips out from the current widget size, but with the metrics and the own-axes flag
// left by the last paint. Hit tests therefore go by the layout on screen, and a paint must settle
// m_ownAxes before it calls this.
std::vector<wave::StripBox> CKEMWaveView::StripBoxes() const
{
    return wave::LayoutStrips(wave::StripBox{0, 0, width(), height()}, m_stripCount, m_metrics, m_ownAxes);
}

// Gives -1 for a point outside every strip box; callers must check before using the result as an
// index.
int CKEMWaveView::StripAt(QPoint p) const
{
    const auto boxes = StripBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].Contains(p.x(), p.y()))
            return int(i);
    return -1;
}

void CKEMWaveView::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    RefreshFonts();
}

// Runs in dependent steps: take the waveforms, settle the labels, lay out the strips, scale, then
// draw from back to front. Each step reads what the one before it left in the strips or in
// m_ownAxes.
void CKEMWaveView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont font = StripFont(m_strips[0].fontHeight > 0 ? m_strips[0].fontHeight : wave::FontHeight(width(), height()));
    p.setFont(font);
    // Metrics set through SetMetrics stay fixed; otherwise they follow the font chosen for this
    // paint.
    if (!m_fixedMetrics)
        m_metrics = CellOf(font);
    const wave::StripBox client{0, 0, width(), height()};
    p.fillRect(rect(), ui::fromColorRef(m_strips[0].BackColor()));

    // Held to the end of the paint: the record pointers below lead into buffers shared with the
    // polling thread, and the slots and the caption number must belong to the same state.
    std::lock_guard lock(m_lock);
    // Each strip takes the waveform it draws first: its rate and length are its time axis, and
    // strips of other durations each get their own.
    std::vector<std::vector<QString>> labels;
    // Tells strips with a waveform from blank ones, whose labels stand for no recorded duration.
    std::vector<bool> drawing;
    for (int i = 0; i < m_stripCount; ++i) {
        CKEMWaveDraw& s = m_strips[size_t(i)];
        const WaveRecord* w = StripWaveLocked(i);
        s.TakeWave(w);
        labels.push_back(s.UpdateTimeLabels());
        drawing.push_back(w != nullptr);
    }
    // Blank strips are dealt with before the axes are compared, and the comparison comes before
    // StripBoxes, which reads m_ownAxes.
    wave::ShareAxisWithBlankStrips(labels, drawing);
    m_ownAxes = wave::AxesDiffer(labels);
    const auto boxes = StripBoxes();
    // The drawing calls below, the readout and ShowHover all work from these stored boxes.
    for (size_t i = 0; i < boxes.size(); ++i)
        m_strips[i].rect = boxes[i];
    if (m_autoScale && m_slotCount > 0) {
        // The largest sample of slot 0 reaches 40 % of the half strip height.
        const WaveRecord& w = m_slots[0].Record();
        // Example: a strip 200 high has half = 100. A largest stored value of 0.25 gives peak 25,
        // and int(100 * 0.4) / 25 sets the scale to 1.6, which draws that sample 40 pixels from
        // the middle. A peak value of 0.8 gives 0.5, because this path does not hold the scale to
        // the 1.0 minimum.
        const int h = m_strips[0].rect.bottom - m_strips[0].rect.top;
        const float half = float(h) * 0.5f;
        float peak = 0.0f;
        const double ratio = Session().ChannelRatio(w.channel);
        for (uint32_t i = 0; i < w.sampleCount; ++i)
            peak = std::max(peak, std::fabs(StoredValue(w, i, ratio) * half));
        // A practically flat waveform keeps the old scale, which also avoids dividing by zero. The
        // new scale goes to all the strips, including those not shown.
        if (peak >= 1e-7f)
            for (auto& s : m_strips)
                s.zoom.vertical = float(int((h / 2) * 0.4)) / peak;
    }
    // Cleared whether or not a slot was filled, so a request lasts for one paint only.
    m_autoScale = false;
    // Grids get a pass of their own, so that no grid is painted over a waveform.
    for (int i = 0; i < m_stripCount; ++i)
        m_strips[size_t(i)].DrawStripGrid(p, false, m_metrics);
    for (int i = 0; i < m_stripCount; ++i)
        m_strips[size_t(i)].DrawWave(p, nullptr, m_metrics, [this](uint32_t channel) { return Session().ChannelRatio(channel); });
    const CKEMWaveDraw& s0 = m_strips[0];
    p.setPen(ui::fromColorRef(s0.axisColor));
    DrawStripAxes(p, boxes, labels, client.bottom, wave::UnitCaption(ui::str(121), s0.zoom.vertical, s0.dB),
                  QStringLiteral("ms"), 200, m_metrics);
    // Uses the Locked variant because m_lock is already held here.
    const uint32_t number = CaptionNumberLocked();
    m_strips[0].DrawRecordNumber(p, number, client, m_metrics);
    m_shownTexts = QStringList{ui::fmtRes(119, number)};
    // With separate axes every strip adds its labels; with a shared axis only the last strip's are
    // added, so four strips then give one line of times.
    for (size_t i = m_ownAxes ? 0 : labels.size() - 1; i < labels.size(); ++i)
        m_shownTexts << QStringList(labels[i].begin(), labels[i].end()).join(QLatin1Char(' ')) + QStringLiteral(" ms");
    // Drawn last so that the selection band and the readout lie on top of the waveforms.
    m_band.Draw(p);
    DrawReadout(p);
}

// Until a usable cell has been set, one is measured from the application font, at least 1 by 1.
QSize CKEMWaveView::FrameCell() const
{
    if (m_frameCell.isValid() && !m_frameCell.isEmpty())
        return m_frameCell;
    const QFontMetrics metrics(QApplication::font());
    return QSize(std::max(1, metrics.horizontalAdvance(QLatin1Char('A'))), std::max(1, metrics.height()));
}

void CKEMWaveView::DrawReadout(QPainter& p)
{
    if (m_readout.text.isEmpty())
        return;
    // Centred on strip 0, above it, over its own background: shown by this paint only.
    const QSize cell = FrameCell();
    const wave::StripBox& s0 = m_strips[0].rect;
    // Centres by the frame's cell width, not the measured text width: a strip from 0 to 600, a
    // cell 8 wide and the 9 characters of "12.345 dB" give 300 - 36 = 264. Only the background box
    // uses the measured width.
    const int x = (s0.left + s0.right) / 2 - cell.width() * int(m_readout.text.size()) / 2;
    const int y = s0.top - int(1.2 * cell.height());
    p.setFont(QApplication::font());
    const QRect box(x, y, p.fontMetrics().horizontalAdvance(m_readout.text), p.fontMetrics().height());
    p.fillRect(box, ui::fromColorRef(m_readout.back));
    p.setPen(ui::fromColorRef(m_readout.color));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_readout.text);
    m_readout = PendingReadout{};
}

// Covers hidden strips too, so that one shown later has the same zoom as the rest.
void CKEMWaveView::ApplyZoom(const wave::Zoom& zoom)
{
    for (auto& s : m_strips)
        s.zoom = zoom;
}

// Reports horizontal ranges only; changes of the vertical scale do not come through here.
void CKEMWaveView::RaiseZoom(const wave::Range& range)
{
    const ZoomRange value{range.First, range.Last};
    Session().RaiseEvent(kEventWaveZoom, "ZOOM", &value);
}

void CKEMWaveView::SetAllVertical(float factor)
{
    // The view's own keys and commands hold the scale within 1.0 .. 16384 both ways.
    for (auto& s : m_strips)
        s.zoom.vertical = std::clamp(s.zoom.vertical * factor, wave::kMinVertical, wave::kMaxVertical);
}

void CKEMWaveView::ScaleVertical(float factor)
{
    for (auto& s : m_strips)
        s.zoom.vertical = wave::ScaleWithin(s.zoom.vertical, factor, wave::kMinVertical, wave::kMaxVertical);
}

// Strip 0 leads and the others are renumbered after it, which drops any channel picked for a
// single strip with the wheel: channels 5, 9, 7, 8 shifted by 1 become 6, 7, 8, 9. The caller must
// check the channel limits first.
void CKEMWaveView::ShiftChannels(int delta)
{
    m_strips[0].channel += delta;
    for (int i = 0; i < kStrips; ++i) {
        m_strips[size_t(i)].channel = m_strips[0].channel + i;
        // Without this a strip could go on drawing the last waveform of its former channel when
        // the new one has none.
        m_strips[size_t(i)].ClearStored();
    }
}

void CKEMWaveView::PressAt(QPoint p)
{
    m_band.Press(p);
}

// Completes the drag begun by PressAt. The zoom changes only if the band accepts the move; the
// band is cleared and the view repainted either way.
void CKEMWaveView::ReleaseAt(QPoint p)
{
    if (m_band.Move(p)) {
        // Each strip's zoom in its own samples: a drag spans the time it covers on its strip.
        std::vector<wave::Zoom> zooms;
        std::vector<uint32_t> counts;
        for (const auto& s : m_strips) {
            zooms.push_back(wave::ZoomOn(s.zoom, s.sampleCount, s.sampleRate));
            counts.push_back(s.sampleCount);
        }
        const auto result = wave::DragZoom(m_band.Start(), m_band.End(), StripBoxes(), zooms, counts, m_metrics);
        if (result.kind == wave::DragResult::ZoomOut) {
            // Zooming out restores the full time range but leaves the vertical scale alone.
            for (auto& s : m_strips) {
                s.zoom.horizontal = 1.0f;
                s.zoom.first = 0;
            }
            RaiseZoom(result.range);
        } else if (result.kind == wave::DragResult::Vertical) {
            for (auto& s : m_strips)
                s.zoom.vertical = result.zoom.vertical;
        } else if (result.kind == wave::DragResult::Horizontal) {
            ApplyZoom(result.zoom);
            RaiseZoom(result.range);
        }
    }
    m_band.Clear();
    update();
}

// Changes only the strip under the pointer, unlike the channel commands, which move all strips
// together.
void CKEMWaveView::WheelAt(QPoint p, int delta)
{
    const auto boxes = StripBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].Contains(p.x(), p.y()))
            continue;
        CKEMWaveDraw& s = m_strips[i];
        const int before = s.channel;
        if (delta > 100) {
            if (s.channel < 127)
                ++s.channel;
        } else if (s.channel > 1) {
            --s.channel;
        }
        // At the end of the channel range nothing changed, so the strip keeps its waveform.
        if (s.channel != before)
            s.ClearStored();
    }
    // Another channel on a strip can change which waveform the caption names, and new tags must
    // follow it.
    MarkShown();
    update();
}

void CKEMWaveView::KeyDown(int key, bool ctrl)
{
    (void)ctrl; // the go-to key works with or without Ctrl
    const uint32_t last = m_lastShown.load();
    switch (key) {
    case Qt::Key_Down:
        SetAllVertical(0.5f);
        update();
        break;
    case Qt::Key_Up:
        SetAllVertical(2.0f);
        update();
        break;
    // Only leaves a request in m_requested, which the polling thread serves; with nowhere to go,
    // no request is made and a pending one stays.
    case Qt::Key_Left:
    case Qt::Key_Right:
        // As the ribbon's Previous and Next.
        if (const std::optional<uint32_t> n = wave::NavigateNumber(key == Qt::Key_Left ? 1 : 3, 0, last,
                                                                   FirstHeldWave(Session()),
                                                                   Session().Driver().SavedWaves))
            m_requested.store(*n);
        update();
        break;
    case Qt::Key_G:
    case kKeyNumpad7:
        OpenGoTo();
        break;
    default:
        break;
    }
}

bool CKEMWaveView::AskNumber(const QString& label, uint32_t& value)
{
    // The prompt is copied under the lock and called after it is released. A modal prompt would
    // otherwise hold the lock while it is open, and one that calls SetGoToPrompt would lock the
    // same mutex twice.
    GoToPrompt prompt;
    {
        std::lock_guard lock(g_promptLock);
        prompt = g_goTo;
    }
    if (prompt)
        return prompt(label, value);
    // Opens with the caller's number, and value is written only on OK, so cancelling leaves it as
    // it was.
    CParamViewGoToDlg dialog;
    dialog.SetLabel(label);
    dialog.SetValue(value);
    if (dialog.doModal() != ui::IdOk)
        return false;
    value = dialog.Value();
    return true;
}

void CKEMWaveView::OpenGoTo()
{
    uint32_t value = m_lastShown.load();
    if (!AskNumber(GoToWaveLabel(Session()), value))
        return;
    // A number the recording does not hold is told and forgotten; one held is shown by the
    // next cycle, also while a run goes on.
    const uint32_t saved = Session().Driver().SavedWaves;
    // held counts from 0 while the user's numbers count from 1: with held = 100 and saved = 500,
    // the numbers 101 to 500 can be shown. That is also why value - 1 is passed to the message.
    const uint32_t held = FirstHeldWave(Session());
    if (!wave::NavigateNumber(2, value, 0, held, saved)) {
        TellWaveNotHeld(value - 1, held, saved);
        return;
    }
    m_requested.store(value);
}

WaveRecord CKEMWaveView::StripRecordHeader(int strip) const { return m_strips[size_t(strip)].Stored(); }

// The dialog is made by its registered class name, so this view needs only the interface; an
// unregistered name does nothing. The waveform must be handed over before the modal loop starts.
void CKEMWaveView::OpenAnalysis(const char* className, int strip)
{
    auto dialog = GetClassRegistry().Create<IAnalysisDialog>(className);
    if (!dialog)
        return;
    const WaveRecord& w = m_strips[size_t(strip)].Stored();
    // A zero sync marks a strip without a stored waveform; the dialog then gets null.
    dialog->TakeWave(w.sync != 0 ? &w : nullptr);
    dialog->DoModal();
}

// An empty record returns before any file dialog opens. Values are scaled with the ratio of the
// record's own channel, whichever strip it came from.
bool CKEMWaveView::ExportWave(const WaveRecord& w, bool csv)
{
    if (w.sync == 0)
        return false;
    return wave::ExportWithDialog(wave::ExportHeader(w, csv, true), wave::ExportValues(w, Session().ChannelRatio(w.channel)), csv);
}

// p picks the strip and global places the menu. The ids given to the items here must match the
// cases of the switch below.
void CKEMWaveView::ContextMenuAt(QPoint p, QPoint global)
{
    if (!ContextMenuEnabled())
        return;
    const int strip = StripAt(p);
    const bool dB = m_strips[0].dB;
    // Driver state 0 is the stopped state; the dB readout can be switched only then.
    const bool stopped = Session().Driver().State == 0;
    using ui::MenuItem;
    std::vector<MenuItem> colors = {
        MenuItem(107, ui::str(335), false, strip >= 0),
        MenuItem(108, ui::L("修改背景色彩", "Background Color")),
        MenuItem(109, ui::L("修改标注色彩", "Mark Color")),
        MenuItem(110, ui::L("修改时间色彩", "Time Color")),
    };
    const std::vector<MenuItem> items = {
        MenuItem(100, ui::str(340)),
        MenuItem(101, ui::str(338)),
        MenuItem(102, ui::str(337)),
        MenuItem(103, ui::str(336)),
        MenuItem(104, ui::str(333)),
        MenuItem::separator(),
        MenuItem(105, ui::L("采用 dB 显示波形图", "Use dB to display waveform graph"), dB),
        MenuItem(106, ui::L("查看波形的dB值", "View the dB value of the waveform"), m_hoverReadout, dB && stopped),
        MenuItem::separator(),
        MenuItem::submenu(ui::L("色彩...", "Color..."), colors),
        MenuItem::separator(),
        MenuItem(111, ui::str(326)),
        MenuItem(112, ui::str(334)),
        MenuItem::separator(),
        MenuItem(113, ui::str(278)),
        MenuItem(114, ui::str(279)),
        MenuItem(115, ui::str(281)),
        MenuItem::separator(),
        MenuItem(116, ui::str(102)),
    };
    // A result that matches no case changes nothing and only causes a repaint.
    const int id = ui::host().popupMenu(items, global);
    uint32_t color = 0;
    switch (id) {
    case 100:
        SetAllVertical(2.0f);
        break;
    case 101:
        SetAllVertical(0.5f);
        break;
    // Goes through KeyDown so that menu and keyboard step by the same rules.
    case 102:
        KeyDown(Qt::Key_Left, false);
        break;
    case 103:
        KeyDown(Qt::Key_Right, false);
        break;
    case 104:
        OpenGoTo();
        break;
    case 105:
        for (auto& s : m_strips)
            s.dB = !s.dB;
        // The readout's menu item is disabled without dB, so a readout left on could not be
        // switched off there.
        if (!m_strips[0].dB)
            m_hoverReadout = false;
        break;
    case 106:
        m_hoverReadout = !m_hoverReadout;
        break;
    // The waveform colour belongs to the clicked strip alone; the other three colours are taken
    // from strip 0 and applied to several.
    case 107:
        if (strip >= 0 && PickColor(m_strips[size_t(strip)].WaveColor(), color))
            m_strips[size_t(strip)].SetWaveColor(color);
        break;
    case 108:
        if (PickColor(m_strips[0].BackColor(), color))
            for (int i = 0; i < m_stripCount; ++i)
                m_strips[size_t(i)].SetBackColor(color);
        break;
    case 109:
        if (PickColor(m_strips[0].axisColor, color))
            for (auto& s : m_strips)
                s.axisColor = color;
        break;
    case 110:
        if (PickColor(m_strips[0].captionColor, color))
            for (auto& s : m_strips)
                s.captionColor = color;
        break;
    case 111:
    case 112:
        if (strip >= 0) {
            const auto boxes = StripBoxes();
            for (size_t i = 0; i < boxes.size(); ++i)
                if (boxes[i].Contains(p.x(), p.y()))
                    ExportWave(m_strips[i].Stored(), id == 111);
        }
        break;
    case 113:
    case 114:
    case 115:
        if (strip >= 0)
            OpenAnalysis(id == 113 ? "CKEMFftDlg" : id == 114 ? "CKEMWaveletDlg" : "CKEMDigitalFilterDlg", strip);
        break;
    case 116: {
        // A click outside the strips opens the browser on strip 0's channel.
        const int at = strip >= 0 ? strip : 0;
        // Made on first use and then kept, so later calls reuse the same window. It is shown
        // without blocking, and the view owns it.
        if (!m_browser)
            m_browser = std::make_unique<CDialogWaveBrowser>(Session());
        m_browser->show();
        m_browser->ShowChannelAt(uint32_t(m_strips[size_t(at)].channel), m_strips[size_t(at)].Stored().index);
        break;
    }
    default:
        break;
    }
    update();
}

void CKEMWaveView::OnViewCommand(int code, int)
{
    CKEMWaveDraw& s0 = m_strips[0];
    const float n = float(s0.sampleCount);
    switch (code) {
    case 0:
        for (auto& s : m_strips)
            s.zoom = wave::Zoom{1.0f, 1.0f, 0};
        break;
    case 4:
        SetAllVertical(2.0f);
        break;
    case 5:
        SetAllVertical(0.5f);
        break;
    case 6:
    case 7: {
        // Worked out in strip 0's samples, then given to all strips. The start moves before the
        // factor changes, because the shift depends on the old window width. With 2048 samples at
        // factor 1, zooming in moves the start to 512 and shows 1024 samples around the same
        // centre; zooming out from there returns to start 0 and factor 1.
        wave::Zoom z = wave::ZoomOn(s0.zoom, s0.sampleCount, s0.sampleRate);
        if (code == 6) {
            z.first += int(n / z.horizontal * 0.25f);
            z.horizontal *= 2.0f;
        } else {
            z.first = std::max(z.first + int(n / z.horizontal * -0.5f), 0);
            z.horizontal = std::max(z.horizontal * 0.5f, 1.0f);
        }
        ApplyZoom(z);
        RaiseZoom(wave::ZoomRangeOf(z.first, s0.sampleCount, z.horizontal));
        break;
    }
    case 8:
        if (s0.channel > 1)
            ShiftChannels(-1);
        MarkShown();
        break;
    case 9:
        // Leaves room for the strips after strip 0: with four strips it stops at channel 123, and
        // the last one shows 126.
        if (s0.channel < 127 - m_stripCount)
            ShiftChannels(1);
        MarkShown();
        break;
    case 10:
        // FirstHeldWave counts from 0 and requests count from 1, hence the added 1.
        m_requested.store(uint32_t(FirstHeldWave(Session()) + 1));
        break;
    case 11: {
        const uint32_t saved = Session().Driver().SavedWaves;
        // Equal values mean that the store holds no waveform, so there is no last one to ask for.
        // Otherwise the saved count is itself the number of the last.
        if (saved != FirstHeldWave(Session()))
            m_requested.store(saved);
        break;
    }
    default:
        // An unknown code leaves without a repaint.
        return;
    }
    update();
}

// Turns the pointer's distance from the strip's middle line into a level. The text waits in
// m_readout for the next paint; a point outside the strips leaves the pending readout alone.
void CKEMWaveView::ShowHover(QPoint p)
{
    const int i = StripAt(p);
    if (i < 0)
        return;
    const CKEMWaveDraw& s = m_strips[size_t(i)];
    const int e = int(std::log10(s.zoom.vertical));
    // For scales from 1.0 up, this and the loop give 10 / vertical, the level at the strip's edge:
    // a scale of 20 has e = 1, so 100 / 20 = 5, then 0.5.
    float level = std::pow(10.0f, float(e)) * 10.0f / s.zoom.vertical;
    for (int k = 0; k < e; ++k)
        level /= 10.0f;
    const int middle = (s.rect.top + s.rect.bottom) / 2;
    const int d = std::abs(p.y() - middle);
    // The factor of 1000000 puts 0 dB at one millionth of a unit: at scale 1, 50 pixels off the
    // middle of a strip 200 high is a level of 5, or 133.979 dB. The middle line itself is given
    // as 0, since log10(0) is not finite.
    const double db = d == 0 ? 0.0
                             : 20.0 * std::log10(level * d / ((s.rect.bottom - s.rect.top) * 0.5) * 1000000.0);
    m_readout = PendingReadout{ui::fmt("%.3lf dB", db), s.BackColor(), s.axisColor};
    update();
}

void CKEMWaveView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        ContextMenuAt(event->position().toPoint(), event->globalPosition().toPoint());
    CKEMView::mousePressEvent(event);
}

void CKEMWaveView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReleaseAt(event->position().toPoint());
}

void CKEMWaveView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A running drag takes precedence, so no readout is prepared while the band is being drawn.
    if (m_band.Move(p))
        update();
    else if (m_hoverReadout)
        ShowHover(p);
}

// Leaving the view abandons the drag without applying a zoom.
void CKEMWaveView::leaveEvent(QEvent*)
{
    m_band.Clear();
    update();
}

void CKEMWaveView::wheelEvent(QWheelEvent* event)
{
    // Qt gives the angle in eighths of a degree, so a usual wheel notch is 120.
    WheelAt(event->position().toPoint(), event->angleDelta().y());
}

void CKEMWaveView::keyPressEvent(QKeyEvent* event)
{
    // Qt uses the same key code for both 7 keys and tells them apart only by this modifier; the 7
    // of the main row must not open the go-to dialog.
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    KeyDown(keypad && event->key() == Qt::Key_7 ? kKeyNumpad7 : event->key(),
            (event->modifiers() & Qt::ControlModifier) != 0);
}
