/*
 * Lets the user set up three further Y axes of a graph, each with its own column of controls. The
 * opener fills m_header and m_axes and calls DoModal, which loads the controls from those blocks
 * before the dialog runs. Some click handlers write to the blocks at once, while the remaining
 * choices stay in the controls until validate collects everything on OK. The blocks therefore
 * count as the user's choice after OK alone, and by then the enabled ones have been moved to the
 * front.
 */
#include "KEMView/DialogMultiYAxisSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "KEMView/KEMView.h"
#include "UiKit/Res.h"
#include "UiKit/SysColor.h"

namespace {

// Parameter types offered for a Y axis. The combo entries start at type 3, so an entry's position
// is not its type; the type travels as item data.
constexpr int kFirstYType = 3;
constexpr int kLastYType = 31;
constexpr int kChannels = 128;
constexpr int kStatistics = 3;
// Position in the statistics box, which is also the value stored in StatStyle: the third of the
// texts FillStatistics adds.
constexpr int kStatisticSum = 2;

// The entry whose data is value, else the first.
void SelectByData(QComboBox* box, int value)
{
    // findData gives -1 for an unknown value; falling back to the first entry keeps the box from
    // standing without a selection.
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// The entry at position, else the first.
void SelectAt(QComboBox* box, int position)
{
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : 0);
}

} // namespace

// Type 14 reads alias 3, as aliases count from type 11. If the alias list is too short for the
// type, the ordinary name is used, and a type outside both lists gives an empty text.
QString GraphParamName(const SessionSettings& settings, int type)
{
    if (type >= 11 && type <= 22 && static_cast<size_t>(type - 11) < settings.ParamAlias.size())
        return QString::fromStdString(settings.ParamAlias[static_cast<size_t>(type - 11)]);
    if (type >= 0 && static_cast<size_t>(type) < settings.ParamNames.size())
        return QString::fromStdString(settings.ParamNames[static_cast<size_t>(type)]);
    return {};
}

CDialogMultiYAxisSetup::CDialogMultiYAxisSetup(QStringList paramNames, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_paramNames(std::move(paramNames))
{
    setWindowTitle(ui::L("更多的 Y 轴设置", "More Y-axis settings"));
    BuildControls();
}

// Creates the controls once, empty; OnInitDialog fills them. The group boxes and the dialog own
// the widgets as their Qt parents, so m_controls merely points at them.
void CDialogMultiYAxisSetup::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    for (int a = 0; a < kAxisCount; ++a) {
        const AxisIds& ids = kAxisIds[a];
        AxisControls& c = m_controls[a];
        // The first block belongs to Y2: the graph's own Y axis is not edited here.
        const QString axis = QStringLiteral("Y%1").arg(a + 2);
        auto* group = new QGroupBox(axis, this);
        row->addWidget(group);
        auto* grid = new QGridLayout(group);

        c.enable = new QCheckBox(ui::L("启用 %1 轴", "Enable %1 Axis").arg(axis), group);
        ui::setControlId(c.enable, ids.enable);
        grid->addWidget(c.enable, 0, 0, 1, 2);
        const auto labelled = [&](int line, const QString& label, QWidget* control, int id) {
            ui::setControlId(control, id);
            grid->addWidget(new QLabel(label, group), line, 0);
            grid->addWidget(control, line, 1);
        };
        c.yType = new QComboBox(group);
        labelled(1, ui::L("%1 轴：", "%1 Axis:").arg(axis), c.yType, ids.yType);
        c.mode = new QComboBox(group);
        labelled(2, ui::L("显示模式：", "Display mode:"), c.mode, ids.mode);
        c.channel = new QComboBox(group);
        labelled(3, ui::L("相关通道：", "Related channels:"), c.channel, ids.channel);
        c.color = new QPushButton(group);
        labelled(4, ui::L("色彩：", "Color:"), c.color, ids.color);
        c.statistic = new QComboBox(group);
        labelled(5, ui::L("统计：", "Statistics:"), c.statistic, ids.statistic);
        c.maximum = new QLineEdit(group);
        labelled(6, ui::L("最大值：", "Max value:"), c.maximum, ids.maximum);
        c.minimum = new QLineEdit(group);
        labelled(7, ui::L("最小值：", "Min value:"), c.minimum, ids.minimum);
        c.automatic = new QCheckBox(ui::L("自动", "Auto"), group);
        ui::setControlId(c.automatic, ids.automatic);
        grid->addWidget(c.automatic, 8, 1);
        c.added = new QCheckBox(ui::L("Y值累加", "Added"), group);
        ui::setControlId(c.added, ids.added);
        grid->addWidget(c.added, 9, 1);

        // clicked and activated report user actions, not setChecked or setCurrentIndex. That
        // matters, as OnEnableClicked and OnAutomaticClicked flip the stored flag: with toggled,
        // filling the controls would flip it as well.
        connect(c.enable, &QCheckBox::clicked, this, [this, a] { OnEnableClicked(a); });
        connect(c.automatic, &QCheckBox::clicked, this, [this, a] { OnAutomaticClicked(a); });
        connect(c.yType, &QComboBox::activated, this, [this, a] { OnYTypeChanged(a); });
        connect(c.color, &QPushButton::clicked, this, [this, a] { OnColorClicked(a); });
    }
    const ui::OkCancelButtons buttons = ui::makeOkCancelButtons(this);
    buttons.ok->setText(ui::L("确定(&O)", "OK(&O)"));
    buttons.cancel->setText(ui::L("取消(&C)", "Cancel(&C)"));
    buttons.ok->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(buttons.ok);
    bottom->addWidget(buttons.cancel);
    outer->addLayout(bottom);
}

