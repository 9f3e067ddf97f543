/*
 * Shows strength levels, rules and conditions as a tree and activity levels as a flat list, and
 * writes edits straight into RatingData. Each strength row has a packed key for its place in the
 * data, while an activity row's index is also its index in the threshold array. Cell buttons queue
 * deletions, and a timer on each page applies them after the click has returned, because the
 * clicked cell still repaints itself after its callback. While code fills cells, m_filling mutes
 * the change signals. Both pages report changes to the dialog through an ICallback.
 */
#include "DialogGradmoorPages.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <tuple>

#include "ButtonsItem.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/ItemColumns.h"
#include "UiKit/Res.h"

namespace {

constexpr int kKeyRole = Qt::UserRole;

// A key is level + rule * 256 + condition * 65536, so each index must stay below 256. Level 1,
// rule 2, condition 3 gives 1 + 512 + 196608 = 197121, from which the three functions recover 1, 2
// and 3.
int LevelOf(int key)
{
    return key & 0xFF;
}
int RuleOf(int key)
{
    return (key >> 8) & 0xFF;
}
int ConditionOf(int key)
{
    return (key >> 16) & 0xFF;
}

QString LevelName(int level)
{
    return ui::fmt(ui::L("强度_%d", "Strengths_%d").toUtf8().constData(), level + 1);
}
QString RuleName(int rule)
{
    return ui::fmt(ui::L("规则_%d", "Rule_%d").toUtf8().constData(), rule + 1);
}
QString ActivityName(int row)
{
    return ui::fmt(ui::L("活度_%d", "Activity_%d").toUtf8().constData(), row + 1);
}

constexpr int kWholeRole = Qt::UserRole + 1; // the value cell holds a whole number

// Names and operation cells are not edited in place; only the value column is.
class CReadOnlyColumn final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The editable flag belongs to the whole row, not to one column, so a null editor is what
    // keeps these columns closed.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

// A value is typed as any number the program takes: text that is no number, or no whole
// number where the cell holds one, is refused with the usual message and the cell keeps its
// value.
class CValueColumn final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Cancel, and the window's close button, leave without checks and keep nothing: the
        // focus going to Cancel, or leaving a window being closed, takes nothing from the cell.
        QWidget* next = QApplication::focusWidget();
        if (editor->window()->isHidden() ||
            (next != nullptr && next->window() == editor->window() && next->objectName() == ui::controlName(ui::IdCancel)))
            return;
        // A press elsewhere moved the focus: it waits while the refusal is shown.
        const bool pressed = QGuiApplication::mouseButtons() != Qt::NoButton;
        // The flag is stored with the cell by SetThreshold, which lets one delegate serve both
        // kinds of number.
        const bool taken = index.data(kWholeRole).toBool()
                               ? ui::readInt(editor, INT_MIN, INT_MAX).has_value()
                               : ui::readNumber(editor, -DBL_MAX, DBL_MAX).has_value();
        if (taken)
            QStyledItemDelegate::setModelData(editor, model, index);
        else if (pressed)
            ui::dropRefusedPress();
    }
};

QTreeWidget* MakeGrid(QWidget* page, int id, const QStringList& titles)
{
    auto* grid = new QTreeWidget(page);
    grid->setObjectName(QStringLiteral("c%1").arg(id));
    grid->setColumnCount(3);
    grid->setHeaderLabels(titles);
    grid->setRootIsDecorated(true);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    for (int column : {0, 2})
        grid->setItemDelegateForColumn(column, new CReadOnlyColumn(grid));
    grid->setItemDelegateForColumn(1, new CValueColumn(grid));
    // With a character width of 8 the columns start at 160, 240 and 120 pixels.
    const int width = Gradmoor_State().CharWidth;
    grid->setColumnWidth(0, 20 * width);
    grid->setColumnWidth(1, 30 * width);
    grid->setColumnWidth(2, 15 * width);
    // A caption longer than its column's characters allow is still shown whole.
    ui::widenColumnsToContents(*grid, *grid->header());
    return grid;
}

// A whole value of 2.9 is shown as 2, while a fractional 2.5 is shown as 2.500000, the six
// decimals of %lf.
QString FormatThreshold(double value, bool whole)
{
    if (whole)
        return QString::number(static_cast<long long>(value)); // truncated toward zero
    return ui::fmt("%lf", value);
}

