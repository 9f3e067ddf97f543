#pragma once
#include <QFrame>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

#include "Bresko.h"
#include "HyperbolaGeometry.h"

class CBreskoDlg;
class CHyperbolaStatic;
class QToolButton;

// The zoom, move and reset buttons in the graph's top-right corner.
class CZoomToolDlg : public QWidget {
public:
    explicit CZoomToolDlg(CHyperbolaStatic* graph);
};

// The left graph: sensors, target and one hyperbola branch per pair; the target is dragged
// with the mouse; zoom, pan and reset; a menu to delete a sensor.
class CHyperbolaStatic : public QFrame {
public:
    explicit CHyperbolaStatic(CBreskoDlg* dialog, QWidget* parent);

    int SetSensors(const COORDINATE* sensors, int n);
    int SetHyperbolas(const HYPERBOLA* records, int n);
    void SetLocationPoint(int x, int y, int z);
    void SetVelocity(double velocity) { m_velocity = velocity; }
    void SetTarget(int x, int y, int z);
    void ShowChannelIds(bool show);
    void ShowLocationPoint(bool show);
    void SetZoomMode();
    void SetMoveMode();
    void ResetView();
    void Reload();

    int mode() const { return m_view.mode; }
    const bresko::HyperbolaScale& scale() const { return m_scale; }
    const bresko::HyperbolaView& view() const { return m_view; }
    // Where a data point is drawn, pan included.
    QPoint DrawnPosition(double x, double y) const;
    const QString& tipText() const { return m_tipText; }
    // COLORREF of the curve of pair position `pair`.
    uint32_t CurveColor(size_t pair) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TraceHyperbolas();
    void Rescale();
    void placeZoomTool();
    bresko::PointD dataUnder(QPoint mouse) const;
    int sensorNear(QPoint mouse, int pixels) const;
    void updateTip(QPoint mouse);
    // Mode 2: the zoom into the rubber band drawn from the press to the release.
    void ZoomInto(const bresko::IRect& band);

    CBreskoDlg* m_dialog;
    std::vector<COORDINATE> m_sensors;
    std::vector<HYPERBOLA> m_records;
    COORDINATE m_target{};
    COORDINATE m_location{};
    double m_velocity = 1.0;
    std::vector<std::vector<bresko::PointD>> m_curves;
    std::vector<uint32_t> m_pens;
    bresko::HyperbolaScale m_scale;
    bresko::HyperbolaView m_view;
    bool m_traced = false;
    bool m_buttonDown = false;
    // The rubber band of mode 2 while its button is down.
    bool m_banding = false;
    QPoint m_bandStart;
    QPoint m_bandEnd;
    QPoint m_last;
    QPoint m_tipAnchor;
    QString m_tipText;
    bool m_showIds = false;
    bool m_showLocation = false;
    CZoomToolDlg* m_zoomTool = nullptr;
};
