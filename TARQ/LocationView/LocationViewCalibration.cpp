// The location view's velocity calibration and its table of located events.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "KEMCommon/SequenceNumber.h"
#include "LocationView/LocationExport.h"
#include "LocationView/LocationView.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

void CKEMLocationView_Cube::RunCalibration(const EventChooser& chooseEvent, bool chooseFirst)
{
    CalibrationRequest request;
    request.owner = this;
    request.minimumPairs = MinimumCalibrationPairs();
    {
        std::lock_guard lock(m_packageLock);
        request.soundVelocity = m_paramFilter.SoundVelocity;
        request.arriveTimeType = m_paramFilter.ArriveTimeType;
    }
    // What the store still holds, asked before the view's lock is taken.
    uint32_t firstStored = 0, endStored = 0;
    if (!Session().StoredHitRange(firstStored, endStored))
        firstStored = endStored = 0;
    // The dialog compares distances in the plane the package locates in, so the sensors are
    // taken as the package holds them (the cylinder surface unrolled), not as placed.
    std::vector<LocateSensor> sensors;
    std::optional<LocatedEventRef> chosen;
    std::optional<CalibrationEvent> event;
    std::vector<LocateHit> hits;
    std::vector<HitRecord> kept;
    // The event the chooser picks among those usable, with its hits and the records the view
    // keeps of them, under the lock.
    const auto take = [&](const CalibrationUsable& usable) {
        std::lock_guard lock(m_packageLock);
        event.reset();
        if (m_package == nullptr)
            return;
        if (LayoutImp* layout = m_package->GetLayout())
            sensors = layout->Sensors();
        chosen = chooseEvent(usable);
        if (!chosen)
            return;
        const LocationCluster& cluster = m_package->Cluster(chosen->cluster);
        event = CalibrationEvent{cluster.x, cluster.y, {}};
        const std::span<const LocateHit> eventHits = m_package->ClusterEventHits(cluster, chosen->event);
        hits.assign(eventHits.begin(), eventHits.end());
        kept = KeptRecordsLocked(cluster, chosen->event);
    };
    // Then the records the view does not keep, from the store; true when every hit has its record.
    const auto complete = [&] {
        if (!event)
            return false;
        event->hits = EventRecords(hits, kept);
        return event->hits.size() >= hits.size();
    };
    // The event the chooser picks among every located event, whichever of the view's file and
    // the store holds its records. Where neither does, the one it picks among events whose
    // records are held stands in, and the user is told which; with none, why there is no
    // calibration.
    const auto choose = [&] {
        take([](const LocationCluster&, uint32_t) { return true; });
        if (!event) {
            // Without any located event the largest amplitude is that of none, at the origin,
            // and the dialog opens on no hit.
            if (chooseFirst)
                event = CalibrationEvent{};
            return event.has_value();
        }
        if (complete())
            return true;
        const LocatedEventRef lost = *chosen;
        const CalibrationEvent lostAt = *event;
        const uint64_t storedCount = SeqDistance(firstStored, endStored);
        take([&](const LocationCluster& c, uint32_t e) {
            if (&c == &m_package->Cluster(lost.cluster) && e == lost.event)
                return false;
            const std::span<const LocateHit> held = m_package->ClusterEventHits(c, e);
            return std::all_of(held.begin(), held.end(),
                               [&](const LocateHit& h) { return SeqWithin(h.sequence, firstStored, storedCount); }) ||
                   KeepsRecordsLocked(c, e);
        });
        if (!complete()) {
            ui::messageBox(ui::str(kNoCalibrationEventText), ui::Buttons::Ok, ui::Icon::Warning);
            return false;
        }
        ui::messageBox(ui::fmtRes(kStandInEventText, CalibrationCoordinate(lostAt.x), CalibrationCoordinate(lostAt.y),
                                  CalibrationCoordinate(event->x), CalibrationCoordinate(event->y)),
                       ui::Buttons::Ok, ui::Icon::Information);
        return true;
    };
    request.sensors = [&sensors](int32_t id, double& x, double& y) {
        for (const LocateSensor& s : sensors) {
            if (s.id > 0 && s.id == id) {
                x = s.x;
                y = s.y;
                return true;
            }
        }
        return false;
    };
    if (chooseFirst && !choose())
        return;
    std::unique_ptr<IVelocityCalibrationDialog> dialog = OpenCalibrationDialog(request);
    if (!chooseFirst && !choose())
        return;
    if (dialog == nullptr)
        return;
    if (const std::optional<double> velocity = RunCalibrationDialog(*dialog, *event, request))
        ApplyCalibratedVelocity(*velocity);
}

