#pragma once
#include <QString>

#include <cstdint>

#include "UiKit/RibbonCallback.h"

class CKEMView;

// The list of located points in the frame's location-node pane, as a view feeds it.
class ILocationNodeList {
public:
    virtual ~ILocationNodeList() = default;
    // The view's callback ((0, point handle) when a row is clicked) and the title.
    virtual void SetView(ui::Callback callback, const QString& title) = 0;
    virtual void ClearPoints() = 0;
    virtual void AddPoint(uint64_t handle, double x, double y, double z) = 0;
    // The pane's window exists.
    virtual bool IsOpen() const = 0;
};

// What views ask of the main window. The frame installs itself; without a frame (a view in
// a test or a dialog) the requests are dropped. UI thread only.
class IViewFrame {
public:
    virtual ~IViewFrame() = default;
    // A view was clicked into selection: the frame refreshes the panel of the selected view.
    virtual void OnViewSelected(CKEMView* view) = 0;
    // Creates or shows the location-node pane; null when the frame has none.
    virtual ILocationNodeList* ShowLocationNodePane(const QString& title) = 0;
    // The pane's list while it exists, without showing it; null otherwise.
    virtual ILocationNodeList* LocationNodeList() = 0;
};

IViewFrame* ViewFrame();
// nullptr removes it. The caller keeps ownership.
void SetViewFrame(IViewFrame* frame);
