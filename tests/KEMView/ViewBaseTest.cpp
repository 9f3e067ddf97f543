/*
 * Checks the base view against a recorded session: fetching hits in batches, reacting to bus
 * events, polling on a thread of its own, and selection, located points and dialogs. Fetch tests
 * move the session's saved count or driver state by hand and call FetchNewHits directly, so each
 * batch is predictable. Polling tests use a view that counts hits on its thread and posts display
 * updates to the UI thread, so they must choose whether to pump events while waiting. Tests that
 * install a frame also take it out again, since it is global and the frame is a local object.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "HitCountView.h"
#include "KEMCommon/EventCodes.h"
#include "KEMView/ViewFrame.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/TempFolder.h"
#include "support/ViewSession.h"

using tarq_test::RecordingSession;

namespace {

// Waits for cond, processing UI events, for at most 10 s.
template <typename Cond>
bool WaitFor(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Updates posted by a polling thread run here; without this call a condition that depends
        // on them would stay false until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The same without processing UI events: calls posted meanwhile stay queued.
template <typename Cond>
bool WaitWithoutEvents(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// True when hits holds exactly count records numbered first, first + 1 and so on without a gap:
// (3000, 6000) stands for 3000 to 8999. The size is compared first, so the loop cannot index past
// the end.
bool IsRun(const std::vector<HitRecord>& hits, uint32_t first, uint32_t count)
{
    if (hits.size() != count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (hits[i].sequence != first + i)
            return false;
    return true;
}

} // namespace

TEST(FetchNewHits, FollowsTheSavedCountAcrossPairsAndRestartsAtAcquisitionStart)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    // With several pairs in the store, a fetch up to 9000 has to cross from one into the next.
    ASSERT_GE(session.Store().GetPairCount(), 3);
    CKEMView view(session);
    std::vector<HitRecord> hits;

    // Not sampling and not enabled: nothing, whatever is stored.
    session.SetDriver(true, 0, 9000);
    EXPECT_FALSE(view.FetchNewHits(hits));
    view.EnableFetch(true);

    // The first fetch starts in the first pair; the next one goes on across the boundary.
    session.SetSavedHits(3000);
    ASSERT_TRUE(view.FetchNewHits(hits));
    EXPECT_TRUE(IsRun(hits, 0, 3000));
    EXPECT_FALSE(view.FetchNewHits(hits)) << "the saved count has not moved";
    session.SetSavedHits(9000);
    ASSERT_TRUE(view.FetchNewHits(hits));
    // The size check inside IsRun also shows that a fetch replaces the vector's contents: 6000
    // records, not 9000 with the earlier batch still in front.
    EXPECT_TRUE(IsRun(hits, 3000, 6000));
    EXPECT_FALSE(view.FetchNewHits(hits));

    // Acquisition start (on the UI thread, through the session) clears the fetch state.
    session.Bus().MyErrorEvent(kEventSampleStart, "start", 0, __FILE__, __LINE__);
    // The saved count is still 9000, as before the event, so this batch comes from the cleared
    // position and not from new data.
    ASSERT_TRUE(view.FetchNewHits(hits));
    EXPECT_TRUE(IsRun(hits, 0, 9000));

    // Without a driver there is nothing to follow.
    session.SetDriver(false, 0, 0);
    EXPECT_FALSE(view.FetchNewHits(hits));
}

TEST(FetchNewHits, AJumpEndsTheBatchAndBadChannelsArePassedOver)
{
    auto shape = RecordingSession::DefaultShape();
    shape.Hits = 2000;
    shape.Edit = [](uint32_t k, HitRecord& hit) {
        // Records 0 to 1499 keep their numbers and 1500 to 1999 become 1600 to 2099, so the run
        // breaks between 1499 and 1600.
        if (k >= 1500)
            hit.sequence = k + 100; // numbers jump after 1499
        if (k == 10)
            hit.channel = 0;
        if (k == 11 || k == 1500)
            hit.channel = 129; // the second starts the batch after the jump
    };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    CKEMView view(session);
    std::vector<HitRecord> hits;

    ASSERT_TRUE(view.FetchNewHits(hits));
    ASSERT_EQ(hits.size(), 1498u) << "the run before the jump, less the two bad records";
    EXPECT_EQ(hits[9].sequence, 9u);
    // Records 10 and 11 are left out, not blanked, so index 10 already holds number 12.
    EXPECT_EQ(hits[10].sequence, 12u);
    EXPECT_EQ(hits.back().sequence, 1499u);

    // The remainder comes although the saved count has not moved since.
    ASSERT_TRUE(view.FetchNewHits(hits));
    // 500 records follow the jump; number 1600 has the bad channel 129, which leaves 1601 to 2099,
    // or 499. A bad record at the head of a batch must not stop the fetch.
    EXPECT_TRUE(IsRun(hits, 1601, 499));
    EXPECT_FALSE(view.FetchNewHits(hits));
}

TEST(FetchNewHits, ResumesAtTheFirstStoredHitWhenPairsWereCycledAway)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    CKEMView view(session);
    std::vector<HitRecord> hits;
    session.SetSavedHits(100);
    ASSERT_TRUE(view.FetchNewHits(hits));
    EXPECT_TRUE(IsRun(hits, 0, 100));

    const uint32_t firstStored = session.DropOldestPair();
    ASSERT_TRUE(session.Ready());
    // The view stands at hit 100. That hit has to be among the dropped ones, or the fetch would
    // simply carry on and the test would prove nothing.
    ASSERT_GT(firstStored, 100u);
    session.SetSavedHits(9000);
    ASSERT_TRUE(view.FetchNewHits(hits));
    EXPECT_TRUE(IsRun(hits, firstStored, 9000 - firstStored));

    // A view that never fetched starts there too.
    CKEMView fresh(session);
    ASSERT_TRUE(fresh.FetchNewHits(hits));
    EXPECT_EQ(hits.front().sequence, firstStored);
}

TEST(ViewBus, AcquisitionEventsResetAndPauseTheView)
{
    RecordingSession session(RecordingSession::SmallShape());
    struct ResetRecorder : CKEMView {
        using CKEMView::CKEMView;
        // Records the code instead of resetting, so the list shows what the base class passes on
        // and in which order.
        void Reset(int code) override { resets.push_back(code); }
        void OnOtherBusEvent(const SessionNotification& n) override { others.push_back(n.Code); }
        std::vector<int> resets;
        std::vector<int> others;
    } view(session);

    const int codes[] = {kEventSampleStart, kEventSampleStop, kEventViewState2, kEventExit,
                         kEventSampleRunning, kEventUpdateTag, kEventPause};
    for (int code : codes)
        session.Bus().MyErrorEvent(code, "", 0, __FILE__, __LINE__);
    // Start, stop and the view state arrive translated to 1, 3 and 2, while exit and running keep
    // their own codes. The pause event reaches neither list; it flips the pause state, so a second
    // one resumes the view.
    EXPECT_EQ(view.resets, (std::vector<int>{1, 3, 2, kEventExit, kEventSampleRunning}));
    EXPECT_EQ(view.others, std::vector<int>{kEventUpdateTag});
    EXPECT_TRUE(view.IsPaused());
    session.Bus().MyErrorEvent(kEventPause, "", 0, __FILE__, __LINE__);
    EXPECT_FALSE(view.IsPaused());
}

TEST(ViewPolling, APausedViewNeverPollsAndResumesWhenToggledBack)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CHitCountView view(session);
    // Paused before the first update, so that the polling cycle finds the view paused from the
    // beginning.
    view.TogglePause();
    view.OnInitialUpdate();
    EXPECT_EQ(view.polls.load(), 0);
    EXPECT_FALSE(view.PolledAtLeastOnce());

    // TogglePause returns the new state: false means running again.
    EXPECT_FALSE(view.TogglePause());
    // The paused cycle's sleep ends within its 2 s; then the view polls and shows the hits.
    ASSERT_TRUE(WaitFor([&] { return view.Counted() == session.Shape().Hits && view.shownUpdates > 0; }));
}

TEST(ViewPolling, StoppingManyPausedViewsJoinsWithoutPumpingEvents)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    std::vector<std::unique_ptr<CHitCountView>> views;
    // Enough views to make waiting costly: if each stop sat out a 2 s sleep in turn, 64 of them
    // would take about two minutes.
    for (int i = 0; i < 64; ++i) {
        views.push_back(std::make_unique<CHitCountView>(session));
        views.back()->OnInitialUpdate();
    }
    // Every view has fetched and posted to the UI thread, which has not run the calls.
    for (auto& v : views)
        ASSERT_TRUE(WaitWithoutEvents([&] { return v->Counted() == session.Shape().Hits; }));
    for (auto& v : views) {
        v->TogglePause();
        // Still zero because no events were pumped: the posted updates are waiting in the queue
        // when the views are destroyed.
        EXPECT_EQ(v->shownUpdates, 0);
    }
    // The join runs on the UI thread, so a polling thread that waited for the UI thread to handle
    // its call would deadlock here.
    views.clear(); // every thread is signalled out of its sleep and joined
    // The calls posted by views now gone are dropped.
    QCoreApplication::processEvents();
}

TEST(ViewPolling, StopOnAThreadThatNeverStartedReturnsAtOnce)
{
    CKEMViewDataThread thread;
    // There is no thread to join yet, so Stop has to cope with one that was never created.
    thread.Stop();
    EXPECT_FALSE(thread.IsCreated());
}

namespace {

// Plays both the frame and its location pane. The lookups return this object, so whatever a view
// sends to the pane can be read from the members below.
struct RecordingFrame : IViewFrame, ILocationNodeList {
    void OnViewSelected(CKEMView* view) override { selected.push_back(view); }
    ILocationNodeList* ShowLocationNodePane(const QString& t) override
    {
        title = t;
        return this;
    }
    ILocationNodeList* LocationNodeList() override { return this; }
    // Kept so that a test can call it as the pane would when a point is picked.
    void SetView(ui::Callback cb, const QString&) override { callback = std::move(cb); }
    void ClearPoints() override { points.clear(); }
    void AddPoint(uint64_t handle, double, double, double) override { points.push_back(handle); }
    bool IsOpen() const override { return true; }

    std::vector<CKEMView*> selected;
    QString title;
    ui::Callback callback;
    std::vector<uint64_t> points;
};

} // namespace

TEST(ViewBase, AClickOutsideASplitterTogglesItsOwnSelection)
{
    RecordingSession session(RecordingSession::SmallShape());
    RecordingFrame frame;
    SetViewFrame(&frame);
    CKEMView view(session);
    view.resize(100, 80);
    view.show();
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_TRUE(view.IsSelected());
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_FALSE(view.IsSelected());
    // Deselecting is reported to the frame as well as selecting.
    EXPECT_EQ(frame.selected.size(), 2u);
    SetViewFrame(nullptr);
}

TEST(ViewBase, LocatedPointsAreBoundedAndRefillThePaneWhenIdle)
{
    RecordingSession session(RecordingSession::SmallShape());
    RecordingFrame frame;
    SetViewFrame(&frame);
    struct Highlighter : CKEMView {
        using CKEMView::CKEMView;
        void HighlightPoint(uint64_t handle) override { highlighted = handle; }
        uint64_t highlighted = 0;
    } view(session);

    // One more than the list holds: adding 1002 pushes out handle 1 and leaves 2 to 1002, which is
    // 1001 points.
    for (uint64_t i = 1; i <= 1002; ++i)
        view.AddPoint(i, 0, 0, 0);
    const auto points = view.Points();
    ASSERT_EQ(points.size(), 1001u);
    EXPECT_EQ(points.front().Handle, 2u);
    EXPECT_EQ(frame.points.size(), 0u) << "not the pane's view yet";

    // Sampling: the pane is not refilled; idle: it gets the whole list, oldest first.
    EXPECT_EQ(view.ShowLocationNodes("Plane"), 1);
    EXPECT_TRUE(frame.points.empty());
    session.SetDriver(true, 0, 0);
    view.ShowLocationNodes("Plane");
    ASSERT_EQ(frame.points.size(), 1001u);
    EXPECT_EQ(frame.points.front(), 2u);
    EXPECT_EQ(CKEMView::CurrentLocationNodeView(), &view);

    // The second argument is the picked handle, which must reach the view's HighlightPoint.
    frame.callback(0, 77);
    EXPECT_EQ(view.highlighted, 77u);
    // The view is now the pane's current one, so clearing its own list empties the pane too.
    view.ClearPoints();
    EXPECT_TRUE(view.Points().empty());
    EXPECT_TRUE(frame.points.empty());
    SetViewFrame(nullptr);
}

TEST(ViewBase, ColourAndPictureGoThroughTheHost)
{
    RecordingSession session(RecordingSession::SmallShape());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMView view(session);
    view.resize(64, 48);

    // A marker value: a cancelled choice must leave the caller's colour untouched.
    uint32_t colour = 0x123456;
    host.answerColor(std::nullopt);
    EXPECT_FALSE(CKEMView::PickColor(0xFF, colour));
    EXPECT_EQ(colour, 0x123456u);
    host.answerColor(0x00FF00u);
    EXPECT_TRUE(CKEMView::PickColor(0xFF, colour));
    EXPECT_EQ(colour, 0x00FF00u);

    tarq_test::TempFolder folder("tarq_view_bmp");
    const QString path = QString::fromStdString((folder.Path() / "view.bmp").string());
    host.answerFile(path);
    ASSERT_TRUE(view.SaveAsBitmap());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A BMP file begins with a 14-byte file header and a 40-byte info header, so more than 54
    // bytes means pixel data follows.
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(host.questions().back().file.fileName, QStringLiteral("*.bmp"));

    EXPECT_FALSE(view.SaveAsBitmap()) << "cancelled";
    // The folder "missing" is never created, so opening the file fails with ENOENT, the reason
    // expected in the message.
    const QString missing = QString::fromStdString((folder.Path() / "missing" / "view.bmp").string());
    host.answerFile(missing);
    // The failure brings up a message box, so its answer is queued before the call.
    host.answerMessage(ui::IdOk);
    EXPECT_FALSE(view.SaveAsBitmap()) << "a file that cannot be written is no success";
    // ... and the user is told which file and why.
    ASSERT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Message);
    EXPECT_EQ(host.questions().back().text,
              ui::str(329) + QStringLiteral("\n") + missing + QStringLiteral(": ") + QString::fromUtf8(std::strerror(ENOENT)));
}
