/*
 * Paints a graph of sensors and candidate points, answers hovering and right-clicks on them, and
 * provides a list widget that colours its rows. The graph keeps its own copies of both point sets
 * and one scale; painting, hit tests and the Drawn functions all convert through that scale, so
 * what the mouse finds agrees with what is on screen. SetCandidates and a resize recompute the
 * scale but SetSensors does not, so set the sensors first and the candidates after them. Menu
 * choices reach the dialog as indexes into these copies, so the order of the points matters.
 */
#include "LocationStatic.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>
#include <cstdlib>

#include "BreskoDlg.h"
#include "BreskoStrings.h"
#include "Chart/ChartCanvas.h"
#include "PairGeometry.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

using namespace bresko;
using ui::fmt;

namespace bresko {

// Red sits in the lowest byte, the reverse of Qt's own packed order, so the bytes are taken apart
// by hand: 0xFF8040 becomes red 64, green 128, blue 255.
QColor ColorOf(uint32_t colorref)
{
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

QFont GraphFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(9);
    return font;
}

int LabelLeft(int left, int width, const QRect& inside)
{
    // QRect::right() is left + width - 1, but the chart rule wants the first pixel outside. A
    // frame at 2 that is 300 wide therefore passes 302, not 301.
    return SIMPLE_CHART::LabelLeft(left, width, inside.left(), inside.left() + inside.width());
}

} // namespace bresko

namespace {

const QColor kFrame(47, 79, 79);
const QColor kSensorFill(0, 255, 0);
const QColor kCandidateFill(255, 0, 0);
const QColor kText(255, 255, 0);

} // namespace

CLocationStatic::CLocationStatic(CBreskoDlg* dialog, QWidget* parent) : QFrame(parent), m_dialog(dialog)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without tracking, Qt sends move events only while a button is held, and the tips would not
    // follow plain hovering.
    setMouseTracking(true);
    setFont(GraphFont());
}

void CLocationStatic::SetSensors(const COORDINATE* sensors, int n)
{
    // Empty or null input keeps the previous sensors, whereas SetCandidates clears its list in
    // that case.
    if (n > 0 && sensors != nullptr)
        m_sensors.assign(sensors, sensors + n);
}

void CLocationStatic::SetCandidates(const COORDINATE* candidates, int n)
{
    if (n > 0 && candidates != nullptr)
        m_candidates.assign(candidates, candidates + n);
    else
        m_candidates.clear();
    m_scale.Rescale(width(), height(), m_sensors, m_candidates);
    update();
}

void CLocationStatic::ShowChannelIds(bool show)
{
    m_showIds = show;
    update();
}

// An index out of range throws from at(), a negative one too, because the cast makes it huge. The
// position is cut to whole pixels as in nearest(); paintEvent keeps the fraction, so the two can
// differ by less than a pixel.
QPoint CLocationStatic::DrawnSensor(int index) const
{
    const COORDINATE& s = m_sensors.at(static_cast<size_t>(index));
    const PointD w = m_scale.ToWindow(s.x, s.y);
    return QPoint(static_cast<int>(w.x), static_cast<int>(w.y));
}

QPoint CLocationStatic::DrawnCandidate(int index) const
{
    const COORDINATE& c = m_candidates.at(static_cast<size_t>(index));
    const PointD w = m_scale.ToWindow(c.x, c.y);
    return QPoint(static_cast<int>(w.x), static_cast<int>(w.y));
}

// Returns the first hit in list order, not the closest, so of two overlapping markers the lower
// index wins. The test is a square with strict bounds: pixels = 5 accepts offsets up to 4 on each
// axis.
int CLocationStatic::nearest(const std::vector<COORDINATE>& points, QPoint mouse, int pixels) const
{
    for (size_t k = 0; k < points.size(); ++k) {
        const PointD w = m_scale.ToWindow(points[k].x, points[k].y);
        if (std::abs(static_cast<int>(w.x) - mouse.x()) < pixels && std::abs(static_cast<int>(w.y) - mouse.y()) < pixels)
            return static_cast<int>(k);
    }
    return -1;
}

