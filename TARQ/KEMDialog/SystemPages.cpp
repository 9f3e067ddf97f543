/*
 * Three settings pages that copy values out of the global g_SystemConfig, hold them in members
 * while the user edits, and write them back in OnOK. OnOK first ends the focused edit and then
 * runs TakeValues again, so the last typed entry counts. The FFT page corrects band edges as their
 * edits lose focus, while the other two check a number with readInt and store nothing in OnOK when
 * it is refused. The alert switch is the exception: it reaches the configuration on the click
 * itself, under the alarm filter's lock.
 */
#include "KEMDialog/SystemPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <climits>
#include <cmath>
#include <mutex>

#include "KEMCommon/SystemConfig.h"
#include "UiKit/Dialog.h"
#include "UiKit/Res.h"

using kemdialog::ParseLenientDouble;
using kemdialog::TruncateToUint32;

namespace {

// String ids of the window names. The position in this array is the value stored as WinType, so
// reordering it would change the meaning of saved settings.
constexpr unsigned kWindowNames[] = {386, 388, 390, 392, 394};

QGridLayout* PageLayout(QWidget* page)
{
    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    return layout;
}

// A band edge as the configuration keeps it: truncated towards zero.
uint32_t EdgeToStored(float value)
{
    const double t = std::trunc(static_cast<double>(value));
    // True only for NaN, which must not reach the integer cast below.
    if (!(t == t))
        return 0;
    // Held to the int range first, because casting a larger value would be undefined.
    const double held = t < INT_MIN ? INT_MIN : (t > INT_MAX ? INT_MAX : t);
    // Going through int32_t keeps negative edges: -5.7 is truncated to -5 and stored as
    // 4294967291, which StoredToEdge turns back into -5.
    return static_cast<uint32_t>(static_cast<int32_t>(held));
}

float StoredToEdge(uint32_t value)
{
    // A float holds whole numbers exactly up to 16777216; larger edges may be rounded.
    return static_cast<float>(static_cast<int32_t>(value));
}

float ReadEdge(const QString& text)
{
    return static_cast<float>(ParseLenientDouble(text.toStdString()));
}

} // namespace

// ---- FFT ----

CKEMPropPage_FftParamSet::CKEMPropPage_FftParamSet(QWidget* parent)
    : CKEMSystemPage(kTemplateId, ui::L("FFT设置", "FFT Setup"), parent)
{
    // Loaded before any control exists: OnInitDialog shows several of these members, and
    // ValidateBand clamps against the edges held here.
    const SpectrumSettings& s = g_SystemConfig.ExParam.Spectrum;
    m_window = s.WinType;
    m_ramSize = s.RamSize;
    m_fftLength = s.FFTLen;
    m_decimation = s.DecimateRate;
    for (int k = 0; k < kBands; ++k) {
        m_bandEnable[static_cast<size_t>(k)] = s.PartPowerEnables[k] != 0;
        m_from[static_cast<size_t>(k)] = StoredToEdge(s.PartPowerFroms[k]);
        m_to[static_cast<size_t>(k)] = StoredToEdge(s.PartPowerTos[k]);
    }
    m_totalStart = StoredToEdge(s.TotalPowerFrom);
    m_totalEnd = StoredToEdge(s.TotalPowerTo);
    // Either of the two low bits counts as enabled, but OnOK sets or clears both, so a stored 1
    // becomes 3 after OK with the box still ticked.
    m_enable = (s.WorkMode & 3u) != 0;
}

