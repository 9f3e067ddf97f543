// The linear view's location: rows of sensors, the poll step's channels, located events into
// the histogram on the UI thread, options and reset.
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "LocationView/LineViews.h"
#include "UiKit/Dispatch.h"

// Turns located clusters into a histogram along a line of sensors and a table of rows.
// ShowNewClustersLocked copies new clusters into a batch and into m_located, posts the batch to
// the UI thread, and AddToHistogram bins it there. A generation counter ties the two ends
// together: clearing the histogram raises it, so a batch queued earlier is dropped on arrival. Row
// ranges follow from sensor count, row number and the continuous flag, and must be recomputed when
// these change. Polling starts only after location and rows are set up, and stops before the view
// is destroyed.
CKEMLocationView_LineEx::CKEMLocationView_LineEx(IAcquisitionSession& session, QWidget* parent)
    : CKEMLocationView_Cube(session, parent)
{
    // Sensor groups are pairs.
    m_paramFilter.MinSensorCount = 2;
    m_paramFilter.MaxSensorCount = 2;
    m_sensorCount = 5;
    SetPollInterval(200);
    ComputeLineRows(m_sensorCount, m_rowsMinus1, m_continuous, m_rows);
    // Without tracking, Qt sends move events only while a button is held, and the position
    // read-out would not follow the mouse.
    setMouseTracking(true);
    m_repaintTimer.setInterval(kRepaintMs);
    // Batches only raise the flag; the timer turns many of them within one interval into a single
    // repaint.
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        if (m_repaintPending) {
            m_repaintPending = false;
            update();
        }
    });
}

CKEMLocationView_LineEx::~CKEMLocationView_LineEx()
{
    // The poll step calls this class's overrides: it must end before they go.
    m_stopping = true;
    StopPolling();
    // OpenList gives the list window() as its parent, so Qt would not delete it together with a
    // view inside that window.
    delete m_list;
}

std::unique_ptr<CMultiSensorLocatePackage> CKEMLocationView_LineEx::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CLineLocatePackage>(geometry);
}

void CKEMLocationView_LineEx::MakeDefaultGeometry(LocationGeometry& g, int32_t& count)
{
    g = LocationGeometry{};
    g.XLen = 4000;
    count = 5;
    // Here a sensor's id is simply its index, whereas PlaceDefaultSensors takes the ids from the
    // enabled channels.
    PlaceLineSensors(g, count, [](int k) { return static_cast<int32_t>(k); });
}

int CKEMLocationView_LineEx::PlaceDefaultSensors(LocationGeometry& geometry, int count) const
{
    return PlaceLineSensors(geometry, count, EnabledChannelIds());
}

void CKEMLocationView_LineEx::OnInitialUpdate()
{
    SetUpLocation();
    {
        // The rows are ready before polling starts, so the first batch already finds valid ranges.
        std::lock_guard lock(m_packageLock);
        ComputeRowsLocked();
    }
    StartPolling();
    m_repaintTimer.start();
}

void CKEMLocationView_LineEx::ComputeRowsLocked()
{
    ComputeLineRows(m_sensorCount, m_rowsMinus1, m_continuous, m_rows);
}

LineRowRanges CKEMLocationView_LineEx::Rows() const
{
    std::lock_guard lock(m_packageLock);
    return m_rows;
}

// Only the first m_sensorCount placements count; an id left in a later placement is not taken. The
// cap keeps the loop inside the placement array.
bool CKEMLocationView_LineEx::TakesChannel(int32_t channel) const
{
    const int n = std::min<int>(m_sensorCount, kMaxSensorPlacements);
    for (int j = 0; j < n; ++j)
        if (m_geometry->Placements[j].id == channel)
            return true;
    return false;
}

// The caller holds m_packageLock. The range is half-open: first is taken, end is not.
void CKEMLocationView_LineEx::ShowNewClustersLocked(size_t first, size_t end)
{
    std::vector<LocatedLineEvent> batch;
    batch.reserve(end - first);
    for (size_t i = first; i < end; ++i) {
        const LocationCluster& c = m_package->Cluster(i);
        LocatedLineEvent e;
        e.x = c.x;
        // Hits are gathered across the cluster's events in order until there are two. If the first
        // event has one record and the second has two, the result is the first event's record and
        // the second's first one.
        for (uint32_t k = 0; k < c.eventCount && e.hitCount < 2; ++k)
            for (const HitRecord& h : m_package->ClusterEventRecords(c, k)) {
                if (e.hitCount == 2)
                    break;
                e.hits[e.hitCount++] = {h.channel, h.sequence, h.wallClock, h.arrivalNs};
            }
        batch.push_back(e);
        LocatedEventRow row{c.x, c.y, c.z, {}};
        if (c.eventCount > 0) {
            // The table takes its hits from the cluster's last event, unlike the histogram entry
            // above, which starts from the first.
            const auto hits = m_package->ClusterEventHits(c, c.eventCount - 1);
            // The table shows no more than these.
            const size_t n = std::min<size_t>(hits.size(), kExportHitsPerRow);
            row.hits.assign(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n));
        }
        m_located.push_back(std::move(row));
    }
    m_package->ForgetLocated();
    // Read while the lock is held, and ClearHistogram raises it under the same lock, so the number
    // tells for certain whether the batch was located before or after a clear.
    const uint64_t generation = m_generation.load();
    ui::post(this, [this, batch = std::move(batch), generation] { AddToHistogram(batch, generation); });
}

