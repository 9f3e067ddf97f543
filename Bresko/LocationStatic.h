#pragma once
#include <QFrame>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

#include "Bresko.h"
#include "LocationGeometry.h"

class CBreskoDlg;

// The right graph: every sensor of the event and the candidate points, each axis scaled by
// itself; a menu to add sensors back or take a candidate as the location point.
class CLocationStatic : public QFrame {
public:
    CLocationStatic(CBreskoDlg* dialog, QWidget* parent);

    void SetSensors(const COORDINATE* sensors, int n);
    void SetCandidates(const COORDINATE* candidates, int n);
    void ShowChannelIds(bool show);

    QPoint DrawnSensor(int index) const;
    QPoint DrawnCandidate(int index) const;
    const QString& tipText() const { return m_tipText; }
    const bresko::LocationScale& scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int nearest(const std::vector<COORDINATE>& points, QPoint mouse, int pixels) const;

    CBreskoDlg* m_dialog;
    std::vector<COORDINATE> m_sensors;
    std::vector<COORDINATE> m_candidates;
    bresko::LocationScale m_scale;
    bool m_showIds = false;
    QString m_tipText;
};

// The pair list: each row drawn in its pair's colour; rows beyond the colours in the default.
class CColorListCtrl : public QTreeWidget {
public:
    explicit CColorListCtrl(QWidget* parent);
    void SetColors(const uint32_t* colors, int n);
    const std::vector<uint32_t>& colors() const { return m_colors; }
    // The width of the rows' area inside the frame, also before the list is first shown.
    int ClientWidth() const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::vector<uint32_t> m_colors;
};

// Shared drawing helpers of the two graphs.
namespace bresko {
QColor ColorOf(uint32_t colorref);
QFont GraphFont();
// The left edge of a label `width` pixels wide that is wanted at `left`: held inside the
// graph's frame, so that a long value shows whole (the charts' rule).
int LabelLeft(int left, int width, const QRect& inside);
}
