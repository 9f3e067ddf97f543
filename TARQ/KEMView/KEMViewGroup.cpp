/*
 * Keeps groups of views as the pages of a tab bar, and saves and restores them as XML. Each group
 * owns one top splitter that holds its views; the manager owns the groups in a map keyed by tab
 * id, so a lookup goes from tab index to id to group. Splitting or removing a view may lift the
 * group out of its tab and put it back, and meanwhile the manager does not own it. The tabs must
 * exist before a group can be added.
 */
#include "KEMView/KEMViewGroup.h"

#include <QCursor>
#include <QMetaObject>

#include <tinyxml.h>

#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"

namespace {

constexpr unsigned kStrNewViewGroup = 127;

} // namespace

CKEMViewGroup::CKEMViewGroup(CKEMViewGroupManager* manager, IAcquisitionSession& session, const QString& name)
    : m_manager(manager), m_session(session), m_name(name)
{
}

CKEMViewGroup::~CKEMViewGroup()
{
    delete m_top.data();
}

CKEMViewSplitter* CKEMViewGroup::TopSplitter() const
{
    return m_top.data();
}

bool CKEMViewGroup::Create(QWidget* parent)
{
    // The manager's constructor and every group's Create both make this call, so it has to bear
    // being repeated.
    RegisterBaseViewClasses();
    delete m_top.data();
    auto* top = new CKEMViewSplitter(m_session, parent);
    top->SetGroup(this);
    m_top = top;
    const QSize room = parent != nullptr ? parent->size() : top->size();
    top->resize(room);
    return top->Create(1, 1, room);
}

bool CKEMViewGroup::SplitView(CKEMView* view, int rows, int columns)
{
    if (view == nullptr || view->ParentSplitter() == nullptr)
        return false;
    CKEMViewSplitter* owner = view->ParentSplitter();
    // Just an owner of 1 by 1 counts as a rebuilt grid. For a pane in a 2 by 1 splitter the flag
    // is false, and the split runs with the tab left in place.
    return RebuildInItsTab(owner->Rows() == 1 && owner->Columns() == 1,
                           [&] { return owner->SplitPane(view, rows, columns); });
}

bool CKEMViewGroup::RemoveView(CKEMView* view)
{
    if (view == nullptr || view->ParentSplitter() == nullptr)
        return false;
    CKEMViewSplitter* owner = view->ParentSplitter();
    return RebuildInItsTab(owner->IsTop(), [&] { return owner->RemoveView(view); });
}

// Detaches the tab if the grid is to be rebuilt, runs rebuild, then inserts the tab again even
// when rebuild returned false. With no manager or a failed detach the index is -1 and rebuild runs
// in place. While the tab is out, GroupAt does not find the group, so rebuild must not look for it
// through the manager.
bool CKEMViewGroup::RebuildInItsTab(bool rebuildsGrid, const std::function<bool()>& rebuild)
{
    // A rebuilt grid goes out of its tab and back in at the same place; the tab is a new
    // one, with a new id, so the group is written after those that kept theirs.
    const int index = rebuildsGrid && m_manager != nullptr ? m_manager->DetachTab(this) : -1;
    const bool done = rebuild();
    if (index >= 0)
        m_manager->InsertTab(this, index);
    return done;
}

int CKEMViewGroup::SaveLayout(TiXmlElement* item)
{
    if (item == nullptr)
        return 0;
    // Clear deletes the child nodes but not the attributes, so the GroupName the manager has
    // already written to item stays. The linked child then belongs to item.
    item->Clear();
    auto* splitter = new TiXmlElement("KEMSplitter");
    item->LinkEndChild(splitter);
    return m_top.isNull() ? 0 : m_top->SaveSettings(splitter);
}

CKEMViewGroupManager::CKEMViewGroupManager(IAcquisitionSession& session) : m_session(session)
{
    RegisterBaseViewClasses();
}

CKEMViewGroupManager::~CKEMViewGroupManager()
{
    RemoveAllGroups();
    delete m_tabs.data();
}

