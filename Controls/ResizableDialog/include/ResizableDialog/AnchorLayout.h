#pragma once
// Anchors in percent of the client size: each corner of a control keeps its distance to its
// anchor point. Integer arithmetic drops the half pixel the same way at registration and at
// every reposition, so a control returns exactly to its place when the size returns.
#include <vector>

struct AnchorPoint {
    int x = 0;
    int y = 0;
    bool operator==(const AnchorPoint&) const = default;
};

// As a bottom-right anchor: the same as the top-left one, the control moves without stretching.
constexpr AnchorPoint NOANCHOR{-1, -1};

struct AnchorRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const AnchorRect&) const = default;
};

class CAnchorLayout {
public:
    // Registers a control at its present rectangle in a client area of width x height;
    // returns its index.
    int Add(const AnchorRect& control, int width, int height, AnchorPoint topLeft,
            AnchorPoint bottomRight);
    // Where control index goes in a client area of width x height.
    AnchorRect Place(int index, int width, int height) const;
    int GetCount() const { return static_cast<int>(m_anchors.size()); }

private:
    struct Anchor {
        AnchorPoint topLeft;
        AnchorPoint topLeftMargin;
        AnchorPoint bottomRight;
        AnchorPoint bottomRightMargin;
    };
    std::vector<Anchor> m_anchors;
};
