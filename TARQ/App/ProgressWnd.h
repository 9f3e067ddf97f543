#pragma once
#include <memory>
#include <string>

#include "KEMCommon/GlobalObjects.h"

// The progress display of start-up, hardware preparation and applying settings. The window
// lives on the UI thread, which is the busy one: a clock thread advances the bar and the
// window catches up at the busy operation's checkpoints and whenever the UI thread gets to
// its events. Made anywhere; the window only when made on the UI thread.
std::unique_ptr<CProgressWndThread> MakeQtProgressWnd(int stepCount, const std::string& message);