bool CKEMViewGroupManager::Create(QWidget* parent, const QRect& rect)
{
    RemoveAllGroups();
    delete m_tabs.data();
    auto* tabs = new ui::ViewGroupTabs(parent);
    tabs->setObjectName(QStringLiteral("c1"));
    tabs->setGeometry(rect);
    tabs->enableInPlaceEdit(true);
    tabs->enableActiveTabCloseButton(true);
    // The handler holds this, so the tabs must not outlive the manager; its destructor deletes
    // them.
    tabs->setRenameHandler([this](int index, const QString& label) {
        CKEMViewGroup* group = GroupAt(index);
        if (group != nullptr)
            group->SetName(label);
        return true;
    });
    m_tabs = tabs;
    return AddGroup(ui::str(kStrNewViewGroup)) != nullptr;
}

CKEMViewGroup* CKEMViewGroupManager::AddGroup(const QString& name)
{
    if (m_tabs.isNull())
        return nullptr;
    auto group = std::make_unique<CKEMViewGroup>(this, m_session, name);
    if (!group->Create(m_tabs))
        return nullptr;
    const int index = m_tabs->addTab(group->TopSplitter(), name);
    if (index < 0)
        return nullptr;
    // The id is the key because an index shifts as tabs come and go: with tab 0 removed, the
    // former tab 1 answers to index 0 but is still found by its id.
    const int id = m_tabs->tabId(index);
    CKEMViewGroup* added = group.get();
    m_groups[id] = std::move(group);
    m_tabs->setActiveTab(index);
    return added;
}

CKEMViewGroup* CKEMViewGroupManager::GroupAt(int index) const
{
    if (m_tabs.isNull() || index < 0 || index >= m_tabs->count())
        return nullptr;
    const auto it = m_groups.find(m_tabs->tabId(index));
    return it != m_groups.end() ? it->second.get() : nullptr;
}

CKEMViewGroup* CKEMViewGroupManager::GetActiveGroup() const
{
    if (m_tabs.isNull())
        return nullptr;
    return GroupAt(m_tabs->activeTab());
}

void CKEMViewGroupManager::RemoveGroup(CKEMViewGroup* group)
{
    if (group == nullptr || m_tabs.isNull())
        return;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->second.get() != group)
            continue;
        const int index = m_tabs->indexOfId(it->first);
        // The tab goes first; if it cannot be removed, the group stays in the map so that the two
        // still match.
        if (index < 0 || !m_tabs->removeTab(index))
            return;
        m_groups.erase(it);
        return;
    }
}

void CKEMViewGroupManager::RemoveGroupLater(CKEMViewGroup* group)
{
    if (m_tabs.isNull())
        return;
    // By tab id: the group may be gone (and its address reused) before the call runs.
    for (const auto& entry : m_groups) {
        if (entry.second.get() != group)
            continue;
        // The call runs once control is back in the event loop, so code of the group itself may
        // ask for its removal. With m_tabs as the context object, Qt drops the call if the tabs
        // are destroyed first.
        QMetaObject::invokeMethod(
            m_tabs,
            [this, id = entry.first] {
                const auto it = m_groups.find(id);
                if (it == m_groups.end())
                    return;
                ui::WaitCursor wait;
                RemoveGroup(it->second.get());
            },
            Qt::QueuedConnection);
        return;
    }
}

void CKEMViewGroupManager::RemoveAllGroups()
{
    // A page still in the tabs is removed with its tab, so no tab outlives its group.
    for (auto& entry : m_groups) {
        if (!m_tabs.isNull()) {
            // Looked up anew for each group, since every removed tab shifts the indexes after it.
            const int index = m_tabs->indexOfId(entry.first);
            if (index >= 0)
                m_tabs->removeTab(index);
        }
    }
    m_groups.clear();
}

