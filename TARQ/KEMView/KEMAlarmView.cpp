/*
 * Turns queued alarms into a count for each channel and paints the counts as a table beside a
 * warning picture. Work starts in OnInitialUpdate, which sets the fonts and two timers: the faster
 * one drains the session's queue into m_channels and sets m_dirty, and the slower one sees that
 * flag, starts the picture's animation and asks for a repaint. Painting only reads this state.
 * Positions are multiples of the character cell and are computed again once the picture's height
 * is known.
 */
#include "KEMView/KEMAlarmView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMView/ViewClasses.h"
#include "Platform/ProgramFolder.h"
#include "SmallControls/ImageEx.h"
#include "UiKit/SysColor.h"

namespace {

QString Pair(const char* zh, const char* en)
{
    return QString::fromUtf8(ByLanguageIndex(zh, en));
}

QString Formatted(const char* format, long long value)
{
    char text[200];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

} // namespace

CKEMAlarmView::CKEMAlarmView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    setMouseTracking(true);
    // Paired with RemoveAlarmView in the destructor, so the session's record of open alarm views
    // stays balanced.
    Session().AddAlarmView();
    PlaceWithoutImage();
}

CKEMAlarmView::~CKEMAlarmView()
{
    // The timers go first so that no tick can reach OnTimer during teardown. The picture was
    // handed this view in InitAnimation, so it is stopped and destroyed while the view still
    // exists.
    StopTimers();
    if (m_image)
        m_image->StopAnimation();
    m_image.reset();
    Session().RemoveAlarmView();
}

QSize CKEMAlarmView::CharSize() const
{
    // A default QSize is invalid, so an unset cell falls through to the font's measure, held to at
    // least 1 by 1.
    if (m_char.isValid() && !m_char.isEmpty())
        return m_char;
    return QSize(std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('A'))), std::max(1, fontMetrics().height()));
}

// Layout used until a picture is loaded. With an 8 by 16 cell the title is at (80, 32), the
// picture at (80, 64) and the table at (80, 120).
void CKEMAlarmView::PlaceWithoutImage()
{
    const QSize c = CharSize();
    m_titlePos = QPoint(10 * c.width(), 2 * c.height());
    m_imagePos = QPoint(10 * c.width(), 4 * c.height());
    m_tablePos = QPoint(10 * c.width(), 5 * c.height() + 40);
    m_imageRect = QRect(QPoint(10 * c.width(), 4 * c.height()), QPoint(10 * c.width() + 40, 4 * c.height() + 40));
}

void CKEMAlarmView::OnInitialUpdate()
{
    CKEMView::OnInitialUpdate();
    // Laid out again because SetCharSize may have changed the cell since the constructor ran.
    PlaceWithoutImage();
    // An id of 0 means not running, so a repeated call does not start a second timer.
    if (m_drainTimerId == 0)
        m_drainTimerId = startTimer(300);
    if (m_showTimerId == 0)
        m_showTimerId = startTimer(900);
    const QSize c = CharSize();
    QFont title(QStringLiteral("MS Shell Dlg"));
    title.setPixelSize(2 * c.height());
    title.setWeight(QFont::Bold);
    m_titleFont = title;
    QFont text(QStringLiteral("MS Shell Dlg"));
    text.setPixelSize(std::max(1, static_cast<int>(1.3 * c.height())));
    text.setWeight(QFont::Thin);
    m_textFont = text;
}

void CKEMAlarmView::StopTimers()
{
    if (m_drainTimerId != 0)
        killTimer(m_drainTimerId);
    if (m_showTimerId != 0)
        killTimer(m_showTimerId);
    m_drainTimerId = m_showTimerId = 0;
}

void CKEMAlarmView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_drainTimerId)
        OnTimer(kDrainTimer);
    else if (event->timerId() == m_showTimerId)
        OnTimer(kShowTimer);
    CKEMView::timerEvent(event);
}

void CKEMAlarmView::OnTimer(int id)
{
    if (id == kDrainTimer) {
        // The first alarm of a channel creates its entry at 0 before the increment. Several drains
        // can pass before the next show tick, and the flag folds them into one repaint.
        const int taken = Session().DrainAlarms([this](uint32_t channel) { ++m_channels[channel]; });
        if (taken > 0)
            m_dirty = true;
    } else if (id == kShowTimer && m_dirty) {
        ShowWarning();
        update();
        m_dirty = false;
    }
}

bool CKEMAlarmView::ImageHasFrames() const
{
    // With fewer than two frames there is no motion to pause.
    return m_image && m_image->FrameCount() >= 2;
}

