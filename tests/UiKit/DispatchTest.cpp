#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "UiKit/Dispatch.h"

using namespace std::chrono_literals;

namespace {

void drainPostedEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, 0);
}

} // namespace

TEST(Dispatch, WorkerPostRunsOnUiThreadAfterWhatIsQueued)
{
    ui::ScopedUiDispatcher installed;
    ASSERT_NE(platform::UiDispatcher(), nullptr);
    drainPostedEvents();

    std::vector<std::string> order;
    QThread* ranOn = nullptr;
    QMetaObject::invokeMethod(qApp, [&] { order.push_back("qt event"); }, Qt::QueuedConnection);
    ui::post([&] { order.push_back("ui post"); });

    bool workerSawUiThread = true;
    std::thread worker([&] {
        workerSawUiThread = platform::UiDispatcher()->IsUiThread();
        platform::UiDispatcher()->Post([&] {
            order.push_back("worker post");
            ranOn = QThread::currentThread();
        });
    });
    worker.join();

    EXPECT_FALSE(workerSawUiThread);
    EXPECT_TRUE(order.empty()) << "posting must not run anything before the loop turns";
    drainPostedEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"qt event", "ui post", "worker post"}));
    EXPECT_EQ(ranOn, qApp->thread());
    EXPECT_TRUE(ui::isUiThread());
}

TEST(Dispatch, CallBoundToAWidgetIsDroppedWhenTheWidgetIsGone)
{
    auto* kept = new QWidget;
    auto* gone = new QWidget;
    int keptRuns = 0;
    int goneRuns = 0;
    std::thread worker([&] {
        ui::post(kept, [&] { ++keptRuns; });
        ui::post(gone, [&] { ++goneRuns; });
    });
    worker.join();
    delete gone;
    drainPostedEvents();
    EXPECT_EQ(keptRuns, 1);
    EXPECT_EQ(goneRuns, 0);
    delete kept;
}

TEST(Dispatch, SendOnUiThreadRunsInline)
{
    int runs = 0;
    // Even a zero timeout: nothing is queued on the UI thread itself.
    EXPECT_TRUE(ui::send([&] { ++runs; }, 0ms));
    EXPECT_EQ(runs, 1);

    ui::QtUiDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.Send([&] { ++runs; }, 0ms));
    EXPECT_EQ(runs, 2);
}

TEST(Dispatch, SendFromWorkerWaitsForTheUiThread)
{
    std::atomic<bool> done{false};
    bool result = false;
    QThread* ranOn = nullptr;
    std::thread worker([&] {
        result = ui::send([&] { ranOn = QThread::currentThread(); }, 10s);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, qApp->thread());
}

TEST(Dispatch, SendFromWorkerGivesUpWhileTheUiThreadIsBlocked)
{
    drainPostedEvents();
    bool result = true;
    bool ran = false;
    std::chrono::steady_clock::duration waited{};
    // The UI thread waits for the worker, which waits for the UI thread.
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        result = ui::send([&] { ran = true; }, 50ms);
        waited = std::chrono::steady_clock::now() - start;
    });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_GE(waited, 50ms);
    // The withdrawn call never runs later: its data may be gone by then.
    drainPostedEvents();
    EXPECT_FALSE(ran);
}
