#pragma once
// An edit's text replaced as a user does it, through the widget's own key handling: typed key
// by key, or pasted with Ctrl+V over the selected text.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace tarq_test {

inline void TypeOver(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

inline void PasteOver(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QApplication::clipboard()->setText(text);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

} // namespace tarq_test
