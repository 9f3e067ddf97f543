#pragma once
// The surface views (sphere and cylinder surface) show either their 3D scene or a flat map of
// the surface drawn by the view itself. On the map a tooltip names the located point under the
// mouse, and a selection circle that follows the mouse picks located points for the parameter
// list.
#include <QFont>
#include <QPointF>
#include <QSize>
#include <QString>

#include <atomic>
#include <vector>

#include "LocationView/LocationView.h"

class QPainter;

class CLocationMapView : public CKEMLocationView_Cube {
    Q_OBJECT
public:
    explicit CLocationMapView(IAcquisitionSession& session, QWidget* parent = nullptr);

    bool IsMapShown() const { return m_mapShown; }
    // Switches between the map and the 3D scene.
    void ShowMap(bool shown);
    bool IsCircleOn() const { return m_circleOn; }
    // Turns the selection circle on at a point of the view (following the mouse) or off.
    void SetCircle(bool on, QPoint centre);
    const QString& TipText() const { return m_tipText; }
    // The located points' map positions for a view of this size, in cluster order.
    std::vector<QPointF> MapPoints(QSize size) const;
    // The map as the view paints it.
    void PaintMap(QPainter& painter, QSize size);

protected:
    // The map position (pixels) of a located point, and what the tooltip says of it.
    virtual QPointF MapPosition(const LocationCluster& cluster, QSize size) const = 0;
    virtual QString TipOf(const LocationCluster& cluster) const = 0;
    // Frame, axes and sensors.
    virtual void DrawMapBase(QPainter& painter, QSize size) = 0;
    // The selection circle around m_circleCentre, and whether a map point lies in it.
    virtual void DrawCircle(QPainter& painter, QSize size) = 0;
    virtual bool InCircle(QPointF point, QSize size) const = 0;
    // The texts of the newest point at the top of the map.
    virtual void DrawLatest(QPainter& painter, QSize size, const LocationCluster& latest, size_t clusters) = 0;

    // The map's fonts: height min(h/8, w/15) + extra in tenths of a point.
    static QFont MapFont(QSize size, int extra, int weight);
    // The channels of the hits of the cluster's last event.
    std::vector<int32_t> LastEventChannels(const LocationCluster& cluster) const;
    // Raises the parameter-list event for each cluster, numbered from 0.
    void RaiseClusters(const std::vector<LocationCluster>& clusters);
    // The context menu of the surface views; calibrateSelected adds the greyed entry 102.
    void RunMapMenu(QPoint globalPos, bool calibrateSelected);

    void OnClustersAdded() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    std::atomic<bool> m_mapShown{false}; // read by the polling thread
    bool m_circleOn = false;
    bool m_circleFollows = false;
    QPoint m_circleCentre;
    QString m_tipText;
};
