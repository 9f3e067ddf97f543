/*
 * Routes command ids to handlers and keeps menus, buttons and other elements in step with the
 * state of their commands. CommandRouter holds two tables of id ranges, one for running commands
 * and one for querying their state. bind stores the id on an element as a dynamic property and
 * connects its trigger to execute. At each timer tick IdleUpdater finds elements by that property,
 * asks the router for their state and has applyCmdUI write it to them.
 */
#include "UiKit/Cmd.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace ui {

namespace {
constexpr const char* kCommandIdProperty = "commandId";
}

void CommandRouter::on(int id, Handler handler)
{
    // The wrapper is callable even around an empty handler, so execute then returns true and does
    // nothing.
    m_rows.push_back({id, id, [handler = std::move(handler)](int) {
                          if (handler)
                              handler();
                      }});
}

void CommandRouter::onRange(int lo, int hi, RangeHandler handler)
{
    m_rows.push_back({lo, hi, std::move(handler)});
}

void CommandRouter::noEffectRange(int lo, int hi)
{
    // The empty handler makes these ids count as handled: update enables them by default and
    // execute returns true.
    m_rows.push_back({lo, hi, [](int) {}});
}

void CommandRouter::onUpdate(int id, UpdateHandler handler)
{
    m_updateRows.push_back({id, id, std::move(handler)});
}

void CommandRouter::onUpdateRange(int lo, int hi, UpdateHandler handler)
{
    m_updateRows.push_back({lo, hi, std::move(handler)});
}

const CommandRouter::Row* CommandRouter::findRow(int id) const
{
    // The first matching row wins: if 10 to 20 is added before a row for 15, id 15 goes to the
    // range.
    for (const Row& row : m_rows)
        if (id >= row.lo && id <= row.hi)
            return &row;
    return nullptr;
}

const CommandRouter::UpdateRow* CommandRouter::findUpdateRow(int id) const
{
    for (const UpdateRow& row : m_updateRows)
        if (id >= row.lo && id <= row.hi)
            return &row;
    return nullptr;
}

bool CommandRouter::hasHandler(int id) const
{
    return findRow(id) != nullptr;
}

bool CommandRouter::hasUpdateHandler(int id) const
{
    return findUpdateRow(id) != nullptr;
}

CmdUI CommandRouter::update(int id) const
{
    CmdUI state;
    state.id = id;
    if (const UpdateRow* row = findUpdateRow(id)) {
        // A copy: the handler may change the table while it runs.
        const UpdateHandler handler = row->handler;
        if (handler)
            handler(state);
        // The handler gets the state by reference, so the id is put back in case it was changed.
        state.id = id;
    }
    // When no update handler has decided, a command is enabled exactly if it has a row in the
    // handler table.
    if (!state.enable)
        state.enable = hasHandler(id);
    return state;
}

bool CommandRouter::execute(int id) const
{
    const Row* row = findRow(id);
    if (row == nullptr || !row->handler)
        return false;
    // The state is asked for again just before the run, so a disabled command is refused even if
    // its element still looks enabled. An undecided state does not block it.
    if (const UpdateRow* updateRow = findUpdateRow(id)) {
        CmdUI test;
        test.id = id;
        const UpdateHandler check = updateRow->handler;
        if (check)
            check(test);
        if (test.enable.has_value() && !*test.enable)
            return false;
        // The check may have changed the table and left the old pointer dangling, so the row is
        // looked up anew.
        row = findRow(id);
        if (row == nullptr || !row->handler)
            return false;
    }
    // Runs a copy, because a handler that adds rows could move the table and destroy the function
    // being executed.
    const RangeHandler handler = row->handler;
    handler(id);
    return true;
}

void CommandRouter::bind(QObject* element, int id)
{
    if (element == nullptr)
        return;
    setCommandId(element, id);
    // The element is the context of the connection, which therefore ends with it. The router is
    // captured by pointer and must outlive the elements that can still fire. Other kinds of object
    // get only the id.
    if (auto* action = qobject_cast<QAction*>(element)) {
        QObject::connect(action, &QAction::triggered, action, [this, id] { execute(id); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(element)) {
        QObject::connect(button, &QAbstractButton::clicked, button, [this, id] { execute(id); });
    }
}

void setCommandId(QObject* element, int id)
{
    if (element != nullptr)
        element->setProperty(kCommandIdProperty, id);
}

int commandId(const QObject* element)
{
    if (element == nullptr)
        return 0;
    const QVariant value = element->property(kCommandIdProperty);
    return value.isValid() ? value.toInt() : 0;
}

void applyCmdUI(QObject* element, const CmdUI& state)
{
    if (element == nullptr)
        return;
    // An element with its own applyCmdUI takes the whole state, and none of the defaults below
    // apply to it.
    if (auto* custom = dynamic_cast<ICommandElement*>(element)) {
        custom->applyCmdUI(state);
        return;
    }
    const bool enabled = state.enable.value_or(true);
    std::optional<bool> checked;
    if (state.check)
        checked = *state.check != 0;
    // Radio overrides check when both are set.
    if (state.radio)
        checked = *state.radio;

    if (auto* action = qobject_cast<QAction*>(element)) {
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
        if (checked) {
            action->setCheckable(true);
            action->setChecked(*checked);
        }
        if (state.text && action->text() != *state.text)
            action->setText(*state.text);
        return;
    }
    auto* widget = qobject_cast<QWidget*>(element);
    if (widget == nullptr)
        return;
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
    if (auto* box = qobject_cast<QCheckBox*>(widget); box != nullptr && state.check) {
        // A state of 2 makes the box tristate, and it stays so when later states are 0 or 1.
        box->setTristate(*state.check == 2 || box->isTristate());
        box->setCheckState(*state.check == 0   ? Qt::Unchecked
                           : *state.check == 2 ? Qt::PartiallyChecked
                                               : Qt::Checked);
        // Keeps the button branch below from calling setChecked, which knows two states and would
        // turn a partial check into a full one.
        checked.reset();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (checked) {
            button->setCheckable(true);
            button->setChecked(*checked);
        }
        if (state.text && button->text() != *state.text)
            button->setText(*state.text);
    }
}

IdleUpdater::IdleUpdater(const CommandRouter& router) : m_router(router) {}

IdleUpdater::~IdleUpdater()
{
    // The timer has no parent, so it is deleted here; its connection, which holds this updater,
    // goes with it.
    delete m_timer;
}

void IdleUpdater::addRoot(QObject* root)
{
    if (root != nullptr)
        m_roots.emplace_back(root);
}

void IdleUpdater::runOnce()
{
    // Gather first: an update handler may add or remove elements.
    std::vector<QPointer<QObject>> elements;
    for (const QPointer<QObject>& root : m_roots) {
        if (root.isNull())
            continue;
        if (commandId(root) != 0)
            elements.emplace_back(root.data());
        for (QObject* child : root->findChildren<QObject*>())
            if (commandId(child) != 0)
                elements.emplace_back(child);
    }
    // Guarded pointers let the loop skip elements that an earlier handler has deleted.
    for (const QPointer<QObject>& element : elements) {
        if (element.isNull())
            continue;
        applyCmdUI(element, m_router.update(commandId(element)));
    }
}

void IdleUpdater::start(int intervalMs)
{
    if (m_timer == nullptr) {
        m_timer = new QTimer;
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { runOnce(); });
    }
    m_timer->start(intervalMs);
}

void IdleUpdater::stop()
{
    if (m_timer != nullptr)
        m_timer->stop();
}

} // namespace ui