void CKEMPropPage_FftParamSet::CreateControls()
{
    QGridLayout* layout = PageLayout(this);
    layout->addWidget(new QLabel(ui::L("窗函数", "Window Function"), this), 0, 0);
    auto* list = new QComboBox(this);
    ui::setControlId(list, kWindowList);
    layout->addWidget(list, 0, 1, 1, 2);
    QLineEdit* ram = AddNumEdit(layout, 1, kRamEdit, ui::L("板上分配内存空间", "Assign Ram Space on Board"));
    // Hidden but still created, because TakeValues reads the RAM size back from this edit's text.
    ram->hide();
    // AddNumEdit returns just the edit, so its label is found through the grid cell.
    layout->itemAtPosition(1, 0)->widget()->hide();
    QLineEdit* length = AddEdit(layout, 2, kFftLengthEdit, ui::L("FFT采样长度(K点)", "FFT Sampling Length(K pt.)"));
    QLineEdit* decimation = AddEdit(layout, 3, kDecimationEdit, ui::L("FFT抽取比", "FFT Decimation Ratio"));
    AddCheck(layout, 4, kEnableCheck, ui::L("启用FFT", "Enable FFT"));
    // editingFinished comes from the user leaving the edit or pressing Enter, not from setText, so
    // a handler can rewrite its own edit without being called again.
    connect(ram, &QLineEdit::editingFinished, this, [this] { OnRamKillFocus(); });
    connect(length, &QLineEdit::editingFinished, this, [this] { OnFftLengthKillFocus(); });
    connect(decimation, &QLineEdit::editingFinished, this, [this] { OnDecimationKillFocus(); });

    for (int k = 0; k < kBands; ++k) {
        // Rows 0 to 4 hold the general settings. In a band's row the name is in column 0, the
        // check box in 1, and the two labelled edits in 2-3 and 4-5.
        const int row = 5 + k;
        layout->addWidget(new QLabel(ui::fmt(ui::L("功率谱%d", "Partial Power No.%d").toUtf8().constData(), k + 1), this),
                          row, 0);
        AddCheck(layout, row, kBandChecks[k], ui::L("启用", "Enable"), 1, 1);
        QLineEdit* from = AddNumEdit(layout, row, kBandFromEdits[k], ui::L("起始(kHz)", "From(kHz)"), 2);
        QLineEdit* to = AddNumEdit(layout, row, kBandToEdits[k], ui::L("终止(kHz)", "To(kHz)"), 4);
        connect(from, &QLineEdit::editingFinished, this, [this, k] { ValidateBand(k, kFrom); });
        connect(to, &QLineEdit::editingFinished, this, [this, k] { ValidateBand(k, kTo); });
    }
    const int totalRow = 5 + kBands;
    layout->addWidget(new QLabel(ui::L("总功率", "Total Power"), this), totalRow, 0);
    QLineEdit* start = AddNumEdit(layout, totalRow, kTotalStartEdit, ui::L("起始", "Start"), 2);
    QLineEdit* end = AddNumEdit(layout, totalRow, kTotalEndEdit, ui::L("终止", "End"), 4);
    // The band argument is unused for the total edges; 0 merely passes ValidateBand's index check.
    connect(start, &QLineEdit::editingFinished, this, [this] { ValidateBand(0, kTotalStart); });
    connect(end, &QLineEdit::editingFinished, this, [this] { ValidateBand(0, kTotalEnd); });
    QPushButton* spacing = AddButton(layout, totalRow + 1, 4, kAutoSpacingButton, ui::L("自动间隔", "Auto Spacing"));
    connect(spacing, &QPushButton::clicked, this, [this] { OnAutoSpacing(); });
    layout->setRowStretch(totalRow + 2, 1);
}

