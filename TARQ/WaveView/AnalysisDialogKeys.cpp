/*
 * Sorts out, for one dialog, which key events are its own and passes the presses on.
 */
#include "WaveView/AnalysisDialogKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace wave {

bool TakeDialogKey(const QWidget& dialog, QObject* watched, QEvent* event,
                   const std::function<bool(const QKeyEvent&)>& handle)
{
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    // The isWidgetType test above makes this cast valid.
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != &dialog && !dialog.isAncestorOf(widget))
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Swallowed whether or not handle took the press.
    if (event->type() == QEvent::KeyRelease)
        return key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    return handle(*key);
}

} // namespace wave
