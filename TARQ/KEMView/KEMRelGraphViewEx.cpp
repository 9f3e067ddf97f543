/*
 * Plots acquired hits as chart series, with a polling thread that fills the model and a UI thread
 * that draws it. A poll cycle takes a slice of the fetched hits, filters them, adds them to the
 * series and sets a redraw flag; the redraw timer turns that flag into a repaint, and paintEvent
 * renders the chart into a cached image. m_cycleLock covers the fetched backlog, m_viewLock the
 * model, its chart and the parameter filter. Poll takes the cycle lock first and the view lock
 * inside it, so code that needs both must keep that order.
 */
#include "KEMView/KEMRelGraphViewEx.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Chart/QtChartCanvas.h"
#include "KEMView/ViewClasses.h"
#include "Platform/TickCount.h"
#include "UiKit/Bmp.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"

namespace {

// name + suffix unless the name already ends in it, in any case.
QString WithSuffix(const QString& path, const QString& suffix)
{
    // With ".bmp", "graph" becomes "graph.bmp" while "graph.BMP" stays as typed. A name shorter
    // than the suffix is compared whole, fails to match and gets the suffix.
    return path.right(suffix.size()).compare(suffix, Qt::CaseInsensitive) == 0 ? path : path + suffix;
}

} // namespace

bool CKEMRelGraphViewEx::TakeSettings()
{
    // The hit list's columns name and scale the external inputs, and the sampling settings
    // give the frequency scale; both may change at any time, so they are read as the hits
    // come, and names and scaling are taken together.
    const ParamViewConfig columns = Session().ColumnConfig();
    const SessionSettings settings = Session().Settings();
    GraphExternalParam params[CRelGraphModel::kExternalCount];
    for (int k = 0; k < CRelGraphModel::kExternalCount; ++k) {
        params[k].Alias = columns.ParamAlias[k];
        params[k].Unit = columns.ParamUnit[k];
        params[k].Factor = columns.ParamFactor[k];
        params[k].Offset = columns.ParamOffset[k];
    }
    const float factor = FrequencyFactorOf(settings);
    // The session is asked before the lock is taken, so painting waits for the two model updates
    // at most, not for the session.
    std::lock_guard lock(m_viewLock);
    m_model.SetFrequencyFactor(factor);
    return m_model.SetExternalParams(params);
}

float CKEMRelGraphViewEx::FrequencyFactorOf(const SessionSettings& settings)
{
    // Without a sampling row the frequency goes in as 0 and the model's function decides the
    // factor; with several rows the first one counts.
    const uint32_t sampleFreq = settings.Rows.empty() ? 0 : settings.Rows.front().SampleFreq;
    return CRelGraphModel::FrequencyFactorOf(sampleFreq, settings.FftDecimateRate);
}

CKEMRelGraphViewEx::CKEMRelGraphViewEx(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    SetPollInterval(kPollIntervalMs);
    // The graph works off its backlog also once the driver has stopped: a replay ends long
    // before a cycle of 8000 hits per interval has caught up.
    EnableFetch(true);
    setFocusPolicy(Qt::ClickFocus);
    m_buffer.reserve(kMaxHitsPerCycle);
    m_redrawTimer.setInterval(kRedrawTimerMs);
    // exchange reads and clears the flag in one step, so a cycle ending at that moment is either
    // covered by this repaint or leaves the flag set for the next tick. Several cycles between two
    // ticks cost one repaint.
    QObject::connect(&m_redrawTimer, &QTimer::timeout, this, [this] {
        if (m_redrawPending.exchange(false))
            Repaint();
    });
}

CKEMRelGraphViewEx::~CKEMRelGraphViewEx()
{
    // The polling thread may be inside Poll: stop it while this object is whole.
    StopPolling();
    m_redrawTimer.stop();
}

int64_t CKEMRelGraphViewEx::Now() const
{
    return m_clock ? m_clock() : GetTickCountMs64();
}

// The series are built before polling starts, so the first cycle finds something to add its hits
// to.
void CKEMRelGraphViewEx::OnInitialUpdate()
{
    {
        std::lock_guard lock(m_viewLock);
        m_model.RebuildSeries();
    }
    Repaint();
    StartPolling();
    m_redrawTimer.start();
}

// Marks the cached image stale before asking for a paint; a bare update() shows the old image
// again, which is what the mouse readout wants. For the UI thread: the polling thread sets
// m_redrawPending instead.
void CKEMRelGraphViewEx::Repaint()
{
    m_drawingDirty = true;
    update();
}