bool CKEMPropPage_FftParamSet::OnInitDialog()
{
    auto* list = control<QComboBox>(kWindowList);
    for (unsigned id : kWindowNames)
        list->addItem(ui::str(id));
    // A stored index outside the list selects nothing, and the stored value stays.
    list->setCurrentIndex(m_window < std::size(kWindowNames) ? static_cast<int>(m_window) : -1);
    // Connected after the list is filled: adding the first item to an empty combo box selects it,
    // and OnWindowChange would then overwrite the stored window with 0.
    connect(list, &QComboBox::currentIndexChanged, this, [this] { OnWindowChange(); });
    SetText(kRamEdit, ui::fmt("%u", m_ramSize));
    SetText(kFftLengthEdit, ui::fmt("%d", static_cast<int>(m_fftLength)));
    // Shown for information; TakeValues still reads the text back, so the stored length is kept.
    control(kFftLengthEdit)->setEnabled(false);
    SetText(kDecimationEdit, ui::fmt("%d", static_cast<int>(m_decimation)));
    SetChecked(kEnableCheck, m_enable);

    // The band controls are filled from the configuration rather than from the members. TakeValues
    // later reads them back, so what is shown here is what gets saved if nobody edits it.
    const SpectrumSettings& s = g_SystemConfig.ExParam.Spectrum;
    for (int k = 0; k < kBands; ++k) {
        SetChecked(kBandChecks[k], s.PartPowerEnables[k] != 0);
        ShowEdge(kBandFromEdits[k], StoredToEdge(s.PartPowerFroms[k]));
        ShowEdge(kBandToEdits[k], StoredToEdge(s.PartPowerTos[k]));
    }
    ShowEdge(kTotalStartEdit, StoredToEdge(s.TotalPowerFrom));
    ShowEdge(kTotalEndEdit, StoredToEdge(s.TotalPowerTo));
    return true;
}

void CKEMPropPage_FftParamSet::ShowEdge(int id, float value)
{
    // %G leaves out trailing zeros, so 100 appears as "100" and 0.5 as "0.5".
    SetText(id, ui::fmt("%G", static_cast<double>(value)));
}

void CKEMPropPage_FftParamSet::ShowBand(int band)
{
    ShowEdge(kBandFromEdits[band], m_from[static_cast<size_t>(band)]);
    ShowEdge(kBandToEdits[band], m_to[static_cast<size_t>(band)]);
}

void CKEMPropPage_FftParamSet::OnWindowChange()
{
    const int index = control<QComboBox>(kWindowList)->currentIndex();
    // With nothing selected the index is -1 and the stored window type is kept.
    if (index >= 0)
        m_window = static_cast<uint32_t>(index);
}

void CKEMPropPage_FftParamSet::OnRamKillFocus()
{
    // "4096.7" becomes 4096; a negative or unreadable entry becomes 0.
    m_ramSize = TruncateToUint32(ParseLenientDouble(Text(kRamEdit).toStdString()));
}

void CKEMPropPage_FftParamSet::OnFftLengthKillFocus()
{
    m_fftLength = static_cast<uint32_t>(ui::parseLenientInt(Text(kFftLengthEdit).toStdString()));
}

void CKEMPropPage_FftParamSet::OnDecimationKillFocus()
{
    // Read as unsigned: a negative entry is a large ratio.
    const uint32_t typed = static_cast<uint32_t>(ui::parseLenientInt(Text(kDecimationEdit).toStdString()));
    // Held to 2..65535: 1 becomes 2, 70000 becomes 65535, and -1, read as 4294967295, also becomes
    // 65535. The corrected ratio is then shown in the edit.
    m_decimation = typed < 2 ? 2 : (typed > 65535 ? 65535 : typed);
    SetText(kDecimationEdit, ui::fmt("%u", m_decimation));
}

