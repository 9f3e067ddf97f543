/*
 * Draws the sensors, the target and the hyperbola branches, and turns mouse input into target
 * moves, zooms and pans. The widget keeps its own copies of sensors and records, filled by the
 * setters or by Reload from the dialog's data. A change goes through TraceHyperbolas, which
 * rebuilds the curves and then the scale; since a rescale drops the pan from the shown axis
 * values, SetPan follows it. Painting only reads this state. The mode in m_view decides what a
 * press, move or release means, and edits of the target or the sensors are handed to the dialog.
 */
#include "HyperbolaStatic.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BreskoDlg.h"
#include "BreskoStrings.h"
#include "LocationStatic.h"
#include "PairGeometry.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

using namespace bresko;
using ui::fmt;

namespace {

const QColor kGrid(47, 79, 79);
const QColor kSensor(0, 255, 0);
const QColor kTarget(139, 0, 139);
const QColor kLocationPoint(212, 20, 60);
const QColor kMoveCross(220, 20, 60);
const QColor kText(255, 255, 0);
// The rubber band's pen; drawn inverting, it shows on any background.
const QColor kBand(0, 255, 255);

// Small pictures for the three tool buttons.
QIcon toolIcon(int which)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    if (which == 0) {
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.drawLine(QPointF(12, 12), QPointF(18, 18));
    } else if (which == 1) {
        p.drawLine(10, 2, 10, 18);
        p.drawLine(2, 10, 18, 10);
        p.drawLine(10, 2, 7, 5);
        p.drawLine(10, 2, 13, 5);
        p.drawLine(18, 10, 15, 7);
        p.drawLine(18, 10, 15, 13);
    } else {
        // Qt counts arc angles in sixteenths of a degree, counterclockwise: this one starts at 60
        // degrees and runs for 300, and the two lines after it put an arrow head at its start.
        p.drawArc(QRectF(3, 3, 14, 14), 60 * 16, 300 * 16);
        p.drawLine(QPointF(13, 4), QPointF(17, 3));
        p.drawLine(QPointF(13, 4), QPointF(14, 8));
    }
    return QIcon(pixmap);
}

} // namespace

// The strip is a child of the graph, which therefore deletes it. The index k ties together the
// control id, the picture, the tool tip string and the action, so a new or moved button has to
// change in all four.
CZoomToolDlg::CZoomToolDlg(CHyperbolaStatic* graph) : QWidget(graph)
{
    setObjectName(ui::dialogName(IsEnglish() ? 27026 : 27002));
    setAutoFillBackground(true);
    const int ids[] = {27017, 27018, 27019};
    for (int k = 0; k < 3; ++k) {
        auto* button = new QToolButton(this);
        ui::setControlId(button, ids[k]);
        button->setIcon(toolIcon(k));
        button->setToolTip(QString::fromUtf8(LoadString(static_cast<unsigned>(1 + k))));
        button->setGeometry(k * 30, 0, 30, 26);
        if (k == 0)
            connect(button, &QToolButton::clicked, graph, [graph] { graph->SetZoomMode(); });
        else if (k == 1)
            connect(button, &QToolButton::clicked, graph, [graph] { graph->SetMoveMode(); });
        else
            connect(button, &QToolButton::clicked, graph, [graph] { graph->ResetView(); });
    }
    resize(90, 26);
}

CHyperbolaStatic::CHyperbolaStatic(CBreskoDlg* dialog, QWidget* parent) : QFrame(parent), m_dialog(dialog)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without tracking Qt sends moves only while a button is down, and the coordinate tip has to
    // follow a hovering mouse.
    setMouseTracking(true);
    setFont(GraphFont());
}

// Comes before SetHyperbolas, which checks its count against the sensors stored here. The curves
// stay as they were until the next trace.
int CHyperbolaStatic::SetSensors(const COORDINATE* sensors, int n)
{
    if (n < 1 || sensors == nullptr)
        return -1;
    m_sensors.assign(sensors, sensors + n);
    return PairCount(n);
}

int CHyperbolaStatic::SetHyperbolas(const HYPERBOLA* records, int n)
{
    if (n != PairCount(static_cast<int>(m_sensors.size())) || (n > 0 && records == nullptr))
        return -1;
    m_records.assign(records, records + n);
    // The old curves belong to the old records. Nothing is drawn for the pairs until the next
    // trace, which SetTarget or Reload brings.
    m_curves.clear();
    m_pens.clear();
    for (const HYPERBOLA& r : m_records)
        m_pens.push_back(r.color);
    return 0;
}

void CHyperbolaStatic::SetLocationPoint(int x, int y, int z)
{
    m_location.x = x;
    m_location.y = y;
    m_location.z = z;
}

