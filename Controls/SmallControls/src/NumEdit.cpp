#include "SmallControls/NumEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QKeySequence>

#include "SmallControls/ControlRules.h"

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent)
{
    // Paste and drop would bring in text the character rules never saw.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void CNumEdit::SetValue(double value)
{
    setText(QString::fromStdString(numedit::Format(value)));
}

double CNumEdit::GetValue() const
{
    return numedit::Parse(text().toStdString());
}

void CNumEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Copy) ||
        event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
        event->matches(QKeySequence::SelectAll)) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Keys without a character (arrows, Delete, Home, ...) keep their editing; Enter and
    // Escape belong to the dialog.
    const int key = event->key();
    if (typed.isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter ||
        key == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const char32_t c = typed.toUcs4().value(0);
    if (key == Qt::Key_Backspace || numedit::Accepts(text().toStdString(), cursorPosition(), c))
        QLineEdit::keyPressEvent(event);
    else
        event->accept();
}

void CNumEdit::TypeText(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (c != U'\b' && numedit::Accepts(this->text().toStdString(), cursorPosition(), c))
            insert(QString::fromUcs4(&c, 1));
    }
}

void CNumEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        deselect();
        TypeText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CNumEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // What is still being composed is not shown; only the composed text counts, as keys.
    TypeText(event->commitString());
    event->accept();
}
