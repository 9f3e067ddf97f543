/*
 * Keeps pixmaps in the order they were added and reports their count along with one common width
 * and height, which come from the constructor and not from the pixmaps, so callers must add images
 * of that size.
 */
#pragma once
// Images of equal size, for cells and header sections.
#include "VirtualGridWidget/VirtualGridWidget.h"

#include <QPixmap>

#include <vector>


class CGridImageList : public IGridImageList, public IGridImagePainter {
public:
    CGridImageList(int width, int height) : m_width(width), m_height(height) {}
    void Add(const QPixmap& image) { m_images.push_back(image); }
    int GetImageCount() const override { return static_cast<int>(m_images.size()); }
    int GetImageWidth() const override { return m_width; }
    int GetImageHeight() const override { return m_height; }
    void DrawImage(QPainter& painter, int index, int x, int y, bool selected) const override;

private:
    int m_width;
    int m_height;
    std::vector<QPixmap> m_images;
};
