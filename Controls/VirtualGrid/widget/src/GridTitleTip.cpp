/*
 * Shows a text that does not fit its title in a small frameless window laid over that title. Show
 * measures the text and either hides the tip or stores text and font, places the window and raises
 * it; paintEvent draws from that stored state.
 */
#include "VirtualGridWidget/GridTitleTip.h"

#include <UiKit/SysColor.h>

#include <QFontMetrics>
#include <QPainter>

CGridTitleTip::CGridTitleTip(QWidget* owner, QWidget* area)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus),
      m_area(area)
{
    // A tip that took activation or focus would interrupt typing in the grid.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void CGridTitleTip::Show(const QRect& titleRect, const QString& text, const QRect& hoverRect, const QFont& font)
{
    const QFontMetrics metrics(font);
    // A text that fits needs no tip; 6 pixels of margin on the left as the cells draw it.
    const int needed = metrics.horizontalAdvance(text) + 6;
    if (text.isEmpty() || needed <= titleRect.width() || m_area == nullptr) {
        Hide();
        return;
    }
    m_text = text;
    m_hover = hoverRect;
    setFont(font);
    const QPoint origin = m_area->mapToGlobal(titleRect.topLeft());
    // For a text of 100 pixels needed is 106 and the window 112 wide; its height is at least the
    // title's, which stays covered.
    setGeometry(QRect(origin, QSize(needed + 6, std::max(titleRect.height(), metrics.height() + 2))));
    update();
    show();
    raise();
}

void CGridTitleTip::Hide()
{
    if (isVisible())
        hide();
    m_text.clear();
}

void CGridTitleTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::sysQColor(ui::ColorInfoBk, palette()));
    p.setPen(ui::sysQColor(ui::ColorWindowFrame, palette()));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(ui::sysQColor(ui::ColorInfoText, palette()));
    p.setFont(font());
    p.drawText(rect().adjusted(6, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_text);
}
