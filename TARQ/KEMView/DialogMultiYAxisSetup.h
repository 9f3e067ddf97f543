#pragma once
// The set-up of the correlation graph's second, third and fourth series (the Y2 to Y4
// axes). The opener hands in the graph's header and the three blocks and takes the blocks
// back after OK; the dialog talks to no view.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "KEMView/RelGraphModel.h"
#include "Session/AcquisitionSession.h"
#include "UiKit/Dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// A parameter's text in the graph's parameter boxes: the alias of an external parameter
// (11 to 22), else its name.
QString GraphParamName(const SessionSettings& settings, int type);

class CDialogMultiYAxisSetup : public ui::Dialog {
public:
    static constexpr int kTemplateId = 655;
    static constexpr int kAxisCount = 3;
    static constexpr int kHitCountType = 24;

    // Control ids of one axis.
    struct AxisIds {
        int enable;
        int yType;
        int mode;
        int channel;
        int color;
        int statistic;
        int maximum;
        int minimum;
        int automatic;
        int added;
    };
    static constexpr AxisIds kAxisIds[kAxisCount] = {
        {1103, 1072, 1075, 1078, 1106, 1111, 1109, 1110, 1083, 1139},
        {1104, 1073, 1076, 1079, 1107, 1112, 1007, 1099, 1085, 1140},
        {1105, 1074, 1077, 1080, 1108, 1113, 1008, 1100, 1084, 1141},
    };

    // paramNames: the text of every parameter type 0 to 31.
    explicit CDialogMultiYAxisSetup(QStringList paramNames, QWidget* parent = nullptr);

    // Filled by the opener before the run; after OK the blocks hold the user's choice, the
    // enabled ones first.
    GraphConfig m_header;
    GraphSeriesConfig m_axes[kAxisCount];

    // Fills the controls from the blocks and runs the dialog modally.
    int DoModal();
    void OnInitDialog();

    void OnEnableClicked(int axis);
    void OnAutomaticClicked(int axis);
    void OnYTypeChanged(int axis);
    void OnColorClicked(int axis);

protected:
    // OK: the controls into the blocks, the enabled axes moved forward.
    bool validate() override;

private:
    struct AxisControls {
        QCheckBox* enable = nullptr;
        QComboBox* yType = nullptr;
        QComboBox* mode = nullptr;
        QComboBox* channel = nullptr;
        QPushButton* color = nullptr;
        QComboBox* statistic = nullptr;
        QLineEdit* maximum = nullptr;
        QLineEdit* minimum = nullptr;
        QCheckBox* automatic = nullptr;
        QCheckBox* added = nullptr;
        uint32_t colorRef = 0;
    };
    void BuildControls();
    void FillStatistics(int axis);
    // The controls of an axis opened and closed after its block, its range shown again.
    void ShowAxisState(int axis, bool addedEnabled);
    void ShowColor(int axis);
    // The statistic applies to time and channel bins only.
    bool StatisticsApply() const { return m_header.XValueType == 1 || m_header.XValueType == 2; }
    bool AddedApplies(int yType) const { return m_header.XValueType != 2 && yType != kHitCountType; }

    QStringList m_paramNames;
    AxisControls m_controls[kAxisCount];
};
