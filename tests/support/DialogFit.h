#pragma once
// What a user sees of an opened window: every control it shows lies inside the window and
// inside each widget that holds it, and no text of a label or button is cut.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QTableView>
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

// Every column of a list or table is as wide as its header caption needs, and each text of
// its rows fits on one line between the item's margins (the focus frame's and a pixel more
// on either side) left of a table's grid line: the style elides or wraps what does not.
inline void ExpectColumnsWhole(const QAbstractItemView& view, const QHeaderView& header, const std::string& where)
{
    const QAbstractItemModel* model = view.model();
    ASSERT_NE(model, nullptr) << where;
    const QFontMetrics metrics(view.font());
    // A table's cell leaves out its grid line.
    const auto* table = qobject_cast<const QTableView*>(&view);
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) +
                        (table != nullptr && table->showGrid() ? 1 : 0);
    for (int c = 0; c < model->columnCount(view.rootIndex()); ++c) {
        const std::string caption = model->headerData(c, Qt::Horizontal).toString().toStdString();
        EXPECT_GE(header.sectionSize(c), header.sectionSizeHint(c)) << where << ": caption \"" << caption << "\" cut";
        for (int r = 0; r < model->rowCount(view.rootIndex()); ++r) {
            const QString text = model->index(r, c, view.rootIndex()).data().toString();
            for (const QString& line : text.split(QLatin1Char('\n')))
                EXPECT_EQ(metrics.elidedText(line, Qt::ElideRight, header.sectionSize(c) - margins), line)
                    << where << ": \"" << line.toStdString() << "\" cut under \"" << caption << "\"";
        }
    }
}

} // namespace tarq_test
