/*
 * Edits the parameter ranges of a hit filter through a table panel shared by an option page and an
 * alarm dialog. The free functions check and change the condition slots; the panel calls them on
 * its owner's working copy and then updates the table, so that row i keeps showing slot i. On
 * acceptance the option page writes the conditions and the enable flag to the filter it was opened
 * for, through the selected view or under that filter's lock. The alarm dialog replaces the whole
 * alarm filter under its own lock.
 */
#include "KEMDialog/ConditionEditors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/CriticalSection.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace kemdialog {

namespace {

bool IsConditionParam(int paramId)
{
    return paramId >= 1 && paramId <= kConditionParamCount;
}

// With cut set, a limit goes through ParamLimitValue before it is compared or stored; otherwise it
// is taken as typed.
double Limit(int paramId, double value, bool cut)
{
    return cut ? ParamLimitValue(paramId, value) : value;
}

// True when a condition other than skip tests the parameter.
bool ParamInUse(const HitEventFilter& filter, int paramId, int skip)
{
    const int n = ConditionCount(filter);
    for (int i = 0; i < n; ++i)
        if (i != skip && filter.Conditions[i].ParamId == paramId)
            return true;
    return false;
}

} // namespace

int ConditionCount(const HitEventFilter& filter)
{
    // FilterCount is a plain field that may hold a value outside the array. The other functions
    // take their loop bounds and slot checks from this clamped count, so a count of -3 reads as an
    // empty list.
    return std::clamp<int>(filter.FilterCount, 0, HitEventFilter::kMaxConditions);
}

ConditionEdit AddCondition(HitEventFilter& filter, int paramId, double min, double max, bool cut)
{
    const int n = ConditionCount(filter);
    // One slot stays free: the list holds at most 19 conditions.
    if (n + 1 >= HitEventFilter::kMaxConditions)
        return ConditionEdit::Full;
    // The limits are cut before the comparison, so a range whose ends become equal by cutting is
    // refused. Writing the test as !(min < max) also refuses NaN.
    min = Limit(paramId, min, cut);
    max = Limit(paramId, max, cut);
    // No slot has index -1, so ParamInUse looks at all conditions: a parameter may be tested by
    // one condition only.
    if (!IsConditionParam(paramId) || !(min < max) || ParamInUse(filter, paramId, -1))
        return ConditionEdit::Refused;
    filter.Conditions[n] = FilterCondition{paramId, min, max};
    filter.FilterCount = n + 1;
    return ConditionEdit::Done;
}

ConditionEdit ModifyCondition(HitEventFilter& filter, int slot, int paramId, double min, double max, bool cut)
{
    if (slot < 0 || slot >= ConditionCount(filter))
        return ConditionEdit::NoSuchSlot;
    min = Limit(paramId, min, cut);
    max = Limit(paramId, max, cut);
    // The edited slot is left out of the duplicate search, so a condition can keep its parameter
    // and change only its limits. A refusal leaves the slot as it was.
    if (!IsConditionParam(paramId) || !(min < max) || ParamInUse(filter, paramId, slot))
        return ConditionEdit::Refused;
    filter.Conditions[slot] = FilterCondition{paramId, min, max};
    return ConditionEdit::Done;
}

ConditionEdit DeleteCondition(HitEventFilter& filter, int slot)
{
    const int n = ConditionCount(filter);
    if (slot < 0 || slot >= n)
        return ConditionEdit::NoSuchSlot;
    // Closes the gap so that the used slots stay contiguous from 0. With n = 4 and slot = 1, slots
    // 2 and 3 move to 1 and 2, slot 3 is reset and the count becomes 3. For the last slot the
    // moved range is empty.
    std::move(filter.Conditions + slot + 1, filter.Conditions + n, filter.Conditions + slot);
    filter.Conditions[n - 1] = FilterCondition{};
    filter.FilterCount = n - 1;
    return ConditionEdit::Done;
}

QString ConditionParamName(int paramId)
{
    if (!IsConditionParam(paramId))
        return QString();
    // The descriptor table is indexed by the id itself, with no shift by one, so the range check
    // above has to come first.
    return QString::fromStdString(g_ParamDescriptors[static_cast<size_t>(paramId)].name);
}

