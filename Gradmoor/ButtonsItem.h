#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

#include "Platform/Callback.h"

// Images of the button cells.
enum GradmoorImage { kImageTick = 1001, kImageCross = 1002, kImageTickCross = 1003 };

// A grid cell with a value and an image button at its right. A click calls the cell's
// callback with code 0 and the cell's row and column (packed by PackCallbackPair).
class CButtonsItem : public QWidget {
public:
    CButtonsItem(const QString& value, int imageResource, QWidget* parent = nullptr);

    void SetCallback(ICallback* callback) { m_callback = callback; }
    // The row's index in the grid and the cell's column, handed to the callback.
    void SetCell(int row, int column)
    {
        m_row = row;
        m_column = column;
    }
    int Row() const { return m_row; }
    QString Value() const { return m_value; }

    virtual bool HasButton() const { return true; }
    // The button's rectangle in the cell: the plain square at the right, widened to the left.
    virtual QRect AdjustButtonRect(const QRect& plain) const;
    virtual void OnDrawValue(class QPainter& painter, const QRect& cell);
    virtual void OnDrawButton(QPainter& painter, const QRect& button);
    virtual void OnClickButton(const QPoint& point);

    QRect ButtonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;
    void Notify(int code);
    void DrawImage(QPainter& painter, const QRect& area, int image, bool pressed);

    QString m_value;
    std::vector<QImage> m_images;
    ICallback* m_callback = nullptr;
    int m_row = -1;
    int m_column = 0;
    int m_pressed = -1; // index of the pressed image, -1 none
};

// One delete button.
class CDeleteButtonsItem : public CButtonsItem {
public:
    explicit CDeleteButtonsItem(const QString& value, QWidget* parent = nullptr)
        : CButtonsItem(value, kImageCross, parent)
    {
    }
};

// An add button (code 1) in the left half and a delete button (code 0) in the right half.
class CAddDeleteButtonsItem : public CButtonsItem {
public:
    explicit CAddDeleteButtonsItem(const QString& value, QWidget* parent = nullptr)
        : CButtonsItem(value, kImageTickCross, parent)
    {
    }
    QRect AdjustButtonRect(const QRect& plain) const override;
    void OnDrawButton(QPainter& painter, const QRect& button) override;
    void OnClickButton(const QPoint& point) override;

private:
    // The first column of the delete half: a press and the pictures split there alike.
    static int Middle(const QRect& button);
};