// The target is one of the points that set the scale, so moving it can shift the whole picture: a
// full trace and rescale follow, and the pan is applied again last.
void CHyperbolaStatic::SetTarget(int x, int y, int z)
{
    m_target.x = x;
    m_target.y = y;
    m_target.z = z;
    TraceHyperbolas();
    m_scale.SetPan(m_view.panX, m_view.panY);
}

void CHyperbolaStatic::ShowChannelIds(bool show)
{
    m_showIds = show;
    update();
}

void CHyperbolaStatic::ShowLocationPoint(bool show)
{
    m_showLocation = show;
    update();
}

// The mode outlasts the band: after a zoom the next press starts another one. ResetView is the way
// back to Normal from here and from Move.
void CHyperbolaStatic::SetZoomMode()
{
    m_view.mode = HyperbolaView::Zoom;
    setCursor(Qt::CrossCursor);
    update();
}

void CHyperbolaStatic::SetMoveMode()
{
    m_view.mode = HyperbolaView::Move;
    setCursor(Qt::SizeAllCursor);
    update();
}

void CHyperbolaStatic::ResetView()
{
    // The factors go back first because the rescale inside Reload reads them.
    m_view.Reset();
    unsetCursor();
    Reload();
    m_scale.SetPan(0, 0);
    update();
}

// Fetches the dialog's data and traces anew, leaving the pan to the caller. With no sensors there,
// the graph keeps its own sensors and records. Records whose number does not fit the pairs are not
// taken over either; the target is read in both cases.
void CHyperbolaStatic::Reload()
{
    const auto& data = m_dialog->data();
    if (!data.sensors().empty()) {
        // Stored before the records, since SetHyperbolas compares their number with m_sensors.
        m_sensors = data.sensors();
        if (data.records().size() == static_cast<size_t>(PairCount(static_cast<int>(m_sensors.size()))))
            SetHyperbolas(data.records().data(), static_cast<int>(data.records().size()));
    }
    m_target.x = TruncToInt(data.target().x);
    m_target.y = TruncToInt(data.target().y);
    TraceHyperbolas();
}

void CHyperbolaStatic::TraceHyperbolas()
{
    // The prefix is needed: inside the class the bare name finds the member, which takes no
    // arguments. The widget's width sets how many points each arm gets, so a resize has to trace
    // again.
    bresko::TraceHyperbolas(m_sensors, m_records, m_velocity, width(), m_curves);
    m_traced = true;
    Rescale();
}

// Only the sensors and the target set the bounds. The curves may run far outside them and are cut
// off by the clip in paintEvent.
void CHyperbolaStatic::Rescale()
{
    std::vector<PointD> points;
    points.reserve(m_sensors.size() + 1);
    for (const COORDINATE& s : m_sensors)
        points.push_back({s.x, s.y});
    points.push_back({m_target.x, m_target.y});
    m_scale.Rescale(width(), height(), m_view.sx, m_view.sy, points);
    placeZoomTool();
    update();
}

// Made on the first rescale. Qt does not show a child added to a parent that is already visible,
// hence the call to show.
void CHyperbolaStatic::placeZoomTool()
{
    if (m_zoomTool == nullptr)
        m_zoomTool = new CZoomToolDlg(this);
    m_zoomTool->move(width() - m_zoomTool->width() - 2, 2);
    m_zoomTool->show();
}

uint32_t CHyperbolaStatic::CurveColor(size_t pair) const
{
    // The pen of the same position as the curve: the list paints row k in that colour too,
    // also after sensors came back and their records stand last.
    return pair < m_pens.size() ? m_pens[pair] : 0xFFFFFF;
}

QPoint CHyperbolaStatic::DrawnPosition(double x, double y) const
{
    const PointD w = m_scale.ToWindow({x, y});
    // Deep in a zoom a point far outside the window is only compared, never drawn: it is
    // held to a range a QPoint keeps.
    auto pixel = [](double at, int64_t pan) {
        // The clamp has to precede the cast, because converting a double beyond the range of int
        // is undefined.
        return static_cast<int>(std::clamp(std::trunc(at) + static_cast<double>(pan), -1e9, 1e9));
    };
    return QPoint(pixel(w.x, m_view.panX), pixel(w.y, m_view.panY));
}

PointD CHyperbolaStatic::dataUnder(QPoint mouse) const
{
    return m_scale.DataAt(mouse.x(), mouse.y());
}

// Gives the first sensor in list order whose distance is below the limit on both axes, not the
// nearest one: with 10 pixels an offset of 9 hits and 10 misses.
int CHyperbolaStatic::sensorNear(QPoint mouse, int pixels) const
{
    for (size_t k = 0; k < m_sensors.size(); ++k) {
        const QPoint p = DrawnPosition(m_sensors[k].x, m_sensors[k].y);
        if (std::abs(p.x() - mouse.x()) < pixels && std::abs(p.y() - mouse.y()) < pixels)
            return static_cast<int>(k);
    }
    return -1;
}

