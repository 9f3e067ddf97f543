// The map side of the surface views: painting, tooltip, selection circle and context menu.
#include "LocationView/LocationMapView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <mutex>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/EventCodes.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

enum MenuId {
    kViewParams = 100,
    kExportTable = 101,
    kCalibrateSelected = 102,
    kCalibrateMaximum = 103,
    kMapShown = 105,
    kViewCoordinates = 106,
    kBackgroundColor = 110,
};

} // namespace

CLocationMapView::CLocationMapView(IAcquisitionSession& session, QWidget* parent)
    : CKEMLocationView_Cube(session, parent)
{
    setMouseTracking(true);
}

void CLocationMapView::ShowMap(bool shown)
{
    m_mapShown = shown;
    // The scene takes no input while the map is shown.
    if (m_graphWidget != nullptr)
        m_graphWidget->setVisible(!shown);
    if (!shown)
        RequestRender();
    update();
}

void CLocationMapView::SetCircle(bool on, QPoint centre)
{
    m_circleOn = on;
    m_circleFollows = on;
    m_circleCentre = centre;
    update();
}

std::vector<QPointF> CLocationMapView::MapPoints(QSize size) const
{
    std::vector<QPointF> points;
    for (const LocationCluster& c : Clusters())
        points.push_back(MapPosition(c, size));
    return points;
}

QFont CLocationMapView::MapFont(QSize size, int extra, int weight)
{
    QFont font;
    font.setPointSizeF((std::min(size.height() / 8, size.width() / 15) + extra) / 10.0);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

std::vector<int32_t> CLocationMapView::LastEventChannels(const LocationCluster& cluster) const
{
    std::vector<int32_t> channels;
    std::lock_guard lock(m_packageLock);
    if (m_package == nullptr || cluster.eventCount == 0)
        return channels;
    for (const LocateHit& hit : m_package->ClusterEventHits(cluster, cluster.eventCount - 1))
        channels.push_back(hit.channel);
    return channels;
}

void CLocationMapView::RaiseClusters(const std::vector<LocationCluster>& clusters)
{
    int line = 0;
    for (const LocationCluster& c : clusters)
        Session().RaiseEvent(kEventLocationParams, "定位参数", &c, line++);
}

void CLocationMapView::PaintMap(QPainter& painter, QSize size)
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    DrawMapBase(painter, size);
    const std::vector<LocationCluster> clusters = Clusters();
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    painter.setBrush(Qt::NoBrush);
    for (const LocationCluster& c : clusters) {
        const QPointF p = MapPosition(c, size);
        painter.drawEllipse(QRectF(p.x() - 1, p.y() - 1, 2, 2));
    }
    if (!clusters.empty())
        DrawLatest(painter, size, clusters.back(), clusters.size());
    if (m_circleOn)
        DrawCircle(painter, size);
}

void CLocationMapView::OnClustersAdded()
{
    if (m_mapShown)
        ui::post(this, [this] { update(); });
}

void CLocationMapView::paintEvent(QPaintEvent* event)
{
    if (!m_mapShown) {
        CKEMLocationView_Cube::paintEvent(event);
        return;
    }
    QPainter painter(this);
    PaintMap(painter, size());
}

void CLocationMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && ContextMenuEnabled()) {
        OnContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_tipText.clear();
        if (m_circleOn)
            m_circleFollows = true;
    }
    CKEMLocationView_Cube::mousePressEvent(event);
}

void CLocationMapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_mapShown && m_circleOn && m_circleFollows) {
        m_circleCentre = at;
        update();
    }
    if (m_mapShown) {
        m_tipText.clear();
        for (const LocationCluster& c : Clusters()) {
            const QPointF p = MapPosition(c, size());
            if (QRectF(p.x() - 3, p.y() - 3, 5, 5).contains(at)) {
                m_tipText = TipOf(c);
                break;
            }
        }
        setToolTip(m_tipText);
        if (m_tipText.isEmpty())
            QToolTip::hideText();
    }
    CKEMLocationView_Cube::mouseMoveEvent(event);
}

void CLocationMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_circleOn && m_circleFollows) {
        m_circleFollows = false;
        m_circleCentre = event->position().toPoint();
        std::vector<LocationCluster> selected;
        for (const LocationCluster& c : Clusters())
            if (InCircle(MapPosition(c, size()), size()))
                selected.push_back(c);
        RaiseClusters(selected);
        update();
    }
    CKEMLocationView_Cube::mouseReleaseEvent(event);
}

void CLocationMapView::RunMapMenu(QPoint globalPos, bool calibrateSelected)
{
    bool hasClusters = false;
    {
        std::lock_guard lock(m_packageLock);
        hasClusters = m_package != nullptr && m_package->ClusterCount() > 0;
    }
    const bool sampling = Session().Driver().State != 0;
    std::vector<ui::MenuItem> items = {
        ui::MenuItem(kViewParams, ui::str(345), m_circleOn, hasClusters),
        ui::MenuItem(kExportTable, ui::str(326), false, hasClusters),
        ui::MenuItem::separator(),
    };
    if (calibrateSelected)
        items.emplace_back(kCalibrateSelected, ui::str(346), false, false);
    items.emplace_back(kCalibrateMaximum, ui::str(347), false, false);
    items.push_back(ui::MenuItem::separator());
    items.emplace_back(kMapShown, ui::str(435), m_mapShown, true);
    items.push_back(ui::MenuItem::submenu(ui::L("色彩...", "Color..."),
                                          {ui::MenuItem(kBackgroundColor, ui::L("修改背景色彩", "Background Color"))}));
    items.emplace_back(kViewCoordinates, ui::str(650), false, !sampling);

    switch (ui::host().popupMenu(items, globalPos)) {
    case kViewParams:
        if (m_mapShown)
            SetCircle(!m_circleOn, mapFromGlobal(globalPos));
        break;
    case kMapShown:
        ShowMap(!m_mapShown);
        break;
    case kViewCoordinates:
        ShowLocationNodes(m_graph != nullptr ? QString::fromStdString(m_graph->GetTitle()) : ui::str(GraphNameId()));
        break;
    case kBackgroundColor:
        ChooseBackgroundColor();
        break;
    default:
        break;
    }
}
