#pragma once
#include <QDockWidget>
#include <QPointer>
#include <QSize>
#include <QString>

#include "UiKit/RibbonCallback.h"

// The docking pane at the right edge of the main window that hosts the list of located
// points of the current location view.
namespace ui {

// What the pane needs of the list it hosts.
class LocationNodeContent {
public:
    virtual ~LocationNodeContent() = default;
    // The list calls back with (0, point handle) when a point is clicked.
    virtual void setNodeCallback(Callback callback) = 0;
    // Columns for the view whose title this is.
    virtual void setColumns(const QString& title) = 0;
};

class LocationNodePane : public QDockWidget {
    Q_OBJECT
public:
    // content is a widget that implements LocationNodeContent; the pane takes it over.
    LocationNodePane(QWidget* content, int id, QWidget* parent = nullptr);

    int id() const { return m_id; }
    // Titles the pane, gives the list the view's callback and its columns.
    void setView(Callback callback, const QString& title);
    QString title() const { return m_title; }
    QWidget* content() const { return m_content; }
    // The client size at the last resize; the frame keeps that much room for the pane.
    QSize lastClientSize() const { return m_lastSize; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_id;
    QPointer<QWidget> m_content;
    QString m_title;
    QSize m_lastSize;
};

} // namespace ui
