/*
 * Checks the arithmetic behind a progress window against worked values: the rounded percentage and
 * its caption, the estimate of the time left and its wording, the stacking of the areas, and the
 * test for a usable stored position. The tests pass plain numbers or a LayoutInput and compare
 * what comes back.
 */
#include <gtest/gtest.h>

#include "ProgressWnd/ProgressLayout.h"

using namespace progress;

TEST(ProgressPercent, RoundsToNearestAndIsZeroForAnEmptyRange)
{
    // The result is not clamped at 100: 1507 of 1500 is 100.47 and gives 100, 1508 is 100.53 and
    // gives 101. The position counts from the lower bound, so 15 in 10..20 is 50. An equal or
    // reversed range gives 0.
    struct Case {
        int pos, lower, upper, percent;
    } cases[] = {
        {37, 0, 100, 37}, {1, 0, 3, 33}, {2, 0, 3, 67}, {750, 0, 1500, 50}, {1507, 0, 1500, 100},
        {1508, 0, 1500, 101}, {5, 5, 5, 0}, {5, 10, 0, 0}, {15, 10, 20, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Percent(c.pos, c.lower, c.upper), c.percent) << c.pos << " of " << c.lower << ".." << c.upper;
    EXPECT_EQ(Caption("Progress", 37), "Progress 37%");
    EXPECT_EQ(Caption("请稍等...", 100), "请稍等... 100%");
}

TEST(ProgressTimeLeft, TextFormsFollowHoursMinutesAndSeconds)
{
    // The larger unit starts above its boundary, not on it: 60 stays "60 sec" and 3600 stays "60
    // min 0 sec". Once hours are shown the seconds are dropped.
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {
        {5400, "Estimated time left:  1 hour 30 min"},
        {3600, "Estimated time left:  60 min 0 sec"},
        {3661, "Estimated time left:  1 hour 1 min"},
        {61, "Estimated time left:  1 min 1 sec"},
        {60, "Estimated time left:  60 sec"},
        {1, "Estimated time left:  1 sec"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}

TEST(ProgressTimeLeft, SecondsFromElapsedTimeAndPosition)
{
    // A quarter done in 10 s: 30 s left.
    EXPECT_EQ(SecondsLeft(10000, 25, 100, 25), 30);
    // A negative position counts by its size.
    EXPECT_EQ(SecondsLeft(10000, -25, 100, 25), 30);
    // Nothing done yet, and done: 0 becomes 1 only before the end.
    EXPECT_EQ(SecondsLeft(10000, 0, 100, 0), 1);
    EXPECT_EQ(SecondsLeft(10000, 100, 100, 99), 1);
    EXPECT_EQ(SecondsLeft(10000, 100, 100, 100), 0);
}

TEST(ProgressLayout, AreasStackUnderTheAnimationAndTheText)
{
    LayoutInput in;
    in.textWidth = 12;
    in.textHeight = 60;
    in.timeHeight = 15;
    in.buttonTextWidth = 50;
    in.buttonTextHeight = 15;
    in.edgeX = 2;
    in.edgeY = 2;

    // Margins and gaps are 10: text 10..70, bar 80..105, button 115..140, and a last margin makes
    // the height 150.
    Layout plain = FitToTextLines(in);
    EXPECT_TRUE(plain.animation.IsEmpty());
    EXPECT_EQ(plain.text, (Rect{10, 10, 380, 70}));
    EXPECT_EQ(plain.bar, (Rect{10, 80, 380, 105})) << "as high as the button (15 + 5 x 2)";
    EXPECT_EQ(plain.time, plain.bar) << "no time line: it coincides with the bar";
    EXPECT_EQ(plain.button, (Rect{380 - 72, 115, 380, 140})) << "50 + 11 x 2 wide, right-aligned";
    EXPECT_EQ(plain.clientWidth, 390);
    EXPECT_EQ(plain.clientHeight, 150);

    in.hasAnimation = true;
    in.animationSize = 40;
    in.showTimeLeft = true;
    in.textWidth = 500;
    Layout full = FitToTextLines(in);
    EXPECT_EQ(full.animation, (Rect{10, 10, 50, 50}));
    EXPECT_EQ(full.clientWidth, 520) << "wide text widens the window";
    EXPECT_EQ(full.text, (Rect{10, 60, 510, 120}));
    EXPECT_EQ(full.bar, (Rect{10, 130, 510, 155}));
    EXPECT_EQ(full.time, (Rect{10, 165, 510, 180}));
    EXPECT_EQ(full.button.top, 190);
    EXPECT_EQ(full.clientHeight, 225);
}

TEST(ProgressLayout, StoredPositionOnlyWhenOnTheScreen)
{
    // The screen size is an exclusive limit, so 1279, 1023 is the last point accepted.
    EXPECT_FALSE(UseStoredPosition(-1, -1, 1280, 1024));
    EXPECT_FALSE(UseStoredPosition(1280, 10, 1280, 1024));
    EXPECT_FALSE(UseStoredPosition(10, 1024, 1280, 1024));
    EXPECT_TRUE(UseStoredPosition(0, 0, 1280, 1024));
    EXPECT_TRUE(UseStoredPosition(1279, 1023, 1280, 1024));
}
