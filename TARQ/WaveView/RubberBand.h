#pragma once
#include <QPoint>

class QPainter;

// The band a left-button drag draws over the strips: from the press to where the mouse is,
// until the release (or leaving the view) ends it. The views turn its two corners into zooms.
class RubberBand {
public:
    void Press(QPoint p)
    {
        m_start = m_end = p;
        m_active = true;
    }
    // The corner follows the mouse; true while a band is drawn, when the view repaints.
    bool Move(QPoint p)
    {
        m_end = p;
        return m_active;
    }
    void Clear()
    {
        m_active = false;
        m_start = m_end = QPoint();
    }
    // The green outline, only while a band is drawn.
    void Draw(QPainter& p) const;

    bool Active() const { return m_active; }
    QPoint Start() const { return m_start; }
    QPoint End() const { return m_end; }

private:
    QPoint m_start;
    QPoint m_end;
    bool m_active = false;
};
