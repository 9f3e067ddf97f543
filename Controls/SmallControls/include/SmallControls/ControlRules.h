#pragma once
#include <string>
#include <utility>
#include <vector>

// The rules of the small controls, apart from their widgets.

namespace numedit {
// Whether character c, typed with the caret at index caret into text, is passed to the edit.
bool Accepts(const std::string& text, int caret, char32_t c);
// "%G" of the value, and the leading number of a text (0 when there is none).
std::string Format(double value);
double Parse(const std::string& text);
} // namespace numedit

namespace tracker {
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Box&) const = default;
};
// A mouse position kept inside the client area (right x bottom) and not above minY.
Point Clamp(Point p, int minY, int clientRight, int clientBottom);
// The rectangle of two corners, from the smaller to the larger coordinates.
Box Normalise(Point a, Point b);
} // namespace tracker

namespace hyperlink {
// The error text of a failed open, as the message box shows it after "Can't open link:\n\n".
std::string ErrorText(int code);
// The colour (COLORREF) of a link in its state; style is the link's style flags.
unsigned Colour(int style, bool hovering, bool focused, bool visited);
inline constexpr int kUnderline = 1;
inline constexpr int kHoverColour = 2;
inline constexpr int kAutoSize = 4;
inline constexpr int kOpenOnDown = 8;
inline constexpr int kFocusOnClick = 16;
inline constexpr int kStandardCursor = 32;
inline constexpr int kIgnoreFocusColour = 64;
inline constexpr int kDefaultStyle = kUnderline | kAutoSize | kFocusOnClick;
} // namespace hyperlink

namespace animation {
// The frame loop of an animated image: each call is one drawing; it names the frame drawn
// and the milliseconds until the next drawing (100 plus the next frame's delay).
class FrameClock {
public:
    explicit FrameClock(std::vector<int> delaysHundredths) : m_delays(std::move(delaysHundredths)) {}
    struct Tick {
        int frame = 0;
        int waitMs = 0;
    };
    Tick Draw();
    int Count() const { return static_cast<int>(m_delays.size()); }

private:
    std::vector<int> m_delays;
    int m_active = 0;
    int m_index = 0;
};
} // namespace animation
