#pragma once
#include <functional>

class QEvent;
class QKeyEvent;
class QObject;
class QWidget;

namespace wave {

// For an analysis dialog's application-wide event filter: a key pressed in the dialog or any
// of its controls goes to handle first (true when it took the key), and the releases of Esc
// and Enter are swallowed, so neither ever ends the window. False for every other event.
bool TakeDialogKey(const QWidget& dialog, QObject* watched, QEvent* event,
                   const std::function<bool(const QKeyEvent&)>& handle);

} // namespace wave