// Runs on the UI thread, possibly well after the batch was posted. A batch stamped 3 that arrives
// when a clear has made the generation 4 is ignored.
void CKEMLocationView_LineEx::AddToHistogram(const std::vector<LocatedLineEvent>& batch, uint64_t generation)
{
    // The histogram and the geometry change only on this thread.
    if (generation != m_generation.load() || m_geometry == nullptr)
        return;
    if (m_histogram.Add(batch, m_rows, *m_geometry) > 0)
        m_repaintPending = true;
}

size_t CKEMLocationView_LineEx::LocatedRowCountLocked() const
{
    return m_located.size();
}

// Appends to rows without emptying it, and stops at the last stored row: with 10 stored, first 8
// and count 5 add rows 8 and 9.
void CKEMLocationView_LineEx::LocatedRowsLocked(size_t first, size_t count, std::vector<LocatedEventRow>& rows) const
{
    for (size_t i = first; i < std::min(first + count, m_located.size()); ++i)
        rows.push_back(m_located[i]);
}

// Rebuilt from m_located, since the package is told to forget its clusters once they are shown.
// Only the position is carried over, and the event count is set to 1 whatever the cluster had.
std::vector<LocationCluster> CKEMLocationView_LineEx::Clusters() const
{
    std::lock_guard lock(m_packageLock);
    std::vector<LocationCluster> out;
    out.reserve(m_located.size());
    for (size_t i = 0; i < m_located.size(); ++i) {
        const LocatedEventRow& row = m_located[i];
        LocationCluster c;
        c.x = row.x;
        c.y = row.y;
        c.z = row.z;
        c.eventCount = 1;
        out.push_back(c);
    }
    return out;
}

void CKEMLocationView_LineEx::ClearHistogram()
{
    std::lock_guard lock(m_packageLock);
    ++m_generation;
    m_histogram.Clear();
}

int CKEMLocationView_LineEx::SetOptions(const int32_t* options, int code)
{
    const int result = CKEMLocationView_Cube::SetOptions(options, code);
    if (result != 0) {
        std::lock_guard lock(m_packageLock);
        ComputeRowsLocked();
        update();
    }
    return result;
}

// Reads length, sensor count, rows minus one and the continuous flag, in that order. A bad count
// is refused before any member changes.
int CKEMLocationView_LineEx::SetGeometryOptions(const int32_t* options, int)
{
    const int32_t length = options[0], count = options[1];
    // More sensors than placements cannot be laid out.
    if (count < 2 || count > kMaxSensorPlacements)
        return 0;
    // Widened to 64 bits so that the subtraction cannot overflow. Going from 4000 to 4010 keeps
    // the selection's pixels; 4011 has them rebuilt at the next paint.
    if (std::abs(static_cast<int64_t>(length) - m_geometry->XLen) > 10)
        m_recomputeSelection = true;
    m_geometry->XLen = length;
    m_sensorCount = count;
    m_rowsMinus1 = std::clamp(options[2], 0, kLineRows - 1);
    m_continuous = options[3] != 0;
    if (length < 10)
        return 0;
    PlaceDefaultSensors(*m_geometry, count);
    EnsurePackageLocked();
    RegisterSensorsLocked();
    return 1;
}

// Writes the values in the order in which SetGeometryOptions reads them, so the two must change
// together.
int CKEMLocationView_LineEx::GetGeometryOptions(int32_t* options, int& which) const
{
    options[0] = m_geometry->XLen;
    options[1] = m_sensorCount;
    options[2] = m_rowsMinus1;
    options[3] = m_continuous ? 1 : 0;
    which = 4;
    return 1;
}

// Events binned under the old settings are dropped first, even when there is no package and 0 is
// returned.
int CKEMLocationView_LineEx::ApplyLocationSettings(int)
{
    ClearHistogram();
    update();
    std::lock_guard lock(m_packageLock);
    if (m_package == nullptr || m_geometry == nullptr)
        return 0;
    m_package->ApplyGeometry();
    // The line takes the first sensor-count placements as they stand, whatever their ids.
    RegisterPlacedSensors(*m_package, *m_geometry, std::clamp(m_sensorCount, 0, kMaxSensorPlacements));
    ApplyLocationParametersLocked();
    return 1;
}

// Any code but 1 does nothing at all; the base class's reset is not reached either.
void CKEMLocationView_LineEx::Reset(int code)
{
    if (code != 1)
        return;
    {
        // One step with the lock: no batch located before the clear reaches the histogram.
        std::lock_guard lock(m_packageLock);
        CKEMLocationView_Cube::Reset(code);
        m_located.clear();
        ClearHistogram();
    }
    if (m_list != nullptr) {
        m_list->ClearRows();
        m_list->hide();
    }
    update();
}
