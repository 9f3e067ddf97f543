#pragma once
// The surface views (sphere and cylinder surface) show either their 3D scene or a flat map of
// the surface drawn by the view itself. On the map a tooltip names the located point under the
// mouse, and a selection circle that follows the mouse picks located points for the parameter
// list.
#include <QFont>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

#include "LocationView/LocationView.h"
#include "LocationView/MapDots.h"

class QPainter;

// Where the texts across the top of a map go, in client pixels: the unit against the right
// edge, and the read-outs of the newest point, each from its own place unless the one before
// reaches it. A read-out that would run into the unit starts a line of its own below. The
// blanks that end a read-out take the room up to the next text (or the line's end) and no
// more: they never move another text.
struct MapHeaderItem {
    int x = 0;      // where the text would start
    int width = 0;  // its advance without its trailing blanks
    int padded = 0; // its advance with them (0: none)
};
struct MapHeaderPlan {
    QRect unit;
    std::vector<QRect> readouts;
    bool oneLine = true; // every read-out beside the unit
};
MapHeaderPlan PlanMapHeader(int clientWidth, QSize unitText, int readoutHeight,
                            const std::vector<MapHeaderItem>& readouts);

// What the sphere and the cylinder surface share: a record of their own beside the package's
// geometry, set up, saved, loaded and refreshed the same way, located points shown in the
// view's units, and the map with its menu.
class CLocationMapView : public CKEMLocationView_Cube {
    Q_OBJECT
public:
    explicit CLocationMapView(IAcquisitionSession& session, QWidget* parent = nullptr);

    void SetUpLocation() override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int ApplyLocationSettings(int code) override;
    void OnContextMenu(QPoint globalPos) override;

    bool IsMapShown() const { return m_mapShown; }
    // Switches between the map and the 3D scene.
    void ShowMap(bool shown);
    bool IsCircleOn() const { return m_circleOn; }
    // Turns the selection circle on at a point of the view (following the mouse) or off.
    void SetCircle(bool on, QPoint centre);
    const QString& TipText() const { return m_tipText; }
    // The located points' map positions for a view of this size, in cluster order.
    std::vector<QPointF> MapPoints(QSize size) const;
    // The map as the view paints it: the located points placed once each, as they come.
    void PaintMap(QPainter& painter, QSize size);
    // The boxes of the texts across the top of the map at this size: the unit first, then
    // the read-outs of the newest point; and the texts as drawn in them.
    std::vector<QRect> MapHeaderBoxes(QSize size) const;
    std::vector<QString> MapHeaderTexts(QSize size) const;

protected:
    // The view's own record, under m_packageLock: whether it exists, a fresh one with its
    // default sensors, and one with the defaults when there is none.
    virtual bool HasSurfaceLocked() const = 0;
    virtual void NewSurfaceLocked() = 0;
    virtual void EnsureSurfaceLocked() = 0;
    // The package's dimensions and sensors from the record: as set up, as loaded, or as the
    // sensor dialog left them.
    enum class SurfaceChange { SetUp, Loaded, Refreshed };
    virtual void ApplySurfaceLocked(SurfaceChange change) = 0;
    // The "Location" element: the shape's attributes (written before the colour), whether
    // those read make a usable record, and the sensor elements (after the colour).
    virtual void WriteSurfaceAttributes(TiXmlElement* location) const = 0;
    virtual void WriteSurfaceSensors(TiXmlElement* location) const = 0;
    virtual bool ReadSurfaceAttributes(const TiXmlElement* location) = 0;
    virtual void ReadSurfaceSensors(const TiXmlElement* location) = 0;
    // Where a located point goes in the 3D scene, and its coordinates in the units the
    // view's texts, lists and export give (in place).
    virtual GraphPoint ScenePoint(const LocationCluster& cluster) const = 0;
    virtual void ToShownUnits(double* point) const {}
    // Whether the menu lists the (greyed) selected-point calibration.
    virtual bool ListsSelectedPointEntry() const { return false; }

    std::chrono::milliseconds StepSleep() const override { return std::chrono::milliseconds(PollInterval()); }
    void ShowClusterLocked(const LocationCluster& cluster) override;
    void ToExportUnits(LocatedEventRow& row) const override;

    // The map position (pixels) of a located point, and what the tooltip says of it.
    virtual QPointF MapPosition(const LocationCluster& cluster, QSize size) const = 0;
    // What the map positions depend on beside the size, under m_packageLock: the points are
    // placed anew when it changes.
    virtual std::vector<double> MapScaleLocked() const { return {}; }
    QString TipOf(const LocationCluster& cluster) const;
    // Frame, axes and sensors.
    virtual void DrawMapBase(QPainter& painter, QSize size) = 0;
    // The selection circle around m_circleCentre, and whether a map point lies in it.
    virtual void DrawCircle(QPainter& painter, QSize size) = 0;
    virtual bool InCircle(QPointF point, QSize size) const = 0;
    // The unit text's string id, the read-outs' font, the blanks after the channel list and
    // the newest point's coordinates text.
    virtual unsigned UnitTextId() const = 0;
    virtual QFont ReadoutFont(QSize size) const = 0;
    virtual QString ChannelListTail() const { return QString(); }
    QString LatestCoordinates(const LocationCluster& latest) const;
    QPointF ShownPosition(const LocationCluster& cluster) const;

    // The map's fonts: height min(h/8, w/15) + extra in tenths of a point.
    static QFont MapFont(QSize size, int extra, int weight);
    // The channels of the hits of the cluster's last event.
    std::vector<int32_t> LastEventChannels(const LocationCluster& cluster) const;
    // The header texts, their fonts and places; latest null without a located point.
    struct MapHeader {
        QFont unitFont, readoutFont;
        QString unit;
        std::vector<QString> readouts;
        MapHeaderPlan plan;
    };
    MapHeader LayOutHeader(QSize size, const LocationCluster* latest, size_t clusters) const;
    void DrawHeader(QPainter& painter, const MapHeader& header) const;

    // The newest located point and how many there are.
    std::optional<LocationCluster> NewestCluster(size_t& count) const;
    // Brings the map's points up to the located ones for a map of this size: those located
    // since, or all of them for another list, size or scale. The newest point and the count.
    std::optional<LocationCluster> PlaceNewPoints(QSize size, size_t& count);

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
    // The points as the map shows them (user interface thread), taken from the package's list
    // m_dotsList at the scale m_dotsScale.
    MapDots m_dots;
    uint64_t m_dotsList = 0;
    std::vector<double> m_dotsScale;
};
