#pragma once
// Real key and mouse input through xdotool for tests under Xvfb. Each call runs xdotool to its
// end while the test's own event loop is idle, so what it sends reaches the program in one
// batch, as fast typing and clicking do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace tarq_test {

// One xdotool run. "type" takes every word after it, so typing and clicking are two runs.
inline void Xdo(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

// The words that move the pointer over a point of a widget.
inline QStringList MoveTo(const QWidget* widget, const QPoint& local)
{
    const QPoint global = widget->mapToGlobal(local);
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

inline void TypeKeys(const QString& text)
{
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), text});
}

// A click of the button (1 left, 2 middle, 3 right) at a point of the widget.
inline void ClickAt(const QWidget* widget, const QPoint& local, int button = 1)
{
    Xdo(MoveTo(widget, local) << QStringLiteral("click") << QString::number(button));
}

// Two quick clicks of the button at a point of the widget, well inside any double-click time.
inline void DoubleClickAt(const QWidget* widget, const QPoint& local, int button = 1)
{
    Xdo(MoveTo(widget, local) << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
                              << QStringLiteral("--delay") << QStringLiteral("40") << QString::number(button));
}

// Clicks the first entry of the next popup menu that shows, with a real click, once; with a
// text, the first entry of that text.
class FirstMenuEntryClicker {
public:
    explicit FirstMenuEntryClicker(QString text = {})
    {
        QObject::connect(&m_probe, &QTimer::timeout, [this, text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || m_clicked || menu->actions().isEmpty() || !menu->isVisible())
                return;
            for (QAction* action : menu->actions()) {
                if (text.isEmpty() || action->text() == text) {
                    m_clicked = true;
                    ClickAt(menu, menu->actionGeometry(action).center());
                    return;
                }
            }
        });
        m_probe.start(20);
    }
    bool Clicked() const { return m_clicked; }

private:
    QTimer m_probe;
    bool m_clicked = false;
};

} // namespace tarq_test
