// The location view's context menu.
#include <algorithm>
#include <mutex>

#include "KEMCommon/EventCodes.h"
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
    const int colourEntry = BackgroundColorEntry();
    const bool open = hasClusters || !MenuNeedsClusters();
    const bool calibrateSelected = open && OffersSelectedPointCalibration();
    const bool calibrateMaximum = open && OffersMaxAmplitudeCalibration();
    const std::vector<ui::MenuItem> items = {
        ui::MenuItem(kViewParams, ui::str(345), false, open),
        ui::MenuItem(kExportTable, ui::str(326), false, open),
        ui::MenuItem::separator(),
        ui::MenuItem(kCalibrateSelected, ui::str(346), false, calibrateSelected),
        ui::MenuItem(kCalibrateMaximum, ui::str(347), false, calibrateMaximum),
        ui::MenuItem::separator(),
        ui::MenuItem::submenu(ui::L("色彩...", "Color..."),
                              {ui::MenuItem(colourEntry, ui::L("修改背景色彩", "Background Color"))}),
        ui::MenuItem(kViewCoordinates, ui::str(650), false, !sampling),
    };
    // The point is picked where the menu opens, before the menu covers it.
    float groundX = 0.0f;
    float groundY = 0.0f;
    const bool onGround = OffersSelectedPointCalibration() && GroundPointAt(globalPos, groundX, groundY);
    const int chosen = ui::host().popupMenu(items, globalPos);
    if (chosen == kViewParams) {
        OnViewParams();
    } else if (chosen == kExportTable) {
        ExportLocatedEvents();
    } else if (chosen == kCalibrateSelected) {
        if (calibrateSelected && onGround)
            CalibrateWithSelectedPoint(groundX, groundY);
    } else if (chosen == kCalibrateMaximum) {
        if (calibrateMaximum)
            CalibrateWithMaxAmplitudePoint();
    } else if (chosen == kViewCoordinates) {
        ShowLocationNodes(m_graph != nullptr ? QString::fromStdString(m_graph->GetTitle()) : ui::str(GraphNameId()));
    } else if (chosen == colourEntry) {
        ChooseBackgroundColor();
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

int CKEMLocationView_Cube::RaiseLocatedClusters(const std::vector<size_t>& clusters)
{
    // A stretch of clusters at a time, so that a long test's are never all in memory: their
    // hits and the records the view keeps are taken under the lock, records it does not keep
    // are read back from the store, and the events raised after it (the listeners run
    // synchronously and the polling thread goes on meanwhile).
    constexpr size_t kStretch = 256;
    struct TakenEvent {
        std::vector<LocateHit> hits;
        std::vector<HitRecord> kept;
    };
    int line = 0;
    for (size_t from = 0; from < clusters.size(); from += kStretch) {
        std::vector<std::vector<TakenEvent>> taken;
        {
            std::lock_guard lock(m_packageLock);
            if (m_package == nullptr)
                return line;
            for (size_t i = from; i < std::min(from + kStretch, clusters.size()); ++i) {
                if (clusters[i] >= m_package->ClusterCount())
                    continue;
                const LocationCluster& cluster = m_package->Cluster(clusters[i]);
                auto& events = taken.emplace_back();
                for (uint32_t e = 0; e < cluster.eventCount; ++e) {
                    const std::span<const LocateHit> hits = m_package->ClusterEventHits(cluster, e);
                    events.push_back({{hits.begin(), hits.end()}, KeptRecordsLocked(cluster, e)});
                }
            }
        }
        for (const std::vector<TakenEvent>& cluster : taken) {
            LocatedClusterEvents events;
            events.reserve(cluster.size());
            for (const TakenEvent& event : cluster)
                events.push_back(EventRecords(event.hits, event.kept));
            Session().RaiseEvent(kEventLocationParams, kTextLocationParams, &events, line++);
        }
    }
    return line;
}

int CKEMLocationView_Cube::RaiseAllLocatedClusters()
{
    std::vector<size_t> all;
    {
        std::lock_guard lock(m_packageLock);
        if (m_package != nullptr)
            for (size_t i = 0; i < m_package->ClusterCount(); ++i)
                all.push_back(i);
    }
    return RaiseLocatedClusters(all);
}