int CKEMViewGroupManager::DetachTab(CKEMViewGroup* group)
{
    if (group == nullptr || m_tabs.isNull())
        return -1;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->second.get() != group)
            continue;
        const int index = m_tabs->indexOfId(it->first);
        if (index < 0 || m_tabs->detachTab(index) == nullptr)
            return -1;
        it->second.release(); // the caller holds the group until it is inserted again
        m_groups.erase(it);
        return index;
    }
    return -1;
}

// Takes ownership of the group once its tab is in; on -1 the group stays with the caller. The id
// is read at the position the tab bar returned, which need not be the index asked for.
int CKEMViewGroupManager::InsertTab(CKEMViewGroup* group, int index)
{
    if (group == nullptr || m_tabs.isNull() || group->TopSplitter() == nullptr)
        return -1;
    ui::WaitCursor wait;
    const int at = m_tabs->insertTab(index, group->TopSplitter(), group->Name());
    if (at < 0)
        return -1;
    m_groups[m_tabs->tabId(at)].reset(group);
    m_tabs->setActiveTab(at);
    m_tabs->update();
    return at;
}

bool CKEMViewGroupManager::RenameGroup(int index, const QString& name)
{
    CKEMViewGroup* group = GroupAt(index);
    // The label is changed first, so a refused label leaves the group's name as it was.
    if (group == nullptr || !m_tabs->setTabLabel(index, name))
        return false;
    group->SetName(name);
    return true;
}

void CKEMViewGroupManager::ClearSelection()
{
    CKEMViewGroup* group = GetActiveGroup();
    if (group == nullptr || group->TopSplitter() == nullptr)
        return;
    CKEMView* selected = group->TopSplitter()->GetSelected();
    if (selected == nullptr)
        return;
    group->TopSplitter()->SetSelected(selected, 0);
    group->TopSplitter()->RepaintFrames();
}

int CKEMViewGroupManager::SaveLayout(TiXmlElement* viewGroup)
{
    if (viewGroup == nullptr)
        return 0;
    viewGroup->Clear();
    // The groups change on the UI thread only; a document built elsewhere gets no layout
    // rather than a walk over groups that may be going away.
    if (!ui::isUiThread()) {
        viewGroup->SetAttribute("ViewGroupCount", 0);
        return 1;
    }
    viewGroup->SetAttribute("ViewGroupCount", static_cast<int>(m_groups.size()));
    // This walks the map and not the tab bar, so the items do not follow the tab positions.
    for (const auto& entry : m_groups) {
        auto* item = new TiXmlElement("ViewGroupItem");
        viewGroup->LinkEndChild(item);
        item->SetAttribute("GroupName", entry.second->Name().toUtf8().constData());
        entry.second->SaveLayout(item);
    }
    return 1;
}

int CKEMViewGroupManager::LoadLayout(TiXmlElement* viewGroup)
{
    if (viewGroup == nullptr)
        return 0;
    // The present groups go before the count is read, so a missing or zero count leaves none and
    // still returns 1. The count is only this gate: with a count of 1 and three items, the loop
    // below adds three groups.
    RemoveAllGroups();
    int count = 0;
    if (viewGroup->QueryIntAttribute("ViewGroupCount", &count) != TIXML_SUCCESS || count < 1)
        return 1;
    for (TiXmlElement* item = viewGroup->FirstChildElement("ViewGroupItem"); item != nullptr;
         item = item->NextSiblingElement("ViewGroupItem")) {
        const char* name = item->Attribute("GroupName");
        CKEMViewGroup* group = AddGroup(QString::fromUtf8(name != nullptr ? name : ""));
        if (group == nullptr)
            continue;
        if (TiXmlElement* splitter = item->FirstChildElement("KEMSplitter"))
            group->TopSplitter()->LoadSettings(splitter);
    }
    // AddGroup activates each tab it adds, which would leave the last one in front; this brings
    // the first one back.
    if (!m_tabs.isNull() && m_tabs->count() > 0)
        m_tabs->setActiveTab(0);
    return 1;
}
