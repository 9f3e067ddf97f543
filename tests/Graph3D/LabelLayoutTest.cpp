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
        // 37 px: "900" ends at 333 - 10 + 21 = 344, "1000 mm" starts at 370 - 24 = 346, 2 px on.
        {37, 1},
        // 36 px: 1 px apart; every second: "800" ends at 288 - 10 + 21 = 299, "1000 mm" starts
        // at 336.
        {36, 2},
        // 15 px: "800" ends at 131 and "900" at 146, past the start of "1000 mm" at 126, so
        // every second, third and fourth fail; every fifth keeps 0, 500 (ends at 86) and the last.
        {15, 5},
        // 4 px: even "0" (ends at 4) and "1000 mm" (starts at 40 - 24 = 16) are apart.
        {4, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelStep(HundredsRow(c.spacing)), c.step) << c.spacing << " px apart";
    // Labels 2 px apart edge to edge stand clear, 1 px apart they touch.
    EXPECT_EQ(LabelStep({{0, 0, 10, 12}, {12, 0, 10, 12}, {24, 0, 10, 12}}), 1);
    EXPECT_EQ(LabelStep({{0, 0, 10, 12}, {11, 0, 10, 12}, {22, 0, 10, 12}}), 2);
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