// Whole-number parameters lose their fraction toward zero, so 3.9 shows as 3 and -3.9 as -3. For
// the others realFormat must be a format that takes one double.
QString ConditionLimitText(int paramId, double value, const char* realFormat)
{
    if (IsIntegerParam(paramId)) {
        // The cast is only defined inside the int range; limits from files may lie outside.
        const double whole = std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int>::min()),
                                        static_cast<double>(std::numeric_limits<int>::max()));
        return ui::fmt("%d", static_cast<int>(whole));
    }
    return ui::fmt(realFormat, value);
}

} // namespace kemdialog

using namespace kemdialog;

// The panel edits the caller's filter in place and keeps no conditions of its own, so that filter
// has to outlive the panel.
CConditionListPanel::CConditionListPanel(HitEventFilter& copy, bool cutWholeValues, const char* realFormat,
                                         QWidget* parent)
    : QWidget(parent), m_copy(copy), m_cut(cutWholeValues), m_format(realFormat)
{
    m_list = new QTreeWidget(this);
    ui::setControlId(m_list, kIdList);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({ui::str(354), ui::str(355), ui::str(356)});
    m_list->header()->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < 3; ++c)
        m_list->setColumnWidth(c, 110);
    m_list->setMinimumWidth(340);

    m_param = new QComboBox(this);
    ui::setControlId(m_param, kIdParam);
    m_min = new QLineEdit(this);
    ui::setControlId(m_min, kIdMin);
    m_max = new QLineEdit(this);
    ui::setControlId(m_max, kIdMax);
    auto* add = new QPushButton(ui::L("添加", "Add"), this);
    ui::setControlId(add, kIdAdd);
    auto* modify = new QPushButton(ui::L("修改", "Modify"), this);
    ui::setControlId(modify, kIdModify);
    auto* remove = new QPushButton(ui::L("删除", "Delete"), this);
    ui::setControlId(remove, kIdDelete);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(ui::L("参数", "Parameter"), this), 0, 0);
    fields->addWidget(m_param, 0, 1);
    fields->addWidget(new QLabel(ui::L("最小值", "Min"), this), 1, 0);
    fields->addWidget(m_min, 1, 1);
    fields->addWidget(new QLabel(ui::L("最大值", "Max"), this), 2, 0);
    fields->addWidget(m_max, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(modify);
    buttons->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &CConditionListPanel::OnAdd);
    connect(modify, &QPushButton::clicked, this, &CConditionListPanel::OnModify);
    connect(remove, &QPushButton::clicked, this, &CConditionListPanel::OnDelete);
    connect(m_list, &QTreeWidget::itemClicked, this, [this] { OnListClick(); });
}

void CConditionListPanel::OnInitDialog()
{
    m_param->clear();
    // Names go in by ascending id from 1, which makes the combo index id - 1; OnAdd, OnModify and
    // OnListClick rely on that.
    for (int id = 1; id <= kConditionParamCount; ++id)
        m_param->addItem(ConditionParamName(id));
    m_param->setCurrentIndex(0);
    m_list->clear();
    const int n = ConditionCount(m_copy);
    for (int i = 0; i < n; ++i)
        InsertConditionRow(m_copy.Conditions[i], i);
    // Zeros make both boxes readable from the start, so a user who never touches them is not
    // stopped by TakeLimits.
    m_min->setText(QStringLiteral("0"));
    m_max->setText(QStringLiteral("0"));
}

void CConditionListPanel::InsertConditionRow(const FilterCondition& condition, int row)
{
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < 3; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
    // The row is clamped to the valid insert positions and the item's real index is looked up
    // afterwards, so the texts land in the new item. The tree owns the item from here.
    m_list->insertTopLevelItem(std::clamp(row, 0, m_list->topLevelItemCount()), item);
    UpdateConditionRow(condition, m_list->indexOfTopLevelItem(item));
}

void CConditionListPanel::UpdateConditionRow(const FilterCondition& condition, int row)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (item == nullptr)
        return;
    item->setText(0, ConditionParamName(condition.ParamId));
    item->setText(1, ConditionLimitText(condition.ParamId, condition.Min, m_format));
    item->setText(2, ConditionLimitText(condition.ParamId, condition.Max, m_format));
}

