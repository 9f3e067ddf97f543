/*
 * Keeps a list of the long runs in progress, and lets a caller ask them all to stop and have work
 * posted once the last one is gone. A run joins the list when constructed and leaves it when
 * destroyed. The lists have no lock, so everything here belongs on one thread.
 */
#include "UiKit/LongRun.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

#include "UiKit/Dispatch.h"

namespace ui {

namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> then;
};

// The UI thread's runs, and what waits for them to end.
std::vector<LongRun*> g_runs;
std::vector<Waiting> g_waiting;

void PostWaiting()
{
    std::vector<Waiting> waiting = std::exchange(g_waiting, {});
    for (Waiting& w : waiting)
        if (w.context)
            post(w.context, std::move(w.then));
}

} // namespace

// A run begun while work is waiting counts as already asked to end.
LongRun::LongRun(std::function<void()> onEndAsked) : m_onEndAsked(std::move(onEndAsked)), m_endAsked(!g_waiting.empty())
{
    g_runs.push_back(this);
}

LongRun::~LongRun()
{
    g_runs.erase(std::remove(g_runs.begin(), g_runs.end(), this), g_runs.end());
    if (g_runs.empty())
        PostWaiting();
}

bool LongRun::Active() { return !g_runs.empty(); }

void LongRun::EndAll(QObject* context, std::function<void()> then)
{
    g_waiting.push_back({context, std::move(then)});
    if (g_runs.empty()) {
        PostWaiting();
        return;
    }
    // A run's way to stop may end another run.
    const std::vector<LongRun*> runs = g_runs;
    for (LongRun* run : runs)
        if (std::find(g_runs.begin(), g_runs.end(), run) != g_runs.end())
            run->AskToEnd();
}

void LongRun::AskToEnd()
{
    if (m_endAsked && !m_onEndAsked)
        return;
    m_endAsked = true;
    // The callback is taken out before the call, so it runs at most once even if it leads back
    // here.
    if (std::function<void()> stop = std::exchange(m_onEndAsked, {}))
        stop();
}

} // namespace ui