// A frozen view leaves before it fetches. The settings are taken whether or not hits come, so a
// renamed series is redrawn without new data.
void CKEMRelGraphViewEx::Poll()
{
    if (!PollSleep())
        return;
    if (m_frozen.load(std::memory_order_acquire))
        return;
    if (TakeSettings())
        m_redrawPending.store(true, std::memory_order_release);
    std::unique_lock cycle(m_cycleLock);
    // A fetch can hand out more than a cycle takes; the rest waits for the next cycles.
    if (m_fetchedUsed >= m_fetched.size()) {
        // The store is read without the cycle's lock; a reset meanwhile drops the batch.
        const uint64_t resets = m_cycleResets;
        cycle.unlock();
        const bool fetched = FetchNewHits(m_fresh);
        cycle.lock();
        // Reset may have run while the lock was open; the counter taken before the fetch then no
        // longer matches, and the batch belongs to the graph just emptied. The key C can also have
        // frozen the view meanwhile.
        if (m_frozen.load(std::memory_order_acquire) || resets != m_cycleResets)
            return;
        if (!fetched) {
            KeepAlive();
            return;
        }
        // Swapping hands over the batch without copying hits. The used count is an offset into
        // m_fetched, so it must return to 0 with it.
        m_fetched.swap(m_fresh);
        m_fetchedUsed = 0;
    }
    // Set before filtering: hits that the filters reject still count as data and hold off
    // KeepAlive.
    m_lastDataTime.store(Now(), std::memory_order_release);
    // With 20000 hits fetched, three cycles take 8000, 8000 and 4000; the offset then equals the
    // size and the fourth cycle fetches again.
    const size_t take = std::min(kMaxHitsPerCycle, m_fetched.size() - m_fetchedUsed);
    const HitRecord* hits = m_fetched.data() + m_fetchedUsed;
    m_fetchedUsed += take;

    const bool hasGlobal = CopyGlobalFilter(m_global);
    std::lock_guard lock(m_viewLock);
    m_buffer.clear();
    // A hit must pass the view's own filter and, when there is one, the global filter. The view
    // lock is needed here too, as EditParamFilter changes the view's filter under it.
    for (size_t i = 0; i < take; ++i) {
        if (m_paramFilter.Match(hits[i]) && (!hasGlobal || m_global.Match(hits[i])))
            m_buffer.push_back(hits[i]);
    }
    for (int i = 0; i < m_model.SeriesCount && i < CRelGraphModel::kSeriesMax; ++i)
        m_model.AddHits(m_model.Series[i], m_buffer.data(), static_cast<int>(m_buffer.size()));
    m_redrawPending.store(true, std::memory_order_release);
}

// During live acquisition without hits the time axis still moves on.
void CKEMRelGraphViewEx::KeepAlive()
{
    // Zero means that no hits were taken since the start or the last reset, so there is no time
    // axis to move yet.
    const int64_t last = m_lastDataTime.load(std::memory_order_acquire);
    if (last == 0)
        return;
    const SessionDriverStatus driver = Session().Driver();
    const bool replay = driver.Kind > 99;
    const int64_t now = Now();
    if (!driver.Present || driver.State != 1 || replay || now - last <= kKeepAliveAfterMs)
        return;
    {
        std::lock_guard lock(m_viewLock);
        for (int i = 0; i < m_model.SeriesCount && i < CRelGraphModel::kSeriesMax; ++i)
            m_model.AddKeepAlive(m_model.Series[i]);
    }
    // Restarting the count spaces the keep-alives: the next one needs more than another 2000 ms
    // without hits.
    m_lastDataTime.store(now, std::memory_order_release);
    m_redrawPending.store(true, std::memory_order_release);
}

// Any code ends the readout mode, but code 1 alone empties the graph. There the backlog goes
// before the bins, and the freeze and the pause are lifted last.
void CKEMRelGraphViewEx::Reset(int code)
{
    m_readout = false;
    m_mouseInside = false;
    setMouseTracking(false);
    if (code != 1)
        return;
    // TogglePause flips the state, so its result tells where it landed. This pair leaves it on
    // true while the data is cleared, the later pair on false, whatever the state was before.
    if (!TogglePause())
        TogglePause();
    {
        // Waits for a cycle at work to end.
        std::lock_guard cycle(m_cycleLock);
        // Tells a fetch running without the lock that its batch is out of date. Clearing the
        // vector and the offset together leaves 0 >= 0, so the next cycle fetches afresh.
        ++m_cycleResets;
        m_fetched.clear();
        m_fetchedUsed = 0;
        m_buffer.clear();
    }
    const float factor = FrequencyFactorOf(Session().Settings());
    {
        std::lock_guard lock(m_viewLock);
        m_model.ResetBins(factor);
    }
    m_frozen.store(false, std::memory_order_release);
    // Zero keeps KeepAlive idle until the first hits after the reset.
    m_lastDataTime.store(0, std::memory_order_release);
    SetPollInterval(kPollIntervalMs);
    if (TogglePause())
        TogglePause();
    Repaint();
}

