/*
 * Turns percent anchors into pixel rectangles: Add stores how far two opposite corners lie from
 * their anchor points, and Place adds those distances to the anchor points of another size. The
 * index Add returns is the key to an entry, and entries are not removed.
 */
#include "ResizableDialog/AnchorLayout.h"

#include <stdexcept>

namespace {

// Percent of a length, the remainder dropped (towards zero).
int Percent(int length, int percent)
{
    // Widened before the multiplication, since length * percent can exceed an int.
    return static_cast<int>(static_cast<long long>(length) * percent / 100);
}

} // namespace

int CAnchorLayout::Add(const AnchorRect& control, int width, int height, AnchorPoint topLeft,
                       AnchorPoint bottomRight)
{
    if (bottomRight == NOANCHOR)
        bottomRight = topLeft;
    Anchor a;
    a.topLeft = topLeft;
    a.bottomRight = bottomRight;
    // For a width of 200, a left edge at 120 anchored at 50 percent stores 20; at width 300 Place
    // returns 150 + 20 = 170.
    a.topLeftMargin = {control.left - Percent(width, topLeft.x), control.top - Percent(height, topLeft.y)};
    a.bottomRightMargin = {control.right - Percent(width, bottomRight.x),
                           control.bottom - Percent(height, bottomRight.y)};
    m_anchors.push_back(a);
    return GetCount() - 1;
}

AnchorRect CAnchorLayout::Place(int index, int width, int height) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("anchor index");
    const Anchor& a = m_anchors[static_cast<size_t>(index)];
    return AnchorRect{Percent(width, a.topLeft.x) + a.topLeftMargin.x,
                      Percent(height, a.topLeft.y) + a.topLeftMargin.y,
                      Percent(width, a.bottomRight.x) + a.bottomRightMargin.x,
                      Percent(height, a.bottomRight.y) + a.bottomRightMargin.y};
}
