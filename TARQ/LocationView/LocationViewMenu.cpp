// The location view's context menu.
#include <mutex>

#include "LocationView/LocationView.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

enum MenuId {
    kViewParams = 100,
    kExportTable = 101,
    kCalibrateSelected = 102,
    kCalibrateMaximum = 103,
    kViewCoordinates = 105,
    kBackgroundColor = 110,
};

} // namespace

void CKEMLocationView_Cube::OnContextMenu(QPoint globalPos)
{
    bool hasClusters = false;
    {
        std::lock_guard lock(m_packageLock);
        hasClusters = m_package != nullptr && m_package->ClusterCount() > 0;
    }
    const bool sampling = Session().Driver().State != 0;
    const std::vector<ui::MenuItem> items = {
        ui::MenuItem(kViewParams, ui::str(345), false, hasClusters),
        ui::MenuItem(kExportTable, ui::str(326), false, hasClusters),
        ui::MenuItem::separator(),
        ui::MenuItem(kCalibrateSelected, ui::str(346), false, hasClusters && OffersSelectedPointCalibration()),
        ui::MenuItem(kCalibrateMaximum, ui::str(347), false, hasClusters && OffersMaxAmplitudeCalibration()),
        ui::MenuItem::separator(),
        ui::MenuItem::submenu(ui::L("色彩...", "Color..."),
                              {ui::MenuItem(kBackgroundColor, ui::L("修改背景色彩", "Background Color"))}),
        ui::MenuItem(kViewCoordinates, ui::str(650), false, !sampling),
    };
    // The point is picked where the menu opens, before the menu covers it.
    float groundX = 0.0f;
    float groundY = 0.0f;
    const bool onGround = OffersSelectedPointCalibration() && GroundPointAt(globalPos, groundX, groundY);
    switch (ui::host().popupMenu(items, globalPos)) {
    case kExportTable:
        ExportLocatedEvents();
        break;
    case kCalibrateSelected:
        if (hasClusters && onGround)
            CalibrateWithSelectedPoint(groundX, groundY);
        break;
    case kCalibrateMaximum:
        if (hasClusters && OffersMaxAmplitudeCalibration())
            CalibrateWithMaxAmplitudePoint();
        break;
    case kViewCoordinates:
        ShowLocationNodes(m_graph != nullptr ? QString::fromStdString(m_graph->GetTitle()) : ui::str(GraphNameId()));
        break;
    case kBackgroundColor:
        ChooseBackgroundColor();
        break;
    default:
        break;
    }
}

void CKEMLocationView_Cube::ChooseBackgroundColor()
{
    uint32_t chosen = 0;
    if (!PickColor(BackgroundColor(), chosen))
        return;
    m_red = static_cast<int>(chosen & 0xFF);
    m_green = static_cast<int>((chosen >> 8) & 0xFF);
    m_blue = static_cast<int>((chosen >> 16) & 0xFF);
    if (m_graph != nullptr) {
        std::lock_guard graphLock(m_graph->Lock);
        m_graph->SetBackground(m_red, m_green, m_blue);
    }
    RequestRender();
    update();
}
