#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "ProgressWnd/ProgressLayout.h"
#include "UiKit/LongRun.h"

class QFont;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QWidget;

// A small top-most window with a message, a bar, an optional animation and an optional
// time-left line, driven by a loop in the thread that owns it (always the UI thread here):
// the loop sets the position, changes the text and lets the window pump its events. While the
// window exists the loop is a long run of the UI thread: the program's close cancels it and
// waits for the loop to end.
class CXProgressWnd {
public:
    static constexpr int kIdCancel = 10;
    static constexpr int kIdProgress = 11;
    static constexpr int kIdAnimation = 12;

    // parent null: the window is not created and the updates do nothing.
    explicit CXProgressWnd(QWidget* parent, const QString& title = QStringLiteral("Progress"),
                           const QString& animation = QString(), int animationSize = 50);
    // A window owned by the desktop (the progress thread's).
    static std::unique_ptr<CXProgressWnd> ForDesktop(const QString& title, const QString& animation, int animationSize);
    ~CXProgressWnd();
    CXProgressWnd(const CXProgressWnd&) = delete;
    CXProgressWnd& operator=(const CXProgressWnd&) = delete;

    bool Create(QWidget* parent, const QString& title, const QString& animation);
    bool BeginModal(QWidget* parent);
    int SetPosition(int pos);
    void SetRange(int lower, int upper, int step = 1);
    void SetMessageText(const QString& text);
    void UpdateDisplay();
    // Handles the pending events; userInput false keeps clicks and keys queued (used from
    // inside long operations of the UI thread that must not be re-entered).
    void PumpMessages(bool userInput = true);
    void Cancel();
    // Cancelled by the user, or asked to end by the program's close.
    bool Cancelled() const { return m_cancelled || (m_run != nullptr && m_run->EndAsked()); }
    void DestroyWindow();
    void FitToTextLines(int lines);
    void SavePosition();
    void RestorePosition();

    void SetShowTimeLeft(bool show) { m_showTimeLeft = show; }
    // The Cancel button shown at every update, for a loop the user may stop; hidden otherwise.
    void SetCancelShown(bool shown) { m_cancelShown = shown; }
    void SetSavePosition(bool save) { m_savePosition = save; }
    void SetTimeWords(const progress::TimeWords& words) { m_timeWords = words; }
    // Milliseconds of the time-left rule; tests pass their own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    QWidget* Window() const { return m_window; }
    bool IsModal() const { return m_modal; }
    int Position() const { return m_pos; }
    int Percent() const { return m_percent; }
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    int Step() const { return m_step; }
    QString Message() const { return m_message; }
    QString TimeLeftText() const;
    const progress::Layout& Layout() const { return m_layout; }

private:
    class ProgressWindow;
    friend class ProgressWindow;
    CXProgressWnd(const QString& title, int animationSize);
    void Paint(QWidget* on);
    void OnCancelButton();
    void OnClose();

    QPointer<QWidget> m_parent;
    bool m_desktopOwned = false;
    QPointer<QWidget> m_window;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_animation = nullptr;
    QMovie* m_movie = nullptr;
    QPointer<QWidget> m_disabledOwner;
    std::unique_ptr<QFont> m_font;
    std::unique_ptr<ui::LongRun> m_run;
    QString m_title;
    QString m_message;
    int m_animationSize = 50;
    progress::Layout m_layout;
    progress::TimeWords m_timeWords;
    bool m_cancelled = false;
    bool m_modal = false;
    bool m_savePosition = false;
    bool m_showTimeLeft = false;
    bool m_cancelShown = false;
    bool m_firstUpdate = true;
    int m_pos = 0;
    int m_lastPercent = 0;
    int m_percent = 0;
    int m_step = 1;
    int m_upper = 100;
    int m_lower = 0;
    int m_textLines = 4;
    int64_t m_startTime = 0;
    std::function<int64_t()> m_clock;
};
