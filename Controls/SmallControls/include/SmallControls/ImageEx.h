#pragma once
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

#include "SmallControls/ControlRules.h"

class QPainter;
class QTimer;
class QWidget;

// An image whose frames play in a window: the frames and their delays are read from the
// file; a timer of the UI thread moves on to the next frame (each frame stays 100 ms plus its
// delay) and repaints the window's image area, where the window draws the current frame.
// A file that cannot be read leaves an image without width, which the owner does not start.
class ImageEx {
public:
    explicit ImageEx(const QString& path);
    ~ImageEx();
    ImageEx(const ImageEx&) = delete;
    ImageEx& operator=(const ImageEx&) = delete;

    int GetWidth() const { return m_size.width(); }
    int GetHeight() const { return m_size.height(); }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    bool IsAnimated() const { return m_animate && FrameCount() >= 2; }
    const std::vector<int>& Delays() const { return m_delays; }

    // Stores the window and the drawing position; starts the animation once for an image of
    // two or more frames; resumes a paused one.
    void InitAnimation(QWidget* window, QPoint position);
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused; }
    // The animation runs (started and not stopped).
    bool IsRunning() const { return m_timer != nullptr; }
    void StopAnimation();

    // The current frame in its natural size at the drawing position; or scaled into a rectangle.
    void Draw(QPainter& painter) const;
    void DrawScaled(QPainter& painter, const QRect& target) const;
    int CurrentFrame() const { return m_shown; }
    QPoint Position() const { return m_position; }

private:
    void OnTick();

    std::vector<QImage> m_frames;
    std::vector<int> m_delays; // hundredths of a second
    QSize m_size{0, 0};
    bool m_animate = true;
    bool m_paused = false;
    bool m_waitingForRun = false;
    int m_shown = 0;
    QPointer<QWidget> m_window;
    QPoint m_position;
    std::unique_ptr<animation::FrameClock> m_clock;
    std::unique_ptr<QTimer> m_timer;
};
