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

// The boxes of the labels in order, each clear of the fixed boxes and of the labels placed
// before it when the window leaves room for that; otherwise as near its point as it fits.
std::vector<TextBox> PlaceLabels(const std::vector<TextBox>& fixed, const std::vector<LabelRequest>& labels,
                                 int windowWidth, int windowHeight);