// The blocks and the header must be filled before this call, because the controls are loaded from
// them here.
int CDialogMultiYAxisSetup::DoModal()
{
    OnInitDialog();
    return doModal();
}

void CDialogMultiYAxisSetup::FillStatistics(int axis)
{
    QComboBox* box = m_controls[axis].statistic;
    // A filled box is left alone, which keeps its selection and allows calling this again on a
    // type change.
    if (box->count() == kStatistics)
        return;
    box->clear();
    for (unsigned id : {165u, 166u, 167u})
        box->addItem(ui::str(id));
}

void CDialogMultiYAxisSetup::ShowColor(int axis)
{
    QPixmap swatch(40, 12);
    swatch.fill(ui::fromColorRef(m_controls[axis].colorRef));
    m_controls[axis].color->setIcon(QIcon(swatch));
    // The icon size is set to the swatch's, as the button would otherwise draw it at the style's
    // default size.
    m_controls[axis].color->setIconSize(swatch.size());
}

void CDialogMultiYAxisSetup::OnInitDialog()
{
    // Decides whether display mode 2 is offered. With another X type a stored LineStyle of 2 finds
    // no entry, so the first mode is shown and OK stores 0.
    const bool bars = m_header.XValueType == 2 || m_header.XValueType == 3;
    for (int a = 0; a < kAxisCount; ++a) {
        const GraphSeriesConfig& s = m_axes[a];
        AxisControls& c = m_controls[a];
        const bool on = s.Enabled != 0;
        c.enable->setChecked(on);

        // The boxes are cleared before filling, so a second run does not list the entries twice.
        c.yType->clear();
        for (int type = kFirstYType; type <= kLastYType; ++type)
            c.yType->addItem(m_paramNames.value(type), type);
        SelectByData(c.yType, s.YValueType);

        c.mode->clear();
        c.mode->addItem(ui::str(159), 0);
        c.mode->addItem(ui::str(160), 1);
        if (bars)
            c.mode->addItem(ui::str(161), 2);
        // Mode 3 stands at position 3 with the bar mode present and at position 2 without it;
        // hence the selection by data.
        c.mode->addItem(ui::str(292), 3);
        SelectByData(c.mode, s.LineStyle);

        c.channel->clear();
        // The entry at position 0 comes before the channels, so position and channel number agree:
        // channel 5 is at position 5, and ChannelId can be used as an index directly.
        c.channel->addItem(ui::str(163));
        for (int channel = 1; channel <= kChannels; ++channel)
            c.channel->addItem(QString::number(channel));
        SelectAt(c.channel, s.ChannelId);

        c.colorRef = s.Color;
        ShowColor(a);
        FillStatistics(a);
        SelectAt(c.statistic, s.StatStyle);
        c.added->setChecked(s.IsAdded != 0);

        ShowAxisState(a, AddedApplies(s.YValueType));
    }
}

// Works from the block, not from the controls, so the block must be up to date before the call.
void CDialogMultiYAxisSetup::ShowAxisState(int axis, bool addedEnabled)
{
    const GraphSeriesConfig& s = m_axes[axis];
    AxisControls& c = m_controls[axis];
    const bool on = s.Enabled != 0;
    for (QWidget* control : {static_cast<QWidget*>(c.yType), static_cast<QWidget*>(c.mode),
                             static_cast<QWidget*>(c.channel), static_cast<QWidget*>(c.color)})
        control->setEnabled(on);
    c.added->setEnabled(addedEnabled);
    c.statistic->setEnabled(StatisticsApply());
    // A nonzero DefYRange means an automatic range, so the limits can be typed only on an enabled
    // axis with that flag at 0.
    c.maximum->setEnabled(on && s.DefYRange == 0);
    c.minimum->setEnabled(on && s.DefYRange == 0);
    c.automatic->setChecked(s.DefYRange != 0);
    c.automatic->setEnabled(on);
    // Typed values not yet confirmed go: the stored range comes back.
    c.maximum->setText(ui::fmt("%lf", s.MaxYRange));
    c.minimum->setText(ui::fmt("%lf", s.MinYRange));
}