// Accepts any finite number and sets the outputs only when both boxes parse. The order of the two
// limits is not checked here but when a condition is added or modified.
bool CConditionListPanel::TakeLimits(double& min, double& max)
{
    const double any = std::numeric_limits<double>::max();
    const std::optional<double> lo = ui::readNumber(m_min, -any, any);
    if (!lo)
        return false;
    const std::optional<double> hi = ui::readNumber(m_max, -any, any);
    if (!hi)
        return false;
    min = *lo;
    max = *hi;
    return true;
}

int CConditionListPanel::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return -1;
    // Starts one past the last row and takes the lowest selected index. The result doubles as the
    // slot number in the filter copy.
    int first = m_list->topLevelItemCount();
    for (QTreeWidgetItem* item : selected)
        first = std::min(first, m_list->indexOfTopLevelItem(item));
    return first;
}

void CConditionListPanel::OnAdd()
{
    // The same limit as in AddCondition, tested first so that the user gets the message before the
    // boxes are read.
    if (ConditionCount(m_copy) + 1 >= HitEventFilter::kMaxConditions) {
        ui::messageBoxRes(kStrTooMany);
        return;
    }
    double min = 0.0;
    double max = 0.0;
    if (!TakeLimits(min, max))
        return;
    if (AddCondition(m_copy, m_param->currentIndex() + 1, min, max, m_cut) != ConditionEdit::Done)
        return;
    // AddCondition fills the slot after the last used one, so the new condition is at count - 1
    // and its row goes to the end of the table.
    const int slot = ConditionCount(m_copy) - 1;
    InsertConditionRow(m_copy.Conditions[slot], m_list->topLevelItemCount());
}

void CConditionListPanel::OnModify()
{
    const int row = SelectedRow();
    if (row < 0) {
        ui::messageBoxRes(kStrNoSelection);
        return;
    }
    double min = 0.0;
    double max = 0.0;
    if (!TakeLimits(min, max))
        return;
    // The row is redrawn from the stored condition, not from the typed text, so it shows the
    // limits after any cutting.
    if (ModifyCondition(m_copy, row, m_param->currentIndex() + 1, min, max, m_cut) == ConditionEdit::Done)
        UpdateConditionRow(m_copy.Conditions[row], row);
}

void CConditionListPanel::OnDelete()
{
    const int row = SelectedRow();
    // The copy is changed first, and the row goes only if that worked; otherwise later rows would
    // no longer match their slots.
    if (row < 0 || DeleteCondition(m_copy, row) != ConditionEdit::Done)
        return;
    delete m_list->takeTopLevelItem(row);
}

void CConditionListPanel::OnListClick()
{
    const int row = SelectedRow();
    // The row must also lie inside the clamped count before it is used to index the conditions.
    if (row < 0 || row >= ConditionCount(m_copy))
        return;
    const FilterCondition& c = m_copy.Conditions[row];
    // A parameter id from a file that is not in the list leaves the choice as it is.
    if (c.ParamId >= 1 && c.ParamId <= kConditionParamCount)
        m_param->setCurrentIndex(c.ParamId - 1);
    // As the dialog exchange shows a double: 15 significant digits, so Modify keeps the value.
    m_min->setText(ui::fmt("%.15g", c.Min));
    m_max->setText(ui::fmt("%.15g", c.Max));
}

// The target is chosen once, at construction, and edits go to a copy of it. Without a target the
// page works on a default filter. m_copy is built from m_target, so m_target has to be declared
// before it.
CKEMParamFilterSetDlg::CKEMParamFilterSetDlg(QWidget* parent)
    : CKEMOptionPage(kTemplateId, ui::L("参数滤波器设置", "Hit-data Filter Setup"), parent),
      m_targetKind(g_nFilterTarget), m_target(FilterForTarget(g_nFilterTarget)),
      m_copy(m_target != nullptr ? std::make_unique<HitEventFilter>(*m_target) : std::make_unique<HitEventFilter>())
{
}

void CKEMParamFilterSetDlg::CreateControls()
{
    m_panel = new CConditionListPanel(*m_copy, true, "%lf", this);
    m_enable = new QCheckBox(ui::L("启用滤波器", "Enable filter"), this);
    ui::setControlId(m_enable, kIdEnable);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enable);
    layout->addWidget(m_panel);
}

