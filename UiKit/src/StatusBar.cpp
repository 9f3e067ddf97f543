/*
 * Lines up text panes from the left, with a stretch taking the rest of the bar. Each pane derives
 * its size from its text and tells the layout when that changes; when room runs short it shrinks
 * and shortens the text it draws. Callers reach a pane by id or by index.
 */
#include "UiKit/StatusBar.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

#include "UiKit/Dialog.h"
#include "UiKit/SysColor.h"

namespace ui {

StatusBarPane::StatusBarPane(int id, const QString& text, QWidget* parent) : QWidget(parent), m_id(id), m_text(text)
{
    setControlId(this, id);
    // Maximum makes the size hint the widest a pane gets; the layout may shrink it down to
    // minimumSizeHint().
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void StatusBarPane::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize StatusBarPane::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 2 * kSpacing, metrics.height() + 6};
}

QSize StatusBarPane::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const int shortest = QFontMetrics(font()).averageCharWidth() * kShortChars + 2 * kSpacing;
    // A text narrower than the short width keeps its whole width as the minimum.
    return {std::min(whole.width(), shortest), whole.height()};
}

void StatusBarPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(fromColorRef(kTextColor));
    // With an offset of 4, a pane 100 wide has a box of 96, and a shortened text gets 92, which
    // leaves 4 free on the right too.
    const QRect textBox = rect().adjusted(kTextOffset, 0, 0, 0);
    // A shortened text keeps both ends: the label and the file's own name.
    const QString shown = width() < sizeHint().width()
                              ? painter.fontMetrics().elidedText(m_text, Qt::ElideMiddle, textBox.width() - kTextOffset)
                              : m_text;
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    // The divider at the right end of each pane.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(width() - 1, 3, width() - 1, height() - 4);
}

StatusBar::StatusBar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setAutoFillBackground(true);
    // The panes' dark grey text stays on the light panel face; the frame colour of the darker
    // styles would swallow it.
    setBackgroundRole(QPalette::Button);
    // The top margin of 1 keeps the panes off row 0, where paintEvent() draws its line.
    m_layout->setContentsMargins(2, 1, 2, 1);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
}

StatusBarPane* StatusBar::addPane(int id, const QString& text)
{
    auto* pane = new StatusBarPane(id, text, this);
    // The stretch must stay last: with two panes count() is 3, and the new one goes in at 2.
    m_layout->insertWidget(m_layout->count() - 1, pane);
    m_panes.push_back(pane);
    pane->show();
    return pane;
}

// If two panes share an id, the one added first is found.
StatusBarPane* StatusBar::findPane(int id) const
{
    for (StatusBarPane* pane : m_panes)
        if (pane->id() == id)
            return pane;
    return nullptr;
}

StatusBarPane* StatusBar::pane(int index) const
{
    return index >= 0 && index < paneCount() ? m_panes[static_cast<size_t>(index)] : nullptr;
}

bool StatusBar::setPane(int id, const QString& text, const QString& toolTip, const QString& description)
{
    StatusBarPane* target = findPane(id);
    if (target == nullptr)
        return false;
    target->setText(text);
    target->setToolTipText(toolTip);
    target->setDescription(description);
    return true;
}

void StatusBar::recalcLayout()
{
    // Drops the cached sizes; otherwise activate() may find nothing to do.
    m_layout->invalidate();
    m_layout->activate();
    update();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
}

} // namespace ui
