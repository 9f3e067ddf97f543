/*
 * Checks the decision rules behind several small controls by calling them directly, with no widget
 * or window. Most are plain functions of their arguments, tested through tables of input and
 * expected result. The frame clock is the exception: it keeps its position between calls, so the
 * order of its Draw calls matters.
 */
#include <gtest/gtest.h>

#include "SmallControls/ControlRules.h"

TEST(NumEditRules, CharactersOfADecimalNumber)
{
    // Each row asks whether c may be typed at the caret. A minus is taken at the start or right
    // after the exponent letter, an 'e' needs a digit before it and no other exponent, and a point
    // must come before the exponent: "1e5" takes one at caret 1 but not at 3. Backspace passes
    // although it is no number character.
    struct Case {
        const char* text;
        int caret;
        char32_t c;
        bool accepted;
    } cases[] = {
        {"1.5", 3, U'e', true},   {"1.5e", 4, U'-', true},  {"1.5e", 4, U'e', false}, {"1.5e", 4, U'E', false},
        {"1.5", 3, U'.', false},  {"15", 1, U'-', false},   {"", 0, U'-', true},      {"15", 0, U'-', true},
        {"-15", 0, U'-', false},  {"15", 0, U'e', false},   {"-15", 1, U'e', false},  {"-15", 2, U'e', true},
        {"1e5", 3, U'.', false},  {"1e5", 1, U'.', true},   {"15", 2, U'7', true},    {"15", 1, U'\b', true},
        {"15", 2, U'x', false},   {"15", 2, U' ', false},   {"15", 2, U'\x16', false}, {"15", 2, U'+', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numedit::Accepts(c.text, c.caret, c.c), c.accepted)
            << "'" << static_cast<char>(c.c) << "' at " << c.caret << " in \"" << c.text << "\"";
}

TEST(NumEditRules, SmallValuesRoundTripInExponentForm)
{
    EXPECT_EQ(numedit::Format(0.000012), "1.2E-05");
    EXPECT_DOUBLE_EQ(numedit::Parse(numedit::Format(0.000012)), 0.000012);
    EXPECT_EQ(numedit::Format(1.5), "1.5");
    EXPECT_DOUBLE_EQ(numedit::Parse("2.5e"), 2.5) << "the leading number";
    EXPECT_DOUBLE_EQ(numedit::Parse("-"), 0.0);
}

TEST(TrackerRules, PointsStayInTheClientAreaBelowTheMinimumY)
{
    // With minimum y 20 and a client area of 300 x 200, x ends up in 2..299 and y in 20..199. Each
    // axis is limited on its own, so {-30, -30} becomes {2, 20}.
    struct Case {
        tracker::Point in;
        tracker::Point out;
    } cases[] = {
        {{50, 5}, {50, 20}},     // above the minimum y: the band's top stays there
        {{50, 300}, {50, 199}},  // below the client area
        {{400, 50}, {299, 50}},  // right of it
        {{0, 50}, {2, 50}},      // the left two columns are the axis
        {{-30, -30}, {2, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tracker::Clamp(c.in, 20, 300, 200), c.out) << c.in.x << "," << c.in.y;
    // The corners are sorted per axis: here only the x values change places.
    EXPECT_EQ(tracker::Normalise({90, 10}, {30, 70}), (tracker::Box{30, 10, 90, 70}));
}

TEST(HyperLinkRules, ColourFollowsHoverFocusAndVisit)
{
    using namespace hyperlink;
    // Colours are COLORREF, 0x00BBGGRR, so 0x00FF0000 is blue. Hover wins over focus when its
    // style bit is set, and focus wins over visited unless it is ignored.
    EXPECT_EQ(Colour(kDefaultStyle, false, false, false), 0x00FF0000u) << "blue";
    EXPECT_EQ(Colour(kDefaultStyle, false, false, true), 0x00800080u) << "purple once visited";
    EXPECT_EQ(Colour(kDefaultStyle, false, true, true), 0x00808000u) << "teal while focused";
    EXPECT_EQ(Colour(kDefaultStyle, true, false, false), 0x00FF0000u) << "hover colour not asked for";
    EXPECT_EQ(Colour(kDefaultStyle | kHoverColour, true, true, false), 0x000000FFu) << "red on hover";
    EXPECT_EQ(Colour(kDefaultStyle | kIgnoreFocusColour, false, true, true), 0x00800080u);
    EXPECT_EQ(ErrorText(31), "There is no application associated\nwith the given filename extension.");
    EXPECT_EQ(ErrorText(99), "Unknown Error (99) occurred.");
}

TEST(AnimationRules, EachFrameStaysAHundredMillisecondsPlusItsDelay)
{
    // Delays count in units of 10 ms: 100 + 10 * 10 = 200. Frame 0 comes up on the first two draws
    // before the clock moves on.
    animation::FrameClock clock({10, 10, 10});
    std::vector<int> frames;
    for (int i = 0; i < 5; ++i) {
        const auto tick = clock.Draw();
        frames.push_back(tick.frame);
        EXPECT_EQ(tick.waitMs, 200);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 2, 0}));

    // Unequal delays show which entry is used: the first wait is 100 + 50 * 10, the second 100 + 0
    // * 10.
    animation::FrameClock mixed({0, 50});
    EXPECT_EQ(mixed.Draw().waitMs, 600) << "the wait is the next frame's delay";
    EXPECT_EQ(mixed.Draw().waitMs, 100) << "a delay of 0 still gives 100 ms";
}
