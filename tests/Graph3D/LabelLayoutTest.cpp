// Where the texts over a scene go: each from its point outwards until it stands whole and
// apart from the texts before it (a line's gap above or below, a space of 8 px beside).
#include <gtest/gtest.h>

#include "Graph3D/LabelLayout.h"

namespace {

TEST(LabelLayout, ALabelWithRoomStaysCentredOnItsPoint)
{
    const auto placed = PlaceLabels({}, {{100, 50, 30, 12, 1.0, 0.0}}, 640, 480);
    ASSERT_EQ(placed.size(), 1u);
    ASSERT_TRUE(placed[0]);
    EXPECT_EQ(placed[0]->left, 85);
    EXPECT_EQ(placed[0]->top, 44);
    EXPECT_EQ(placed[0]->width, 30);
    EXPECT_EQ(placed[0]->height, 12);
}

TEST(LabelLayout, LabelsMoveAwayFromWhatTheyWouldCover)
{
    // The axis end "1000 X(mm)" centred 20 px right of "900", pushed away to the right: it
    // starts where "900" ends plus a space (left edge 120 + 24 + 8 = 152).
    const std::vector<LabelRequest> axis = {{132, 100, 24, 12, 0.0, 1.0}, {152, 100, 70, 12, 1.0, 0.0}};
    auto placed = PlaceLabels({}, axis, 640, 480);
    ASSERT_TRUE(placed[0] && placed[1]);
    EXPECT_EQ(placed[0]->left, 120);
    EXPECT_EQ(placed[1]->left, 152);
    EXPECT_EQ(placed[1]->top, 94);
    EXPECT_TRUE(StandApart(*placed[0], *placed[1]));

    // A fixed text (a sensor number) under a label's point sends it down, its direction, to
    // a line's gap below it.
    placed = PlaceLabels({{90, 90, 20, 20}}, {{100, 100, 30, 12, 0.0, 2.0}}, 640, 480);
    ASSERT_TRUE(placed[0]);
    EXPECT_EQ(placed[0]->left, 85);
    EXPECT_EQ(placed[0]->top, 112); // 90 + 20 + 2

    // With no room within reach of its point (40 px) a label is left out rather than drawn
    // over another text or far from what it names.
    placed = PlaceLabels({{0, 0, 640, 100}}, {{320, 50, 30, 12, 0.0, 1.0}, {320, 75, 30, 12, 0.0, 1.0}}, 640, 480);
    EXPECT_FALSE(placed[0]); // its box would have to move from row 44 down to row 102: 58 px
    ASSERT_TRUE(placed[1]);  // from row 69: 33 px
    EXPECT_EQ(placed[1]->top, 102);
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
        const auto placed = PlaceLabels({}, {c.label}, 640, 480).front();
        ASSERT_TRUE(placed);
        const TextBox b = *placed;
        EXPECT_EQ(b.left, c.left) << c.label.x << "," << c.label.y;
        EXPECT_EQ(b.top, c.top) << c.label.x << "," << c.label.y;
        EXPECT_TRUE(b.Inside(640, 480));
    }
    // Pushed against the corner by a fixed text, it slides up along the edge to a line's gap
    // above it.
    const auto b = PlaceLabels({{600, 460, 40, 20}}, {{630, 470, 30, 12, 1.0, 0.0}}, 640, 480).front();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->left, 610);
    EXPECT_EQ(b->top, 446); // 460 - 2 - 12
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

// A row of 11 labels "0", "100" ... "900", "1000 mm" spaced evenly, in a font 7 px a character
// and 12 px high, each box centred on its point.
std::vector<TextBox> HundredsRow(int spacing)
{
    std::vector<TextBox> row;
    for (int i = 0; i <= 10; ++i) {
        const int width = i == 0 ? 7 : i < 10 ? 21 : 49;
        row.push_back({i * spacing - width / 2, 0, width, 12});
    }
    return row;
}

