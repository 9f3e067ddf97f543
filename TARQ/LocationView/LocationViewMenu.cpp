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
    return RaisePickedClusters(clusters.size(), [&clusters](size_t k) { return clusters[k]; });
}

int CKEMLocationView_Cube::RaiseAllLocatedClusters()
{
    size_t count = 0;
    {
        std::lock_guard lock(m_packageLock);
        count = m_package != nullptr ? m_package->ClusterCount() : 0;
    }
    return RaisePickedClusters(count, [](size_t k) { return k; });
}

int CKEMLocationView_Cube::RaisePickedClusters(size_t picked, const std::function<size_t(size_t)>& clusterAt)
{
    // The lists take the hits of the clusters in turn until they hold as many as they show:
    // only the clusters whose hits they take are read and raised, however long the test. A
    // stretch at a time: their hits and the records the view keeps are taken under the lock,
    // records it does not keep are read back from the store, and the events raised after it
    // (the listeners run synchronously and the polling thread goes on meanwhile).
    const size_t shown = Session().LocatedHitsShown();
    constexpr size_t kStretch = 256;
    struct TakenEvent {
        std::vector<LocateHit> hits;
        std::vector<HitRecord> kept;
    };
    size_t listed = 0;
    int line = 0;
    for (size_t next = 0; next < picked && listed < shown;) {
        std::vector<std::vector<TakenEvent>> taken;
        {
            std::lock_guard lock(m_packageLock);
            if (m_package == nullptr)
                break;
            // As many clusters as would fill what the lists have left, were every hit read.
            size_t hits = 0;
            for (; next < picked && taken.size() < kStretch && listed + hits < shown; ++next) {
                const size_t index = clusterAt(next);
                if (index >= m_package->ClusterCount())
                    continue;
                const LocationCluster& cluster = m_package->Cluster(index);
                auto& events = taken.emplace_back();
                for (uint32_t e = 0; e < cluster.eventCount; ++e) {
                    const std::span<const LocateHit> eventHits = m_package->ClusterEventHits(cluster, e);
                    events.push_back({{eventHits.begin(), eventHits.end()}, KeptRecordsLocked(cluster, e)});
                    hits += eventHits.size();
                }
            }
        }
        for (const std::vector<TakenEvent>& cluster : taken) {
            LocatedClusterEvents events;
            events.reserve(cluster.size());
            for (const TakenEvent& event : cluster) {
                events.push_back(EventRecords(event.hits, event.kept));
                listed += events.back().size();
            }
            Session().RaiseEvent(kEventLocationParams, kTextLocationParams, &events, line++);
        }
    }
    if (shown > 0 && static_cast<size_t>(line) < picked)
        ui::messageBox(ui::fmtRes(kEventsLeftOutText, static_cast<unsigned long long>(shown),
                                  static_cast<unsigned long long>(line),
                                  static_cast<unsigned long long>(picked - static_cast<size_t>(line))),
                       ui::Buttons::Ok, ui::Icon::Information);
    return line;
}