void CHyperbolaStatic::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.fillRect(contentsRect(), Qt::black);
    p.setFont(font());
    p.setPen(kText);
    const QFontMetrics fm(font());
    const int th = fm.height();
    const int cw = fm.averageCharWidth();
    p.drawText(QPoint(2, fm.ascent() + 1), QString::fromUtf8(LoadString(10)));
    // Before the first trace the scale holds no real bounds, so the title on black is all there
    // is.
    if (!m_traced)
        return;
    const IRect& plot = m_scale.plot;
    const AxisValues& v = m_scale.shown;
    const QRect inside = contentsRect();
    auto xLabel = [&](double value, int x) {
        const QString s = fmt("%.1f", value);
        const int w = fm.horizontalAdvance(s);
        p.drawText(QPoint(LabelLeft(x - w / 2, w, inside), plot.bottom + th / 3 + fm.ascent()), s);
    };
    auto yLabel = [&](double value, int y) {
        const QString s = fmt("%.1f", value);
        const int left = static_cast<int>(plot.left) - static_cast<int>(s.size()) * cw;
        p.drawText(QPoint(LabelLeft(left, fm.horizontalAdvance(s), inside), y - th / 2 + fm.ascent()), s);
    };
    xLabel(v.left, plot.left);
    xLabel(v.right, plot.right);
    yLabel(v.bottom, plot.bottom);
    yLabel(v.top, plot.top);
    p.setPen(kGrid);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.left, plot.top, plot.width(), plot.height());
    // With 500 at the top and 100 at the bottom, line i = 2 lies a fifth of the way down and reads
    // 400 * 8 / 10 + 100 = 420.
    for (int i = 0; i < 10; ++i) {
        const int y = plot.top + plot.height() * i / 10;
        const int x = plot.left + plot.width() * i / 10;
        p.setPen(kGrid);
        p.drawLine(plot.left, y, plot.right, y);
        p.drawLine(x, plot.top, x, plot.bottom);
        if (i % 2 == 0) {
            p.setPen(kText);
            // Grid lines count from the top; their values from the bottom.
            yLabel((v.top - v.bottom) * (10 - i) / 10 + v.bottom, y);
            xLabel((v.right - v.left) * i / 10 + v.left, x);
        }
    }
    // Set after the labels, which lie outside the plot and would be cut off.
    p.setClipRect(QRect(plot.left, plot.top, plot.width(), plot.height()));
    for (size_t k = 0; k < m_curves.size(); ++k) {
        const std::vector<PointD>& curve = m_curves[k];
        if (curve.empty())
            continue;
        p.setPen(QPen(ColorOf(CurveColor(k)), 1));
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(curve.size()));
        for (const PointD& d : curve) {
            // Curves keep fractions of a pixel; the dots go through DrawnPosition and sit on whole
            // ones.
            const PointD w = m_scale.ToWindow(d);
            line << QPointF(w.x + static_cast<double>(m_view.panX), w.y + static_cast<double>(m_view.panY));
        }
        p.drawPolyline(line);
    }
    auto dot = [&](QPoint c, QColor color) {
        p.setPen(color);
        p.setBrush(color);
        // A radius of 4 matches the press test in mousePressEvent, where offsets under 5 pixels
        // grab the target.
        p.drawEllipse(c, 4, 4);
    };
    if (!m_sensors.empty()) {
        for (const COORDINATE& s : m_sensors) {
            const QPoint c = DrawnPosition(s.x, s.y);
            dot(c, kSensor);
            if (m_showIds) {
                p.setPen(kText);
                p.drawText(QPoint(c.x() + 8, c.y() + fm.ascent()), fmt("%d", s.id));
            }
        }
        // Drawn after the sensors so that a sensor on the same spot does not hide it.
        dot(DrawnPosition(m_target.x, m_target.y), kTarget);
        if (m_showLocation)
            dot(DrawnPosition(m_location.x, m_location.y), kLocationPoint);
    }
    if (m_view.mode == HyperbolaView::Move) {
        p.setPen(kMoveCross);
        const int dx = plot.width() / 10;
        const int dy = plot.height() / 10;
        p.drawLine(m_last.x() - dx, m_last.y(), m_last.x() + dx, m_last.y());
        p.drawLine(m_last.x(), m_last.y() - dy, m_last.x(), m_last.y() + dy);
    }
    if (m_banding) {
        // The band may start or end outside the plot, so the clip must go.
        p.setClipping(false);
        // The pen is inverted and combined with the background by exclusive or: (0, 255, 255)
        // becomes (255, 0, 0), which shows red on black.
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.setPen(QPen(kBand, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(m_bandStart, m_bandEnd).normalized().adjusted(0, 0, -1, -1));
    }
}

