/*
 * Shows a bar with a picture, a message, a button and a close box in one horizontal row. The
 * setters write into the child widgets, and those that change a part's side or visibility rebuild
 * the row through relayout. A click on the button sends its command id to the router, while the
 * close box only hides the bar; showing and hiding are both reported through visibilityChanged.
 */
#include "UiKit/CaptionBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "UiKit/Cmd.h"
#include "UiKit/Dialog.h"
#include "UiKit/SysColor.h"

namespace ui {

namespace {

Qt::Alignment textAlignment(CaptionBar::Align align)
{
    switch (align) {
    case CaptionBar::Align::Center: return Qt::AlignCenter;
    case CaptionBar::Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

CaptionBar::CaptionBar(CommandRouter& router, int id, QWidget* parent)
    : QWidget(parent), m_router(router), m_id(id), m_image(new QLabel(this)), m_message(new QLabel(this)),
      m_button(new QPushButton(this)), m_close(new QToolButton(this))
{
    setControlId(this, id);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    // Plain text, so that a message containing markup characters is shown as it is written.
    m_message->setTextFormat(Qt::PlainText);
    // Button and picture stay hidden, and take no room in the layout, until setButton gets a text
    // or setImage a picture.
    m_button->hide();
    m_image->hide();
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, [this] { hide(); });
    // The command id is read at the click, so this one connection serves every later setButton; an
    // id of 0 or less does nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_buttonCommand > 0)
            m_router.execute(m_buttonCommand);
    });
    // The layout must exist before relayout runs, which fetches it through layout() and casts it.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 3, 3);
    layout->setSpacing(8);
    relayout();
}

void CaptionBar::relayout()
{
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    // Deleting a taken item frees only the layout's entry; the widget belongs to the bar and lives
    // on to be added again.
    while (layout->count() > 0)
        delete layout->takeAt(0);
    // Left-aligned parts in the order image, message, button; right-aligned ones after the
    // stretch; the close box last.
    auto place = [layout](QWidget* widget, Align align, Align side) {
        // Center counts as left here, so of the two calls made for each part exactly one adds it.
        if ((align == Align::Right) == (side == Align::Right))
            layout->addWidget(widget);
    };
    place(m_image, m_imageAlign, Align::Left);
    layout->addWidget(m_message, 1);
    place(m_button, m_buttonAlign, Align::Left);
    place(m_button, m_buttonAlign, Align::Right);
    place(m_image, m_imageAlign, Align::Right);
    layout->addWidget(m_close);
}

void CaptionBar::setButton(const QString& text, int commandId, Align align, bool dropDownArrow)
{
    m_buttonCommand = commandId;
    m_buttonAlign = align;
    // The arrow becomes part of the label, so buttonText returns it too; visibility depends on the
    // text without it.
    m_button->setText(dropDownArrow ? text + QStringLiteral(" \u25BE") : text);
    m_button->setVisible(!text.isEmpty());
    relayout();
}

void CaptionBar::setButtonToolTip(const QString& tip, const QString& description)
{
    m_button->setToolTip(description.isEmpty() ? tip : tip + QLatin1Char('\n') + description);
}

QString CaptionBar::buttonText() const
{
    return m_button->text();
}

void CaptionBar::setText(const QString& text, Align align)
{
    m_text = text;
    m_textAlign = align;
    m_message->setText(text);
    m_message->setAlignment(textAlignment(align));
}

void CaptionBar::setTextColor(uint32_t colorRef)
{
    m_textColor = colorRef & 0x00FFFFFF;
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, fromColorRef(m_textColor));
    m_message->setPalette(palette);
}

void CaptionBar::setImage(const QImage& image, int64_t transparent, bool stretch, Align align)
{
    QImage picture = image.convertToFormat(QImage::Format_ARGB32);
    // A negative value means no transparent colour. The COLORREF is turned into QRgb order first:
    // 0x000000FF, red, becomes 0xFFFF0000. Pixels are compared without their alpha, and a match is
    // set to 0, fully transparent, which needs the ARGB32 format chosen above.
    if (transparent >= 0) {
        const QRgb key = fromColorRef(static_cast<uint32_t>(transparent)).rgb();
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                    line[x] = 0;
        }
    }
    m_image->setPixmap(QPixmap::fromImage(picture));
    m_image->setScaledContents(stretch);
    m_image->setVisible(!image.isNull());
    m_imageAlign = align;
    relayout();
}

void CaptionBar::setImageToolTip(const QString& tip, const QString& description)
{
    m_imageTip = tip;
    m_imageDescription = description;
    m_image->setToolTip(description.isEmpty() ? tip : tip + QLatin1Char('\n') + description);
}

// Qt also sends this event when the window around the bar is shown, so the signal does not only
// follow calls on the bar itself.
void CaptionBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit visibilityChanged(true);
}

void CaptionBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}

void CaptionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace ui
