#include "App/DialogEndFullScreen.h"

#include <QHBoxLayout>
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
