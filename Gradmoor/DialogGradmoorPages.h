#pragma once
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Callback.h"
#include "RatingData.h"

class QTreeWidget;
class QTreeWidgetItem;

// Codes the pages send to the dialog; the parameter is the sending page's tab index.
enum GradmoorPageCode {
    kStrengthRowQueued = 300,
    kStrengthAddClicked = 301,
    kStrengthValueChanged = 302,
    kActivityRowQueued = 400,
    kActivityLevelAdded = 401,
    kActivityThresholdChanged = 402,
};

// A threshold cell's text as the program reads typed numbers (a whole number where the cell
// holds one); empty when it is none.
std::optional<double> ReadThreshold(const QString& text, bool whole);

// The strength levels with their rules and conditions as a tree grid. Edits change the
// rating data at once; additions and deletions are applied by the page's timer, so that
// no row is destroyed while its button still handles the click.
class CDialogGradmoorStrength : public QWidget {
public:
    enum RowKind { kLevelRow = 0, kRuleRow = 1, kConditionRow = 2 };
    static constexpr int kTimerPeriodMs = 300;

    CDialogGradmoorStrength(ICallback* dialog, QWidget* parent = nullptr);

    void FillGrid();
    // The id of the parameter with this display name, -1 when none has it.
    int FindParameter(const QString& name) const;
    // Shows the first repeated parameter of a rule and fails.
    bool CheckRepeatedConditions();

    int64_t OnCellButton(int64_t code, int64_t cell);
    void OnGridItemChanged(int row, int column);
    void OnTimer();

    QTreeWidget* Grid() const { return m_grid; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    RowKind KindOf(int row) const { return m_rows[static_cast<size_t>(row)].kind; }
    QTreeWidgetItem* ItemOf(int row) const { return m_rows[static_cast<size_t>(row)].item; }
    // The parameter choice of a condition row (column 0).
    class QComboBox* ParameterCell(int row) const;
    class CButtonsItem* ButtonCell(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        RowKind kind;
        int key; // level + rule * 256 + condition * 65536
        QTreeWidgetItem* item;
    };
    struct Deletion {
        RowKind kind;
        int key;
    };
    void FillParameterOptions(QComboBox* combo, int id) const;
    QString ParameterName(int id) const;
    void AddRow(RowKind kind, int key, QTreeWidgetItem* item, QWidget* buttonCell);
    void ApplyDeletions();
    void Tell(int code);

    struct NamedParameter {
        QString name;
        const char* key;
    };
    std::vector<NamedParameter> m_parameters; // display names in the language of construction
    QTreeWidget* m_grid = nullptr;
    CCallback<CDialogGradmoorStrength> m_cellCallback;
    std::vector<Row> m_rows;
    std::vector<Deletion> m_deletions;
    ICallback* m_dialog;
    bool m_modified = false;
    bool m_filling = false;
    QTimer m_timer;
};

// The activity levels, one grid row each.
class CDialogGradmoorActivity : public QWidget {
public:
    static constexpr int kTimerPeriodMs = 300;

    CDialogGradmoorActivity(ICallback* dialog, QWidget* parent = nullptr);

    void AddActivityRow(int threshold);
    void AddActivityLevel();
    // Thresholds of the levels in use at least 1 and strictly increasing.
    bool CheckActivityLevels();

    int64_t OnCellButton(int64_t code, int64_t cell);
    void OnGridItemChanged(int row);
    void OnTimer();

    QTreeWidget* Grid() const { return m_grid; }
    class CButtonsItem* ButtonCell(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void RenameRows();

    QTreeWidget* m_grid = nullptr;
    CCallback<CDialogGradmoorActivity> m_cellCallback;
    std::vector<int> m_deletions;
    ICallback* m_dialog;
    bool m_filling = false;
    QTimer m_timer;
};
