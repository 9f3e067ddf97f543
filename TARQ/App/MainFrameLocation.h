#pragma once
// The frame's location-node pane: a docking pane at the right edge hosting the location-node
// list of the current location view.
#include <QString>

#include "KEMView/ViewFrame.h"
#include "LocationView/DialogLocationNode.h"
#include "UiKit/LocationNodePane.h"

class QMainWindow;

class CLocationNodeDockablePane : public ui::LocationNodePane, public ILocationNodeList {
    Q_OBJECT
public:
    static constexpr int kPaneId = 651;

    explicit CLocationNodeDockablePane(QWidget* parent = nullptr);

    // ILocationNodeList
    void SetView(ui::Callback callback, const QString& title) override { setView(std::move(callback), title); }
    void ClearPoints() override { m_dialog->ClearPoints(); }
    void AddPoint(uint64_t handle, double x, double y, double z) override { m_dialog->AddPoint(handle, x, y, z); }
    bool IsOpen() const override { return true; }

    CDialogLocationNode* Dialog() const { return m_dialog; }

private:
    CDialogLocationNode* m_dialog;
};

// Creates the pane docked on the right edge of frame the first time, else shows it; the
// pane's list. The pane is the frame's child and goes with it.
ILocationNodeList* ShowLocationNodePane(QMainWindow& frame, const QString& title);
// The pane while it exists, without showing it.
ILocationNodeList* FindLocationNodePane(QMainWindow& frame);
