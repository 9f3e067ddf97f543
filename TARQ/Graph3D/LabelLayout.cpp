#include "Graph3D/LabelLayout.h"

#include <algorithm>
#include <cmath>

bool TextBox::Intersects(const TextBox& o) const
{
    return left < o.Right() && o.left < Right() && top < o.Bottom() && o.top < Bottom();
}

bool TextBox::Inside(int w, int h) const
{
    return left >= 0 && top >= 0 && Right() <= w && Bottom() <= h;
}

namespace {

// The box moved inside the window where it can be (a box larger than the window keeps its
// left or top edge at 0).
TextBox KeptInside(TextBox box, int w, int h)
{
    box.left = std::max(0, std::min(box.left, w - box.width));
    box.top = std::max(0, std::min(box.top, h - box.height));
    return box;
}

bool Clear(const TextBox& box, const std::vector<TextBox>& taken)
{
    TextBox grown{box.left - kLabelGap, box.top - kLabelGap, box.width + 2 * kLabelGap, box.height + 2 * kLabelGap};
    return std::none_of(taken.begin(), taken.end(), [&](const TextBox& t) { return grown.Intersects(t); });
}

} // namespace

std::vector<TextBox> StackLines(int left, int top, int width, int lineHeight, int count)
{
    std::vector<TextBox> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back({left, top + i * (lineHeight + kLabelGap), width, lineHeight});
    return lines;
}

std::vector<TextBox> PlaceLabels(const std::vector<TextBox>& fixed, const std::vector<LabelRequest>& labels, int w,
                                 int h)
{
    std::vector<TextBox> taken = fixed;
    std::vector<TextBox> placed;
    placed.reserve(labels.size());
    for (const LabelRequest& label : labels) {
        const TextBox centred{label.x - label.width / 2, label.y - label.height / 2, label.width, label.height};
        const double length = std::hypot(label.awayX, label.awayY);
        const double dx = length > 0 ? label.awayX / length : 0.0;
        const double dy = length > 0 ? label.awayY / length : 0.0;
        // Away from the object first; where the window's edge stops that, along the edge
        // either way, and last back over the object.
        const double directions[4][2] = {{dx, dy}, {-dy, dx}, {dy, -dx}, {-dx, -dy}};
        TextBox chosen = KeptInside(centred, w, h);
        bool clear = false;
        for (const auto& d : directions) {
            for (int step = 0; step <= kLabelReach && !clear; ++step) {
                TextBox moved = centred;
                moved.left += static_cast<int>(std::lround(d[0] * step));
                moved.top += static_cast<int>(std::lround(d[1] * step));
                moved = KeptInside(moved, w, h);
                if (Clear(moved, taken)) {
                    chosen = moved;
                    clear = true;
                }
            }
            if (clear)
                break;
        }
        taken.push_back(chosen);
        placed.push_back(chosen);
    }
    return placed;
}
