/*
 * Asks for one unsigned number and keeps it in m_value. SetValue writes the member and the edit
 * together, typing changes the edit alone, and validate copies the edit back. A caller therefore
 * sets the label and value first and reads Value after the dialog was accepted.
 */
#include "KEMView/ParamView/ParamViewGoToDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "UiKit/Res.h"

CParamViewGoToDlg::CParamViewGoToDlg(QWidget* parent) : ui::Dialog(kTemplateId, parent)
{
    setWindowTitle(ui::L("定位", "Location"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(ui::L("序号（0 - 100）", "Parameter Number (0 - 100)"), this);
    ui::setControlId(label, kLabelId);
    auto* edit = new QLineEdit(QString::number(m_value), this);
    ui::setControlId(edit, kEditId);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CParamViewGoToDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CParamViewGoToDlg::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();
}

void CParamViewGoToDlg::SetLabel(const QString& label) { setItemText(kLabelId, label); }

// First 5 and end 8 pass 6 and 8 to the text; first 0 needs end alone. The sum wraps, so first
// 4294967295 is shown as 0.
QString CParamViewGoToDlg::RangeLabel(uint32_t first, uint32_t end)
{
    // Record n is number n + 1: the last held is number end.
    return first == 0 ? ui::fmtRes(113, end) : ui::fmtRes(747, uint32_t(first + 1), end);
}

void CParamViewGoToDlg::SetValue(uint32_t value)
{
    m_value = value;
    setItemText(kEditId, QString::number(value));
}

bool CParamViewGoToDlg::validate()
{
    const std::optional<uint32_t> value = readUnsigned(kEditId, kMinValue, kMaxValue);
    if (!value)
        return false;
    // Set after the range check has passed, so a refused entry leaves the earlier number in place.
    m_value = *value;
    return true;
}
