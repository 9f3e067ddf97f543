#pragma once
// Where the texts of a scene go on the screen: each text starts centred on the point it names
// and, while it would cover another text or leave the window, moves away from the object it
// labels until it stands whole and clear. Plain arithmetic on pixels, no engine types.
#include <optional>
#include <string>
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

// Pixels kept clear between lines of text, between texts side by side (closer, two labels
// read as one text: "1000 mm 0"), and the farthest a label moves from its point (farther, it
// would seem to name another).
constexpr int kLabelGap = 2;
constexpr int kLabelSpace = 8;
constexpr int kLabelReach = 40;

// count lines of text one under the other from (left, top), each lineHeight high and a gap
// apart, so that no line runs into the next whatever the font.
std::vector<TextBox> StackLines(int left, int top, int width, int lineHeight, int count);

// Two texts stand apart: a line's gap above or below each other, or a space side by side.
bool StandApart(const TextBox& a, const TextBox& b);

// The step that thins a row of labels (an axis or a scale, in order along it, each box at its
// point) until the ones kept stand apart: 1 keeps all, 2 every second, 3 every third... The
// first label and the last, which carries the unit or the top of the scale, stay; a row seen
// end on, whose first and last would touch, keeps only its last (the step is then the count).
int LabelStep(const std::vector<TextBox>& row);
bool KeepsLabel(int index, int count, int step);

// Which labels stay where several name one spot with one text (the zeros of three axes at a
// box's corner): a label that, centred on its point, would touch an earlier one kept of the
// same text is left out.
std::vector<bool> KeepsUnrepeated(const std::vector<std::wstring>& texts, const std::vector<TextBox>& boxes);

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

// The boxes of the labels in order, each whole in the window and apart from the fixed boxes
// and the labels placed before it; a label that finds no such place within reach of its point
// is left out (no box).
std::vector<std::optional<TextBox>> PlaceLabels(const std::vector<TextBox>& fixed,
                                                const std::vector<LabelRequest>& labels, int windowWidth,
                                                int windowHeight);
