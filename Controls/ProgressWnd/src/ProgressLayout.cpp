/*
 * Does the arithmetic of a progress window; each result depends on the arguments alone. Positions
 * become a rounded percent, elapsed time becomes an estimate in seconds and then text, and
 * measured font sizes become rectangles stacked from top to bottom.
 */
#include "ProgressWnd/ProgressLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace progress {

int Percent(int pos, int lower, int upper)
{
    if (upper <= lower)
        return 0;
    // Doubles keep the subtraction and the product from overflowing int. The result is not
    // clamped: 125 in 0 to 100 gives 125, and CProgressWndThread::RunClock ends on a value above
    // 100.
    const double exact = (static_cast<double>(pos) - lower) * 100.0 / (static_cast<double>(upper) - lower);
    return static_cast<int>(exact + 0.5);
}

std::string Caption(const std::string& title, int percent)
{
    char text[512];
    std::snprintf(text, sizeof text, "%s %d%%", title.c_str(), percent);
    return text;
}

int SecondsLeft(int64_t elapsedMs, int pos, int range, int percent)
{
    int seconds = 0;
    if (pos != 0) {
        const double elapsed = static_cast<double>(elapsedMs);
        // Assumes steady progress: position 25 of 100 after 3000 ms projects 12000 ms in total, so
        // 9 seconds are left.
        const double left = (elapsed * range / std::abs(pos) - elapsed) / 1000.0 + 0.5;
        seconds = static_cast<int>(left);
    }
    if (seconds == 0 && percent < 100)
        seconds = 1;
    return seconds;
}

std::string TimeLeftText(int seconds, const TimeWords& words)
{
    // The comparisons are strict, so 3600 reads as 60 min 0 sec and 60 as 60 sec; 3725 gives 1
    // hour 2 min.
    const int hours = seconds > 3600 ? seconds / 3600 : 0;
    const int rest = seconds - hours * 3600;
    const int minutes = rest > 60 ? rest / 60 : 0;
    const int secs = seconds - (hours * 60 + minutes) * 60;
    char text[512];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%s  %d %s %d %s", words.label.c_str(), hours, words.hour.c_str(), minutes,
                      words.min.c_str());
    else if (minutes != 0)
        std::snprintf(text, sizeof text, "%s  %d %s %d %s", words.label.c_str(), minutes, words.min.c_str(), secs,
                      words.sec.c_str());
    else
        std::snprintf(text, sizeof text, "%s  %d %s", words.label.c_str(), secs, words.sec.c_str());
    return text;
}

Layout FitToTextLines(const LayoutInput& in)
{
    Layout out;
    if (in.hasAnimation)
        out.animation = {10, 10, 10 + in.animationSize, 10 + in.animationSize};
    out.text = {10, out.animation.bottom + 10, 370, out.animation.bottom + 10 + in.textHeight};
    out.clientWidth = std::max(390, in.textWidth + 20);
    out.text.right = out.clientWidth - 10;

    const int buttonWidth = in.buttonTextWidth + 11 * in.edgeX;
    const int buttonHeight = in.buttonTextHeight + 5 * in.edgeY;
    out.bar = {out.text.left, out.text.bottom + 10, out.text.right, out.text.bottom + 10 + buttonHeight};
    if (in.showTimeLeft)
        out.time = {out.text.left, out.bar.bottom + 10, out.text.right, out.bar.bottom + 10 + in.timeHeight};
    else
        out.time = out.bar;
    // Without a time line, time equals bar, so the button follows the bar directly;
    // CXProgressWnd::Paint takes that equality as the sign to draw no time text.
    out.button = {out.bar.right - buttonWidth, out.time.bottom + 10, out.bar.right, out.time.bottom + 10 + buttonHeight};
    out.clientHeight = out.button.bottom + 10;
    return out;
}

bool UseStoredPosition(int x, int y, int screenWidth, int screenHeight)
{
    return x >= 0 && x < screenWidth && y >= 0 && y < screenHeight;
}

} // namespace progress
