#pragma once
// Answers the program's own message boxes as a user does: once a box is up and active, a real
// click (xdotool) on its default button, or on the button the test chose for the next box.
// Each box's text is kept in the order shown.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "support/XInput.h"

namespace tarq_test {

class MessageBoxClicker {
public:
    MessageBoxClicker()
    {
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == m_answered)
                return;
            // Without a window manager a new window is not made active by itself.
            if (!box->isActiveWindow()) {
                box->activateWindow();
                return;
            }
            QAbstractButton* button = box->defaultButton();
            if (m_next != QMessageBox::InvalidRole) {
                for (QAbstractButton* candidate : box->buttons()) {
                    if (box->buttonRole(candidate) == m_next)
                        button = candidate;
                }
                m_next = QMessageBox::InvalidRole;
            }
            if (button == nullptr && !box->buttons().isEmpty())
                button = box->buttons().front();
            if (button == nullptr)
                return;
            m_answered = box;
            m_texts << box->text();
            ClickAt(button, button->rect().center());
        });
        m_probe.start(20);
    }
    // The next box is answered with its button of this role (Yes, for one).
    void AnswerNextWith(QMessageBox::ButtonRole role) { m_next = role; }
    const QStringList& Texts() const { return m_texts; }
    qsizetype Count() const { return m_texts.size(); }

private:
    QTimer m_probe;
    QPointer<QMessageBox> m_answered;
    QStringList m_texts;
    QMessageBox::ButtonRole m_next = QMessageBox::InvalidRole;
};

} // namespace tarq_test