// Flips the flag in the block and sets the check box from it, which relies on both having agreed
// since OnInitDialog. The call to ShowAxisState also puts the stored range back into the limit
// boxes.
void CDialogMultiYAxisSetup::OnEnableClicked(int axis)
{
    GraphSeriesConfig& s = m_axes[axis];
    AxisControls& c = m_controls[axis];
    s.Enabled = s.Enabled != 0 ? 0 : 1;
    c.enable->setChecked(s.Enabled != 0);
    ShowAxisState(axis, s.Enabled != 0);
}

// Changes the flag and the two limit boxes alone. Typed limits stay in place, unlike after a click
// on the enable box.
void CDialogMultiYAxisSetup::OnAutomaticClicked(int axis)
{
    GraphSeriesConfig& s = m_axes[axis];
    AxisControls& c = m_controls[axis];
    s.DefYRange = s.DefYRange != 0 ? 0 : 1;
    c.automatic->setChecked(s.DefYRange != 0);
    c.maximum->setEnabled(s.DefYRange == 0);
    c.minimum->setEnabled(s.DefYRange == 0);
}

// Stores the type at once, since whether the Added box is open depends on it.
void CDialogMultiYAxisSetup::OnYTypeChanged(int axis)
{
    AxisControls& c = m_controls[axis];
    if (c.yType->currentIndex() < 0)
        return;
    GraphSeriesConfig& s = m_axes[axis];
    s.YValueType = c.yType->currentData().toInt();
    c.added->setEnabled(AddedApplies(s.YValueType));
    // Hits are counted up.
    if (s.YValueType == kHitCountType) {
        FillStatistics(axis);
        // Preselects the sum but does not lock it; choosing another type afterwards leaves this
        // selection standing.
        c.statistic->setCurrentIndex(kStatisticSum);
    }
}

// The colour is kept beside the controls and reaches the block in validate. If the picker reports
// no choice, the old colour and swatch stay.
void CDialogMultiYAxisSetup::OnColorClicked(int axis)
{
    uint32_t chosen = 0;
    if (CKEMView::PickColor(m_controls[axis].colorRef, chosen)) {
        m_controls[axis].colorRef = chosen;
        ShowColor(axis);
    }
}

// Reads all controls again, including values the handlers have stored already, then sorts the
// blocks. It refuses nothing: every input leads to true.
bool CDialogMultiYAxisSetup::validate()
{
    for (int a = 0; a < kAxisCount; ++a) {
        GraphSeriesConfig& s = m_axes[a];
        const AxisControls& c = m_controls[a];
        s.Enabled = c.enable->isChecked() ? 1 : 0;
        // Without a selection the block keeps its type; the same holds for the mode below.
        if (c.yType->currentIndex() >= 0)
            s.YValueType = c.yType->currentData().toInt();
        if (c.mode->currentIndex() >= 0)
            s.LineStyle = c.mode->currentData().toInt();
        s.ChannelId = c.channel->currentIndex();
        s.IsAdded = c.added->isChecked() ? 1 : 0;
        s.Color = c.colorRef;
        s.StatStyle = c.statistic->currentIndex();
        s.DefYRange = c.automatic->isChecked() ? 1 : 0;
        // A text that is no number reads 0.
        s.MaxYRange = c.maximum->text().trimmed().toDouble();
        s.MinYRange = c.minimum->text().trimmed().toDouble();
    }
    // The view shows as many of the first blocks as are enabled: enabled axes go first.
    for (int a = 0; a + 1 < kAxisCount; ++a) {
        // With the axes off, on, on the first pass gives on, off, on and the second on, on, off.
        // The enabled ones keep their order among themselves, but a block set up as Y3 may end up
        // as Y2.
        if (m_axes[a].Enabled != 0)
            continue;
        for (int later = a + 1; later < kAxisCount; ++later) {
            if (m_axes[later].Enabled != 0) {
                // Whole blocks are swapped and the controls are not, so the two no longer match
                // until OnInitDialog loads them again.
                std::swap(m_axes[a], m_axes[later]);
                break;
            }
        }
    }
    return true;
}
