/*
 * Presents rating results to a Qt table view without copying them: a row stores indexes into the
 * shared result deque plus the two settings in force when it was appended. Setup chooses the mode
 * and empties the rows, Append then turns new results into rows, and data passes display requests
 * to Cell, which looks up the result and formats the text. As rows refer to results by index, the
 * results must not shrink while rows exist.
 */
#include "KEMView/RatingTableModel.h"

#include <algorithm>

#include "UiKit/Res.h"

CRatingTableModel::CRatingTableModel(const std::deque<PeriodResult>& results, QObject* parent)
    : QAbstractTableModel(parent), m_results(results)
{
}

// The length of this list is also the column count, so it has to agree with the title tables in
// headerData and the cases in Cell.
std::vector<int> CRatingTableModel::ColumnCells(int mode)
{
    if (mode == 1)
        return {5, 9, 9, 9, 16, 9, 9, 15};
    return {5, 10, 30, 25};
}

void CRatingTableModel::Setup(int mode)
{
    beginResetModel();
    // Changed between the reset signals because columnCount depends on the mode; views fetch the
    // new columns once the reset ends.
    m_mode = mode;
    m_rows.clear();
    endResetModel();
}

// Calling it twice with the same first adds the rows twice: nothing here remembers which results
// were already shown.
void CRatingTableModel::Append(size_t first, int statisticsTime, int strengthLevelCount)
{
    // Cell reads StrengthCount[i - 1] for i up to this number, so the clamp keeps that index
    // within 0..2.
    const int levels = std::clamp(strengthLevelCount, 0, 3);
    std::vector<Row> added;
    for (size_t p = first; p < m_results.size(); ++p) {
        const PeriodResult& period = m_results[p];
        if (m_mode == 0) {
            for (size_t e = 0; e < period.StrengthEntries.size(); ++e)
                added.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(e), statisticsTime, levels});
        } else if (!period.StrengthEntries.empty() && !period.ActivityEntries.empty()) {
            // Needs both strength and activity entries; a period lacking either gets no row. Entry
            // is 0 because mode 1 does not use it.
            added.push_back({static_cast<uint32_t>(p), 0, statisticsTime, levels});
        }
    }
    // Without this return an empty batch would announce a last row before the first, such as 5 to
    // 4.
    if (added.empty())
        return;
    const int at = static_cast<int>(m_rows.size());
    // Qt expects the last row inclusive and the signal before the change: 3 rows added to 10 are
    // announced as 10 to 12.
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    endInsertRows();
}

int CRatingTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CRatingTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ColumnCells(m_mode).size());
}

QVariant CRatingTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return Cell(index.row(), index.column());
}

QVariant CRatingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const kAlarm[][2] = {
        {"编号", "Index"}, {"级别", "Level"}, {"参数", "Parameter"}, {"采集时间", "Sample time"}};
    static const char* const kRating[][2] = {{"编号", "Index"},
                                             {"强度等级", "Strength level"},
                                             {"活度等级", "Activity level"},
                                             {"综合等级", "Complex level"},
                                             {"强度数据", "Strength Data"},
                                             {"活度数据", "Activity Data"},
                                             {"统计周期（s）", "Statistical period(s)"},
                                             {"评级结束时间", "Rating end time"}};
    // The limits 4 and 8 are the lengths of the two title tables; a section outside them gets an
    // empty title.
    if (m_mode == 0 && section >= 0 && section < 4)
        return ui::L(kAlarm[section][0], kAlarm[section][1]);
    if (m_mode == 1 && section >= 0 && section < 8)
        return ui::L(kRating[section][0], kRating[section][1]);
    return {};
}

QString CRatingTableModel::Cell(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return {};
    // Counted from the position in the list, so numbering starts at 1 again after Setup.
    if (column == 0)
        return ui::fmt("%d", row + 1);
    const Row& r = m_rows[static_cast<size_t>(row)];
    const PeriodResult& period = m_results[r.Period];
    if (m_mode == 0) {
        const RatingEntry& entry = period.StrengthEntries[r.Entry];
        const SYSTEMTIME& t = entry.WallClock;
        switch (column) {
        case 1:
            return ui::fmt("%d", entry.Level);
        case 2:
            // The entry supplies the length in bytes, so the text needs no terminator.
            return QString::fromUtf8(period.Text(entry).data(), static_cast<qsizetype>(entry.TextLength));
        case 3:
            // An alarm's time ends in three-digit milliseconds, unlike the period end in mode 1,
            // which stops at seconds.
            return ui::fmt("%04d/%02d/%02d %02d:%02d:%02d %03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                           t.wSecond, t.wMilliseconds);
        default:
            return {};
        }
    }
    const int strength = period.StrengthLevel();
    const int activity = period.ActivityLevel();
    switch (column) {
    case 1:
        return ui::fmt("%d", strength);
    case 2:
        return ui::fmt("%d", activity);
    case 3:
        return ui::fmt("%d", GetComplexLevel(strength, activity));
    case 4: {
        QStringList lines;
        // Levels are shown from 1 but counted from index 0, one line per level. A row stored with
        // 0 levels gives an empty cell.
        for (int i = 1; i <= r.StrengthLevelCount; ++i)
            lines << ui::L("%1 级强度：%2", "Level %1 Strength: %2").arg(i).arg(period.StrengthCount[i - 1]);
        return lines.join(QStringLiteral("\r\n"));
    }
    case 5:
        return ui::fmt("%d", static_cast<int>(period.StrengthEntries.size()));
    case 6:
        return ui::fmt("%d", r.StatisticsTime);
    case 7: {
        const SYSTEMTIME& t = period.EndTime;
        return ui::fmt("%04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    }
    default:
        return {};
    }
}
