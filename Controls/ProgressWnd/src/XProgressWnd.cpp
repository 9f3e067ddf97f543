/*
 * Shows progress for a loop that keeps the UI thread busy, so it repaints at once instead of
 * waiting for events. SetPosition calls UpdateDisplay, whose repaint reaches Paint; PumpMessages
 * lets waiting clicks, keys and close requests through. Escape, the Cancel button and closing the
 * window end in Cancel, which sets a flag and hides the window; the loop is expected to test
 * Cancelled(), and DestroyWindow does the deleting. The update methods do nothing without a
 * window, so a loop can call them either way.
 */
#include "ProgressWnd/XProgressWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "UiKit/Profile.h"
#include "UiKit/SysColor.h"

namespace {

// A steady clock keeps changes of the system time out of the estimate; its origin is arbitrary, so
// only differences count.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QRect ToQRect(const progress::Rect& r)
{
    // Built from width and height because QRect's right() is left + width - 1, while
    // progress::Rect holds the edge just past the area.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

} // namespace

// Turns Qt events into calls on its owner and keeps no progress state itself. It has no Qt parent,
// so CXProgressWnd has to delete it.
class CXProgressWnd::ProgressWindow final : public QWidget {
public:
    explicit ProgressWindow(CXProgressWnd& owner)
        : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint),
          m_owner(owner)
    {
        setObjectName(QStringLiteral("progressWnd"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        setCursor(Qt::BusyCursor);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, ui::sysQColor(ui::ColorBtnFace));
        setPalette(palette);
        setAutoFillBackground(true);
        // Escape while the owner's window has the keyboard hides this window too.
        qApp->installEventFilter(this);
    }

protected:
    // The filter sits on the application and sees the events of all its widgets in this thread,
    // hence the narrow test: Escape, not modal, this window visible, and a target in the parent's
    // top-level window. Returning false lets the key go on to that widget as well.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !m_owner.m_modal && isVisible() && m_owner.m_parent) {
            const auto* target = qobject_cast<QWidget*>(watched);
            if (target != nullptr && target->window() == m_owner.m_parent->window())
                m_owner.Cancel();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override { m_owner.Paint(this); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            // The modal close waits until this handler has returned; closeEvent then reaches
            // Cancel through OnClose.
            if (m_owner.m_modal)
                QTimer::singleShot(0, this, [this] { close(); });
            else
                m_owner.Cancel();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // In a modal window the Cancel button's place cancels even while the button is hidden.
        if (event->button() == Qt::LeftButton && m_owner.m_modal && m_owner.m_cancel != nullptr &&
            m_owner.m_cancel->geometry().contains(event->position().toPoint())) {
            m_owner.OnCancelButton();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // Closing cancels; the window stays for its owner to destroy.
        event->ignore();
        m_owner.OnClose();
    }

private:
    CXProgressWnd& m_owner;
};

// Makes no window, so that ForDesktop can set m_desktopOwned before it calls Create, which
// otherwise refuses a null parent.
CXProgressWnd::CXProgressWnd(const QString& title, int animationSize)
    : m_title(title), m_animationSize(animationSize), m_clock(SteadyMs)
{
}

CXProgressWnd::CXProgressWnd(QWidget* parent, const QString& title, const QString& animation, int animationSize)
    : CXProgressWnd(title, animationSize)
{
    Create(parent, title, animation);
}

std::unique_ptr<CXProgressWnd> CXProgressWnd::ForDesktop(const QString& title, const QString& animation,
                                                         int animationSize)
{
    std::unique_ptr<CXProgressWnd> wnd(new CXProgressWnd(title, animationSize));
    wnd->m_desktopOwned = true;
    wnd->Create(nullptr, title, animation);
    return wnd;
}

CXProgressWnd::~CXProgressWnd()
{
    // The run ends before the window goes. After DestroyWindow both pointers are already null and
    // this does nothing.
    m_run.reset();
    delete m_window.data();
}

bool CXProgressWnd::Create(QWidget* parent, const QString& title, const QString& animation)
{
    if (parent == nullptr && !m_desktopOwned)
        return false;
    // A second call keeps the existing window with its title and parent.
    if (m_window)
        return true;
    m_parent = parent;
    m_title = title;
    m_font = std::make_unique<QFont>(QApplication::font());
    auto* window = new ProgressWindow(*this);
    m_window = window;
    m_run = std::make_unique<ui::LongRun>([this] { Cancel(); });
    window->setWindowTitle(title);
    window->setFont(*m_font);
    window->resize(390, 130);

    m_bar = new QProgressBar(window);
    m_bar->setObjectName(QStringLiteral("c%1").arg(kIdProgress));
    m_bar->setTextVisible(false);
    m_bar->setRange(m_lower, m_upper);
    if (!animation.isEmpty()) {
        m_movie = new QMovie(animation, QByteArray(), window);
        // An unreadable animation leaves m_animation null, so the layout reserves no room for it.
        if (m_movie->isValid()) {
            m_animation = new QLabel(window);
            m_animation->setObjectName(QStringLiteral("c%1").arg(kIdAnimation));
            m_animation->setAlignment(Qt::AlignCenter);
            m_animation->setMovie(m_movie);
            m_movie->start();
        }
    }
    m_cancel = new QPushButton(QStringLiteral(" Cancel "), window);
    m_cancel->setObjectName(QStringLiteral("c%1").arg(kIdCancel));
    m_cancel->setFont(*m_font);
    QObject::connect(m_cancel, &QPushButton::clicked, window, [this] { OnCancelButton(); });

    // Comes before the placing below, because centring uses the window's final size.
    FitToTextLines(m_textLines);
    // The constructors get here with m_savePosition still false and centre the window; the stored
    // corner is used only when SetSavePosition comes before a later Create.
    if (m_savePosition)
        RestorePosition();
    else if (QScreen* screen = m_parent ? m_parent->screen() : QGuiApplication::primaryScreen())
        window->move(screen->geometry().center() - window->rect().center());
    UpdateDisplay();
    return true;
}

bool CXProgressWnd::BeginModal(QWidget* parent)
{
    if (!m_window && !Create(parent, QStringLiteral("Progress"), QString()))
        return false;
    QWidget* outermost = nullptr;
    // Climbs from the parent while the widgets are enabled and disables the outermost one reached,
    // which blocks input to its children too. A parent that is already disabled leaves outermost
    // null, and nothing is changed.
    for (QWidget* w = parent; w != nullptr && w->isEnabled(); w = w->parentWidget())
        outermost = w;
    if (outermost != nullptr) {
        outermost->setEnabled(false);
        m_disabledOwner = outermost;
    }
    m_window->setEnabled(true);
    m_modal = true;
    return true;
}

void CXProgressWnd::SetRange(int lower, int upper, int step)
{
    m_lower = lower;
    m_upper = upper;
    m_step = step;
    // Without a window the range is only stored; Create hands it to the new bar.
    if (m_bar != nullptr)
        m_bar->setRange(lower, upper);
}

int CXProgressWnd::SetPosition(int pos)
{
    const int previous = m_pos;
    if (!m_window)
        return previous;
    // Repaints before the new position is stored, so the time-left line painted here still rests
    // on the previous one.
    UpdateDisplay();
    m_pos = pos;
    m_percent = progress::Percent(pos, m_lower, m_upper);
    // The title is rewritten only when the percent changes. m_lastPercent starts at 0, so the
    // title carries no number until the percent first differs from 0.
    if (m_percent != m_lastPercent) {
        m_lastPercent = m_percent;
        m_window->setWindowTitle(QString::fromStdString(progress::Caption(m_title.toStdString(), m_percent)));
    }
    // The bar itself stops at its end while the position runs past it.
    m_bar->setValue(std::min(std::max(pos, m_lower), m_upper));
    return previous;
}

void CXProgressWnd::SetMessageText(const QString& text)
{
    if (!m_window)
        return;
    // Only stored here; the text appears at the next repaint, for instance the one in SetPosition.
    m_message = text.left(4095);
}

void CXProgressWnd::UpdateDisplay()
{
    if (!m_window)
        return;
    // This also brings back a window that Cancel has hidden, so a loop should test Cancelled()
    // before it updates again.
    if (!m_window->isVisible())
        m_window->show();
    if (m_animation != nullptr)
        m_animation->show();
    m_cancel->setVisible(m_cancelShown);
    // The time estimate counts from the first update, which Create makes itself.
    if (m_firstUpdate) {
        m_firstUpdate = false;
        m_startTime = m_clock();
    }
    // The owner is busy in its loop: paint now rather than at the next event.
    m_window->repaint();
}

void CXProgressWnd::PumpMessages(bool userInput)
{
    if (!m_window)
        return;
    if (m_modal && !m_window->isActiveWindow())
        m_window->activateWindow();
    // After a cancel no more events are handled here, so the loop can run to its end without new
    // input.
    if (m_cancelled)
        return;
    QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void CXProgressWnd::Cancel()
{
    // Saves while the window still exists. Cancel only hides it, so the owner's loop can go on
    // using the object until DestroyWindow.
    if (m_savePosition)
        SavePosition();
    m_cancelled = true;
    if (m_window && m_window->isVisible())
        m_window->hide();
    if (m_parent) {
        m_parent->raise();
        m_parent->activateWindow();
    }
}

void CXProgressWnd::OnCancelButton()
{
    // The modal close is queued so that it runs after the click has been handled. With the window
    // as context, the call is dropped if the window is deleted first.
    if (m_modal)
        QTimer::singleShot(0, m_window, [w = m_window] { w->close(); });
    else
        Cancel();
}

void CXProgressWnd::OnClose()
{
    Cancel();
}

void CXProgressWnd::DestroyWindow()
{
    if (!m_window)
        return;
    if (m_savePosition)
        SavePosition();
    if (m_movie != nullptr)
        m_movie->stop();
    if (m_modal) {
        // The owner is enabled before the window is deleted, so that it can take the keyboard once
        // this window is gone.
        m_modal = false;
        if (m_disabledOwner)
            m_disabledOwner->setEnabled(true);
    }
    // Takes the bar, button, label and movie along as Qt children; their plain pointers are
    // cleared below, and SetRange relies on a null m_bar.
    delete m_window.data();
    // A loop asked to end stays cancelled once its window is gone.
    m_cancelled = Cancelled();
    // Has to follow the Cancelled() call, which still reads m_run.
    m_run.reset();
    m_bar = nullptr;
    m_cancel = nullptr;
    m_animation = nullptr;
    m_movie = nullptr;
}

void CXProgressWnd::FitToTextLines(int lines)
{
    // Kept even without a window, because Create lays out with it.
    m_textLines = lines;
    if (!m_window)
        return;
    const QFontMetrics fm(*m_font);
    // Four lines give "M\nM\nM\nM", which measures the height. The width is that of one letter, so
    // the layout's minimum of 390 normally decides; a count below 1 measures as one line.
    QString probe = QStringLiteral("M");
    for (int i = 1; i < lines; ++i)
        probe += QStringLiteral("\nM");
    const QRect text = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, probe);
    progress::LayoutInput in;
    in.hasAnimation = m_animation != nullptr;
    in.animationSize = m_animationSize;
    in.textWidth = text.width();
    in.textHeight = text.height();
    // Read only here: after a change through SetShowTimeLeft the layout has to be fitted again
    // before the time line gets its own row.
    in.showTimeLeft = m_showTimeLeft;
    in.timeHeight = fm.height();
    in.buttonTextWidth = fm.horizontalAdvance(m_cancel->text() + QStringLiteral("  "));
    in.buttonTextHeight = fm.height();
    m_layout = progress::FitToTextLines(in);
    m_window->setFixedSize(m_layout.clientWidth, m_layout.clientHeight);
    if (m_animation != nullptr)
        m_animation->setGeometry(ToQRect(m_layout.animation));
    m_bar->setGeometry(ToQRect(m_layout.bar));
    m_cancel->setGeometry(ToQRect(m_layout.button));
}

QString CXProgressWnd::TimeLeftText() const
{
    const int range = m_upper - m_lower;
    // With a range of 0 to 200, position 50 and 4000 ms gone, the projected total is 16000 ms,
    // which leaves 12 seconds.
    const int seconds = progress::SecondsLeft(m_clock() - m_startTime, m_pos, range, m_percent);
    return QString::fromStdString(progress::TimeLeftText(seconds, m_timeWords));
}

void CXProgressWnd::Paint(QWidget* on)
{
    QPainter painter(on);
    painter.setFont(*m_font);
    painter.setPen(ui::sysQColor(ui::ColorBtnText));
    const QRect text = ToQRect(m_layout.text);
    // The background is filled first so that a shorter message leaves nothing of a longer one
    // behind.
    painter.fillRect(text, ui::sysQColor(ui::ColorBtnFace));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
    if (m_showTimeLeft && !m_firstUpdate && !(m_layout.time == m_layout.bar)) {
        const QRect time = ToQRect(m_layout.time);
        painter.fillRect(time, ui::sysQColor(ui::ColorBtnFace));
        painter.drawText(time, Qt::AlignLeft | Qt::AlignTop, TimeLeftText());
    }
}

void CXProgressWnd::SavePosition()
{
    if (!m_window)
        return;
    ui::Profile profile;
    // x() and y() include the window frame, as move() does in RestorePosition, so the window does
    // not creep between runs.
    profile.writeInt(QStringLiteral("ProgressWnd"), QStringLiteral("X"), m_window->x());
    profile.writeInt(QStringLiteral("ProgressWnd"), QStringLiteral("Y"), m_window->y());
}

void CXProgressWnd::RestorePosition()
{
    if (!m_window)
        return;
    ui::Profile profile;
    // The default of -1 fails UseStoredPosition, so a missing entry leads to centring. On a screen
    // 1920 wide, x = 1919 is still accepted and 1920 is not.
    const int x = profile.getInt(QStringLiteral("ProgressWnd"), QStringLiteral("X"), -1);
    const int y = profile.getInt(QStringLiteral("ProgressWnd"), QStringLiteral("Y"), -1);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
    if (progress::UseStoredPosition(x, y, area.width(), area.height()))
        m_window->move(x, y);
    else
        m_window->move(area.center() - m_window->rect().center());
}
