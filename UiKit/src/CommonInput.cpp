/*
 * Asks the user for one line of text in a modal dialog. The constructor sets default wording and
 * builds the controls, and DoModal fills them from the members before the dialog runs, so prompt,
 * caption and initial text must be set before that call. validate stores the accepted input in
 * m_entered.
 */
#include "UiKit/CommonInput.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "UiKit/Host.h"
#include "UiKit/Res.h"

CDialogCommonInput::CDialogCommonInput(QWidget* parent) : ui::Dialog(kTemplate, parent)
{
    m_prompt = ui::L("请输入：", "Please enter:");
    m_caption = ui::L("请输入", "Please enter");
    setWindowTitle(ui::L("对话框", "Input Value"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(this);
    ui::setControlId(prompt, kPrompt);
    layout->addWidget(prompt);
    auto* edit = new QLineEdit(this);
    ui::setControlId(edit, kEdit);
    layout->addWidget(edit);
    const ui::OkCancelButtons buttons = ui::makeOkCancelButtons(this);
    buttons.ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    layout->addLayout(row);
}

int CDialogCommonInput::DoModal()
{
    // Refilling at each call makes a repeated run start from m_initial, not from what was typed
    // last.
    OnInitDialog();
    return doModal();
}

void CDialogCommonInput::OnInitDialog()
{
    setItemText(kEdit, m_initial);
    setItemText(kPrompt, m_prompt);
    setWindowTitle(m_caption);
}

bool CDialogCommonInput::validate()
{
    const QString text = itemText(kEdit).trimmed();
    // Blanks alone count as no input, and m_entered then keeps its earlier value.
    if (text.isEmpty()) {
        ui::messageBox(ui::L("没有输入内容。", "Nothing was entered."));
        return false;
    }
    m_entered = text;
    return true;
}
