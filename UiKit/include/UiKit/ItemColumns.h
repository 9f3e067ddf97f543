#pragma once
// Columns of Qt lists and tables wide enough for what they show.
#include <QString>

class QAbstractItemView;
class QHeaderView;

namespace ui {

// The width a cell of the view needs to draw text on one line (the widest line of a text of
// several): its advance and the item's text margins.
int itemTextWidth(const QAbstractItemView& view, const QString& text);

// Widens each column of the view whose header caption, or the text of one of its first rows,
// would be cut. A column is never narrowed: the widths given or dragged stay where they suffice.
void widenColumnsToContents(QAbstractItemView& view, QHeaderView& header, int rows = 100);

} // namespace ui
