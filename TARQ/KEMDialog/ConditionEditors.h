#pragma once
// The editors of a filter's hit-data conditions: the parameter-filter page of the option
// sheet and the alarm dialog. Both edit a private copy and write it back only on OK.
#include <QString>
#include <QWidget>

#include <memory>

#include "KEMDialog/OptionPage.h"
#include "KEMCommon/HitEventFilter.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kemdialog {

// The parameters a condition may test: ids 1 to 10.
constexpr int kConditionParamCount = 10;

enum class ConditionEdit {
    Done,
    Full,       // the list takes no further condition
    Refused,    // minimum not below maximum, or the parameter is in use
    NoSuchSlot, // a slot beyond the conditions in use
};

// Conditions in use, whatever count a file left in the filter.
int ConditionCount(const HitEventFilter& filter);
// cut: whole-valued parameters take whole limits (the filter page).
ConditionEdit AddCondition(HitEventFilter& filter, int paramId, double min, double max, bool cut);
// Replaces the condition in slot; a refused change leaves the slot as it was.
ConditionEdit ModifyCondition(HitEventFilter& filter, int slot, int paramId, double min, double max, bool cut);
// Removes the slot and moves the later ones up.
ConditionEdit DeleteCondition(HitEventFilter& filter, int slot);

// The descriptor name of a condition parameter; "" for an id outside 1..10.
QString ConditionParamName(int paramId);
// A limit as a list cell shows it: "%d" of the whole part for whole-valued parameters,
// else realFormat.
QString ConditionLimitText(int paramId, double value, const char* realFormat);

} // namespace kemdialog

// The list, the parameter choice, the limit edits and the Add/Modify/Delete buttons that
// both editors show, over the copy their owner holds.
class CConditionListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIdList = 1075;
    static constexpr int kIdMin = 1088;
    static constexpr int kIdMax = 1090;
    static constexpr int kIdParam = 1091;
    static constexpr int kIdAdd = 1093;
    static constexpr int kIdModify = 1078;
    static constexpr int kIdDelete = 1079;
    static constexpr unsigned kStrTooMany = 357;
    static constexpr unsigned kStrNoSelection = 358;

    CConditionListPanel(HitEventFilter& copy, bool cutWholeValues, const char* realFormat, QWidget* parent);

    void OnInitDialog();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnListClick();
    void InsertConditionRow(const FilterCondition& condition, int row);
    void UpdateConditionRow(const FilterCondition& condition, int row);

    QTreeWidget* List() const { return m_list; }
    QComboBox* ParamList() const { return m_param; }
    QLineEdit* MinEdit() const { return m_min; }
    QLineEdit* MaxEdit() const { return m_max; }

    // The limits in the edits; empty after telling the user about a text that is no number.
    bool TakeLimits(double& min, double& max);

private:
    int SelectedRow() const;

    HitEventFilter& m_copy;
    bool m_cut;
    const char* m_format;
    QTreeWidget* m_list = nullptr;
    QComboBox* m_param = nullptr;
    QLineEdit* m_min = nullptr;
    QLineEdit* m_max = nullptr;
};

// The parameter-filter page: the conditions of the filter the selector names.
class CKEMParamFilterSetDlg : public CKEMOptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 206;
    static constexpr int kIdEnable = 1096;

    // Takes its target from g_nFilterTarget.
    explicit CKEMParamFilterSetDlg(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

    void OnAdd() { m_panel->OnAdd(); }
    void OnModify() { m_panel->OnModify(); }
    void OnDelete() { m_panel->OnDelete(); }
    void OnListClick() { m_panel->OnListClick(); }

    HitEventFilter* Target() const { return m_target; }
    const HitEventFilter& Copy() const { return *m_copy; }
    CConditionListPanel* Panel() const { return m_panel; }

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    int m_targetKind;
    HitEventFilter* m_target;
    std::unique_ptr<HitEventFilter> m_copy;
    CConditionListPanel* m_panel = nullptr;
    QCheckBox* m_enable = nullptr;
};

// The alarm dialog: the conditions of the configuration's alarm filter.
class CKEMParamAlarmSetDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30726;
    static constexpr int kIdEnableAlarm = 1227;
    static constexpr int kIdLight = 1228;
    static constexpr int kIdBuzzer = 1229;
    static constexpr int kIdRelay = 1230;
    static constexpr int kIdDuration = 1289;

    explicit CKEMParamAlarmSetDlg(QWidget* parent = nullptr);

    void OnAdd() { m_panel->OnAdd(); }
    void OnModify() { m_panel->OnModify(); }
    void OnDelete() { m_panel->OnDelete(); }
    void OnListClick() { m_panel->OnListClick(); }

    const HitEventFilter& Copy() const { return m_copy; }
    CConditionListPanel* Panel() const { return m_panel; }

protected:
    // Writes the copy into the alarm filter.
    bool validate() override;

private:
    HitEventFilter m_copy;
    CConditionListPanel* m_panel = nullptr;
    QCheckBox* m_enable = nullptr;
};
