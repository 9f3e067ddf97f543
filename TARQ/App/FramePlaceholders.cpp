/*
 * Lays out a row of status panes and a caption bar from plain Qt widgets. addPane enters a pane
 * both in the layout and in m_panes, and setPane finds it again by id through findPane. Texts are
 * held in members beside the labels that show them, so each setText has to update both.
 */
#include "App/FramePlaceholders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "UiKit/Dialog.h"

namespace frame_placeholder {

StatusBarPane::StatusBarPane(int id, const QString& text, QWidget* parent)
    : QWidget(parent), m_id(id), m_label(new QLabel(this))
{
    ui::setControlId(this, id);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 2, 9, 2);
    layout->addWidget(m_label);
    setText(text);
}

void StatusBarPane::setText(const QString& text)
{
    m_text = text;
    m_label->setText(text);
}

StatusBar::StatusBar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch takes up the spare width and must remain the last item, since addPane counts on
    // that.
    m_layout->addStretch(1);
}

StatusBarPane* StatusBar::addPane(int id, const QString& text)
{
    auto* pane = new StatusBarPane(id, text, this);
    // Index count() - 1 is the stretch, so a new pane lands before it and after the earlier panes:
    // with two panes count() is 3 and the third goes in at index 2.
    m_layout->insertWidget(m_layout->count() - 1, pane);
    m_panes.push_back(pane);
    return pane;
}

StatusBarPane* StatusBar::findPane(int id) const
{
    for (StatusBarPane* pane : m_panes) {
        // addPane accepts a repeated id; the pane added first is then the one found.
        if (pane->id() == id)
            return pane;
    }
    return nullptr;
}

bool StatusBar::setPane(int id, const QString& text, const QString& toolTip, const QString& description)
{
    StatusBarPane* pane = findPane(id);
    if (pane == nullptr)
        return false;
    pane->setText(text);
    pane->setToolTipText(toolTip);
    pane->setDescription(description);
    return true;
}

void StatusBar::recalcLayout()
{
    m_layout->invalidate();
    update();
}

CaptionBar::CaptionBar(int id, QWidget* parent)
    : QWidget(parent), m_id(id), m_message(new QLabel(this)), m_button(new QPushButton(this))
{
    ui::setControlId(this, id);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_button);
    setAutoFillBackground(true);
}

void CaptionBar::setButton(const QString& text, int commandId, Align, bool)
{
    m_button->setText(text);
    ui::setControlId(m_button, commandId);
}

void CaptionBar::setText(const QString& text, Align)
{
    m_text = text;
    m_message->setText(text);
}

void CaptionBar::setTextColor(uint32_t colorRef)
{
    QPalette palette = m_message->palette();
    // Red is in the lowest byte, then green, then blue, so 0x0000FF is red and 0xFF0000 is blue.
    // The top byte is ignored.
    palette.setColor(QPalette::WindowText, QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF));
    m_message->setPalette(palette);
}

void CaptionBar::setImageToolTip(const QString& tip, const QString& description)
{
    setToolTip(tip + "\n" + description);
}

} // namespace frame_placeholder
