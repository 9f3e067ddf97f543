#pragma once
// What a window manager sends a window for its close button or Alt+F4: WM_DELETE_WINDOW in a
// WM_PROTOCOLS client message, through the X server. Include it after the Qt headers: Xlib's
// macros clash with them.
#include <X11/Xlib.h>

namespace tarq_test {

// Sends the close request to the top-level X window; true once the server has it.
inline bool SendWindowManagerClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

} // namespace tarq_test
