#pragma once
// What the frame hosts for the views: the view groups and the frame side of the views'
// requests.
#include "App/MainFrame.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/ViewFrame.h"

class MainFrameViewHost : public IViewFrame {
public:
    explicit MainFrameViewHost(CMainFrame& frame) : m_frame(frame) {}
    void OnViewSelected(CKEMView* view) override { m_frame.OnViewSelected(view); }
    // The location-node pane belongs to the location views' commands; until the frame has
    // one, views keep their points to themselves.
    ILocationNodeList* ShowLocationNodePane(const QString&) override { return nullptr; }
    ILocationNodeList* LocationNodeList() override { return nullptr; }

private:
    CMainFrame& m_frame;
};
