#pragma once
// What the header of a grid shows: every caption whole on its one line; and every entry a
// column picks from whole in its cells.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include <string>
#include <vector>

#include "VirtualGridWidget/VirtualGridWidget.h"

namespace pages_test {

// Header captions are drawn on one line, 6 pixels in from either side of their section, and
// cut with an ellipsis where they do not fit.
inline void ExpectHeaderCaptionsWhole(const QWidget& window, const std::string& where)
{
    for (CVirtualGridWidget* grid : window.findChildren<CVirtualGridWidget*>()) {
        if (!grid->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics(grid->font());
        std::vector<const CGridHeaderSection*> sections;
        const CGridHeaderSections& top = grid->Header().GetSections();
        for (int i = 0; i < top.GetCount(); ++i) {
            sections.push_back(&top[i]);
            for (int k = 0; k < top[i].GetSections().GetCount(); ++k)
                sections.push_back(&top[i].GetSections()[k]);
        }
        for (const CGridHeaderSection* section : sections) {
            if (!section->IsVisible() || section->Caption.empty())
                continue;
            const QString caption = QString::fromStdString(section->Caption);
            const int room = section->GetBoundsRect().Width() - 12;
            EXPECT_EQ(metrics.elidedText(caption, Qt::ElideRight, room).toStdString(), section->Caption)
                << where << ": header cut to " << room << " pixels";
        }
    }
}

// A cell's text is drawn from the column's left edge plus the left indent, and what does not
// fit before the right indent is cut off.
inline void ExpectPickListsWhole(const QWidget& window, const std::string& where)
{
    for (CVirtualGridWidget* grid : window.findChildren<CVirtualGridWidget*>()) {
        if (!grid->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics(grid->font());
        for (int c = 0; c < grid->Columns().GetCount(); ++c) {
            const CGridColumn& column = grid->Columns()[c];
            if (!column.GetVisible())
                continue;
            const int room = column.GetWidth() - grid->TextLeftIndent - grid->TextRightIndent - grid->GridLineWidth;
            for (const std::string& entry : column.PickList)
                EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(entry)), room)
                    << where << ": \"" << entry << "\" in column " << c;
        }
    }
}

} // namespace pages_test
