/*
 * Reads an image's frames into memory and plays them with a single-shot timer that each tick arms
 * again. InitAnimation starts the loop, OnTick takes the next frame and wait from the clock and
 * asks the window to repaint, and the draw methods paint the frame chosen last. An existing timer
 * marks the animation as running.
 */
#include "SmallControls/ImageEx.h"

#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QWidget>

ImageEx::ImageEx(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    // A bound on frames keeps a damaged file from filling the memory.
    constexpr size_t kMaxFrames = 4096;
    while (m_frames.size() < kMaxFrames) {
        QImage frame = reader.read();
        // A frame that fails to load ends the list; the frames before it are kept.
        if (frame.isNull())
            break;
        // The reader gives the delay of the frame it has just read, in milliseconds.
        m_delays.push_back(reader.nextImageDelay() / 10);
        m_frames.push_back(std::move(frame));
        if (!reader.supportsAnimation() || !reader.canRead())
            break;
    }
    if (!m_frames.empty())
        m_size = m_frames.front().size();
}

ImageEx::~ImageEx()
{
    StopAnimation();
}

void ImageEx::InitAnimation(QWidget* window, QPoint position)
{
    m_window = window;
    m_position = position;
    // While the timer exists, another call only updates the window and position and resumes a
    // paused loop.
    if (m_animate && FrameCount() >= 2 && !m_timer) {
        m_clock = std::make_unique<animation::FrameClock>(m_delays);
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { OnTick(); });
        OnTick();
    }
    if (FrameCount() > 1 && m_paused)
        Resume();
}

void ImageEx::OnTick()
{
    if (m_paused) {
        // The loop waits for the run event before it draws again.
        m_waitingForRun = true;
        return;
    }
    const animation::FrameClock::Tick tick = m_clock->Draw();
    m_shown = tick.frame;
    if (m_window)
        m_window->update(QRect(m_position, m_size));
    m_timer->start(tick.waitMs);
}

void ImageEx::Pause()
{
    // Only the flag changes: a pending timer still fires once, and OnTick then returns without
    // arming it again.
    m_paused = true;
}

void ImageEx::Resume()
{
    m_paused = false;
    // If the timer is still pending, clearing the flag is enough; a tick at this point would move
    // on to the next frame too early.
    if (m_waitingForRun && m_timer) {
        m_waitingForRun = false;
        OnTick();
    }
}

void ImageEx::StopAnimation()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer.reset();
    m_clock.reset();
    m_paused = false;
    m_waitingForRun = false;
}

void ImageEx::Draw(QPainter& painter) const
{
    if (m_frames.empty())
        return;
    painter.drawImage(m_position, m_frames[static_cast<size_t>(m_shown)]);
}

void ImageEx::DrawScaled(QPainter& painter, const QRect& target) const
{
    if (m_frames.empty())
        return;
    painter.drawImage(target, m_frames[static_cast<size_t>(m_shown)]);
}
