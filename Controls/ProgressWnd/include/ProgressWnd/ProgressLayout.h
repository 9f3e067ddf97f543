#pragma once
#include <cstdint>
#include <string>

// The arithmetic of the progress window: percent, caption, time-left text, layout and the
// saved position. Plain C++ so it is tested without a display.
namespace progress {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

// (pos - lower) x 100 / (upper - lower), to the nearest integer; 0 for an empty range.
int Percent(int pos, int lower, int upper);
// "%s %d%%" of the title and the percent.
std::string Caption(const std::string& title, int percent);

// Whole seconds left from the elapsed time and the position in its range; at least 1 while
// the percent is below 100.
int SecondsLeft(int64_t elapsedMs, int pos, int range, int percent);

struct TimeWords {
    std::string label = "Estimated time left:";
    std::string hour = "hour";
    std::string min = "min";
    std::string sec = "sec";
};
// The time-left line: hours and minutes, minutes and seconds, or seconds alone.
std::string TimeLeftText(int seconds, const TimeWords& words = TimeWords{});

// What the layout needs measured with the message font and the system metrics.
struct LayoutInput {
    bool hasAnimation = false;
    int animationSize = 50;
    int textWidth = 0;  // n lines of "M"
    int textHeight = 0; // n lines of "M"
    bool showTimeLeft = false;
    int timeHeight = 0;       // one "M"
    int buttonTextWidth = 0;  // the Cancel label and two spaces
    int buttonTextHeight = 0;
    int edgeX = 2;
    int edgeY = 2;
};

struct Layout {
    Rect animation;
    Rect text;
    Rect bar;
    Rect time;
    Rect button;
    int clientWidth = 0;
    int clientHeight = 0;
};

Layout FitToTextLines(const LayoutInput& in);

// A stored top-left corner is used only when it lies on the screen; else the window is centred.
bool UseStoredPosition(int x, int y, int screenWidth, int screenHeight);

} // namespace progress
