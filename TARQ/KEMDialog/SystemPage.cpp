/*
 * Gives the settings pages their shared life cycle, control builders and number parsing. Create
 * builds a page's controls once and then fills them; OnKillActive ends the edit in progress and
 * only then lets TakeValues read the controls. The free functions at the end turn typed text into
 * folder names and numbers without raising errors, falling back to an empty string or 0.
 */
#include "KEMDialog/SystemPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "HardDrive/SaveSettingsRules.h"
#include "SmallControls/NumEdit.h"

CKEMSystemPage::CKEMSystemPage(int templateId, QString caption, QWidget* parent)
    : ui::Dialog(templateId, parent), m_caption(std::move(caption))
{
    // A page lives inside its sheet, not in a window of its own.
    setWindowFlags(Qt::Widget);
    // Reads the member because the parameter has already been moved from.
    setWindowTitle(m_caption);
}

CKEMSystemPage::~CKEMSystemPage() = default;

void CKEMSystemPage::Create()
{
    if (m_created)
        return;
    // Set before the controls are built, so a nested call from CreateControls or OnInitDialog
    // returns at once.
    m_created = true;
    CreateControls();
    OnInitDialog();
}

bool CKEMSystemPage::OnKillActive()
{
    EndFocusedEdit();
    return TakeValues();
}

void CKEMSystemPage::keyPressEvent(QKeyEvent* event)
{
    // QWidget's handler ignores these keys, so Qt passes them on to the parent widget.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: QWidget::keyPressEvent(event); break;
    default: ui::Dialog::keyPressEvent(event); break;
    }
}

void CKEMSystemPage::EndFocusedEdit()
{
    QWidget* focused = QApplication::focusWidget();
    // Focus in a widget outside this page is left alone.
    if (focused != nullptr && isAncestorOf(focused))
        focused->clearFocus();
}

QLineEdit* CKEMSystemPage::AddEdit(QGridLayout* layout, int row, int id, const QString& label, int column)
{
    return PlaceEdit(new QLineEdit(this), layout, row, id, label, column);
}

QLineEdit* CKEMSystemPage::AddNumEdit(QGridLayout* layout, int row, int id, const QString& label, int column)
{
    return PlaceEdit(new CNumEdit(this), layout, row, id, label, column);
}

QLineEdit* CKEMSystemPage::PlaceEdit(QLineEdit* edit, QGridLayout* layout, int row, int id, const QString& label,
                                     int column)
{
    auto* text = new QLabel(label, this);
    ui::setControlId(edit, id);
    text->setBuddy(edit);
    // Label and edit take two neighbouring columns, so the next pair in the same row starts at
    // column + 2.
    layout->addWidget(text, row, column);
    layout->addWidget(edit, row, column + 1);
    return edit;
}

QCheckBox* CKEMSystemPage::AddCheck(QGridLayout* layout, int row, int id, const QString& text, int column, int span)
{
    auto* check = new QCheckBox(text, this);
    ui::setControlId(check, id);
    layout->addWidget(check, row, column, 1, span);
    return check;
}

QPushButton* CKEMSystemPage::AddButton(QGridLayout* layout, int row, int column, int id, const QString& text)
{
    auto* button = new QPushButton(text, this);
    ui::setControlId(button, id);
    // Push buttons in a dialog are auto-default otherwise, and Enter could press them.
    button->setAutoDefault(false);
    layout->addWidget(button, row, column);
    return button;
}

bool CKEMSystemPage::Checked(int id) const
{
    const auto* check = control<QCheckBox>(id);
    // An id without a check box reads as unchecked.
    return check != nullptr && check->isChecked();
}

void CKEMSystemPage::SetChecked(int id, bool checked)
{
    if (auto* check = control<QCheckBox>(id))
        check->setChecked(checked);
}

namespace kemdialog {

std::string TrimmedFolder(const std::string& folder)
{
    const size_t first = folder.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = folder.find_last_not_of(" \t");
    return save_settings::FolderWithSeparator(folder.substr(first, last - first + 1));
}

double ParseLenientDouble(const std::string& text)
{
    // A point is the decimal sign whatever the process locale says.
    size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string::npos)
        return 0.0;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    if (text[pos] == '+')
        ++pos;
    double value = 0.0;
    // Parsing stops at the first character that does not fit: "12.5kHz" gives 12.5 and "1,5" gives
    // 1.
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

uint32_t TruncateToUint32(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up as 0.
    if (!(value > 0.0))
        return 0;
    // Must come before the cast, since converting an out-of-range double to an integer is
    // undefined.
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

} // namespace kemdialog
