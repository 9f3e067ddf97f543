/*
 * Drives small widgets and the progress window with synthetic events in a live Qt event loop, then
 * checks their state, text or grabbed pixels. The link's message boxes go to a MessageLog
 * installed as the ui::Host, and the animated images come from GIFs written into a temporary
 * folder. Behaviour that depends on timers or other threads is awaited through WaitFor, which
 * keeps pumping events. CGraphTracker::Track blocks until the drag ends, so its input is queued
 * with a zero timer before the call. A QApplication must already exist, because none is created
 * here.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QImage>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

#include "FilterResponse/DigitalFilterStatic.h"
#include "GifWriter.h"
#include "ProgressWnd/ProgressWndThread.h"
#include "ProgressWnd/XProgressWnd.h"
#include "SmallControls/GraphTracker.h"
#include "UiKit/LongRun.h"
#include "SmallControls/HyperLink.h"
#include "SmallControls/ImageEx.h"
#include "SmallControls/NumEdit.h"
#include "UiKit/Host.h"
#include "support/TempFolder.h"

namespace {

// Records the message boxes and answers OK.
class MessageLog : public ui::Host {
public:
    // Installs itself as the host for as long as it lives. The destructor clears the host instead
    // of restoring an earlier one, so two logs must not overlap: the first to go would leave the
    // other uninstalled.
    MessageLog() { ui::setHost(this); }
    ~MessageLog() override { ui::setHost(nullptr); }
    int message(const ui::Message& m) override
    {
        // Stores a copy, so a test can examine the message after the call that raised it has
        // returned.
        messages.push_back(m);
        return ui::IdOk;
    }
    // The other prompts answer at once as if nothing had been chosen, so a test can't block on a
    // dialog.
    QString openFile(const ui::FileDialog&) override { return {}; }
    QStringList openFiles(const ui::FileDialog&) override { return {}; }
    QString saveFile(const ui::FileDialog&) override { return {}; }
    QString pickFolder(const QString&, const QString&, const ui::FolderStatus&) override { return {}; }
    std::optional<uint32_t> pickColor(uint32_t, std::array<uint32_t, 16>&) override { return std::nullopt; }
    int popupMenu(const std::vector<ui::MenuItem>&, QPoint) override { return 0; }
    int runModal(QDialog&) override { return 0; }

    std::vector<ui::Message> messages;
};

// Pumps events until the condition holds or 5 s have passed.
template <class F>
bool WaitFor(F condition)
{
    // The condition is tested before the first pump, so one that already holds returns at once. A
    // timeout returns false, which makes the test fail instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Gives worker threads time to run and keeps the loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string WriteTestGif(const std::filesystem::path& folder, const std::vector<int>& delays)
{
    GifPicture gif;
    gif.Width = 8;
    gif.Height = 6;
    gif.Palette = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    // One frame is made per delay. Each is filled with a single palette index for its 8 x 6 = 48
    // pixels, and neighbouring frames get different indices, so the picture changes at every step.
    for (size_t f = 0; f < delays.size(); ++f)
        gif.Frames.emplace_back(48, static_cast<uint8_t>(f % 4));
    gif.Delays = delays;
    const std::string path = (folder / "anim.gif").string();
    EXPECT_TRUE(WriteGif(path, gif));
    return path;
}

// A mouse event straight to the window, at a point of its own.
void SendMouse(QWidget& window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The event is handled before sendEvent returns, so a caller can check the outcome on its next
    // line. The point may lie outside the window, which the clamping checks rely on.
    QMouseEvent event(type, QPointF(at), window.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

// White on the left half, black on the right; counts the button presses and releases it gets.
class TwoToneWindow : public QWidget {
public:
    // Stays 0 when a tracker consumes the event that ends its drag, because the handlers below
    // then never run.
    int buttonEvents = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), Qt::white);
        // Subtracting the left half instead of halving again covers the last column when the width
        // is odd.
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::black);
    }
    void mousePressEvent(QMouseEvent*) override { ++buttonEvents; }
    void mouseReleaseEvent(QMouseEvent*) override { ++buttonEvents; }
};

} // namespace

TEST(NumEdit, TypedCharactersFollowTheNumberRules)
{
    CNumEdit edit;
    edit.setText(QStringLiteral("1.5"));
    edit.setCursorPosition(3);
    // After "1.5" the first e is taken and the second refused. The minus is taken because it
    // follows the e; the point is refused in an exponent and x is no number character, which
    // leaves "1.5e-".
    QTest::keyClicks(&edit, QStringLiteral("ee-.x"));
    EXPECT_EQ(edit.text(), QStringLiteral("1.5e-"));
    edit.setText(QStringLiteral("15"));
    // With the cursor between the 1 and the 5, a minus would not start the number or an exponent,
    // so it is refused.
    edit.setCursorPosition(1);
    QTest::keyClicks(&edit, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("15"));

    QApplication::clipboard();
    edit.setText(QStringLiteral("2"));
    edit.setCursorPosition(1);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("2")) << "paste is refused";
    // Refusing the paste must not block editing keys: Backspace still deletes.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QString());

    // An input method's text is taken character by character as if typed.
    edit.setText(QStringLiteral("7"));
    edit.setCursorPosition(1);
    QInputMethodEvent composed;
    // The refused characters are dropped one by one without losing the rest: after "7" the
    // accepted ones are . 5 e - 3, giving "7.5e-3".
    composed.setCommitString(QStringLiteral("中a.5e-x3"));
    QApplication::sendEvent(&edit, &composed);
    EXPECT_EQ(edit.text(), QStringLiteral("7.5e-3"));

    edit.SetValue(0.000012);
    EXPECT_EQ(edit.text(), QStringLiteral("1.2E-05"));
    EXPECT_DOUBLE_EQ(edit.GetValue(), 0.000012);
}

TEST(NumEdit, EnterAndEscapeReachTheDialog)
{
    // The edit has the focus, so it must pass both keys on. Return then reaches the default
    // button, whose click accepts the dialog, and Escape rejects it; neither may alter the text.
    for (const auto& [key, result] : {std::pair{Qt::Key_Return, int(QDialog::Accepted)},
                                      std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
        QDialog dialog;
        auto* edit = new CNumEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        edit->setText(QStringLiteral("12"));
        dialog.show();
        edit->setFocus();
        int answer = -1;
        // The dialog is shown rather than executed, so its result arrives through finished. An
        // answer still at -1 means the key did not close it.
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { answer = r; });
        QTest::keyClick(edit, key);
        EXPECT_EQ(answer, result) << key;
        EXPECT_EQ(edit->text(), QStringLiteral("12"));
    }
}

TEST(HyperLink, OpensOnlyThroughTheUrlHandlerAndReportsFailure)
{
    MessageLog log;
    std::vector<QString> opened;
    bool succeed = false;
    // Stands in for the system's link handler. The captured flag lets the test switch from failure
    // to success without installing a second opener.
    CHyperLink::SetOpener([&](const QString& link) {
        opened.push_back(link);
        return succeed;
    });
    CHyperLink link;
    link.SetLinkUrl(QStringLiteral("https://example.invalid/a b;$(rm)"));
    EXPECT_EQ(link.toolTip(), link.GetLinkUrl());

    // The opener returns false here, so the link must stay unvisited and one warning must be
    // raised.
    link.FollowLink();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], link.GetLinkUrl()) << "handed over whole, never built into a command";
    EXPECT_FALSE(link.Visited());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(log.messages[0].text.startsWith(QStringLiteral("Can't open link:\n\n")));
    EXPECT_EQ(log.messages[0].icon, ui::Icon::Warning);

    succeed = true;
    // The space key follows the link as FollowLink does. This time the opener succeeds, so the
    // link turns visited and the message count stays at 1.
    QTest::keyClick(&link, Qt::Key_Space);
    EXPECT_TRUE(link.Visited());
    EXPECT_EQ(link.CurrentColour(), 0x00800080u);
    EXPECT_EQ(log.messages.size(), 1u);
    // The opener is shared by the class and refers to this test's local variables, so it must be
    // removed before they go out of scope.
    CHyperLink::SetOpener(nullptr);
}

TEST(GraphTracker, BandFollowsTheMouseBelowTheMinimumYUntilRelease)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    CGraphTracker tracker;
    tracker.MinY = 20;
    // Track doesn't return until the drag ends, so the events are queued first and run from inside
    // its own event loop.
    QTimer::singleShot(0, &window, [&] {
        SendMouse(window, QEvent::MouseMove, QPoint(120, 90), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(tracker.End, (tracker::Point{120, 90}));
        // The y of 5 lies above MinY, so the end point becomes 50, 20 while x is taken as it is.
        SendMouse(window, QEvent::MouseMove, QPoint(50, 5), Qt::NoButton, Qt::LeftButton);
        SendMouse(window, QEvent::MouseButtonRelease, QPoint(50, 5), Qt::LeftButton, Qt::NoButton);
    });
    EXPECT_EQ(tracker.Track(&window, QPoint(10, 100)), 1);
    EXPECT_EQ(tracker.Start, (tracker::Point{10, 100}));
    EXPECT_EQ(tracker.End, (tracker::Point{50, 20})) << "the top edge stays at the minimum y";

    QTimer::singleShot(0, &window, [&] {
        // A point beyond the 300 x 200 window is clamped to its last pixel, 299, 199. Escape then
        // ends the drag without a button release.
        SendMouse(window, QEvent::MouseMove, QPoint(400, 300), Qt::NoButton, Qt::LeftButton);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &escape);
    });
    tracker.Track(&window, QPoint(30, 30));
    EXPECT_EQ(tracker.End, (tracker::Point{299, 199}));
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty()) << "the band is gone";
}

TEST(GraphTracker, BandInvertsWhatLiesUnderItAndTakesTheButtonThatEndsIt)
{
    TwoToneWindow window;
    window.resize(300, 200);
    window.show();
    CGraphTracker tracker;
    QImage shot;
    QTimer::singleShot(0, &window, [&] {
        SendMouse(window, QEvent::MouseMove, QPoint(250, 150), Qt::NoButton, Qt::LeftButton);
        // The picture has to be taken during the drag, because the band is removed once Track
        // returns.
        shot = window.grab().toImage();
        SendMouse(window, QEvent::MouseButtonPress, QPoint(250, 150), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    });
    tracker.Track(&window, QPoint(50, 50));
    ASSERT_FALSE(shot.isNull());
    // The top edge runs at y 50 from x 50 to 250: cyan over white, red over black.
    EXPECT_EQ(shot.pixelColor(100, 50), QColor(0, 255, 255));
    // Only the red channel is inverted: 255 becomes 0 over white, and 0 becomes 255 over black.
    // The halves meet at x 150, so 100 and 200 sample one each.
    EXPECT_EQ(shot.pixelColor(200, 50), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(100, 60), QColor(255, 255, 255)) << "inside the band nothing changes";
    EXPECT_EQ(window.buttonEvents, 0) << "the right button ended the drag and went no further";

    QTimer::singleShot(0, &window, [&] {
        SendMouse(window, QEvent::MouseButtonRelease, QPoint(80, 80), Qt::LeftButton, Qt::NoButton);
    });
    tracker.Track(&window, QPoint(50, 50));
    EXPECT_EQ(window.buttonEvents, 0) << "the left release ended the drag and went no further";
}

// The program's close during a drag ends the drag first; the close goes on once it has.
TEST(GraphTracker, AClosingProgramEndsTheDragBeforeItGoesOn)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    CGraphTracker tracker;
    bool closed = false;
    // Starts as true so that the final check passes only if the callback ran and saw the drag
    // already over.
    bool trackingWhenClosed = true;
    bool tracking = true;
    QTimer::singleShot(0, &window, [&] {
        SendMouse(window, QEvent::MouseMove, QPoint(120, 90), Qt::NoButton, Qt::LeftButton);
        // Called from within Track's loop, this asks the drag to end and hands over the code to
        // run afterwards. Running that code straight away would record tracking as still true.
        ui::LongRun::EndAll(&window, [&] {
            closed = true;
            trackingWhenClosed = tracking;
        });
    });
    tracker.Track(&window, QPoint(10, 100));
    tracking = false;
    EXPECT_EQ(tracker.End, (tracker::Point{120, 90}));
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty()) << "the band is gone";
    // Delivers the posted events, so the close that was waiting for the drag has run before the
    // checks.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(trackingWhenClosed);
}

TEST(ImageEx, FramesAndDelaysComeFromTheFileAndTheTimerMovesThem)
{
    tarq_test::TempFolder folder("imageex");
    ImageEx image(QString::fromStdString(WriteTestGif(folder.Path(), {10, 10, 10})));
    ASSERT_EQ(image.FrameCount(), 3);
    EXPECT_EQ(image.GetWidth(), 8);
    EXPECT_EQ(image.GetHeight(), 6);
    EXPECT_EQ(image.Delays(), (std::vector<int>{10, 10, 10}));
    EXPECT_TRUE(image.IsAnimated());

    QWidget window;
    image.InitAnimation(&window, QPoint(4, 4));
    ASSERT_TRUE(image.IsRunning());
    // Reaching frame 2 takes two timer steps, which proves that the animation goes on after its
    // first change.
    ASSERT_TRUE(WaitFor([&] { return image.CurrentFrame() == 2; }));

    image.Pause();
    const int held = image.CurrentFrame();
    // GIF delays count hundredths of a second, so 500 ms covers about five frame times of 10; a
    // timer still moving the frames would show.
    QTest::qWait(500);
    EXPECT_EQ(image.CurrentFrame(), held) << "a paused image holds its frame";
    // Calling InitAnimation on a paused image continues it, so no separate resume call is needed.
    image.InitAnimation(&window, QPoint(4, 4)); // resumes
    EXPECT_FALSE(image.IsPaused());
    ASSERT_TRUE(WaitFor([&] { return image.CurrentFrame() != held; }));

    // Stopping is checked from the paused state, where the image must also end up not running.
    image.Pause();
    image.StopAnimation();
    EXPECT_FALSE(image.IsRunning());
}

TEST(ImageEx, StillAndMissingImagesStartNothing)
{
    tarq_test::TempFolder folder("imageex");
    ImageEx still(QString::fromStdString(WriteTestGif(folder.Path(), {0})));
    EXPECT_EQ(still.FrameCount(), 1);
    QWidget window;
    // With a single frame there is nothing to advance, so the call leaves the image not running.
    still.InitAnimation(&window, QPoint());
    EXPECT_FALSE(still.IsRunning());

    // A file that can't be read yields an empty image with zero size and no frames, and
    // construction still succeeds.
    ImageEx missing(QString::fromStdString((folder.Path() / "none.gif").string()));
    EXPECT_EQ(missing.GetWidth(), 0);
    EXPECT_EQ(missing.FrameCount(), 0);
}

TEST(DigitalFilterStatic, PaintsTheCurveInYellowOnBlack)
{
    CDigitalFilterStatic plot;
    plot.resize(360, 240);
    plot.Fields.scale = 1.0;
    std::vector<double> values(100);
    // Alternating between 8 and -8 gives a steep line between neighbouring values, so the curve
    // covers many pixels.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 2 == 0 ? 8.0 : -8.0;
    plot.SetCoefficients(values.data(), static_cast<int>(values.size()));
    const QImage image = plot.grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 100), QColor(Qt::black));
    // Counting yellow pixels in the inner area with a loose lower limit proves that the curve is
    // drawn without depending on exact line positions.
    int yellow = 0;
    for (int y = 30; y <= 210; ++y)
        for (int x = 30; x <= 330; ++x)
            yellow += image.pixelColor(x, y) == QColor(255, 255, 0);
    EXPECT_GT(yellow, 1000) << "the zig-zag";
}

TEST(XProgressWnd, CaptionPercentAndCancelByEscape)
{
    QWidget owner;
    // Without a parent no window is made, yet SetPosition may still be called and returns 0.
    CXProgressWnd none(nullptr);
    EXPECT_EQ(none.Window(), nullptr) << "no parent, no window";
    EXPECT_EQ(none.SetPosition(5), 0);

    CXProgressWnd wnd(&owner, QStringLiteral("Copy"));
    ASSERT_NE(wnd.Window(), nullptr);
    EXPECT_TRUE(wnd.Window()->isVisible());
    EXPECT_EQ(wnd.Layout().clientWidth, wnd.Window()->width());
    wnd.SetPosition(37);
    EXPECT_EQ(wnd.Window()->windowTitle(), QStringLiteral("Copy 37%"));
    // An empty range has no meaningful percentage; it must give 0 and not divide by zero.
    wnd.SetRange(10, 10);
    wnd.SetPosition(10);
    EXPECT_EQ(wnd.Percent(), 0);

    // Escape marks the operation as cancelled and hides the window but doesn't destroy it, so the
    // next SetPosition brings it back.
    QTest::keyClick(wnd.Window(), Qt::Key_Escape);
    EXPECT_TRUE(wnd.Cancelled());
    EXPECT_FALSE(wnd.Window()->isVisible()) << "hidden until the next update";
    wnd.SetPosition(11);
    EXPECT_TRUE(wnd.Window()->isVisible());

    QWidget* window = wnd.Window();
    // A QPointer becomes null when its widget is deleted, so it shows that DestroyWindow really
    // deletes the window and doesn't merely hide it.
    QPointer<QWidget> guard(window);
    wnd.DestroyWindow();
    EXPECT_TRUE(guard.isNull());
}

TEST(XProgressWnd, ModalDisablesTheOutermostOwnerUntilDestroyed)
{
    QWidget top;
    QWidget* child = new QWidget(&top);
    CXProgressWnd wnd(child);
    // The child is passed in, but its top-level ancestor is the one disabled, which blocks input
    // to the whole window.
    ASSERT_TRUE(wnd.BeginModal(child));
    EXPECT_FALSE(top.isEnabled());
    EXPECT_TRUE(wnd.IsModal());

    // The Cancel button is hidden, but a release at its place still cancels.
    const progress::Rect& button = wnd.Layout().button;
    ASSERT_FALSE(button.IsEmpty());
    // Aims at the centre of the button's rectangle from the layout and sends a release with no
    // press before it. The cancel is then awaited, since it may need the event loop.
    QTest::mouseRelease(wnd.Window(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(button.left + button.Width() / 2, button.top + button.Height() / 2));
    EXPECT_TRUE(WaitFor([&] { return wnd.Cancelled(); }));
    wnd.DestroyWindow();
    EXPECT_TRUE(top.isEnabled());
}

TEST(ProgressWndThread, ZeroStepsShowNothing)
{
    // With no steps to count, Start makes no progress window and the clock counts as finished.
    progress::CProgressWndThread thread(0, QStringLiteral("Loading"));
    thread.Start();
    EXPECT_EQ(thread.Wnd(), nullptr);
    EXPECT_TRUE(thread.ClockFinished());
}

TEST(ProgressWndThread, EndingTheStepsRunsTheBarPastTheEndAndCloses)
{
    // Declared outside the block so that it can watch the window without owning it.
    QPointer<QWidget> window;
    {
        progress::CProgressWndThread thread(1500, QStringLiteral("Loading"));
        thread.Start();
        ASSERT_NE(thread.Wnd(), nullptr);
        window = thread.Wnd()->Window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("请稍等..."));
        // The test reports no steps itself: the position advances on the thread's own clock, and
        // the loop must keep pumping for the message to follow.
        ASSERT_TRUE(WaitFor([&] { return thread.ClockPosition() >= 3; }));
        ASSERT_TRUE(WaitFor([&] { return thread.Wnd()->Message().startsWith(QStringLiteral("Loading ")); }));
        EXPECT_TRUE(thread.Wnd()->Message().endsWith(QStringLiteral("% ")));

        // A step count of 0 means the work is done. The clock then runs on past the end before the
        // window closes by itself.
        thread.SetStepCount(0);
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
        EXPECT_TRUE(thread.ClockFinished());
        // 1508 is the first position of 1500 that rounds to 101 %; 1507 still rounds to 100 %.
        EXPECT_GE(thread.ClockPosition(), 1508) << "past 100 % of 1500 steps";
    }
}

TEST(ProgressWndThread, DeletingWhileRunningStopsTheClock)
{
    QPointer<QWidget> window;
    // Held by pointer so that it can be destroyed in the middle of a run, without setting the step
    // count to 0 first.
    auto thread = std::make_unique<progress::CProgressWndThread>(progress::CProgressWndThread::kDefaultSteps, QString());
    thread->Start();
    window = thread->Wnd()->Window();
    thread.reset(); // joins the clock before the object goes
    EXPECT_TRUE(window.isNull());
}