void CKEMLocationView_Cube::CalibrateWithMaxAmplitudePoint()
{
    RunCalibration([this](const CalibrationUsable& usable) { return EventOfMaxAmplitude(*m_package, usable); }, true);
}

void CKEMLocationView_Cube::CalibrateWithSelectedPoint(float x, float y)
{
    RunCalibration(
        [this, x, y](const CalibrationUsable& usable) {
            const int marker = m_graph != nullptr ? m_graph->GetMarkerSize() : 0;
            return EventNearPoint(*m_package, x, y, std::max(marker, m_paramFilter.LocationRadius), usable);
        },
        false);
}

void CKEMLocationView_Cube::ApplyCalibratedVelocity(double velocity)
{
    if (!(velocity > 0.0) || !std::isfinite(velocity))
        return;
    // The events are located again from the recording: once the store let it go (a replay's
    // settings opened, a run without saving stopped) clearing them would leave nothing, so
    // they stay as shown and the velocity counts from the next hits on.
    uint32_t firstHeld = 0, endHeld = 0;
    if (!Session().StoredHitRange(firstHeld, endHeld)) {
        {
            std::lock_guard lock(m_packageLock);
            m_paramFilter.SoundVelocity = static_cast<float>(velocity / 1000.0);
            if (m_package != nullptr && m_geometry != nullptr) {
                ApplySolverParametersLocked();
                SetTimeWindowLocked(LocationTimeWindow(CalibrationDiagonal(*m_geometry), m_paramFilter.SoundVelocity,
                                                       m_paramFilter.EDT));
            }
        }
        ui::messageBox(ui::str(kNotLocatedAgainText), ui::Buttons::Ok, ui::Icon::Information);
        return;
    }
    std::lock_guard lock(m_packageLock);
    m_paramFilter.SoundVelocity = static_cast<float>(velocity / 1000.0);
    if (m_package != nullptr) {
        m_package->Clear();
        // Hits left waiting from the end of the recording would take in its first hits, which
        // come again, and lose the first event.
        m_paramFilter.PendingHits.clear();
        ApplySolverParametersLocked();
        if (m_geometry != nullptr)
            SetTimeWindowLocked(LocationTimeWindow(CalibrationDiagonal(*m_geometry), m_paramFilter.SoundVelocity,
                                                   m_paramFilter.EDT));
    }
    if (m_geometry != nullptr)
        RebuildSceneLocked(SceneSize::Kept);
    // The next steps take the recording again from its first hit.
    m_nextHit = 0;
    m_fromFirst = true;
    m_held = false;
    m_lastFetched = 0;
    ++m_rewinds;
    update();
}

void CKEMLocationView_Cube::ExportLocatedEvents()
{
    size_t rows = 0;
    uint64_t rewinds = 0;
    {
        std::lock_guard lock(m_packageLock);
        rows = LocatedRowCountLocked();
        rewinds = m_rewinds;
    }
    // The events located when the export began, taken a stretch at a time while the view
    // goes on locating; a clear meanwhile (a reset, a calibration) ends the export.
    ExportLocationTable(
        rows,
        [this, rewinds](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
            {
                std::lock_guard lock(m_packageLock);
                if (m_rewinds != rewinds || first + count > LocatedRowCountLocked())
                    return false;
                LocatedRowsLocked(first, count, out);
            }
            for (LocatedEventRow& row : out)
                ToExportUnits(row);
            return true;
        },
        this);
}

QString CKEMLocationView_Cube::ShownRecords() const
{
    std::lock_guard lock(m_packageLock);
    return QStringLiteral("located %1").arg(LocatedRowCountLocked());
}

size_t CKEMLocationView_Cube::LocatedRowCountLocked() const
{
    return m_package != nullptr ? m_package->ClusterCount() : 0;
}

void CKEMLocationView_Cube::LocatedRowsLocked(size_t first, size_t count, std::vector<LocatedEventRow>& rows) const
{
    if (m_package != nullptr)
        LocatedEventRows(*m_package, first, count, rows);
}

void CKEMLocationView_Cube::SetSensorPlacements(const SensorPlacement* placements)
{
    std::lock_guard lock(m_packageLock);
    EnsureGeometryLocked();
    std::copy(placements, placements + kMaxSensorPlacements, m_geometry->Placements);
}

void CKEMLocationView_Cube::EditParamFilter(const std::function<void(HitEventFilter&)>& edit)
{
    std::lock_guard lock(m_packageLock);
    edit(m_paramFilter);
}
