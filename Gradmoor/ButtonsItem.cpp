/*
 * Paints a grid cell's text and the button at its right, and turns a left press inside the button
 * into a callback. Painting and hit testing both take the area from ButtonRect, which passes a
 * square of the cell's height to the virtual AdjustButtonRect, so a subclass that widens the
 * button moves both together. OnClickButton sets m_pressed around the callback, and OnDrawButton
 * reads it to pick the sunken look. The whole click runs on the press; no release is awaited.
 */
#include "ButtonsItem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// The 16 x 16 images, drawn rather than loaded: a green tick, a red cross.
QImage DrawImage(bool tick)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before the strokes are drawn.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (tick) {
        p.setPen(QPen(QColor(0, 150, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    } else {
        p.setPen(QPen(QColor(210, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    return image;
}

// The position in the list is the index DrawImage takes later: with both images the tick is 0 and
// the cross is 1. An id other than the two single ones gets both.
std::vector<QImage> ImagesOf(int resource)
{
    switch (resource) {
    case kImageTick:
        return {DrawImage(true)};
    case kImageCross:
        return {DrawImage(false)};
    default:
        return {DrawImage(true), DrawImage(false)};
    }
}

} // namespace

CButtonsItem::CButtonsItem(const QString& value, int imageResource, QWidget* parent)
    : QWidget(parent), m_value(value), m_images(ImagesOf(imageResource))
{
    setAutoFillBackground(false);
}

QRect CButtonsItem::AdjustButtonRect(const QRect& plain) const
{
    QRect r = plain;
    // Only the left edge moves. In a cell 100 wide and 20 high the plain square starts at 80; 20 *
    // 70 / 100 = 14, so the button starts at 66.
    r.setLeft(r.left() - plain.width() * 70 / 100);
    return r;
}

QRect CButtonsItem::ButtonRect() const
{
    const int side = height();
    return AdjustButtonRect(QRect(width() - side, 0, side, side));
}

void CButtonsItem::OnDrawValue(QPainter& painter, const QRect& cell)
{
    QRect text = cell.adjusted(4, 0, 0, 0);
    if (HasButton())
        text.setRight(ButtonRect().left() - 4);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_value);
}

void CButtonsItem::DrawImage(QPainter& painter, const QRect& area, int image, bool pressed)
{
    QStyleOptionButton face;
    face.rect = area;
    face.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    style()->drawControl(QStyle::CE_PushButtonBevel, &face, &painter, this);
    // An index without an image leaves just the button face.
    if (image < 0 || image >= static_cast<int>(m_images.size()))
        return;
    // Scaled down to fit, never up, keeping the aspect ratio.
    const QImage& img = m_images[static_cast<size_t>(image)];
    QSize size = img.size();
    if (size.width() > area.width() - 2 || size.height() > area.height() - 2)
        size.scale(area.size() - QSize(2, 2), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    painter.drawImage(target, img);
}

void CButtonsItem::OnDrawButton(QPainter& painter, const QRect& button)
{
    DrawImage(painter, button, 0, m_pressed == 0);
}

void CButtonsItem::Notify(int code)
{
    if (m_callback != nullptr)
        m_callback->Invoke(code, PackCallbackPair(m_row, m_column));
}

void CButtonsItem::OnClickButton(const QPoint&)
{
    m_pressed = 0;
    // Unlike update, repaint draws at once, so the sunken face shows before the callback takes
    // over the thread.
    repaint(ButtonRect());
    Notify(0);
    m_pressed = -1;
    repaint(ButtonRect());
}

void CButtonsItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDrawValue(painter, rect());
    if (HasButton())
        OnDrawButton(painter, ButtonRect());
}

void CButtonsItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && HasButton() && ButtonRect().contains(event->position().toPoint()))
        OnClickButton(event->position().toPoint());
    else
        QWidget::mousePressEvent(event);
}

QRect CAddDeleteButtonsItem::AdjustButtonRect(const QRect& plain) const
{
    QRect r = plain;
    // In a cell 100 wide and 20 high this adds 20 * 260 / 100 = 52, so the button runs from 28 to
    // 99. Middle gives 64: the left half is 28 to 63, the right half 64 to 99.
    r.setLeft(r.left() - plain.width() * 260 / 100);
    return r;
}

int CAddDeleteButtonsItem::Middle(const QRect& button)
{
    return button.left() + button.width() / 2;
}

void CAddDeleteButtonsItem::OnDrawButton(QPainter& painter, const QRect& button)
{
    QRect left = button;
    left.setRight(Middle(button) - 1);
    QRect right = button;
    right.setLeft(Middle(button));
    DrawImage(painter, left, 0, m_pressed == 0);
    DrawImage(painter, right, 1, m_pressed == 1);
}

void CAddDeleteButtonsItem::OnClickButton(const QPoint& point)
{
    const QRect button = ButtonRect();
    const int half = point.x() < Middle(button) ? 0 : 1;
    m_pressed = half;
    repaint(button);
    // Image index and code run opposite ways: half 0 sends 1 and half 1 sends 0.
    Notify(half == 0 ? 1 : 0);
    m_pressed = -1;
    // The callback may have removed this cell's row; the widget lives until the page's
    // timer rebuilds the grid.
    repaint(button);
}
