/*
 * Asks the user for one line of text in a modal dialog. The constructor builds the controls and
 * sets default texts, the setters of the class change members only, and DoModal copies those
 * members into the controls just before the dialog runs. The accepted text is read back through
 * EnteredText.
 */
#include "App/ShellDialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLineEdit* Edit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    ui::setControlId(edit, id);
    return edit;
}

} // namespace

CDialogCommonInput::CDialogCommonInput(QWidget* parent) : ui::Dialog(kTemplate, parent)
{
    m_prompt = ui::L("请输入：", "Please enter:");
    m_caption = ui::L("请输入", "Please enter");
    setWindowTitle(ui::L("对话框", "Input Value"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(this);
    ui::setControlId(prompt, kPrompt);
    layout->addWidget(prompt);
    layout->addWidget(Edit(this, kEdit));
    layout->addWidget(OkCancel(this));
}

int CDialogCommonInput::DoModal()
{
    // Filling here, not in the constructor, lets texts set after construction show, and makes a
    // reused dialog start from m_initial again.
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
    // "  12 " is kept as "12"; blanks alone count as nothing entered, and m_entered then keeps its
    // earlier value.
    const QString text = itemText(kEdit).trimmed();
    if (text.isEmpty()) {
        ui::messageBox(ui::L("没有输入内容。", "Nothing was entered."));
        return false;
    }
    m_entered = text;
    return true;
}