// Clamps one edited edge against its neighbours and shows the result. A band edge gives way to the
// total range and to its band's other edge, whereas a changed total edge moves the bands that no
// longer fit.
void CKEMPropPage_FftParamSet::ValidateBand(int band, int kind)
{
    if (band < 0 || band >= kBands)
        return;
    const size_t k = static_cast<size_t>(band);
    switch (kind) {
    case kFrom: {
        const float v = ReadEdge(Text(kBandFromEdits[band]));
        // With a total start of 10 and this band's end at 200, typing 5 gives 10 and typing 250
        // gives 200.
        m_from[k] = v < m_totalStart ? m_totalStart : (v > m_to[k] ? m_to[k] : v);
        ShowEdge(kBandFromEdits[band], m_from[k]);
        break;
    }
    case kTo: {
        const float v = ReadEdge(Text(kBandToEdits[band]));
        // The mirror case: the end cannot fall below this band's start or pass the total end.
        m_to[k] = v < m_from[k] ? m_from[k] : (v > m_totalEnd ? m_totalEnd : v);
        ShowEdge(kBandToEdits[band], m_to[k]);
        break;
    }
    case kTotalStart: {
        const float v = ReadEdge(Text(kTotalStartEdit));
        // Bounded only from above, by the total end; there is no lower limit.
        m_totalStart = v > m_totalEnd ? m_totalEnd : v;
        ShowEdge(kTotalStartEdit, m_totalStart);
        // Raising the start to 50 turns a band of 10-30 into 50-50. The lower edge is moved first
        // because the upper one is compared with its new value. Disabled bands are adjusted too.
        for (size_t b = 0; b < kBands; ++b) {
            m_from[b] = std::max(m_from[b], m_totalStart);
            m_to[b] = std::max(m_to[b], m_from[b]);
            ShowBand(static_cast<int>(b));
        }
        break;
    }
    case kTotalEnd: {
        const float v = ReadEdge(Text(kTotalEndEdit));
        m_totalEnd = v < m_totalStart ? m_totalStart : v;
        ShowEdge(kTotalEndEdit, m_totalEnd);
        // Here the upper edge goes first: with the end at 100, a band of 120-150 becomes 100-100
        // and one of 80-150 becomes 80-100.
        for (size_t b = 0; b < kBands; ++b) {
            m_to[b] = std::min(m_to[b], m_totalEnd);
            m_from[b] = std::min(m_from[b], m_to[b]);
            ShowBand(static_cast<int>(b));
        }
        break;
    }
    default: break;
    }
}

bool CKEMPropPage_FftParamSet::TakeValues()
{
    // The leave-focus handlers are called directly, so their values are taken even if an edit
    // never lost the focus.
    OnWindowChange();
    OnRamKillFocus();
    OnFftLengthKillFocus();
    OnDecimationKillFocus();
    m_enable = Checked(kEnableCheck);
    for (int k = 0; k < kBands; ++k) {
        const size_t b = static_cast<size_t>(k);
        m_bandEnable[b] = Checked(kBandChecks[k]);
        // Edges are read as typed, without ValidateBand's clamping. OnKillActive and OnOK end the
        // focused edit beforehand, so the clamped text is already in place.
        m_from[b] = ReadEdge(Text(kBandFromEdits[k]));
        m_to[b] = ReadEdge(Text(kBandToEdits[k]));
    }
    m_totalStart = ReadEdge(Text(kTotalStartEdit));
    m_totalEnd = ReadEdge(Text(kTotalEndEdit));
    // Entries on this page are corrected rather than refused, so it does not hold the user back.
    return true;
}

// Divides the total range evenly among the enabled bands and leaves the edges of disabled ones as
// they are.
void CKEMPropPage_FftParamSet::OnAutoSpacing()
{
    // The band check boxes have no handler of their own, so m_bandEnable is current only after
    // this call.
    TakeValues();
    int enabled = 0;
    for (bool on : m_bandEnable)
        enabled += on ? 1 : 0;
    // Also keeps the division below from dividing by zero.
    if (enabled == 0)
        return;
    // A total range of 0-300 with three enabled bands gives a width of 100 and bands of 0-100,
    // 100-200 and 200-300.
    const float width = (m_totalEnd - m_totalStart) / static_cast<float>(enabled);
    int n = 0;
    for (int k = 0; k < kBands; ++k) {
        const size_t b = static_cast<size_t>(k);
        if (!m_bandEnable[b])
            continue;
        // n counts enabled bands only, so a disabled one in between leaves no gap.
        m_from[b] = m_totalStart + static_cast<float>(n++) * width;
        m_to[b] = m_from[b] + width;
        ShowBand(k);
    }
}