// The tip appears while the mouse stays near its anchor; a larger move hides it and sets a new
// anchor. From an anchor at x = 100, 109 still shows the tip and 110 hides it.
void CHyperbolaStatic::updateTip(QPoint mouse)
{
    const PointD d = dataUnder(mouse);
    m_tipText = fmt("%d, %d", TruncToInt(d.x), TruncToInt(d.y));
    if (std::abs(mouse.x() - m_tipAnchor.x()) < 10 && std::abs(mouse.y() - m_tipAnchor.y()) < 10) {
        QToolTip::showText(mapToGlobal(mouse), m_tipText, this);
    } else {
        m_tipAnchor = mouse;
        QToolTip::hideText();
    }
}

void CHyperbolaStatic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    const QPoint mouse = event->position().toPoint();
    m_buttonDown = true;
    m_last = mouse;
    switch (m_view.mode) {
    // The press that grabs the target only switches the mode in the default case, so this runs
    // just for a press that finds a drag still on.
    case HyperbolaView::Dragging: {
        const PointD d = dataUnder(mouse);
        m_dialog->SetTargetPoint(TruncToInt(d.x), TruncToInt(d.y));
        update();
        break;
    }
    case HyperbolaView::Zoom:
        m_bandStart = m_bandEnd = mouse;
        m_banding = true;
        update();
        break;
    case HyperbolaView::Move:
        update();
        break;
    default: {
        const QPoint t = DrawnPosition(m_target.x, m_target.y);
        if (std::abs(t.x() - mouse.x()) < 5 && std::abs(t.y() - mouse.y()) < 5)
            m_view.mode = HyperbolaView::Dragging;
        break;
    }
    }
}

void CHyperbolaStatic::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint mouse = event->position().toPoint();
    switch (m_view.mode) {
    case HyperbolaView::Dragging:
    case HyperbolaView::Normal:
        updateTip(mouse);
        if (m_view.mode == HyperbolaView::Dragging) {
            const PointD d = dataUnder(mouse);
            m_dialog->SetTargetPoint(TruncToInt(d.x), TruncToInt(d.y));
            update();
        }
        break;
    case HyperbolaView::Zoom:
        if (m_banding) {
            m_bandEnd = mouse;
            update();
        }
        break;
    case HyperbolaView::Move:
        // The cross moves with the view only: a hovering mouse leaves both where they are.
        if (m_buttonDown) {
            m_view.panX += mouse.x() - m_last.x();
            m_view.panY += mouse.y() - m_last.y();
            // SetPan takes the total pan and starts from the full axis values, so many small steps
            // add up without drift.
            m_scale.SetPan(m_view.panX, m_view.panY);
            update();
        }
        break;
    default:
        break;
    }
    // Stored last, because the Move case needs the previous position for its step.
    m_last = mouse;
}

void CHyperbolaStatic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    const QPoint mouse = event->position().toPoint();
    m_buttonDown = false;
    if (m_view.mode == HyperbolaView::Dragging)
        m_view.mode = HyperbolaView::Normal;
    m_last = mouse;
    if (m_banding) {
        // Cleared before the zoom so that the repaint no longer draws the band.
        m_banding = false;
        ZoomInto({m_bandStart.x(), m_bandStart.y(), mouse.x(), mouse.y()});
    }
}

// The new factors must be in m_view before Reload rescales with them, and the pan can be applied
// only to the scale that results. The update also runs after a refused zoom, to wipe the band.
void CHyperbolaStatic::ZoomInto(const IRect& band)
{
    if (m_view.ZoomInto(m_scale, band)) {
        Reload();
        m_scale.SetPan(m_view.panX, m_view.panY);
    }
    update();
}

void CHyperbolaStatic::contextMenuEvent(QContextMenuEvent* event)
{
    // While the left button drags a band, the target or the view, a menu would take its
    // release and leave the drag hanging: the right button does nothing then.
    if (m_buttonDown) {
        event->accept();
        return;
    }
    // Looked up where the menu was asked for, before it opens. The index counts in m_sensors, and
    // the second test below keeps -1 from reaching the dialog.
    const int sensor = sensorNear(event->pos(), 10);
    const std::vector<ui::MenuItem> items{
        ui::MenuItem(32771, IsEnglish() ? QStringLiteral("Delete this channel") : QStringLiteral("删除该传感器"), false,
                     sensor >= 0)};
    if (ui::host().popupMenu(items, event->globalPos()) == 32771 && sensor >= 0)
        m_dialog->DeleteSensor(sensor);
}

void CHyperbolaStatic::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Curve length and scale both depend on the widget's size. The pan is kept in pixels, and
    // before the first trace there is nothing to redo.
    if (m_traced) {
        TraceHyperbolas();
        m_scale.SetPan(m_view.panX, m_view.panY);
    }
}
