#pragma once
#include <QImage>
#include <QRect>

class QPainter;
class QPoint;
class QWidget;

// An off-screen picture for flicker-free drawing: paint into Image() with a QPainter, then
// copy it to the window in its paint event.
class CMemBitmap {
public:
    CMemBitmap() = default;
    virtual ~CMemBitmap() = default;
    CMemBitmap(const CMemBitmap&) = delete;
    CMemBitmap& operator=(const CMemBitmap&) = delete;

    // Drops the picture held so far and makes one of the rectangle's size for the window's
    // screen. 0 on success, 1 when no picture could be made; without a window 0, holding
    // nothing. Users go by IsValid, not by the result.
    int Create(QWidget* window, const QRect& rect);
    bool IsValid() const { return !m_image.isNull(); }
    QImage& Image() { return m_image; }
    // Copies the picture with its top-left corner at topLeft (window coordinates).
    void CopyTo(QPainter& painter, const QPoint& topLeft) const;

private:
    QImage m_image;
};
