#pragma once
// Log texts written at different moments, compared without their time stamps.
#include <string>

namespace tarq_test {

// The text with the "yyyy/mm/dd hh:mm:ss mmm" that opens every line (an empty line has
// none) masked.
inline std::string Unstamped(std::string text)
{
    for (size_t start = 0; start + 23 <= text.size();) {
        if (text.compare(start, 2, "\r\n") != 0)
            text.replace(start, 23, 23, '#');
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return text;
}

} // namespace tarq_test
