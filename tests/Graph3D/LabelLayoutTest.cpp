// Where the texts over a scene go: each from its point outwards until it stands whole and
// clear of the texts before it.
#include <gtest/gtest.h>

#include "Graph3D/LabelLayout.h"

namespace {

TEST(LabelLayout, ALabelWithRoomStaysCentredOnItsPoint)
{
    const std::vector<TextBox> placed = PlaceLabels({}, {{100, 50, 30, 12, 1.0, 0.0}}, 640, 480);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].left, 85);
    EXPECT_EQ(placed[0].top, 44);
    EXPECT_EQ(placed[0].width, 30);
    EXPECT_EQ(placed[0].height, 12);
}

TEST(LabelLayout, LabelsMoveAwayFromWhatTheyWouldCover)
{
    // The axis end "1000 X(mm)" centred 20 px right of "900", pushed away to the right: it
    // starts where "900" ends plus the gap (left edge 120 + 24 + 2 = 146).
    const std::vector<LabelRequest> axis = {{132, 100, 24, 12, 0.0, 1.0}, {152, 100, 70, 12, 1.0, 0.0}};
    std::vector<TextBox> placed = PlaceLabels({}, axis, 640, 480);
    EXPECT_EQ(placed[0].left, 120);
    EXPECT_EQ(placed[1].left, 146);
    EXPECT_EQ(placed[1].top, 94);
    EXPECT_FALSE(placed[0].Intersects(placed[1]));

    // A fixed text (a sensor number) under a label's point sends it down, its direction.
    placed = PlaceLabels({{90, 90, 20, 20}}, {{100, 100, 30, 12, 0.0, 2.0}}, 640, 480);
    EXPECT_EQ(placed[0].left, 85);
    EXPECT_EQ(placed[0].top, 112); // 90 + 20 + 2
}

TEST(LabelLayout, LabelsStayInsideTheWindow)
{
    const struct {
        LabelRequest label;
        int left, top;
    } cases[] = {
        {{5, 5, 30, 12, -1.0, -1.0}, 0, 0},        // past the top-left corner
        {{638, 478, 30, 12, 1.0, 1.0}, 610, 468},  // past the bottom-right corner
        {{320, 479, 30, 12, 0.0, 1.0}, 305, 468},  // below the bottom edge
    };
    for (const auto& c : cases) {
        const TextBox b = PlaceLabels({}, {c.label}, 640, 480).front();
        EXPECT_EQ(b.left, c.left) << c.label.x << "," << c.label.y;
        EXPECT_EQ(b.top, c.top) << c.label.x << "," << c.label.y;
        EXPECT_TRUE(b.Inside(640, 480));
    }
    // Pushed against the edge by a fixed text, it slides along as far as it may and stays.
    const TextBox b = PlaceLabels({{600, 460, 40, 20}}, {{630, 470, 30, 12, 1.0, 0.0}}, 640, 480).front();
    EXPECT_TRUE(b.Inside(640, 480));
}

TEST(LabelLayout, LinesStackOneUnderTheOtherAGapApart)
{
    const std::vector<TextBox> lines = StackLines(10, 10, 490, 23, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].top, 35); // 10 + 23 + 2
    EXPECT_EQ(lines[2].top, 60);
    EXPECT_FALSE(lines[0].Intersects(lines[1]));
    EXPECT_FALSE(lines[1].Intersects(lines[2]));
    EXPECT_EQ(lines[2].left, 10);
    EXPECT_EQ(lines[2].width, 490);
}

TEST(LabelLayout, BoxesTouchingEdgeToEdgeDoNotIntersect)
{
    const TextBox a{0, 0, 10, 10};
    EXPECT_FALSE(a.Intersects({10, 0, 5, 5}));
    EXPECT_FALSE(a.Intersects({0, 10, 5, 5}));
    EXPECT_TRUE(a.Intersects({9, 9, 5, 5}));
}

} // namespace