void CKEMPropPage_FftParamSet::OnOK()
{
    // Losing the focus triggers the edit's clamping, which has to happen before TakeValues reads
    // the text.
    EndFocusedEdit();
    TakeValues();
    SpectrumSettings& s = g_SystemConfig.ExParam.Spectrum;
    s.WinType = m_window;
    s.RamSize = m_ramSize;
    for (int k = 0; k < kBands; ++k) {
        const size_t b = static_cast<size_t>(k);
        s.PartPowerEnables[k] = m_bandEnable[b] ? 1 : 0;
        // Fractions are lost here: an edge of 33.3 is saved as 33.
        s.PartPowerFroms[k] = EdgeToStored(m_from[b]);
        s.PartPowerTos[k] = EdgeToStored(m_to[b]);
    }
    s.TotalPowerFrom = EdgeToStored(m_totalStart);
    s.TotalPowerTo = EdgeToStored(m_totalEnd);
    // Only the two low bits change: 4 becomes 7 when enabled, and 7 becomes 4 when disabled.
    if (m_enable)
        s.WorkMode |= 3u;
    else
        s.WorkMode &= ~3u;
    s.FFTEnable = m_enable ? 1 : 0;
    s.DecimateRate = m_decimation == 0 ? 2 : m_decimation;
    s.FFTLen = m_fftLength;
}

// ---- external parameters ----

CKEMPropPage_OutParameterSet::CKEMPropPage_OutParameterSet(QWidget* parent)
    : CKEMSystemPage(kTemplateId, ui::L(" 外参设置", "Ex-Parameter Setup"), parent),
      m_enable(g_SystemConfig.ExParam.ExParamEnable != 0)
{
}

void CKEMPropPage_OutParameterSet::CreateControls()
{
    QGridLayout* layout = PageLayout(this);
    AddCheck(layout, 0, kEnableCheck, ui::L("启用", "Enable"));
    AddNumEdit(layout, 1, kIntervalEdit, ui::L("统计时间(ms)", "Interval(ms)"));
    AddCheck(layout, 2, kTriggerCheck, ui::L("外参触发", "ExParam Trigger"));
    AddEdit(layout, 3, kThresholdEdit, ui::L("触发门限(%)", "Trigger Threshold(%)"));
    layout->setRowStretch(4, 1);
}

bool CKEMPropPage_OutParameterSet::OnInitDialog()
{
    // Read again at the first showing, so a change made since construction is picked up.
    m_enable = g_SystemConfig.ExParam.ExParamEnable != 0;
    m_trigger = g_SystemConfig.ExParamTriger != 0;
    m_threshold = g_SystemConfig.ExParamThred;
    SetChecked(kEnableCheck, m_enable);
    // The interval has no member of its own; OnOK reads it straight from the edit.
    SetText(kIntervalEdit, ui::fmt("%G", static_cast<double>(g_SystemConfig.ExParam.FixTime)));
    SetChecked(kTriggerCheck, m_trigger);
    setItemInt(kThresholdEdit, m_threshold);
    return true;
}

bool CKEMPropPage_OutParameterSet::TakeValues()
{
    // Checked before anything is taken, so a refused threshold such as 4 or 101 leaves all three
    // members unchanged.
    const std::optional<int> threshold = readInt(kThresholdEdit, 5, 100);
    if (!threshold)
        return false;
    m_threshold = *threshold;
    m_enable = Checked(kEnableCheck);
    m_trigger = Checked(kTriggerCheck);
    return true;
}

void CKEMPropPage_OutParameterSet::OnOK()
{
    EndFocusedEdit();
    // A refused threshold leaves the whole configuration untouched, including the two switches and
    // the interval.
    if (!TakeValues())
        return;
    g_SystemConfig.ExParam.ExParamEnable = m_enable ? 1 : 0;
    // The interval is not range-checked: 250.9 is saved as 250, and a negative or unreadable entry
    // as 0.
    g_SystemConfig.ExParam.FixTime = TruncateToUint32(ParseLenientDouble(Text(kIntervalEdit).toStdString()));
    g_SystemConfig.ExParamTriger = m_trigger ? 1 : 0;
    g_SystemConfig.ExParamThred = m_threshold;
}

