/*
 * Draws a label as a link and opens its URL on a left click or the space key. Mouse and focus
 * events set the hover and focus flags and ask for a repaint, which derives the colour from those
 * flags. Both inputs lead to FollowLink, which opens the link through GotoURL and then either
 * marks it visited or beeps and reports the error. The opener set by SetOpener is shared by all
 * links.
 */
#include "SmallControls/HyperLink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "UiKit/Host.h"
#include "UiKit/SysColor.h"

namespace {

CHyperLink::Opener& CurrentOpener()
{
    static CHyperLink::Opener opener;
    return opener;
}

} // namespace

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    ApplyFont();
}

void CHyperLink::SetOpener(Opener opener)
{
    CurrentOpener() = std::move(opener);
}

// SetStyle only stores the flags; underline, cursor and size follow them here, so the style has to
// be set before the link. A caption already present is kept, and the URL then shows in the tooltip
// alone.
void CHyperLink::SetLinkUrl(const QString& link)
{
    m_link = link;
    if (text().isEmpty())
        setText(link);
    ApplyFont();
    if ((m_style & hyperlink::kStandardCursor) != 0)
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    AutoSize();
    setToolTip(link);
}

void CHyperLink::ApplyFont()
{
    QFont f = font();
    f.setUnderline((m_style & hyperlink::kUnderline) != 0);
    setFont(f);
}

void CHyperLink::AutoSize()
{
    if ((m_style & hyperlink::kAutoSize) == 0)
        return;
    const QRect old = geometry();
    const QSize text = fontMetrics().size(0, this->text());
    const int border = old.width() - contentsRect().width();
    const int w = text.width() + border;
    const int h = text.height() + (old.height() - contentsRect().height());
    // The side named by the alignment stays in place: with an old left of 10 and width of 100, a
    // new width of 60 gives x = 30 centred and x = 50 right-aligned. QRect::right() is one less
    // than the edge, hence the + 1.
    int x = old.left();
    if (alignment() & Qt::AlignHCenter)
        x = old.left() + (old.width() - w) / 2;
    else if (alignment() & Qt::AlignRight)
        x = old.right() + 1 - w;
    const int y = (alignment() & Qt::AlignVCenter) ? old.top() + (old.height() - h) / 2 : old.top();
    setGeometry(x, y, w, h);
    update();
}

unsigned CHyperLink::CurrentColour() const
{
    return hyperlink::Colour(m_style, m_hovering, m_focused, m_visited);
}

int CHyperLink::GotoURL(const QString& link)
{
    // Only the desktop's URL handler opens the link; nothing is run from the link's text.
    const QUrl url = QUrl::fromUserInput(link);
    if (!url.isValid())
        return 2;
    const Opener& opener = CurrentOpener();
    const bool opened = opener ? opener(link) : QDesktopServices::openUrl(url);
    // FollowLink takes a result above 32 as success; 31, like the 2 above, selects a text in
    // ErrorText.
    return opened ? 33 : 31;
}

void CHyperLink::FollowLink()
{
    const int result = GotoURL(m_link);
    if (result > 32) {
        m_visited = true;
        update();
        return;
    }
    QApplication::beep();
    ReportError(result);
}

void CHyperLink::ReportError(int code)
{
    ui::messageBox(QStringLiteral("Can't open link:\n\n") + QString::fromStdString(hyperlink::ErrorText(code)),
                   ui::Buttons::Ok, ui::Icon::Warning);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (!m_hovering && inside) {
        m_hovering = true;
        // Without the grab, the move that leaves the link would go to another widget and the hover
        // state would stay on.
        grabMouse();
        update();
    } else if (m_hovering && !inside) {
        m_hovering = false;
        releaseMouse();
        update();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    if ((m_style & hyperlink::kFocusOnClick) != 0)
        setFocus(Qt::MouseFocusReason);
    if ((m_style & hyperlink::kOpenOnDown) != 0)
        FollowLink();
    // Set even when the style does not ask for focus on a click, because the release opens the
    // link only while this flag is true.
    m_focused = true;
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_focused && (m_style & hyperlink::kOpenOnDown) == 0)
        FollowLink();
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        FollowLink();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CHyperLink::focusInEvent(QFocusEvent* event)
{
    m_focused = true;
    update();
    QLabel::focusInEvent(event);
}

void CHyperLink::focusOutEvent(QFocusEvent* event)
{
    m_focused = false;
    update();
    QLabel::focusOutEvent(event);
}

void CHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(ui::fromColorRef(CurrentColour()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}
