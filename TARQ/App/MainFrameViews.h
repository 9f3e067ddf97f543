#pragma once
// What the frame hosts for the views: the view groups and the frame side of the views'
// requests.
#include "App/MainFrame.h"
#include "App/MainFrameLocation.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/ViewFrame.h"

class MainFrameViewHost : public IViewFrame {
public:
    explicit MainFrameViewHost(CMainFrame& frame) : m_frame(frame) {}
    void OnViewSelected(CKEMView* view) override { m_frame.OnViewSelected(view); }
    ILocationNodeList* ShowLocationNodePane(const QString& title) override { return m_frame.ShowLocationNodePane(title); }
    ILocationNodeList* LocationNodeList() override { return FindLocationNodePane(m_frame); }

private:
    CMainFrame& m_frame;
};
