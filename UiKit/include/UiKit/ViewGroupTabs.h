#pragma once
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;
class QToolButton;

// The tab control of the view groups. Tabs keep an id for their lifetime whatever their
// position; a page can be detached and inserted again; labels are renamed in place; only
// the active tab has a close button, and closing asks first; Ctrl+PgUp/PgDn cycle the
// visible tabs from anywhere inside the control.
namespace ui {

class ViewGroupTabs : public QWidget {
    Q_OBJECT
public:
    explicit ViewGroupTabs(QWidget* parent = nullptr);
    ~ViewGroupTabs() override;

    // Both add a tab with a new id and return its index (-1 without a page).
    int addTab(QWidget* page, const QString& label);
    int insertTab(int index, QWidget* page, const QString& label);
    // Removes the tab and deletes its page.
    bool removeTab(int index);
    // Removes the tab but keeps its page (unparented, hidden); null for a bad index.
    QWidget* detachTab(int index);

    int count() const;
    QWidget* page(int index) const;
    int indexOf(const QWidget* page) const;
    int tabId(int index) const;
    int indexOfId(int id) const;
    QString tabLabel(int index) const;
    bool setTabLabel(int index, const QString& label);
    void setTabVisible(int index, bool visible);
    bool isTabVisible(int index) const;

    int activeTab() const;
    bool setActiveTab(int index);

    // The next (or previous) visible tab after the active one, cyclically; the active
    // one itself when no other tab is visible, -1 without an active tab.
    int nextVisibleTab(bool forward) const;
    // What Ctrl+PgDn (forward) and Ctrl+PgUp do: activate that tab, focus its page.
    void cycleTabs(bool forward);

    // The close button of the active tab and the question behind it.
    void enableActiveTabCloseButton(bool enable);
    QToolButton* closeButton() const { return m_closeButton; }
    // Asks "Are you sure to close this tab?"; on Yes the first tab becomes active and the
    // page that was active gets a close event. True when the answer was Yes.
    bool closeActiveTab();

    // In-place renaming by double click on a label.
    void enableInPlaceEdit(bool enable) { m_inPlaceEdit = enable; }
    // Decides on a new label; false refuses it and the edit stays open. An empty label is
    // always refused.
    void setRenameHandler(std::function<bool(int index, const QString& label)> handler)
    {
        m_renameHandler = std::move(handler);
    }
    bool startRename(int index);
    QLineEdit* renameEdit() const { return m_edit; }
    int editedTab() const { return m_editedTab; }
    // Enter: apply (false when refused, the edit stays); Escape: cancel.
    bool applyRename();
    void cancelRename();

    QTabBar* tabBar() const { return m_bar; }

signals:
    void activeTabChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeCloseButton();
    void colourTabBar();
    void endRename();
    bool isInside(const QObject* object) const;

    QTabBar* m_bar;
    QStackedWidget* m_stack;
    QToolButton* m_closeButton;
    QWidget* m_closeBalance;
    bool m_closeEnabled = false;
    bool m_inPlaceEdit = false;
    int m_nextId = 1;
    QPointer<QLineEdit> m_edit;
    int m_editedTab = -1;
    std::function<bool(int, const QString&)> m_renameHandler;
};

} // namespace ui