int CKEMRelGraphViewEx::LoadSettings(TiXmlElement* element)
{
    int result = 0;
    // The current names and scaling go into the model before the stored settings do. The filter is
    // loaded under the view lock because Poll matches hits with it.
    TakeSettings();
    {
        std::lock_guard lock(m_viewLock);
        result = m_model.LoadSettings(element, m_paramFilter);
    }
    Repaint();
    return result;
}

int CKEMRelGraphViewEx::SaveSettings(TiXmlElement* element)
{
    std::lock_guard lock(m_viewLock);
    return m_model.SaveSettings(element, m_paramFilter);
}

int CKEMRelGraphViewEx::SetGraphConfig(const GraphConfig* config, int code)
{
    if (config == nullptr)
        return 0;
    // The result can be ignored: the repaint below shows renamed series anyway.
    TakeSettings();
    {
        // The graph starts empty along the new axes; fetching goes on where it was, so the
        // hits stored from now on fill it.
        std::lock_guard lock(m_viewLock);
        m_model.SetGraphConfig(*config);
    }
    Repaint();
    return 1;
}

int CKEMRelGraphViewEx::GetGraphConfig(GraphConfig* config, int& which)
{
    if (config == nullptr)
        return 0;
    std::lock_guard lock(m_viewLock);
    return m_model.GetGraphConfig(*config, which);
}

void CKEMRelGraphViewEx::OnViewCommand(int code, int argument)
{
    if (code == 0)
        Repaint();
}

void CKEMRelGraphViewEx::OnXParameterChanged(ui::RibbonComboBox* xBox, ui::RibbonComboBox* modeBox)
{
    if (xBox == nullptr || modeBox == nullptr || xBox->curSel() < 0)
        return;
    const int64_t xType = xBox->itemData(xBox->curSel());
    modeBox->removeAllItems();
    modeBox->addItem(ui::str(159), 0);
    modeBox->addItem(ui::str(160), 1);
    // Places and values part here: x types 2 and 3 list the values 0, 1, 2, 3, the others 0, 1, 3,
    // which puts value 3 in third place.
    if (xType == 2 || xType == 3)
        modeBox->addItem(ui::str(161), 2);
    modeBox->addItem(ui::str(292), 3);
    modeBox->selectItem(2);
}

void CKEMRelGraphViewEx::paintEvent(QPaintEvent*)
{
    if (width() < 1 || height() < 1)
        return;
    if (m_drawing.size() != size()) {
        m_drawing = QImage(size(), QImage::Format_RGB32);
        m_drawingDirty = true;
    }
    // The chart is rendered again after a change of data or size; mouse moves reuse the image. The
    // view lock keeps Poll from adding points during the drawing.
    if (m_drawingDirty) {
        m_drawingDirty = false;
        m_drawing.fill(Qt::white);
        QPainter painter(&m_drawing);
        std::lock_guard lock(m_viewLock);
        SIMPLE_CHART::DrawChart(m_model.Chart, painter, m_drawing.rect());
    }
    QPainter window(this);
    // Once readout is switched on, the plain picture stays until the first mouse move supplies a
    // position.
    if (!m_readout || !m_mouseInside) {
        window.drawImage(0, 0, m_drawing);
        return;
    }
    // The cross-hair and the values at the mouse height over a copy of the picture.
    QImage cursor = m_drawing.copy();
    QPainter painter(&cursor);
    painter.setPen(Qt::black);
    painter.drawLine(m_mouse.x(), 0, m_mouse.x(), height());
    painter.drawLine(0, m_mouse.y(), width(), m_mouse.y());
    {
        std::lock_guard lock(m_viewLock);
        SIMPLE_CHART::DrawChartReadout(m_model.Chart, painter, m_mouse);
    }
    // The painter must let go of the image before the image is drawn into the window.
    painter.end();
    window.drawImage(0, 0, cursor);
}

void CKEMRelGraphViewEx::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    m_drawingDirty = true;
}

void CKEMRelGraphViewEx::mousePressEvent(QMouseEvent* event)
{
    // A right press ends here, with the menu enabled or not, and does not reach the base class.
    if (event->button() == Qt::RightButton) {
        if (ContextMenuEnabled())
            ShowContextMenu(event->position().toPoint());
        return;
    }
    CKEMView::mousePressEvent(event);
}

