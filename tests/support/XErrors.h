#pragma once
// Counts the errors the X server reports to this process (on any of its Xlib connections)
// while an object of it lives. Include it after the Qt headers: Xlib's macros clash with them.
#include <X11/Xlib.h>

namespace tarq_test {

class XErrorCount {
public:
    XErrorCount() : m_previous(XSetErrorHandler(Count)) { s_errors = 0; }
    ~XErrorCount() { XSetErrorHandler(m_previous); }
    XErrorCount(const XErrorCount&) = delete;
    XErrorCount& operator=(const XErrorCount&) = delete;

    int Errors() const { return s_errors; }

private:
    static int Count(Display*, XErrorEvent*)
    {
        ++s_errors;
        return 0;
    }

    static inline int s_errors = 0;
    XErrorHandler m_previous;
};

} // namespace tarq_test