// Both calls can raise itemChanged, the first while the cell still has its old text, so callers
// set m_filling around this once the change handler is connected.
void SetThreshold(QTreeWidgetItem* item, double value, bool whole)
{
    item->setData(1, kWholeRole, whole);
    item->setText(1, FormatThreshold(value, whole));
}

// The activity page's boxes carry no title.
void ShowActivityMessage(const QString& text)
{
    ui::Message message;
    message.text = text;
    message.icon = ui::Icon::Warning;
    message.noCaption = true;
    ui::host().message(message);
}

} // namespace

// Nothing is returned for text that does not parse, which keeps a refused entry apart from a real
// 0. A whole number passes through double without loss.
std::optional<double> ReadThreshold(const QString& text, bool whole)
{
    if (!whole)
        return ui::parseNumber(text);
    const std::optional<int> value = ui::parseInt(text);
    return value ? std::optional<double>(*value) : std::nullopt;
}

CDialogGradmoorStrength::CDialogGradmoorStrength(ICallback* dialog, QWidget* parent)
    : QWidget(parent), m_cellCallback(this, &CDialogGradmoorStrength::OnCellButton), m_dialog(dialog)
{
    // The position in m_parameters is the parameter id stored in the data and also the index in
    // each combo box, so the order of this table must not be changed on its way here.
    for (const RatingParameter& p : kRatingParameters)
        m_parameters.push_back({GradmoorLanguage() == 1 ? QString::fromUtf8(p.Chinese) : QString::fromUtf8(p.English), p.Key});
    m_grid = MakeGrid(this, 2000,
                      {ui::L("强度/规则/条件名称", "Strength/Rule/Condition Name"),
                       ui::L("条件参数", "Condition parameter"), ui::L("操作", "Operation")});
    // This covers text cells only. A combo box is a widget laid over its cell and raises no
    // itemChanged, so FillGrid connects each one separately.
    QObject::connect(m_grid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling)
            return;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].item == item)
                OnGridItemChanged(static_cast<int>(i), column);
    });
    FillGrid();
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer.start(kTimerPeriodMs);
}

void CDialogGradmoorStrength::resizeEvent(QResizeEvent*)
{
    // No layout manages the grid, so it is fitted to the page by hand.
    m_grid->setGeometry(rect());
}

// An id outside the table, such as the -1 of a condition without a parameter, gives an empty name.
QString CDialogGradmoorStrength::ParameterName(int id) const
{
    return id >= 0 && id < kRatingParameterCount ? m_parameters[static_cast<size_t>(id)].name : QString();
}