// ---- others ----

CKEMPropPage_OtherSet::CKEMPropPage_OtherSet(QWidget* parent)
    : CKEMSystemPage(kTemplateId, ui::L("其它设置", "Others Setup"), parent),
      m_alert(g_SystemConfig.AlarmFilter.IsActiveFilter != 0)
{
}

void CKEMPropPage_OtherSet::CreateControls()
{
    QGridLayout* layout = PageLayout(this);
    AddEdit(layout, 0, kMaxTimeEdit, ui::L("最大参数时间(us)", "Max parameter time(us)"));
    // Radio buttons with the same parent exclude each other by default, so no button group is
    // needed.
    auto* low = new QRadioButton(ui::L("低电平触发", "Low level trigger"), this);
    auto* high = new QRadioButton(ui::L("高电平触发", "High level trigger"), this);
    ui::setControlId(low, kLowLevelRadio);
    ui::setControlId(high, kHighLevelRadio);
    layout->addWidget(low, 1, 0);
    layout->addWidget(high, 1, 1);
    QCheckBox* alert = AddCheck(layout, 2, kAlertCheck, ui::L("启用报警", "Enable Alert"));
    // clicked is sent for user clicks and not for setChecked, so OnEnableAlert can set the box
    // without calling itself.
    connect(alert, &QCheckBox::clicked, this, [this] { OnEnableAlert(); });
    layout->setRowStretch(3, 1);
}

bool CKEMPropPage_OtherSet::OnInitDialog()
{
    m_maxTime = g_SystemConfig.WaveMaxTime;
    m_highTrigger = g_SystemConfig.HighTriger;
    setItemInt(kMaxTimeEdit, m_maxTime);
    // A stored level other than 0 or 1 selects neither button, and TakeValues then keeps that
    // value.
    control<QRadioButton>(kLowLevelRadio)->setChecked(m_highTrigger == 0);
    control<QRadioButton>(kHighLevelRadio)->setChecked(m_highTrigger == 1);
    SetChecked(kAlertCheck, m_alert);
    return true;
}

void CKEMPropPage_OtherSet::OnEnableAlert()
{
    // The member leads and the box follows: the flag is flipped first and the box is then set to
    // match.
    m_alert = !m_alert;
    SetChecked(kAlertCheck, m_alert);
    // The filter is changed under its own lock, held until the function returns. The change
    // applies at once, and OnOK does not write it.
    std::lock_guard lock(g_SystemConfig.AlarmFilterLock);
    g_SystemConfig.AlarmFilter.IsActiveFilter = m_alert ? 1 : 0;
}

bool CKEMPropPage_OtherSet::TakeValues()
{
    // Accepts 3000 to 4000000 microseconds, that is 3 ms to 4 s; outside this range neither the
    // time nor the trigger level is taken.
    const std::optional<int> maxTime = readInt(kMaxTimeEdit, 3000, 4000000);
    if (!maxTime)
        return false;
    m_maxTime = *maxTime;
    if (control<QRadioButton>(kLowLevelRadio)->isChecked())
        m_highTrigger = 0;
    else if (control<QRadioButton>(kHighLevelRadio)->isChecked())
        m_highTrigger = 1;
    return true;
}

void CKEMPropPage_OtherSet::OnOK()
{
    EndFocusedEdit();
    if (!TakeValues())
        return;
    // Reached only with an accepted time, so the time and the trigger level are saved together or
    // not at all.
    g_SystemConfig.WaveMaxTime = m_maxTime;
    g_SystemConfig.HighTriger = m_highTrigger;
}
