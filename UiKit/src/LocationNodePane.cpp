/*
 * Docks a content widget on the left or right of a main window. A callback and column title are
 * passed on to content that implements LocationNodeContent, and the last size is kept on each
 * resize.
 */
#include "UiKit/LocationNodePane.h"

#include <QResizeEvent>

#include "UiKit/Dialog.h"

namespace ui {

LocationNodePane::LocationNodePane(QWidget* content, int id, QWidget* parent)
    : QDockWidget(parent), m_id(id), m_content(content)
{
    setControlId(this, id);
    setAllowedAreas(Qt::RightDockWidgetArea | Qt::LeftDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The pane has no context menu of its own.
    setContextMenuPolicy(Qt::PreventContextMenu);
    if (content != nullptr)
        setWidget(content);
}

void LocationNodePane::setView(Callback callback, const QString& title)
{
    m_title = title;
    setWindowTitle(title);
    // For null content or content of another type, only the title changes and the callback is
    // dropped.
    if (auto* list = dynamic_cast<LocationNodeContent*>(m_content.data())) {
        list->setNodeCallback(std::move(callback));
        list->setColumns(title);
    }
}

void LocationNodePane::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    // The content's size leaves out the dock's own title bar and frame.
    if (QWidget* inner = widget())
        m_lastSize = inner->size();
    else
        m_lastSize = event->size();
}

} // namespace ui
