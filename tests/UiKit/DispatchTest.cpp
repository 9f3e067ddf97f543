#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiKit/Dispatch.h"
#include "UiKit/LongRun.h"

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

// The program's close while runs of the UI thread handle events: each run is asked to end in
// its own way, what waits for them runs once the last has ended (after what was queued), and a
// run that starts meanwhile is asked at once.
TEST(LongRun, WhatWaitsForTheRunsComesAfterTheLastHasEnded)
{
    ui::ScopedUiDispatcher installed;
    drainPostedEvents();
    QObject context;
    std::vector<std::string> order;
    auto outer = std::make_unique<ui::LongRun>([&] { order.push_back("outer asked"); });
    auto inner = std::make_unique<ui::LongRun>([&] { order.push_back("inner asked"); });
    EXPECT_TRUE(ui::LongRun::Active());
    EXPECT_FALSE(outer->EndAsked());
    ui::LongRun::EndAll(&context, [&] { order.push_back("closed"); });
    EXPECT_TRUE(outer->EndAsked());
    EXPECT_TRUE(inner->EndAsked());
    {
        const ui::LongRun later;
        EXPECT_TRUE(later.EndAsked());
    }
    inner.reset();
    drainPostedEvents();
    ui::post([&] { order.push_back("queued before the end"); });
    outer.reset();
    EXPECT_FALSE(ui::LongRun::Active());
    drainPostedEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"outer asked", "inner asked", "queued before the end", "closed"}));

    // With none under way it comes after what is queued; a context gone first drops it.
    order.clear();
    ui::post([&] { order.push_back("queued"); });
    ui::LongRun::EndAll(&context, [&] { order.push_back("closed"); });
    {
        QObject gone;
        const ui::LongRun run;
        ui::LongRun::EndAll(&gone, [&] { order.push_back("dropped"); });
    }
    drainPostedEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"queued", "closed"}));
    const ui::LongRun fresh;
    EXPECT_FALSE(fresh.EndAsked()) << "the end asked is over once the runs ended";
}
