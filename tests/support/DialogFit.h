#pragma once
// What a user sees of an opened window: every control it shows lies inside the window and
// inside each widget that holds it, and no text of a label or button is cut.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QWidget>

#include <string>

namespace tarq_test {

namespace detail {

// Widgets in a scroll area's viewport scroll; their reach is the area's business.
inline bool InScrolledContent(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* p = widget->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (area != nullptr && area->viewport() == p)
            return true;
    }
    return false;
}

inline std::string Describe(const QWidget* widget)
{
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        text += " " + widget->objectName().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += " \"" + button->text().toStdString() + "\"";
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text += " \"" + label->text().toStdString() + "\"";
    return text;
}

} // namespace detail

inline void ExpectEveryControlShown(const QWidget& window, const std::string& where)
{
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&window) || detail::InScrolledContent(widget, &window))
            continue;
        for (const QWidget* holder = widget->parentWidget(); holder != nullptr; holder = holder->parentWidget()) {
            const QRect at(widget->mapTo(holder, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(holder->rect().contains(at))
                << where << ": " << detail::Describe(widget) << " at " << at.x() << "," << at.y() << " " << at.width()
                << "x" << at.height() << " reaches out of " << detail::Describe(holder) << " "
                << holder->width() << "x" << holder->height();
            if (holder == &window)
                break;
        }
        const bool text = qobject_cast<const QLabel*>(widget) != nullptr ||
                          qobject_cast<const QAbstractButton*>(widget) != nullptr;
        if (text) {
            const QSize need = widget->minimumSizeHint();
            EXPECT_GE(widget->width(), need.width()) << where << ": " << detail::Describe(widget) << " is cut";
            EXPECT_GE(widget->height(), need.height()) << where << ": " << detail::Describe(widget) << " is cut";
        }
    }
}

} // namespace tarq_test