void CLocationStatic::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.fillRect(contentsRect(), Qt::black);
    p.setFont(font());
    const QFontMetrics fm(font());
    const int th = fm.height();
    const int cw = fm.averageCharWidth();
    const IRect& plot = m_scale.plot;
    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.left, plot.top, plot.width(), plot.height());
    p.setPen(kText);
    p.drawText(QPoint(2, fm.ascent() + 1), QString::fromUtf8(LoadString(11)));
    const AxisValues& v = m_scale.edges;
    const QRect inside = contentsRect();
    auto xLabel = [&](double value, int x) {
        const QString s = fmt("%.f", value);
        const int w = fm.horizontalAdvance(s);
        // drawText at a point takes the baseline, so the ascent is added to turn a wanted top edge
        // into one.
        p.drawText(QPoint(LabelLeft(x - w / 2, w, inside), plot.bottom + th / 3 + fm.ascent()), s);
    };
    auto yLabel = [&](double value, int y) {
        const QString s = fmt("%.f", value);
        // Reserves one and a half average character widths per character: four characters at 6
        // pixels start 36 pixels left of the plot, before LabelLeft holds them inside the frame.
        const int left = static_cast<int>(plot.left) - static_cast<int>(1.5 * static_cast<double>(s.size()) * cw);
        p.drawText(QPoint(LabelLeft(left, fm.horizontalAdvance(s), inside), y - th / 2 + fm.ascent()), s);
    };
    xLabel(v.left, plot.left);
    xLabel(v.right, plot.right);
    yLabel(v.bottom, plot.bottom);
    yLabel(v.top, plot.top);
    for (int i = 0; i < 10; ++i) {
        const int y = plot.top + plot.height() * i / 10;
        const int x = plot.left + plot.width() * i / 10;
        p.setPen(kFrame);
        p.drawLine(plot.left, y, plot.right, y);
        p.drawLine(x, plot.top, x, plot.bottom);
        p.setPen(kText);
        // Lines count from the top, values from the bottom.
        yLabel((v.top - v.bottom) * (10 - i) / 10 + v.bottom, y);
        xLabel((v.right - v.left) * i / 10 + v.left, x);
    }
    // Without sensors the drawing ends at the grid and its labels, even when candidates are set.
    if (m_sensors.empty())
        return;
    for (const COORDINATE& s : m_sensors) {
        const PointD w = m_scale.ToWindow(s.x, s.y);
        p.setPen(kFrame);
        p.setBrush(kSensorFill);
        p.drawEllipse(QPointF(w.x, w.y), 4, 4);
        if (m_showIds) {
            p.setPen(kText);
            p.drawText(QPointF(w.x + 8, w.y + fm.ascent()), fmt("%d", s.id));
        }
    }
    // Drawn after the sensors, so a candidate covers a sensor at the same spot.
    for (const COORDINATE& c : m_candidates) {
        const PointD w = m_scale.ToWindow(c.x, c.y);
        p.setPen(kCandidateFill);
        p.setBrush(kCandidateFill);
        p.drawEllipse(QPointF(w.x, w.y), 4, 4);
    }
}

void CLocationStatic::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint mouse = event->position().toPoint();
    m_tipText.clear();
    // The dialog holds the data coordinates; here they are the same values.
    const int sensor = nearest(m_sensors, mouse, 5);
    if (sensor >= 0) {
        const COORDINATE& s = m_sensors[static_cast<size_t>(sensor)];
        m_tipText = fmt("x:%d, y:%d", TruncToInt(s.x), TruncToInt(s.y));
    }
    // Looked up second on purpose of order: where both kinds lie under the mouse, the candidate's
    // text replaces the sensor's.
    const int candidate = nearest(m_candidates, mouse, 5);
    if (candidate >= 0) {
        const COORDINATE& c = m_candidates[static_cast<size_t>(candidate)];
        m_tipText = fmt("x:%d, y:%d, %s:%d, %d, %d", TruncToInt(c.x), TruncToInt(c.y), LoadString(4), c.hitSequence[0],
                        c.hitSequence[1], c.hitSequence[2]);
    }
    if (m_tipText.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), m_tipText, this);
}

void CLocationStatic::contextMenuEvent(QContextMenuEvent* event)
{
    const bool en = IsEnglish();
    // Both hits are taken at the click position before the menu opens, so moving to an entry does
    // not change the target. The reach is wider than for tips, 10 instead of 5.
    const int sensor = nearest(m_sensors, event->pos(), 10);
    const int candidate = nearest(m_candidates, event->pos(), 10);
    const std::vector<ui::MenuItem> items{
        ui::MenuItem(32772, en ? QStringLiteral("Add this channel") : QStringLiteral("添加该传感器"), false, sensor >= 0),
        ui::MenuItem(32773, en ? QStringLiteral("Add all channel") : QStringLiteral("添加所有传感器")),
        ui::MenuItem(32775, en ? QStringLiteral("Set this point to location point") : QStringLiteral("以该点为被校点"), false,
                     candidate >= 0),
        ui::MenuItem(32774, en ? QStringLiteral("Set max amp point to location point")
                               : QStringLiteral("以本图中幅度最大点为被校点")),
    };
    switch (ui::host().popupMenu(items, event->globalPos())) {
    case 32772:
        // Repeats the menu's condition so that -1 never reaches the dialog as an index.
        if (sensor >= 0)
            m_dialog->AddSensor(sensor);
        break;
    case 32773:
        m_dialog->AddAllSensors();
        break;
    case 32775:
        if (candidate >= 0)
            m_dialog->SelectLocationPoint(candidate);
        break;
    default:
        break; // 32774 is offered without an action
    }
}

void CLocationStatic::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The scale depends on the widget's size. No update() is needed, since Qt repaints a widget
    // after resizing it.
    m_scale.Rescale(width(), height(), m_sensors, m_candidates);
}

CColorListCtrl::CColorListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Colours belong to row numbers, not to items, so sorting the rows would separate them from
    // their colours.
    setSortingEnabled(false);
    header()->setSectionsClickable(false);
    setColumnCount(0);
}

int CColorListCtrl::ClientWidth() const
{
    // The viewport gets its size only when the list is laid out, on its first showing.
    ensurePolished();
    // This is the viewport's size as if no scroll bars were shown, so a visible vertical bar is
    // not deducted.
    return maximumViewportSize().width();
}

void CColorListCtrl::SetColors(const uint32_t* colors, int n)
{
    if (n > 0 && colors != nullptr)
        m_colors.assign(colors, colors + n);
    else
        m_colors.clear();
    // Item views paint on their viewport; update() on the list itself would not redraw the rows.
    viewport()->update();
}

void CColorListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    if (auto color = RowColor(m_colors, index.row())) {
        // Both roles are set so that a row keeps its colour while selected. The change is made on
        // a copy, so it does not carry over to the next row.
        row.palette.setColor(QPalette::Text, ColorOf(*color));
        row.palette.setColor(QPalette::HighlightedText, ColorOf(*color));
    }
    QTreeWidget::drawRow(painter, row, index);
}
