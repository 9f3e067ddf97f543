/*
 * Turns settings, values and a size in pixels into lines, labels and curve points, and draws
 * nothing itself. Compose fixes the plot rectangle first, because the axes and the curve are both
 * placed against it. The waveform flag chooses the kind of axes and also how the curve is scaled
 * vertically.
 */
#include "FilterResponse/FilterPlot.h"

#include <algorithm>
#include <cstdio>

namespace filterplot {

namespace {

std::string Fixed2(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f", v);
    return text;
}

int LabelWidth(const std::string& text, int cw)
{
    return static_cast<int>(text.size()) * cw;
}

void Grid(Scene& scene, int divisions)
{
    const Rect& p = scene.plot;
    for (int i = 0; i <= divisions; ++i) {
        // Multiplying before dividing keeps rounding from adding up across the lines; a plot 370
        // wide with 5 divisions has them 74 pixels apart.
        const int x = p.left + i * p.Width() / divisions;
        scene.grid.push_back({{x, p.top}, {x, p.bottom}});
        const int y = p.top + i * p.Height() / divisions;
        scene.grid.push_back({{p.left, y}, {p.right, y}});
    }
}

void WaveformAxes(Scene& scene, const Settings& s, int width, int height, int ch, int cw)
{
    const Rect& p = scene.plot;
    Grid(scene, 10);
    for (int i = 0; i <= 10; ++i) {
        const std::string text = Fixed2(s.axisStart + (s.axisEnd - s.axisStart) * i / 10);
        scene.labels.push_back({p.left - LabelWidth(text, cw) / 2 + i * p.Width() / 10, p.bottom + ch / 2, text});
    }
    scene.labels.push_back({0, 0, "Unit: V"});
    scene.labels.push_back({0, p.top - ch / 2, Fixed2(10.0 / s.scale)});
    scene.labels.push_back({0, p.bottom - ch / 2, Fixed2(-10.0 / s.scale)});
    const std::string unit = "Unit: ms";
    scene.labels.push_back({width - LabelWidth(unit, cw), height - ch, unit});
}

void ResponseAxes(Scene& scene, const Settings& s, int ch, int cw)
{
    const Rect& p = scene.plot;
    const auto markerX = [&](double edge) {
        // A zero full scale puts the marker at the left edge. Taking off one character width
        // centres the two-letter text: edge 5 of 20 on a plot 400 wide from 30, with 8-pixel
        // characters, gives 122.
        const double fraction = s.fullScale != 0.0 ? edge / s.fullScale : 0.0;
        return static_cast<int>(fraction * p.Width() + p.left - cw);
    };
    const bool low = s.filterType >= 1 && s.filterType <= 4;
    const bool high = s.filterType == 3 || s.filterType == 4;
    if (low) {
        scene.labels.push_back({markerX(s.lowPass), ch / 3, "LP"});
        scene.labels.push_back({markerX(s.lowStop), p.bottom + ch / 3, "LS"});
    }
    if (high) {
        scene.labels.push_back({markerX(s.highPass), ch / 3, "HP"});
        scene.labels.push_back({markerX(s.highStop), p.bottom + ch / 3, "HS"});
    }
    if (!low)
        return;
    Grid(scene, 5);
    const std::string unit = "Unit: kHz";
    scene.labels.push_back({p.right + (2 - static_cast<int>(unit.size())) * cw, ch / 3, unit});
    const std::string start = Fixed2(s.axisStart);
    scene.labels.push_back({p.left - LabelWidth(start, cw) / 2, p.bottom + ch / 3, start});
    const std::string end = Fixed2(s.axisEnd);
    scene.labels.push_back({p.right + (1 - static_cast<int>(end.size())) * cw, p.bottom + ch / 3, end});
}

void Curve(Scene& scene, const Settings& s, const std::vector<double>& values)
{
    if (values.empty())
        return;
    const Rect& p = scene.plot;
    // Both limits start at 0, so a response's range includes zero even when its values all have
    // one sign.
    double ymax = 0.0;
    double ymin = 0.0;
    if (s.waveform) {
        ymax = 10.0 / s.scale;
        ymin = -10.0 / s.scale;
    } else {
        for (double v : values) {
            ymax = std::max(ymax, v);
            ymin = std::min(ymin, v);
        }
    }
    const double span = ymax - ymin;
    // An all-zero response has no range: it is drawn as a line through the middle.
    const auto y = [&](double v) {
        if (span == 0.0)
            return p.top + p.Height() / 2;
        // ymax lands on the top edge and ymin on the bottom: for a waveform at scale 1 on a plot
        // 200 high from 30, the value 5 gives (10 - 5) / 20 * 200 + 30 = 80.
        return static_cast<int>((ymax - v) / span * p.Height() + p.top);
    };
    const int n = static_cast<int>(values.size());
    const int w = p.Width();
    const double step = static_cast<double>(w) / n;
    scene.curve.push_back({p.left, y(values[0])});
    if (n < w) {
        for (int i = 1; i < n; ++i)
            scene.curve.push_back({static_cast<int>(i * step + p.left), y(values[static_cast<size_t>(i)])});
        return;
    }
    // With at least as many values as pixels, each group of values becomes a stroke from its
    // highest to its lowest, so narrow peaks stay visible.
    double hi = -32767.0;
    double lo = 32767.0;
    int column = 1;
    for (int i = 1; i < n; ++i) {
        // Value i belongs to the next group, so the finished one is emitted first: 1000 values on
        // 400 pixels give a step of 0.4, and i = 3 (1.2 > 1) closes the group of values 1 and 2.
        if (column < i * step) {
            const int x = static_cast<int>(i * step + p.left);
            scene.curve.push_back({x, y(hi)});
            scene.curve.push_back({x, y(lo)});
            ++column;
            hi = -32767.0;
            lo = 32767.0;
        }
        hi = std::max(hi, values[static_cast<size_t>(i)]);
        lo = std::min(lo, values[static_cast<size_t>(i)]);
    }
}

} // namespace

Rect PlotArea(int width, int height)
{
    // The remainder goes to the left and bottom margins: a width of 437 gives left 37 and right
    // 407, which is 370 wide.
    return Rect{30 + (width - 60) % 10, 30, width - 30, height - 30 - (height - 60) % 10};
}

Scene Compose(const Settings& s, const std::vector<double>& values, int width, int height, int charHeight,
              int charWidth)
{
    Scene scene;
    scene.plot = PlotArea(width, height);
    if (s.waveform)
        WaveformAxes(scene, s, width, height, charHeight, charWidth);
    else
        ResponseAxes(scene, s, charHeight, charWidth);
    Curve(scene, s, values);
    return scene;
}

} // namespace filterplot
