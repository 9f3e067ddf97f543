/*
 * Builds a small frameless window that stays on top and whose button runs the callback set by its
 * owner. It is modeless, so the owner stays usable while it is shown, and OnExit itself does not
 * close it.
 */
#include "App/DialogEndFullScreen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "App/RibbonIds.h"
#include "UiKit/Res.h"

CDialogEndFullScreen::CDialogEndFullScreen(QWidget* owner) : ui::Dialog(ribbon_ids::kDlgEndFullScreen, owner)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* button = new QPushButton(ui::L("退出全屏", "Exit Full Screen"), this);
    button->setObjectName(ui::controlName(ribbon_ids::kBtnExitFullScreen));
    button->setAutoDefault(false);
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &CDialogEndFullScreen::OnExit);
    adjustSize();
}

void CDialogEndFullScreen::OnExit()
{
    if (m_callback)
        m_callback();
}

void CDialogEndFullScreen::keyPressEvent(QKeyEvent* event)
{
    // Enter on the keypad carries the keypad modifier, which would fail the test below if it were
    // not masked off. This path closes the window without running the callback.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    ui::Dialog::keyPressEvent(event);
}
