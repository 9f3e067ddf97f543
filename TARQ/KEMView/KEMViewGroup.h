#pragma once
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "KEMCommon/ViewLayoutHost.h"
#include "UiKit/ViewGroupTabs.h"

class CKEMView;
class CKEMViewGroupManager;
class CKEMViewSplitter;
class IAcquisitionSession;
class QWidget;

// A named tree of splitters and views: one tab of the view-group area.
class CKEMViewGroup {
public:
    CKEMViewGroup(CKEMViewGroupManager* manager, IAcquisitionSession& session, const QString& name);
    ~CKEMViewGroup();
    CKEMViewGroup(const CKEMViewGroup&) = delete;
    CKEMViewGroup& operator=(const CKEMViewGroup&) = delete;

    // A new 1 x 1 top splitter (any previous one is deleted), sized to parent.
    bool Create(QWidget* parent);
    bool SplitView(CKEMView* view, int rows, int columns);
    bool RemoveView(CKEMView* view);
    int SaveLayout(TiXmlElement* item);

    CKEMViewSplitter* TopSplitter() const;
    CKEMViewGroupManager* Manager() const { return m_manager; }
    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

private:
    // Runs rebuild; when it rebuilds a grid, with the group's tab detached around it.
    bool RebuildInItsTab(bool rebuildsGrid, const std::function<bool()>& rebuild);

    CKEMViewGroupManager* m_manager;
    IAcquisitionSession& m_session;
    QString m_name;
    QPointer<CKEMViewSplitter> m_top;
};

// The view-group area: a tab control whose every tab is a group, and the layout of all
// groups in the settings document. One instance, owned by the main frame; UI thread only
// (the layout writer refuses other threads).
class CKEMViewGroupManager : public IViewLayoutHost {
public:
    explicit CKEMViewGroupManager(IAcquisitionSession& session);
    ~CKEMViewGroupManager() override;
    CKEMViewGroupManager(const CKEMViewGroupManager&) = delete;
    CKEMViewGroupManager& operator=(const CKEMViewGroupManager&) = delete;

    // The tab control in parent over rect and the first group ("New view group").
    bool Create(QWidget* parent, const QRect& rect);
    CKEMViewGroup* AddGroup(const QString& name);
    CKEMViewGroup* GetActiveGroup() const;
    void RemoveGroup(CKEMViewGroup* group);
    // After the current event: a group may ask for its own removal from its handlers.
    void RemoveGroupLater(CKEMViewGroup* group);
    void RemoveAllGroups();
    int DetachTab(CKEMViewGroup* group);
    int InsertTab(CKEMViewGroup* group, int index);
    bool RenameGroup(int index, const QString& name);
    int SaveLayout(TiXmlElement* viewGroup) override;
    int LoadLayout(TiXmlElement* viewGroup) override;
    void ClearSelection();

    ui::ViewGroupTabs* Tabs() const { return m_tabs.data(); }
    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    // In ascending tab id.
    const std::map<int, std::unique_ptr<CKEMViewGroup>>& Groups() const { return m_groups; }
    // The group of the tab at index, or null.
    CKEMViewGroup* GroupAt(int index) const;

private:
    IAcquisitionSession& m_session;
    QPointer<ui::ViewGroupTabs> m_tabs;
    std::map<int, std::unique_ptr<CKEMViewGroup>> m_groups;
};
