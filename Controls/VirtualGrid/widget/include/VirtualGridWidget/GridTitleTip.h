#pragma once
// The tip that shows the whole text of a cell or header section that does not fit, drawn over
// the cell itself. It never takes the mouse or the focus.
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class CGridTitleTip : public QWidget {
    Q_OBJECT
public:
    // Rectangles are given in the coordinates of area.
    CGridTitleTip(QWidget* owner, QWidget* area);

    // Shown only when the text is wider than the title rectangle; stays while the mouse is
    // inside the hover rectangle.
    void Show(const QRect& titleRect, const QString& text, const QRect& hoverRect, const QFont& font);
    void Hide();
    bool IsShown() const { return isVisible(); }
    QString Text() const { return m_text; }
    QRect HoverRect() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_area;
    QString m_text;
    QRect m_hover;
};
