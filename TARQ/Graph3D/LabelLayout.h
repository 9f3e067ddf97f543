#pragma once
// Where the texts of a scene go on the screen: each text starts centred on the point it names
// and, while it would cover another text or leave the window, moves away from the object it
// labels until it stands whole and clear. Plain arithmetic on pixels, no engine types.
#include <vector>

struct TextBox {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }   // one past the last column
    int Bottom() const { return top + height; }  // one past the last row
    bool Intersects(const TextBox& other) const;
    bool Inside(int windowWidth, int windowHeight) const;
};

struct LabelRequest {
    int x = 0, y = 0;         // the point it names
    int width = 0, height = 0;
    double awayX = 0.0, awayY = 0.0; // away from the labelled object (need not be unit length)
};

// Pixels kept clear between neighbouring texts, and the farthest a text moves from its point.
constexpr int kLabelGap = 2;
constexpr int kLabelReach = 240;

// count lines of text one under the other from (left, top), each lineHeight high and a gap
// apart, so that no line runs into the next whatever the font.
std::vector<TextBox> StackLines(int left, int top, int width, int lineHeight, int count);

// The step that thins a row of labels (an axis or a scale, in order along it, each box at its
// point) until the ones kept stand a gap apart: 1 keeps all, 2 every second, 3 every third...
// The first label and the last, which carries the unit or the top of the scale, always stay.
int LabelStep(const std::vector<TextBox>& row);
bool KeepsLabel(int index, int count, int step);

// A point in the camera's space: x to the right, y up, depth along the line of sight.
struct ViewPoint {
    double x = 0.0, y = 0.0, depth = 0.0;
};

// How the projection maps a point: ndc x = scaleY / aspect * x / depth, ndc y = scaleY * y /
// depth + shiftY (ndc 1 at the window's top).
struct ProjectionFit {
    double scaleY = 1.0;
    double shiftY = 0.0;
};

// The projection that shows every point below the band of topBand pixels and at least margin
// pixels inside the other edges, as large as fits but never larger than at defaultScaleY; the
// points are centred in the room left vertically. Points behind the camera are not fitted, and
// a window without room keeps the default.
ProjectionFit FitProjection(const std::vector<ViewPoint>& points, double defaultScaleY, int windowWidth,
                            int windowHeight, int topBand, int margin);

// The boxes of the labels in order, each clear of the fixed boxes and of the labels placed
// before it when the window leaves room for that; otherwise as near its point as it fits.
std::vector<TextBox> PlaceLabels(const std::vector<TextBox>& fixed, const std::vector<LabelRequest>& labels,
                                 int windowWidth, int windowHeight);
