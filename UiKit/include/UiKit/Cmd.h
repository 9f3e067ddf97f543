#pragma once
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QObject;
class QTimer;

// Command ids, their handlers and the enabled/checked state of the elements that carry them.
namespace ui {

// What an update handler says about one command id. A field left empty keeps the element
// as it is, except enable, which then follows the rule of CommandRouter::update.
struct CmdUI {
    int id = 0;
    std::optional<bool> enable;
    std::optional<int> check; // 0 clear, 1 checked, 2 indeterminate
    std::optional<bool> radio;
    std::optional<QString> text;
};

// The command table of a window: ids and id ranges with a handler, an update handler or
// both. The first row registered for an id wins.
class CommandRouter {
public:
    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(int id)>;
    using UpdateHandler = std::function<void(CmdUI&)>;

    void on(int id, Handler handler);
    void onRange(int lo, int hi, RangeHandler handler);
    // Rows without effect: they exist so that their elements stay enabled.
    void noEffect(int id) { noEffectRange(id, id); }
    void noEffectRange(int lo, int hi);
    void onUpdate(int id, UpdateHandler handler);
    void onUpdateRange(int lo, int hi, UpdateHandler handler);

    bool hasHandler(int id) const;
    bool hasUpdateHandler(int id) const;

    // The state of id's elements: the update handler's answer; when it leaves enable
    // open, enabled exactly when id has a handler. So an id with neither is disabled.
    CmdUI update(int id) const;

    // Runs id's handler. A command whose update handler disables it does not run, so a
    // key or a stale element cannot reach it. False when nothing ran.
    bool execute(int id) const;

    // Gives element (a QAction or a QAbstractButton) the command id and runs the command
    // when it is triggered or clicked. The router must outlive the element.
    void bind(QObject* element, int id);

private:
    struct Row {
        int lo;
        int hi;
        RangeHandler handler;
    };
    struct UpdateRow {
        int lo;
        int hi;
        UpdateHandler handler;
    };
    const Row* findRow(int id) const;
    const UpdateRow* findUpdateRow(int id) const;

    std::vector<Row> m_rows;
    std::vector<UpdateRow> m_updateRows;
};

// Command ids ride on the elements as a property, so one walk of a window finds them all.
void setCommandId(QObject* element, int id);
// The element's command id, 0 when it has none.
int commandId(const QObject* element);

// Elements that show command state in their own way (ribbon elements) implement this;
// plain widgets and actions get enabled, checked and text set by the updater.
class ICommandElement {
public:
    virtual ~ICommandElement() = default;
    virtual void applyCmdUI(const CmdUI& state) = 0;
};

// Applies state to one element: through ICommandElement when it is one, else to a
// QAction or a QWidget (QAbstractButton for check and text).
void applyCmdUI(QObject* element, const CmdUI& state);

// The frame's idle pass: every element with a command id under the roots gets the state
// its router gives. Runs on a timer in the program; tests call runOnce.
class IdleUpdater {
public:
    explicit IdleUpdater(const CommandRouter& router);
    ~IdleUpdater();
    IdleUpdater(const IdleUpdater&) = delete;
    IdleUpdater& operator=(const IdleUpdater&) = delete;

    // The root and every descendant object are visited on each pass.
    void addRoot(QObject* root);
    void runOnce();
    void start(int intervalMs = 300);
    void stop();

private:
    const CommandRouter& m_router;
    std::vector<QPointer<QObject>> m_roots;
    QTimer* m_timer = nullptr;
};

} // namespace ui
