#include "UiKit/ItemColumns.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace ui {

int itemTextWidth(const QAbstractItemView& view, const QString& text)
{
    // The style draws an item's text inside a margin of the focus frame's and one pixel more
    // on either side, and elides or wraps what does not fit; a table's cell leaves out its
    // grid line.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const auto* table = qobject_cast<const QTableView*>(&view);
    const int grid = table != nullptr && table->showGrid() ? 1 : 0;
    // Measured unrounded, as the ellipsis is decided.
    const QFontMetricsF metrics(view.font());
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return static_cast<int>(std::ceil(widest)) + 2 * margin + grid;
}

void widenColumnsToContents(QAbstractItemView& view, QHeaderView& header, int rows)
{
    const QAbstractItemModel* model = view.model();
    if (model == nullptr)
        return;
    const int shown = std::min(model->rowCount(view.rootIndex()), rows);
    for (int c = 0; c < model->columnCount(view.rootIndex()); ++c) {
        int need = header.sectionSizeHint(c);
        for (int r = 0; r < shown; ++r)
            need = std::max(need, itemTextWidth(view, model->index(r, c, view.rootIndex()).data().toString()));
        if (need > header.sectionSize(c))
            header.resizeSection(c, need);
    }
}

} // namespace ui