void CKEMRelGraphViewEx::mouseMoveEvent(QMouseEvent* event)
{
    if (m_readout) {
        m_mouse = event->position().toPoint();
        m_mouseInside = true;
        update();
    }
    CKEMView::mouseMoveEvent(event);
}

void CKEMRelGraphViewEx::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_C) {
        // Reset(1) clears m_frozen itself, so the freeze has to be set after it; the other way
        // round the graph would fill again.
        Reset(1);
        m_frozen.store(true, std::memory_order_release);
    }
    CKEMView::keyPressEvent(event);
}

void CKEMRelGraphViewEx::ShowContextMenu(QPoint localPos)
{
    // The exports read the chart the poll fills: offered only while the driver is idle.
    const bool idle = Session().Driver().State == 0;
    bool marked = false;
    {
        std::lock_guard lock(m_viewLock);
        if (const SIMPLE_CHART::CScSeries* first = m_model.Chart.Series(0))
            marked = first->ShowValues != 0;
    }
    const std::vector<ui::MenuItem> items = {
        {kMenuSavePicture, ui::str(564), false, idle},
        {kMenuMarkHistogram, ui::L("柱状图添加标记", "Mark histogram"), marked, idle},
        {kMenuReadout, ui::L("查看坐标值", "View coordinate values"), m_readout, idle},
        ui::MenuItem::separator(),
        {kMenuCsv, ui::L("导出到 CSV", "Output To CSV"), false, idle},
        {kMenuText, ui::str(334), false, idle},
    };
    // The view lock is free while the menu is open, so polling is not held up. The mark entry
    // therefore locks again and reads the first series anew.
    switch (ui::host().popupMenu(items, mapToGlobal(localPos))) {
    case kMenuSavePicture:
        SavePicture();
        break;
    case kMenuCsv:
        ExportChart(1);
        break;
    case kMenuText:
        ExportChart(0);
        break;
    case kMenuMarkHistogram: {
        std::lock_guard lock(m_viewLock);
        const SIMPLE_CHART::CScSeries* first = m_model.Chart.Series(0);
        // The first series decides for the whole chart: if it is off and the second on, both end
        // up on.
        const int show = first != nullptr && first->ShowValues == 0 ? 1 : 0;
        for (int i = 0; i < m_model.Chart.SeriesCount(); ++i)
            m_model.Chart.Series(i)->ShowValues = show;
        Repaint();
        break;
    }
    case kMenuReadout:
        m_readout = !m_readout;
        m_mouseInside = false;
        setMouseTracking(m_readout);
        update();
        break;
    default:
        break;
    }
}

void CKEMRelGraphViewEx::SavePicture()
{
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.bmp");
    dialog.filter = QStringLiteral("pictrue file(*.bmp)");
    const QString chosen = ui::host().saveFile(dialog);
    // An empty name means that the dialog was cancelled, a null image that nothing has been
    // painted yet. The cached picture is what gets saved, so the cross-hair is not in the file.
    if (chosen.isEmpty() || m_drawing.isNull())
        return;
    const QString path = WithSuffix(chosen, QStringLiteral(".bmp"));
    std::string why;
    if (!ui::writeBmp(path, m_drawing, ui::screenBitsPerPixel(), &why))
        ui::messageBox(ui::str(329) + QStringLiteral("\n") + path +
                       (why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why)));
}

void CKEMRelGraphViewEx::ExportChart(int format)
{
    ui::FileDialog dialog;
    dialog.fileName = format == 1 ? QStringLiteral("*.csv") : QStringLiteral("*.txt");
    dialog.filter = format == 1 ? QStringLiteral("csv file(*.csv)") : QStringLiteral("data file(*.txt)");
    const QString chosen = ui::host().saveFile(dialog);
    if (chosen.isEmpty())
        return;
    const QString path = WithSuffix(chosen, format == 1 ? QStringLiteral(".csv") : QStringLiteral(".txt"));
    std::string why;
    bool written = false;
    {
        // Poll waits for this lock until the file is written. The message box comes after its
        // release, so an open box does not stop the binning.
        std::lock_guard lock(m_viewLock);
        written = m_model.Chart.ExportText(path.toStdString(), format, &why);
    }
    if (!written)
        ui::messageBox(ui::str(329) + QStringLiteral("\n") + path + QStringLiteral(": ") + QString::fromStdString(why));
}

int RegisterRelGraphViewClass()
{
    return RegisterViewClass<CKEMRelGraphViewEx>(CKEMRelGraphViewEx::kClassName, CKEMView::kClassName);
}