// The comparison is exact and the first match wins, so two parameters sharing a name could not be
// told apart here.
int CDialogGradmoorStrength::FindParameter(const QString& name) const
{
    for (size_t i = 0; i < m_parameters.size(); ++i)
        if (m_parameters[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void CDialogGradmoorStrength::FillParameterOptions(QComboBox* combo, int id) const
{
    for (const NamedParameter& p : m_parameters)
        combo->addItem(p.name);
    // Index -1 leaves the box with nothing selected, which is how a condition without a valid
    // parameter appears.
    combo->setCurrentIndex(id >= 0 && id < kRatingParameterCount ? id : -1);
}

QComboBox* CDialogGradmoorStrength::ParameterCell(int row) const
{
    // Level and rule rows have no widget in column 0, so they give null.
    return qobject_cast<QComboBox*>(m_grid->itemWidget(ItemOf(row), 0));
}

CButtonsItem* CDialogGradmoorStrength::ButtonCell(int row) const
{
    // The unchecked cast relies on AddRow, which puts nothing but CButtonsItem cells in column 2.
    return static_cast<CButtonsItem*>(m_grid->itemWidget(ItemOf(row), 2));
}

// Registers a row in m_rows and gives its button cell the index of that entry, which OnCellButton
// later uses to find the row. The item must already be in the tree, or the grid cannot attach the
// widget; once attached, the grid owns it. The kind is stored beside the key because keys alone
// are ambiguous: level 0, its rule 0 and that rule's condition 0 all have key 0.
void CDialogGradmoorStrength::AddRow(RowKind kind, int key, QTreeWidgetItem* item, QWidget* buttonCell)
{
    item->setData(0, kKeyRole, key);
    m_rows.push_back({kind, key, item});
    auto* cell = static_cast<CButtonsItem*>(buttonCell);
    cell->SetCallback(&m_cellCallback);
    cell->SetCell(static_cast<int>(m_rows.size()) - 1, 2);
    m_grid->setItemWidget(item, 2, cell);
}

// Rebuilds the whole tree from the data, depth first, so m_rows follows the order on screen. This
// destroys the cell widgets and must not run from inside a cell's click.
void CDialogGradmoorStrength::FillGrid()
{
    m_filling = true;
    m_grid->clear();
    // The items were just deleted, so the pointers kept in m_rows must go with them.
    m_rows.clear();
    const GradmoorDataFile& data = RatingData();
    const QString addDelete = ui::L("添加/删除", "Add/Delete");
    const QString remove = ui::L("删除", "Delete");
    for (int l = 0; l < data.StrengthLevelCount; ++l) {
        const StrengthLevelRecord& level = data.StrengthLevels[l];
        auto* levelItem = new QTreeWidgetItem(m_grid, {LevelName(l)});
        AddRow(kLevelRow, l, levelItem, new CAddDeleteButtonsItem(addDelete));
        for (int r = 0; r < level.RuleCount; ++r) {
            const StrengthRule& rule = level.Rules[r];
            auto* ruleItem = new QTreeWidgetItem(levelItem, {RuleName(r)});
            AddRow(kRuleRow, l + r * 256, ruleItem, new CAddDeleteButtonsItem(addDelete));
            for (int c = 0; c < rule.ConditionCount; ++c) {
                const int id = rule.ParameterId[c];
                auto* item = new QTreeWidgetItem(ruleItem);
                SetThreshold(item, rule.Threshold[c], IsWholeNumberParameter(id));
                item->setFlags(item->flags() | Qt::ItemIsEditable);
                // Taken before AddRow appends, this is the index the new row will get. One level
                // with one rule and two conditions fills rows 0 to 3, and the conditions' boxes
                // capture 2 and 3.
                const int row = static_cast<int>(m_rows.size());
                AddRow(kConditionRow, l + r * 256 + c * 65536, item, new CDeleteButtonsItem(remove));
                auto* combo = new QComboBox;
                // The options are filled before the signal is connected, so setting the first
                // selection is not taken for an edit.
                FillParameterOptions(combo, id);
                m_grid->setItemWidget(item, 0, combo);
                QObject::connect(combo, &QComboBox::currentIndexChanged, this, [this, row](int) {
                    if (!m_filling)
                        OnGridItemChanged(row, 0);
                });
            }
        }
    }
    m_grid->expandAll();
    m_filling = false;
}

void CDialogGradmoorStrength::Tell(int code)
{
    if (m_dialog != nullptr)
        m_dialog->Invoke(code, 0);
}

// Stores an edit of a condition row: column 1 is the typed threshold, column 0 a new choice in the
// parameter box. Level and rule rows have nothing to store and are turned away at the top.
void CDialogGradmoorStrength::OnGridItemChanged(int row, int column)
{
    if (row < 0 || row >= RowCount() || KindOf(row) != kConditionRow)
        return;
    GradmoorDataFile& data = RatingData();
    const int key = m_rows[static_cast<size_t>(row)].key;
    const int l = LevelOf(key), r = RuleOf(key), c = ConditionOf(key);
    // The order matters: a rule count may be read only after the level index is known to be in
    // range, and a condition count only after the rule index is.
    if (l >= data.StrengthLevelCount || r >= data.StrengthLevels[l].RuleCount ||
        c >= data.StrengthLevels[l].Rules[r].ConditionCount)
        return;
    StrengthRule& rule = data.StrengthLevels[l].Rules[r];
    QTreeWidgetItem* item = ItemOf(row);
    const int oldId = rule.ParameterId[c];
    // The editor takes only numbers; text set past it is put back to the stored value.
    const std::optional<double> value = ReadThreshold(item->text(1), IsWholeNumberParameter(oldId));
    if (value)
        rule.Threshold[c] = *value;
    int newId = oldId;
    if (column == 0) {
        const QComboBox* combo = ParameterCell(row);
        newId = combo != nullptr ? FindParameter(combo->currentText()) : -1;
        rule.ParameterId[c] = newId;
    }
    // The cell is rewritten when its text was unreadable or the new parameter uses the other
    // number format: a whole 5 becomes 5.000000. The flag stops the rewrite from calling this
    // method again.
    if (!value || IsWholeNumberParameter(oldId) != IsWholeNumberParameter(newId)) {
        m_filling = true;
        SetThreshold(item, rule.Threshold[c], IsWholeNumberParameter(newId));
        m_filling = false;
    }
    // A refused number in column 1 changed nothing, so there is nothing to report; a new parameter
    // is reported even when the text beside it could not be read.
    if (!value && column != 0)
        return;
    Tell(kStrengthValueChanged);
}

int64_t CDialogGradmoorStrength::OnCellButton(int64_t code, int64_t cell)
{
    const int row = CallbackPairLow(cell);
    if (row < 0 || row >= RowCount())
        return 0;
    const Row& target = m_rows[static_cast<size_t>(row)];
    if (code == 0) {
        // The key is queued rather than the grid row. New levels, rules and conditions are
        // appended at the end, so a key waiting for the timer still names the same entry, even if
        // the grid is rebuilt meanwhile.
        m_deletions.push_back({target.kind, target.key});
        Tell(kStrengthRowQueued);
        return 0;
    }
    GradmoorDataFile& data = RatingData();
    const int l = LevelOf(target.key), r = RuleOf(target.key);
    if (l < data.StrengthLevelCount) {
        StrengthLevelRecord& level = data.StrengthLevels[l];
        if (target.kind == kLevelRow && level.RuleCount < StrengthLevelRecord::kMaxRules) {
            // The slot may hold a rule that was removed earlier, so it is cleared before the count
            // takes it in.
            level.Rules[level.RuleCount] = StrengthRule{};
            ++level.RuleCount;
            // The new row appears when the timer sees this flag; rebuilding now would destroy the
            // cell whose click is still running.
            m_modified = true;
        } else if (target.kind == kRuleRow && r < level.RuleCount &&
                   level.Rules[r].ConditionCount < StrengthRule::kMaxConditions) {
            StrengthRule& rule = level.Rules[r];
            int id = 0;
            // Finds the lowest id the rule does not use yet: with 0, 1 and 3 taken it stops at 2.
            // When all are taken the condition starts with -1, no parameter.
            while (id < kRatingParameterCount &&
                   std::find(rule.ParameterId, rule.ParameterId + rule.ConditionCount, id) !=
                       rule.ParameterId + rule.ConditionCount)
                ++id;
            rule.ParameterId[rule.ConditionCount] = id < kRatingParameterCount ? id : -1;
            rule.Threshold[rule.ConditionCount] = 0;
            ++rule.ConditionCount;
            m_modified = true;
        }
    }
    Tell(kStrengthAddClicked);
    return 0;
}

void CDialogGradmoorStrength::ApplyDeletions()
{
    // Keyed by level, rule and condition, each once, the innermost and last first: a
    // removal then never moves an entry still to be removed.
    std::vector<std::tuple<int, int, int>> keys;
    for (const Deletion& d : m_deletions) {
        const int l = LevelOf(d.key);
        // The -1 sorts below every real index, so in descending order a rule comes after its own
        // conditions and a level after its own rules. Queued (0,-1,-1), (0,1,2) and (0,1,-1) are
        // handled as (0,1,2), (0,1,-1), (0,-1,-1).
        const int r = d.kind == kLevelRow ? -1 : RuleOf(d.key);
        const int c = d.kind == kConditionRow ? ConditionOf(d.key) : -1;
        keys.emplace_back(l, r, c);
    }
    m_deletions.clear();
    std::sort(keys.begin(), keys.end(), std::greater<>());
    // Two clicks on one row before the timer fires would otherwise remove its neighbour as well.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    GradmoorDataFile& data = RatingData();
    for (const auto& [l, r, c] : keys) {
        if (l >= data.StrengthLevelCount)
            continue;
        StrengthLevelRecord& level = data.StrengthLevels[l];
        if (r < 0) {
            // Moves the later levels down by one; the overlap is fine for a forward copy because
            // the target starts before the source. The last slot keeps its old content beyond the
            // count.
            std::copy(data.StrengthLevels + l + 1, data.StrengthLevels + data.StrengthLevelCount,
                      data.StrengthLevels + l);
            --data.StrengthLevelCount;
            continue;
        }
        if (r >= level.RuleCount)
            continue;
        StrengthRule& rule = level.Rules[r];
        if (c < 0) {
            std::copy(level.Rules + r + 1, level.Rules + level.RuleCount, level.Rules + r);
            --level.RuleCount;
        } else if (c < rule.ConditionCount) {
            // Ids and thresholds are parallel arrays, so both must shift by the same step before
            // the count drops.
            std::copy(rule.ParameterId + c + 1, rule.ParameterId + rule.ConditionCount, rule.ParameterId + c);
            std::copy(rule.Threshold + c + 1, rule.Threshold + rule.ConditionCount, rule.Threshold + c);
            --rule.ConditionCount;
        }
    }
}

void CDialogGradmoorStrength::OnTimer()
{
    const bool modified = m_modified;
    m_modified = false;
    // One rebuild after the deletions also shows any rows added since the last tick, so the
    // modified flag matters only when nothing was deleted.
    if (!m_deletions.empty()) {
        ApplyDeletions();
        FillGrid();
    } else if (modified) {
        FillGrid();
    }
}

// Compares each condition with the earlier ones of the same rule and stops at the first repeat.
// Ids 4, 7, 4 fail at the third. The same parameter in two different rules is allowed, while two
// conditions without a parameter count as a repeat, since both store -1.
bool CDialogGradmoorStrength::CheckRepeatedConditions()
{
    const GradmoorDataFile& data = RatingData();
    for (int l = 0; l < data.StrengthLevelCount; ++l) {
        const StrengthLevelRecord& level = data.StrengthLevels[l];
        for (int r = 0; r < level.RuleCount; ++r) {
            const StrengthRule& rule = level.Rules[r];
            for (int c = 1; c < rule.ConditionCount; ++c) {
                if (std::find(rule.ParameterId, rule.ParameterId + c, rule.ParameterId[c]) == rule.ParameterId + c)
                    continue;
                ui::messageBox(ui::fmt(ui::L("重复：%s/%s/%s", "Repeated: %s/%s/%s").toUtf8().constData(),
                                       LevelName(l).toUtf8().constData(), RuleName(r).toUtf8().constData(),
                                       ParameterName(rule.ParameterId[c]).toUtf8().constData()));
                return false;
            }
        }
    }
    return true;
}

CDialogGradmoorActivity::CDialogGradmoorActivity(ICallback* dialog, QWidget* parent)
    : QWidget(parent), m_cellCallback(this, &CDialogGradmoorActivity::OnCellButton), m_dialog(dialog)
{
    m_grid = MakeGrid(this, 2001,
                      {ui::L("活度名称", "Activity Name"), ui::L("参数", "Parameter"), ui::L("操作", "Operation")});
    m_grid->setRootIsDecorated(false);
    // Sorting would break the match between a row's index and its place in the threshold array.
    m_grid->setSortingEnabled(false);
    QObject::connect(m_grid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!m_filling)
            OnGridItemChanged(m_grid->indexOfTopLevelItem(item));
    });
    const ActivityBlock& activity = RatingData().Activity;
    for (int i = 0; i < activity.LevelCount; ++i)
        AddActivityRow(activity.Threshold[i]);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer.start(kTimerPeriodMs);
}

void CDialogGradmoorActivity::resizeEvent(QResizeEvent*)
{
    m_grid->setGeometry(rect());
}

CButtonsItem* CDialogGradmoorActivity::ButtonCell(int row) const
{
    return static_cast<CButtonsItem*>(m_grid->itemWidget(m_grid->topLevelItem(row), 2));
}

// Adds a row to the grid only; the caller is responsible for the data. The limit is checked
// against the rows shown, and the new row's index is the row count before it is added.
void CDialogGradmoorActivity::AddActivityRow(int threshold)
{
    const int rows = m_grid->topLevelItemCount();
    if (rows >= ActivityBlock::kMaxLevels) {
        ShowActivityMessage(ui::fmt(
            ui::L("活度最大数量是：%d。", "The maximum number of activity is %d.").toUtf8().constData(),
            ActivityBlock::kMaxLevels));
        return;
    }
    m_filling = true;
    auto* item = new QTreeWidgetItem(m_grid, {ActivityName(rows)});
    SetThreshold(item, threshold, true);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    auto* cell = new CDeleteButtonsItem(ui::L("删除", "Delete"));
    cell->SetCallback(&m_cellCallback);
    cell->SetCell(rows, 2);
    m_grid->setItemWidget(item, 2, cell);
    m_filling = false;
}

// Grows the data first, then the grid, so both have the same length when the dialog is told. The
// starting value of 100 need not fit the order: added after another 100, it makes
// CheckActivityLevels fail until it is edited.
void CDialogGradmoorActivity::AddActivityLevel()
{
    ActivityBlock& activity = RatingData().Activity;
    if (activity.LevelCount >= ActivityBlock::kMaxLevels)
        return;
    activity.Threshold[activity.LevelCount] = 100;
    ++activity.LevelCount;
    AddActivityRow(100);
    if (m_dialog != nullptr)
        m_dialog->Invoke(kActivityLevelAdded, 1);
}

void CDialogGradmoorActivity::OnGridItemChanged(int row)
{
    ActivityBlock& activity = RatingData().Activity;
    if (row < 0 || row >= activity.LevelCount)
        return;
    QTreeWidgetItem* item = m_grid->topLevelItem(row);
    // Text that is no whole number is replaced by the stored threshold, and the dialog hears
    // nothing of it.
    const std::optional<double> value = ReadThreshold(item->text(1), true);
    if (!value) {
        m_filling = true;
        SetThreshold(item, activity.Threshold[row], true);
        m_filling = false;
        return;
    }
    activity.Threshold[row] = static_cast<int32_t>(*value);
    if (m_dialog != nullptr)
        m_dialog->Invoke(kActivityThresholdChanged, 1);
}

int64_t CDialogGradmoorActivity::OnCellButton(int64_t code, int64_t cell)
{
    if (code != 0)
        return 0;
    // The index stays valid until the timer runs, because new levels are only appended. A second
    // click on the same row is dropped there as a duplicate.
    m_deletions.push_back(CallbackPairLow(cell));
    if (m_dialog != nullptr)
        m_dialog->Invoke(kActivityRowQueued, 1);
    return 0;
}

void CDialogGradmoorActivity::OnTimer()
{
    if (m_deletions.empty())
        return;
    // Each row once, the last first, so that the indices still name the clicked rows.
    std::sort(m_deletions.begin(), m_deletions.end(), std::greater<>());
    m_deletions.erase(std::unique(m_deletions.begin(), m_deletions.end()), m_deletions.end());
    ActivityBlock& activity = RatingData().Activity;
    for (int row : m_deletions) {
        if (row < 0 || row >= activity.LevelCount || row >= m_grid->topLevelItemCount())
            continue;
        // Taking the item out hands its ownership to the caller, so it is deleted here. With
        // thresholds 10, 20, 30, 40 and rows 1 and 3 queued, row 3 goes first, leaving 10, 20, 30,
        // then row 1, leaving 10, 30.
        delete m_grid->takeTopLevelItem(row);
        std::copy(activity.Threshold + row + 1, activity.Threshold + activity.LevelCount, activity.Threshold + row);
        --activity.LevelCount;
    }
    m_deletions.clear();
    // The rows that moved up still have their old names and their buttons the old indices; without
    // this, the next click could delete the wrong level.
    RenameRows();
}

void CDialogGradmoorActivity::RenameRows()
{
    m_filling = true;
    for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_grid->topLevelItem(i);
        item->setText(0, ActivityName(i));
        if (auto* cell = static_cast<CButtonsItem*>(m_grid->itemWidget(item, 2)))
            cell->SetCell(i, 2);
    }
    m_filling = false;
}

// Each threshold must be at least 1 and below the next; the last has only the first condition to
// meet. 10, 20, 20 fails at the second entry, and an empty list passes.
bool CDialogGradmoorActivity::CheckActivityLevels()
{
    const ActivityBlock& activity = RatingData().Activity;
    for (int i = 0; i < activity.LevelCount; ++i) {
        if (activity.Threshold[i] >= 1 && (i + 1 >= activity.LevelCount || activity.Threshold[i] < activity.Threshold[i + 1]))
            continue;
        ShowActivityMessage(ui::L("活度必须是递增，并且大于0。", "Activity must be increasing and greater than 0."));
        return false;
    }
    return true;
}
