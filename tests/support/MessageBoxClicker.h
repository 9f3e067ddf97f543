#pragma once
// Answers the program's own message boxes as a user does: once a box is up and active, a real
// click (xdotool) on its default button. Each box's text is kept in the order shown.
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
    const QStringList& Texts() const { return m_texts; }
    qsizetype Count() const { return m_texts.size(); }

private:
    QTimer m_probe;
    QPointer<QMessageBox> m_answered;
    QStringList m_texts;
};

} // namespace tarq_test