bool CKEMParamFilterSetDlg::OnInitDialog()
{
    m_panel->OnInitDialog();
    m_enable->setChecked(m_copy->IsActiveFilter != 0);
    return true;
}

bool CKEMParamFilterSetDlg::TakeValues()
{
    double min = 0.0;
    double max = 0.0;
    // The numbers are discarded: the call only makes sure that both limit boxes can be read.
    // Conditions enter the copy through the panel's buttons, so typed but unadded limits are not
    // stored.
    return m_panel->TakeLimits(min, max);
}

void CKEMParamFilterSetDlg::OnOK()
{
    if (!IsCreated())
        return;
    m_copy->IsActiveFilter = m_enable->isChecked() ? 1 : 0;
    // With no target the edits end in the copy.
    if (m_target == nullptr)
        return;
    const HitEventFilter& copy = *m_copy;
    // Copies just what this page edits. The target's other settings, such as the location radius,
    // belong to other pages and keep their current values.
    const auto write = [&copy](HitEventFilter& target) {
        std::copy(std::begin(copy.Conditions), std::end(copy.Conditions), std::begin(target.Conditions));
        target.FilterCount = copy.FilterCount;
        target.IsActiveFilter = copy.IsActiveFilter;
    };
    // The view's own filter is read by its polling thread: the view takes the change.
    if (m_targetKind == 0 && EditSelectedViewFilter(write))
        return;
    // Threads match with the hardware and the global filter while the sheet writes them.
    std::lock_guard lock(g_SystemConfig.FilterLock(*m_target));
    write(*m_target);
}

CKEMParamAlarmSetDlg::CKEMParamAlarmSetDlg(QWidget* parent) : ui::Dialog(kTemplateId, parent)
{
    // The panel below is bound to m_copy, so the copy is filled before the panel shows its rows.
    m_copy = g_SystemConfig.AlarmFilter;
    setWindowTitle(ui::L("参数报警设置", "Hit Data Alarm Setup"));

    // Unlike the filter page, this dialog passes false for cutting, so limits are stored as typed.
    m_panel = new CConditionListPanel(m_copy, false, "%.5lf", this);
    m_enable = new QCheckBox(ui::L("启用报警", "Enable Alarm"), this);
    ui::setControlId(m_enable, kIdEnableAlarm);
    auto* light = new QCheckBox(QStringLiteral("Enable Light Alarm"), this);
    ui::setControlId(light, kIdLight);
    light->hide();
    auto* relay = new QCheckBox(QStringLiteral("Enable Relay Alarm"), this);
    ui::setControlId(relay, kIdRelay);
    relay->hide();
    auto* duration = new QLineEdit(this);
    ui::setControlId(duration, kIdDuration);
    duration->hide();
    // Shown for the look only; nothing reads it.
    auto* buzzer = new QCheckBox(ui::L("启用蜂鸣器报警", "Enable Buzzer Alarm"), this);
    ui::setControlId(buzzer, kIdBuzzer);
    buzzer->setEnabled(false);

    const auto [ok, cancel] = ui::makeOkCancelButtons(this);
    ok->setDefault(true);

    auto* checks = new QHBoxLayout;
    checks->addWidget(m_enable);
    checks->addWidget(buzzer);
    checks->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(checks);
    layout->addWidget(m_panel);
    layout->addLayout(buttons);

    m_panel->OnInitDialog();
    m_enable->setChecked(m_copy.IsActiveFilter != 0);
}

bool CKEMParamAlarmSetDlg::validate()
{
    double min = 0.0;
    double max = 0.0;
    // Unreadable limit boxes stop the dialog before anything is stored; the parsed numbers
    // themselves are not used.
    if (!m_panel->TakeLimits(min, max))
        return false;
    m_copy.IsActiveFilter = m_enable->isChecked() ? 1 : 0;
    // The whole filter is replaced while the lock is held, so a reader that takes the same lock
    // sees either the old alarm filter or the new one, not a mixture.
    std::lock_guard lock(g_SystemConfig.AlarmFilterLock);
    g_SystemConfig.AlarmFilter = m_copy;
    return true;
}
