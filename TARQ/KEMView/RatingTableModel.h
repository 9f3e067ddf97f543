#pragma once
#include <QAbstractTableModel>
#include <QString>

#include <deque>
#include <vector>

#include "RatingEngine.h"

// The two lists of the strength/activity view over the view's results: mode 0 one row per
// strength alarm, mode 1 one row per period that reached an activity level. Rows are only
// appended; cells are formatted when asked for.
class CRatingTableModel : public QAbstractTableModel {
public:
    // results outlives the model and only grows at its end between Clear calls.
    CRatingTableModel(const std::deque<PeriodResult>& results, QObject* parent = nullptr);

    // Empties the list and sets its columns for the mode (0 or 1).
    void Setup(int mode);
    // The rows of results [first, end) for the current mode. A row keeps the period and the
    // number of strength levels in force when it was shown.
    void Append(size_t first, int statisticsTime, int strengthLevelCount);
    int Mode() const { return m_mode; }
    // The widths of the columns in character cells.
    static std::vector<int> ColumnCells(int mode);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of one cell; column 0 is the row number.
    QString Cell(int row, int column) const;

private:
    struct Row {
        uint32_t Period;
        uint32_t Entry;
        int32_t StatisticsTime;
        int32_t StrengthLevelCount;
    };
    const std::deque<PeriodResult>& m_results;
    std::vector<Row> m_rows;
    int m_mode = 0;
};
