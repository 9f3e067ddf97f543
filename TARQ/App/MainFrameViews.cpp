// The frame's view-group area: the tab control of the view groups, the layout seam of the
// settings document and what views ask of the frame.
#include <QVBoxLayout>

#include "App/MainFrameViews.h"
#include "KEMView/KEMViewSplitter.h"
#include "UiKit/ViewGroupTabs.h"
#include "UiKit/Dispatch.h"

void CMainFrame::CreateViewGroups()
{
    m_viewHost = std::make_unique<MainFrameViewHost>(*this);
    SetViewFrame(m_viewHost.get());
    m_viewGroups = std::make_unique<CKEMViewGroupManager>(m_session);
    auto* layout = new QVBoxLayout(m_viewArea);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_viewGroups->Create(m_viewArea, m_viewArea->rect())) {
        layout->addWidget(m_viewGroups->Tabs());
        // The view-setup panel follows the group whose tab became active, once the change
        // is over.
        connect(m_viewGroups->Tabs(), &ui::ViewGroupTabs::activeTabChanged, this,
                [this](int) { ui::post(this, [this] { OnRefreshContextRibbon(); }); });
    }
}

void CMainFrame::DestroyViewGroups()
{
    // The views go before the frame they may call.
    m_viewGroups.reset();
    if (ViewFrame() == m_viewHost.get())
        SetViewFrame(nullptr);
    m_viewHost.reset();
}

void CMainFrame::OnViewSelected(CKEMView* view)
{
    ui::post(this, [this, view] {
        // The view may be gone by now; only a view still selected is handed on.
        CKEMViewGroup* group = m_viewGroups ? m_viewGroups->GetActiveGroup() : nullptr;
        if (group != nullptr && group->TopSplitter() != nullptr && group->TopSplitter()->GetSelected() == view)
            OnViewSetupRefresh(view);
    });
}

int CMainFrame::LoadLayout(TiXmlElement* viewGroup)
{
    return m_viewGroups ? m_viewGroups->LoadLayout(viewGroup) : 1;
}

int CMainFrame::SaveLayout(TiXmlElement* viewGroup)
{
    return m_viewGroups ? m_viewGroups->SaveLayout(viewGroup) : 1;
}
