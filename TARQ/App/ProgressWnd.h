#pragma once
#include <memory>
#include <string>

#include "KEMCommon/GlobalObjects.h"

// The start-up's progress window. Qt draws only on the UI thread, which is the thread
// that is busy: the window is painted at once when made and whenever the step count
// changes, and a timer advances the bar whenever the UI thread gets to its events.
std::unique_ptr<CProgressWndThread> MakeQtProgressWnd(int stepCount, const std::string& message);
