#pragma once
// What the header of a grid shows: every caption whole on its one line.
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

} // namespace pages_test