TEST(LabelLayout, ARowIsThinnedUntilTheLabelsKeptStandAGapApart)
{
    const struct {
        int spacing, step;
    } cases[] = {
        // 43 px: "900" ends at 387 - 10 + 21 = 398, "1000 mm" starts at 430 - 24 = 406, 8 px on.
        {43, 1},
        // 42 px: 7 px apart; every second: "800" ends at 336 - 10 + 21 = 347, "1000 mm" starts
        // at 396.
        {42, 2},
        // 15 px: "800" ends at 131 and "900" at 146, past the start of "1000 mm" at 126, so
        // every second, third and fourth fail; every fifth keeps 0, 500 (ends at 86) and the last.
        {15, 5},
        // 4 px: "0" (ends at 4) and "1000 mm" (starts at 40 - 24 = 16) are 12 px apart.
        {4, 10},
        // 3 px: 2 px apart, the row is seen end on: only "1000 mm" stays.
        {3, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelStep(HundredsRow(c.spacing)), c.step) << c.spacing << " px apart";
    // Side by side, labels 8 px apart edge to edge stand clear, 7 px apart they touch; one
    // above the other 2 px are enough.
    EXPECT_EQ(LabelStep({{0, 0, 10, 12}, {18, 0, 10, 12}, {36, 0, 10, 12}}), 1);
    EXPECT_EQ(LabelStep({{0, 0, 10, 12}, {17, 0, 10, 12}, {34, 0, 10, 12}}), 2);
    EXPECT_EQ(LabelStep({{0, 0, 10, 12}, {0, 14, 10, 12}, {0, 28, 10, 12}}), 1);
    EXPECT_EQ(LabelStep({{0, 0, 10, 12}, {0, 13, 10, 12}, {0, 26, 10, 12}}), 2);
    EXPECT_EQ(LabelStep({}), 1);
}

TEST(LabelLayout, AThinnedRowKeepsItsFirstAndLastLabel)
{
    std::vector<int> kept;
    for (int i = 0; i < 11; ++i)
        if (KeepsLabel(i, 11, 3))
            kept.push_back(i);
    EXPECT_EQ(kept, (std::vector<int>{0, 3, 6, 9, 10}));
    EXPECT_TRUE(KeepsLabel(4, 5, 1));
    EXPECT_FALSE(KeepsLabel(1, 5, 4));
    // A step of the count keeps the last alone.
    EXPECT_FALSE(KeepsLabel(0, 5, 5));
    EXPECT_TRUE(KeepsLabel(4, 5, 5));
}

// The zeros of three axes at a box's origin corner, a few pixels apart: one is drawn. A zero
// elsewhere and another text at the corner stay.
TEST(LabelLayout, OneOfTheSameTextsAtOneSpotStays)
{
    const std::vector<std::wstring> texts = {L"0", L"0", L"0", L"1000 mm", L"0"};
    const std::vector<TextBox> boxes = {
        {96, 200, 7, 12}, {100, 206, 7, 12}, {110, 202, 7, 12}, {60, 200, 49, 12}, {300, 200, 7, 12}};
    EXPECT_EQ(KeepsUnrepeated(texts, boxes), (std::vector<bool>{true, false, false, true, true}));
}

// Window pixels of a point under a fit: row from the top, column from the left.
double PixelRow(const ProjectionFit& fit, const ViewPoint& p, int height)
{
    return (1.0 - (fit.scaleY * p.y / p.depth + fit.shiftY)) * height / 2;
}

double PixelColumn(const ProjectionFit& fit, const ViewPoint& p, int width, int height)
{
    const double aspect = static_cast<double>(width) / height;
    return (1.0 + fit.scaleY / aspect * p.x / p.depth) * width / 2;
}

TEST(LabelLayout, TheProjectionFitsTheSceneBelowTheLinesAtTheTop)
{
    // A 400 x 300 window, lines down to row 80, 10 px margins. A scene from y/depth -0.5 to 1
    // fills rows 80 to 290: scale 1.4 / 1.5 (ndc 1 - 160/300 down to -1 + 20/300).
    const std::vector<ViewPoint> tall = {{0, 1.0, 1.0}, {0, -1.0, 2.0}};
    ProjectionFit fit = FitProjection(tall, 10.0, 400, 300, 80, 10);
    EXPECT_NEAR(fit.scaleY, 1.4 / 1.5, 1e-9);
    EXPECT_NEAR(PixelRow(fit, tall[0], 300), 80.0, 1e-9);
    EXPECT_NEAR(PixelRow(fit, tall[1], 300), 290.0, 1e-9);

    // A wide scene is held by the sides: x/depth 2 reaches column 390.
    const std::vector<ViewPoint> wide = {{2.0, 0.1, 1.0}, {-2.0, -0.1, 1.0}};
    fit = FitProjection(wide, 10.0, 400, 300, 80, 10);
    EXPECT_NEAR(PixelColumn(fit, wide[0], 400, 300), 390.0, 1e-9);
    EXPECT_NEAR(PixelColumn(fit, wide[1], 400, 300), 10.0, 1e-9);
    // and centred in rows 80 to 290.
    EXPECT_NEAR(PixelRow(fit, wide[0], 300) + PixelRow(fit, wide[1], 300), 80.0 + 290.0, 1e-9);

    // A scene that fits keeps the usual size and is only moved below the lines: scale 0.5,
    // y/depth 0.2 at row 185 - 0.5 x 0.2 x 150 = 170.
    const std::vector<ViewPoint> small = {{0.1, 0.2, 1.0}, {-0.1, -0.2, 1.0}};
    fit = FitProjection(small, 0.5, 400, 300, 80, 10);
    EXPECT_DOUBLE_EQ(fit.scaleY, 0.5);
    EXPECT_NEAR(PixelRow(fit, small[0], 300), 170.0, 1e-9);

    // No room below the lines, or nothing in front of the camera: the usual projection.
    fit = FitProjection(tall, 0.5, 400, 300, 295, 10);
    EXPECT_DOUBLE_EQ(fit.scaleY, 0.5);
    EXPECT_DOUBLE_EQ(fit.shiftY, 0.0);
    fit = FitProjection({{0, 1, -1}}, 0.5, 400, 300, 80, 10);
    EXPECT_DOUBLE_EQ(fit.shiftY, 0.0);
}

TEST(LabelLayout, BoxesTouchingEdgeToEdgeDoNotIntersect)
{
    const TextBox a{0, 0, 10, 10};
    EXPECT_FALSE(a.Intersects({10, 0, 5, 5}));
    EXPECT_FALSE(a.Intersects({0, 10, 5, 5}));
    EXPECT_TRUE(a.Intersects({9, 9, 5, 5}));
}

} // namespace
