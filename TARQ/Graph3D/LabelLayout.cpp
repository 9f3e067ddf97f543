/*
 * Decides, in whole pixels, which labels of a scene are shown and where, and how far a projection
 * may be scaled so that the scene fits its window. A row of labels is thinned first (LabelStep
 * with KeepsLabel), repeated texts are dropped next, and PlaceLabels then moves what is left clear
 * of the fixed texts and of each other. StandApart is the one measure of distance behind these
 * steps. The functions keep no state between calls.
 */
#include "Graph3D/LabelLayout.h"

#include <algorithm>
#include <cmath>

// Strict comparisons: boxes that only share an edge do not intersect, since Right and Bottom are
// one past the end.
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
    // max is applied last, so a box wider than the window ends at 0 and not at a negative left.
    box.left = std::max(0, std::min(box.left, w - box.width));
    box.top = std::max(0, std::min(box.top, h - box.height));
    return box;
}

bool Clear(const TextBox& box, const std::vector<TextBox>& taken)
{
    return std::all_of(taken.begin(), taken.end(), [&](const TextBox& t) { return StandApart(box, t); });
}

} // namespace

bool StandApart(const TextBox& a, const TextBox& b)
{
    // Growing one box is enough: a text from 0 to 20 grows to 28, so one starting at 28 stands
    // apart and one at 27 does not.
    const TextBox grown{a.left - kLabelSpace, a.top - kLabelGap, a.width + 2 * kLabelSpace,
                        a.height + 2 * kLabelGap};
    return !grown.Intersects(b);
}

std::vector<TextBox> StackLines(int left, int top, int width, int lineHeight, int count)
{
    std::vector<TextBox> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back({left, top + i * (lineHeight + kLabelGap), width, lineHeight});
    return lines;
}

std::vector<std::optional<TextBox>> PlaceLabels(const std::vector<TextBox>& fixed,
                                                const std::vector<LabelRequest>& labels, int w, int h)
{
    std::vector<TextBox> taken = fixed;
    std::vector<std::optional<TextBox>> placed;
    placed.reserve(labels.size());
    for (const LabelRequest& label : labels) {
        const TextBox centred{label.x - label.width / 2, label.y - label.height / 2, label.width, label.height};
        const double length = std::hypot(label.awayX, label.awayY);
        // Without a direction the four offsets are zero, so the label is tried only at its point.
        const double dx = length > 0 ? label.awayX / length : 0.0;
        const double dy = length > 0 ? label.awayY / length : 0.0;
        // Away from the object first; where the window's edge stops that, along the edge
        // either way, and last back over the object.
        const double directions[4][2] = {{dx, dy}, {-dy, dx}, {dy, -dx}, {-dx, -dy}};
        std::optional<TextBox> chosen;
        for (const auto& d : directions) {
            // Each direction starts again from the point and goes out a pixel at a time, so the
            // nearest clear place in it wins.
            for (int step = 0; step <= kLabelReach && !chosen; ++step) {
                TextBox moved = centred;
                moved.left += static_cast<int>(std::lround(d[0] * step));
                moved.top += static_cast<int>(std::lround(d[1] * step));
                moved = KeptInside(moved, w, h);
                // Still tested after the clamping, as a text larger than the window cannot be
                // inside.
                if (moved.Inside(w, h) && Clear(moved, taken))
                    chosen = moved;
            }
            if (chosen)
                break;
        }
        if (chosen)
            taken.push_back(*chosen);
        placed.push_back(chosen);
    }
    return placed;
}

bool KeepsLabel(int index, int count, int step)
{
    if (step >= count)
        return index == count - 1;
    // With 11 labels and step 3, labels 0, 3, 6, 9 and 10 stay.
    return index % step == 0 || index == count - 1;
}

std::vector<bool> KeepsUnrepeated(const std::vector<std::wstring>& texts, const std::vector<TextBox>& boxes)
{
    std::vector<bool> keep(texts.size(), true);
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < i && keep[i]; ++j)
            if (keep[j] && texts[j] == texts[i] && !StandApart(boxes[j], boxes[i]))
                keep[i] = false;
    return keep;
}

int LabelStep(const std::vector<TextBox>& row)
{
    const int count = static_cast<int>(row.size());
    // KeepsLabel reads a step equal to the count as "the last only".
    if (count >= 2 && !StandApart(row.front(), row.back()))
        return count;
    for (int step = 1; step < count - 1; ++step) {
        std::vector<TextBox> kept;
        bool apart = true;
        for (int i = 0; i < count && apart; ++i) {
            // The last label is tested too, so a step fails when it comes too close to the one
            // before it.
            if (!KeepsLabel(i, count, step))
                continue;
            apart = Clear(row[static_cast<size_t>(i)], kept);
            kept.push_back(row[static_cast<size_t>(i)]);
        }
        if (apart)
            return step;
    }
    // Only the first and the last are left.
    return std::max(1, count - 1);
}

ProjectionFit FitProjection(const std::vector<ViewPoint>& points, double defaultScaleY, int w, int h, int topBand,
                            int margin)
{
    ProjectionFit fit{defaultScaleY, 0.0};
    // The room in ndc: y from the band's bottom down to the margin, x within the margins.
    const double top = 1.0 - 2.0 * topBand / h, bottom = -1.0 + 2.0 * margin / h;
    const double side = 1.0 - 2.0 * margin / w;
    if (w <= 0 || h <= 0 || top <= bottom || side <= 0)
        return fit;
    double low = 0, high = 0, wide = 0;
    bool any = false;
    for (const ViewPoint& p : points) {
        if (p.depth <= 0)
            continue;
        const double y = p.y / p.depth, x = std::abs(p.x / p.depth);
        low = any ? std::min(low, y) : y;
        high = any ? std::max(high, y) : y;
        wide = std::max(wide, x);
        any = true;
    }
    if (!any)
        return fit;
    const double aspect = static_cast<double>(w) / h;
    if (high > low)
        fit.scaleY = std::min(fit.scaleY, (top - bottom) / (high - low));
    // From ndc x = scaleY / aspect * x / depth, which must not pass side.
    if (wide > 0)
        fit.scaleY = std::min(fit.scaleY, side * aspect / wide);
    // Puts the middle of the scaled points on the middle of the free room.
    fit.shiftY = (top + bottom) / 2 - fit.scaleY * (high + low) / 2;
    return fit;
}
