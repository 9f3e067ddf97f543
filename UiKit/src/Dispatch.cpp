/*
 * Carries calls from other threads to the thread of the application object. post queues a call and
 * returns; send queues it and blocks until it has ended, failed or been withdrawn after the
 * timeout. Sender and queued call share one SendState under a mutex, and its stage decides whether
 * the function may still run. QtUiDispatcher offers the same calls as a dispatcher object, which
 * ScopedUiDispatcher registers for the length of a scope.
 */
#include "UiKit/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "KEMCommon/Log.h"

namespace ui {

namespace {

// An exception must not unwind through Qt's event loop; the call fails and is logged.
bool runGuarded(const std::function<void()>& fn)
{
    try {
        if (fn)
            fn();
        return true;
    } catch (const std::exception& e) {
        const std::string line = std::string("UI call failed: ") + e.what();
        KEM_LOG(line.c_str());
    } catch (...) {
        KEM_LOG("UI call failed: unknown exception");
    }
    return false;
}

// A call goes from Queued to Running and on to Done or Failed, or from Queued straight to Failed
// or Withdrawn. The sender alone writes Withdrawn, and just while the stage is Queued. It is held
// by shared_ptr, since either side may be the last to let go.
struct SendState {
    enum Stage { Queued, Running, Done, Failed, Withdrawn };
    std::mutex lock;
    std::condition_variable changed;
    Stage stage = Queued;
    std::function<void()> fn;
};

// Owned by the queued call. When Qt deletes the call without running it (the application
// object went away), the destructor tells the waiting sender at once.
class SendRunner {
public:
    explicit SendRunner(std::shared_ptr<SendState> state) : m_state(std::move(state)) {}
    SendRunner(const SendRunner&) = delete;
    SendRunner& operator=(const SendRunner&) = delete;

    ~SendRunner()
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (m_state->stage == SendState::Queued) {
            m_state->stage = SendState::Failed;
            m_state->changed.notify_all();
        }
    }

    void run()
    {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            if (m_state->stage != SendState::Queued)
                return; // the sender gave up; its data may be gone
            m_state->stage = SendState::Running;
        }
        // Run without the lock, so that the sender can wake at its timeout and see the stage
        // Running.
        const bool ok = runGuarded(m_state->fn);
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stage = ok ? SendState::Done : SendState::Failed;
        m_state->changed.notify_all();
    }

private:
    std::shared_ptr<SendState> m_state;
};

} // namespace

bool isUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !fn)
        return;
    QMetaObject::invokeMethod(app, [fn = std::move(fn)] { runGuarded(fn); }, Qt::QueuedConnection);
}

void post(QObject* context, std::function<void()> fn)
{
    if (context == nullptr || !fn || QCoreApplication::instance() == nullptr)
        return;
    // Qt removes the pending call together with its context object.
    QMetaObject::invokeMethod(context, [fn = std::move(fn)] { runGuarded(fn); }, Qt::QueuedConnection);
}

bool send(std::function<void()> fn, std::chrono::milliseconds timeout)
{
    // Queueing here and waiting would block the very thread that has to run the call.
    if (isUiThread())
        return runGuarded(fn);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;

    auto state = std::make_shared<SendState>();
    state->fn = std::move(fn);
    auto runner = std::make_shared<SendRunner>(state);
    QMetaObject::invokeMethod(app, [runner] { runner->run(); }, Qt::QueuedConnection);
    // Leaves the queued call with the last reference, so that ~SendRunner runs as soon as Qt
    // discards it. If the sender kept its own, it would wait out the whole timeout for nothing.
    runner.reset();

    const auto finished = [&] {
        return state->stage == SendState::Done || state->stage == SendState::Failed;
    };
    std::unique_lock<std::mutex> guard(state->lock);
    if (!state->changed.wait_for(guard, timeout, finished)) {
        // The timeout limits the wait for the start, not the run. The lock is held here, so run()
        // cannot begin between this test and the withdrawal.
        if (state->stage == SendState::Queued) {
            state->stage = SendState::Withdrawn;
            return false;
        }
        // Already running: it may use the caller's data, so it must end first.
        state->changed.wait(guard, finished);
    }
    return state->stage == SendState::Done;
}

void QtUiDispatcher::Post(std::function<void()> fn)
{
    post(std::move(fn));
}

bool QtUiDispatcher::Send(std::function<void()> fn, std::chrono::milliseconds timeout)
{
    return send(std::move(fn), timeout);
}

bool QtUiDispatcher::IsUiThread() const
{
    return isUiThread();
}

ScopedUiDispatcher::ScopedUiDispatcher() : m_previous(platform::UiDispatcher())
{
    platform::SetUiDispatcher(&m_dispatcher);
}

// Puts back the dispatcher found at construction, so nested scopes have to end in reverse order.
ScopedUiDispatcher::~ScopedUiDispatcher()
{
    platform::SetUiDispatcher(m_previous);
}

} // namespace ui
