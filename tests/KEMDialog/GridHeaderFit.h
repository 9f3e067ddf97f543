#pragma once
// What a grid shows: every header caption and every cell text whole on its one line.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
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

// A cell draws its text between its text indents, left of its grid line, and elides what does
// not fit; a list cell can show any entry of its list. inView: the grid is not scrolled, and a
// column is cut where it reaches past the grid's viewport.
inline void ExpectCellTextsWhole(const QWidget& window, const std::string& where, bool inView = false)
{
    for (CVirtualGridWidget* grid : window.findChildren<CVirtualGridWidget*>()) {
        if (!grid->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics(grid->font());
        int left = 0;
        for (int c = 0; c < grid->Columns().GetCount(); ++c) {
            const CGridColumn& column = grid->Columns()[c];
            if (!column.GetVisible())
                continue;
            const int shown = inView ? std::min(column.GetWidth(), grid->viewport()->width() - left) : column.GetWidth();
            left += column.GetWidth();
            const int room = shown - grid->GridLineWidth - grid->TextLeftIndent - grid->TextRightIndent;
            std::vector<std::string> texts(column.PickList.begin(), column.PickList.end());
            for (int r = 0; r < grid->Rows().GetCount(); ++r) {
                const GridCell cell{c, r};
                if (!grid->IsCellHasCheck(cell) && !grid->IsCellHasImage(cell))
                    texts.push_back(grid->GetCellText(cell));
            }
            for (const std::string& text : texts)
                EXPECT_EQ(metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, std::max(room, 0)).toStdString(), text)
                    << where << ": \"" << text << "\" cut in column " << c << " of " << shown << " pixels shown";
        }
    }
}

} // namespace pages_test
