// Anchor arithmetic of the resizable dialogs.
#include "ResizableDialog/AnchorLayout.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(AnchorLayout, CornersKeepTheirDistanceToTheirAnchors)
{
    struct Case {
        const char* name;
        AnchorRect control;
        AnchorPoint topLeft;
        AnchorPoint bottomRight;
        int width, height; // the new client size; registered in 200 x 100
        AnchorRect expected;
    };
    const Case cases[] = {
        {"stretch", {10, 10, 190, 90}, {0, 0}, {100, 100}, 400, 300, {10, 10, 390, 290}},
        {"follow the right edge", {150, 10, 190, 30}, {100, 0}, NOANCHOR, 400, 300, {350, 10, 390, 30}},
        {"follow the bottom right", {150, 70, 190, 90}, {100, 100}, NOANCHOR, 250, 120, {200, 90, 240, 110}},
        {"half and half", {40, 10, 160, 30}, {50, 0}, {50, 0}, 400, 100, {140, 10, 260, 30}},
        {"stay", {10, 10, 50, 30}, {0, 0}, {0, 0}, 400, 300, {10, 10, 50, 30}},
        {"squeezed to the margins", {10, 10, 190, 90}, {0, 0}, {100, 100}, 0, 0, {10, 10, -10, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAnchorLayout layout;
        const int i = layout.Add(c.control, 200, 100, c.topLeft, c.bottomRight);
        EXPECT_EQ(layout.Place(i, c.width, c.height), c.expected);
        // Back to the original size, back to the original place.
        EXPECT_EQ(layout.Place(i, 200, 100), c.control);
    }
}

TEST(AnchorLayout, HalfPixelsAreDroppedAlike)
{
    CAnchorLayout layout;
    // 50 % of 333 is 166: the margin is taken from 166 and so is the position.
    const AnchorRect control{170, 0, 200, 20};
    const int i = layout.Add(control, 333, 100, {50, 0}, NOANCHOR);
    EXPECT_EQ(layout.Place(i, 335, 100), (AnchorRect{171, 0, 201, 20}));
    EXPECT_EQ(layout.Place(i, 333, 100), control);
    EXPECT_THROW(layout.Place(1, 1, 1), std::out_of_range);
}
