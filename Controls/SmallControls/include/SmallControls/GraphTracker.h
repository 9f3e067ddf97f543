#pragma once
#include <QPoint>

#include "SmallControls/ControlRules.h"

class QWidget;

// A modal rubber band: from a point, the mouse drags a rectangle over the window until the
// button is released, the right button is pressed or Escape is typed.
class CGraphTracker {
public:
    static constexpr unsigned kBandColour = 0x00FFFF00; // COLORREF

    // Returns TRUE; the start and end points stay for the caller.
    int Track(QWidget* window, QPoint point);

    int MinY = 0;
    tracker::Point Start;
    tracker::Point End;
};
