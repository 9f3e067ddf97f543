#pragma once
// The look of the dialogs' report lists: whole rows, no grid lines, no editing, and rows one
// line of the list's font high, as a list control draws them.
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

inline void StyleAsReportList(QTableView* list)
{
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(list->font()).height() + 4);
    list->setShowGrid(false);
}