void CKEMAlarmView::ShowWarning()
{
    // The picture is loaded at the first warning only, and the table moves down to make room. With
    // an 8 by 16 cell and a picture 48 high, the square's side is 56, the picture sits at y 80 and
    // the table at 80 + 56 + 24 = 160.
    if (!m_image) {
        const auto path = platform::ProgramFolder() / "Warning.gif";
        m_image = std::make_unique<ImageEx>(QString::fromStdString(path.string()));
        const QSize c = CharSize();
        const int s = c.width() + m_image->GetHeight();
        m_imagePos = QPoint(10 * c.width(), 5 * c.height());
        m_imageRect = QRect(m_imagePos, QSize(s, s));
        m_tablePos = QPoint(10 * c.width(), static_cast<int>(5 * c.height() + s + 1.5 * c.height()));
    }
    // A width of 0 means there is no picture to show. Otherwise each new batch of alarms calls
    // this again, including after a click has paused the animation.
    if (m_image->GetWidth() != 0)
        m_image->InitAnimation(this, m_imagePos);
}

void CKEMAlarmView::Reset(int code)
{
    // Only code 1 clears the counts, and an empty table needs neither a pause nor a repaint.
    if (code != 1 || m_channels.empty())
        return;
    m_channels.clear();
    if (ImageHasFrames())
        m_image->Pause();
    update();
}

std::vector<std::pair<QString, QString>> CKEMAlarmView::TableTexts() const
{
    std::vector<std::pair<QString, QString>> rows;
    // Without alarms the header is left out too, so paintEvent draws the title alone.
    if (m_channels.empty())
        return rows;
    rows.emplace_back(Pair("通道号", "Channel ID"), Pair("报警次数", "Number of alarms"));
    // Rows by channel: easier to read than the table's own order.
    std::vector<std::pair<uint32_t, uint64_t>> sorted(m_channels.begin(), m_channels.end());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [channel, count] : sorted)
        rows.emplace_back(Formatted("%2d", static_cast<int>(channel)),
                          Formatted("%lld", static_cast<long long>(count)));
    return rows;
}

void CKEMAlarmView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::sysQColor(ui::ColorWindow));
    // The fonts exist only after OnInitialUpdate, which sets both together, so testing one covers
    // both. The width is 0 until the first resize.
    if (!m_titleFont || m_clientWidth == 0)
        return;
    const QSize c = CharSize();
    painter.setPen(ui::sysQColor(ui::ColorWindowText));
    const auto rows = TableTexts();
    if (!rows.empty()) {
        painter.setFont(*m_textFont);
        const int ascent = QFontMetrics(*m_textFont).ascent();
        const int rowStep = static_cast<int>(1.7 * c.height());
        int y = m_tablePos.y();
        for (const auto& [channel, count] : rows) {
            // drawText takes the baseline, so the ascent is added to make y the top of the row.
            painter.drawText(m_tablePos.x(), y + ascent, channel);
            painter.drawText(m_tablePos.x() + 20 * c.width(), y + ascent, count);
            y += rowStep;
        }
    }
    painter.setFont(*m_titleFont);
    painter.drawText(m_titlePos.x(), m_titlePos.y() + QFontMetrics(*m_titleFont).ascent(),
                     Pair("报警图", "Alarm information"));
    if (m_image && m_image->GetWidth() != 0) {
        // Paused: still and scaled into its square; running: the current frame as it is.
        if (m_image->IsPaused())
            m_image->DrawScaled(painter, m_imageRect);
        else
            m_image->Draw(painter);
    }
}

void CKEMAlarmView::mousePressEvent(QMouseEvent* event)
{
    // A left click inside the picture's square stops the animation. The null test must come first,
    // since the later ones use the picture.
    if (event->button() == Qt::LeftButton && m_image && m_image->GetWidth() != 0 && m_image->IsRunning() &&
        !m_image->IsPaused() && m_imageRect.contains(event->position().toPoint()) && ImageHasFrames()) {
        m_image->Pause();
        update();
    }
    CKEMView::mousePressEvent(event);
}

void CKEMAlarmView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_image && m_imageRect.contains(event->position().toPoint()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    CKEMView::mouseMoveEvent(event);
}

void CKEMAlarmView::resizeEvent(QResizeEvent* event)
{
    m_clientWidth = event->size().width();
    m_clientHeight = event->size().height();
    CKEMView::resizeEvent(event);
}

int RegisterAlarmViewClass()
{
    // Registering twice is avoided here, and a repeated call reports 1.
    if (IsViewClass(CKEMAlarmView::kClassName))
        return 1;
    return RegisterViewClass<CKEMAlarmView>(CKEMAlarmView::kClassName, CKEMView::kClassName);
}
