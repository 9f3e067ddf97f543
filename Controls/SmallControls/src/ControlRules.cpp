/*
 * Holds the decisions of the small controls as plain functions on values, so that a widget passes
 * in its state and applies the answer. The frame clock keeps its place in the loop between calls;
 * the number, tracker and link functions keep nothing.
 */
#include "SmallControls/ControlRules.h"

#include <cstdio>
#include <cstdlib>

namespace numedit {

bool Accepts(const std::string& text, int caret, char32_t c)
{
    if (c == U'\b')
        return true;
    if (c >= U'0' && c <= U'9')
        return true;
    const bool hasE = text.find_first_of("eE") != std::string::npos;
    if (c == U'-') {
        // A minus may stand at the very start, once, or directly after the exponent letter: in
        // "1e5" carets 0 and 2 take it, caret 1 does not.
        if (caret == 0)
            return text.empty() || text[0] != '-';
        const char before = caret <= static_cast<int>(text.size()) ? text[caret - 1] : '\0';
        return before == 'e' || before == 'E';
    }
    if (c == U'e' || c == U'E') {
        if (caret == 0)
            return false;
        if (caret == 1 && !text.empty() && text[0] == '-')
            return false;
        return !hasE;
    }
    if (c == U'.') {
        if (text.find('.') != std::string::npos)
            return false;
        // A point must come before the exponent: in "1e5" caret 1 takes it, caret 3 does not.
        const std::string before = text.substr(0, static_cast<size_t>(caret) < text.size() ? caret : text.size());
        return before.find_first_of("eE") == std::string::npos;
    }
    return false;
}

std::string Format(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%G", value);
    return text;
}

double Parse(const std::string& text)
{
    // strtod stops at the first character that does not fit, so a half-typed "12e" gives 12.
    return std::strtod(text.c_str(), nullptr);
}

} // namespace numedit

namespace tracker {

Point Clamp(Point p, int minY, int clientRight, int clientBottom)
{
    if (p.y < minY)
        p.y = minY;
    if (p.y >= clientBottom)
        p.y = clientBottom - 1;
    if (p.x >= clientRight)
        p.x = clientRight - 1;
    // Comes last, so the lower limit of 2 wins over the right edge when the client area is
    // narrower than 3 pixels.
    if (p.x < 2)
        p.x = 2;
    return p;
}

Box Normalise(Point a, Point b)
{
    return Box{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
}

} // namespace tracker

namespace hyperlink {

std::string ErrorText(int code)
{
    switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown Error (%d) occurred.", code);
        return text;
    }
    }
}

unsigned Colour(int style, bool hovering, bool focused, bool visited)
{
    // Hover is tested first and wins over focus; focus wins over visited unless kIgnoreFocusColour
    // is set. A COLORREF holds red in its low byte, so 0xFF is red.
    if (hovering && (style & kHoverColour) != 0)
        return 0x000000FFu;
    if ((style & kIgnoreFocusColour) != 0 || !focused)
        return visited ? 0x00800080u : 0x00FF0000u;
    return 0x00808000u;
}

} // namespace hyperlink

namespace animation {

FrameClock::Tick FrameClock::Draw()
{
    Tick tick;
    tick.frame = m_active;
    const int n = Count();
    // Without frames the modulo below would divide by zero.
    if (n == 0)
        return tick;
    // The frame returned was chosen by the call before, while the wait uses the delay at the index
    // already moved on. With delays 10, 20, 30 the first four calls give frames 0, 0, 1, 2 and
    // waits of 300, 400, 200, 300 ms.
    m_active = m_index;
    m_index = (m_index + 1) % n;
    tick.waitMs = 100 + m_delays[m_index] * 10;
    return tick;
}

} // namespace animation
