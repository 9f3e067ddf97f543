#pragma once
#include <string>
#include <vector>

// What the filter-response display draws, computed without a display: the plot area, the
// grid, the labels and the curve as a polyline.
namespace filterplot {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Line {
    Point from;
    Point to;
};

struct Label {
    int x = 0;
    int y = 0;
    std::string text;
};

// The fields the owner sets.
struct Settings {
    bool waveform = true;
    double axisStart = 0.0;
    double axisEnd = 0.0;
    double lowPass = 0.0;
    double highPass = 0.0;
    double lowStop = 0.0;
    double highStop = 0.0;
    double fullScale = 0.0;
    int filterType = 0;
    double scale = 1.0;
};

struct Scene {
    Rect plot;
    std::vector<Line> grid;
    std::vector<Label> labels;
    // The curve: a start point followed by the points the pen draws lines to.
    std::vector<Point> curve;
};

// Width and height of the plot are multiples of 10 with margins of at least 30 pixels.
Rect PlotArea(int width, int height);

// charHeight and charWidth are the font's height and average character width; a label is
// as wide as its characters times charWidth.
Scene Compose(const Settings& s, const std::vector<double>& values, int width, int height, int charHeight,
              int charWidth);

} // namespace filterplot
