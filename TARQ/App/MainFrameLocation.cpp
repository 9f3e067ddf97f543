#include "App/MainFrameLocation.h"

#include <QMainWindow>

CLocationNodeDockablePane::CLocationNodeDockablePane(QWidget* parent)
    : ui::LocationNodePane(new CDialogLocationNode, kPaneId, parent),
      m_dialog(static_cast<CDialogLocationNode*>(content()))
{
    resize(350, 350);
}

ILocationNodeList* FindLocationNodePane(QMainWindow& frame)
{
    return frame.findChild<CLocationNodeDockablePane*>(QString(), Qt::FindDirectChildrenOnly);
}

ILocationNodeList* ShowLocationNodePane(QMainWindow& frame, const QString& title)
{
    auto* pane = frame.findChild<CLocationNodeDockablePane*>(QString(), Qt::FindDirectChildrenOnly);
    if (pane == nullptr) {
        pane = new CLocationNodeDockablePane(&frame);
        pane->setWindowTitle(title);
        frame.addDockWidget(Qt::RightDockWidgetArea, pane);
    }
    if (!pane->isVisible()) {
        pane->show();
        pane->raise();
    }
    return pane;
}
