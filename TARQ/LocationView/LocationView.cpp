// The location view frame as the box view runs it: set-up, the poll step, the hit processing,
// reset, options and the window's input.
#include "LocationView/LocationView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/SequenceNumber.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"

namespace {

constexpr int kReplayKind = 99;

} // namespace

// The window is 1.2 times the travel time along the diagonal, capped at edt. With a diagonal of
// 1000 and a velocity of 5 the travel time is 200 and the window 240; an edt of 150 would cut it
// to 150.
double LocationTimeWindow(double diagonal, float velocity, int32_t edt)
{
    // Written as a negated comparison so that a NaN velocity is caught along with zero and
    // negative ones; the division below then never sees them.
    if (!(velocity > 0.0f))
        return static_cast<double>(edt);
    return std::min(diagonal / static_cast<double>(velocity) * 1.2, static_cast<double>(edt));
}

CKEMLocationView_Cube::CKEMLocationView_Cube(IAcquisitionSession& session, QWidget* parent)
    : CKEMView(session, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

CKEMLocationView_Cube::~CKEMLocationView_Cube()
{
    // The flag turns away a step that has not begun, and polling is stopped before the lock is
    // taken because a step still running needs that lock to finish.
    m_stopping = true;
    StopPolling();
    std::lock_guard lock(m_packageLock);
    // The widget was built on a reference to the graph, so it goes before the graph. In the same
    // way the package goes before the geometry it was given a pointer to.
    if (m_graphWidget != nullptr) {
        delete m_graphWidget;
        m_graphWidget = nullptr;
    }
    m_graph.reset();
    if (m_package != nullptr && m_package->GetLayout() != nullptr)
        m_package->GetLayout()->ClearSensors();
    m_package.reset();
    m_geometry.reset();
}

// The returned function holds its own copy of the channel rows, so it stays usable after this call
// but does not follow later changes to the settings. The added one turns the row index into a
// channel number.
SensorIdSource CKEMLocationView_Cube::EnabledChannelIds() const
{
    const std::vector<CChannelConfigGridRow> rows = Session().Settings().Rows;
    return [rows](int k) { return static_cast<int32_t>(NthEnabledChannel(rows, k) + 1); };
}

std::unique_ptr<CKEMLocationGraphDraw> CKEMLocationView_Cube::MakeGraph() const
{
    return std::make_unique<CKEMLocationGraphDraw_Cube>();
}

std::unique_ptr<CMultiSensorLocatePackage> CKEMLocationView_Cube::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CCubeLocatePackage>(geometry);
}

int CKEMLocationView_Cube::PlaceDefaultSensors(LocationGeometry& geometry, int count) const
{
    return PlaceCubeSensors(geometry, count, EnabledChannelIds());
}

// The longest straight path inside the box, from which the time window is derived: sides of 3, 4
// and 12 give 13.
double CKEMLocationView_Cube::Diagonal(const LocationGeometry& g) const
{
    const double x = g.XLen, y = g.YLen, z = g.ZLen;
    return std::sqrt(x * x + y * y + z * z);
}

void CKEMLocationView_Cube::GraphSize(const LocationGeometry& g, int32_t size[3]) const
{
    size[0] = g.XLen;
    size[1] = g.YLen;
    size[2] = g.ZLen;
}

// Polling starts last: a step that ran without a package would still move m_nextHit on, and
// ProcessHitsLocked would drop its hits.
void CKEMLocationView_Cube::OnInitialUpdate()
{
    SetUpLocation();
    StartPolling();
}

// Builds everything from the defaults, in order of dependence: geometry, placements, package,
// registered sensors, then groups and solver parameters, and last the scene. Calling it again
// throws away the present geometry and package.
void CKEMLocationView_Cube::SetUpLocation()
{
    MakeGraphWidget();
    std::lock_guard lock(m_packageLock);
    BeforeLocationSetUp();
    // The old package points at the old geometry, so it must be gone before the geometry is
    // replaced.
    m_package.reset();
    m_geometry = std::make_unique<LocationGeometry>();
    MakeDefaultGeometry(*m_geometry, m_sensorCount);
    std::fill(std::begin(m_geometry->Placements), std::end(m_geometry->Placements), SensorPlacement{});
    PlaceDefaultSensors(*m_geometry, m_sensorCount);
    EnsurePackageLocked();
    RegisterSensorsLocked();
    ApplyLocationParametersLocked();
    AfterLocationSetUpLocked();

    if (m_graph == nullptr)
        return;
    // The graph's lock is taken inside m_packageLock, here as in RebuildSceneLocked and
    // ShowNewClustersLocked. Taking them the other way round could deadlock with the polling
    // thread.
    std::lock_guard graphLock(m_graph->Lock);
    if (SizeGraphOnSetUp()) {
        int32_t size[3];
        GraphSize(*m_geometry, size);
        m_graph->SetSize(size[0], size[1], size[2]);
    }
    m_graph->BuildScene();
    m_graph->SetupCamera();
    m_graph->SetSensors(m_geometry->Placements);
    // Until this is set, ApplyLocationSettings refuses to work.
    m_graphHasSensors = true;
}

// Can be called repeatedly: the graph and its widget are made once, and a later call only attaches
// a widget that is not attached. When MakeGraph returns null the view runs without a scene, which
// is why the other methods test m_graph.
void CKEMLocationView_Cube::MakeGraphWidget()
{
    if (m_graph == nullptr && (m_graph = MakeGraph()) != nullptr) {
        m_graph->SetTitle(ui::str(GraphNameId()).toStdString());
        m_graph->SetBackground(m_red, m_green, m_blue);
        m_graphWidget = new CLocationGraphWidget(*m_graph, this);
        m_graphWidget->setGeometry(rect());
        // Key and mouse events over the scene go to the child widget, so the view gets at them
        // through eventFilter.
        m_graphWidget->installEventFilter(this);
        m_graphWidget->show();
    }
    if (m_graphWidget != nullptr && !m_graphWidget->IsAttached())
        m_graphWidget->AttachGraph();
}

// Supplies dimensions and a sensor count when there is no geometry yet, but calls neither
// PlaceDefaultSensors nor EnsurePackageLocked. An existing geometry is left as it is.
void CKEMLocationView_Cube::EnsureGeometryLocked()
{
    if (m_geometry != nullptr)
        return;
    m_geometry = std::make_unique<LocationGeometry>();
    MakeDefaultGeometry(*m_geometry, m_sensorCount);
}

void CKEMLocationView_Cube::MakeDefaultGeometry(LocationGeometry& geometry, int32_t& count)
{
    SetDefaultGeometry(geometry);
    count = 8;
}

// The geometry is edited in place, so a package that already exists has to take it up again;
// ApplyGeometry therefore runs on every call. m_geometry must exist.
void CKEMLocationView_Cube::EnsurePackageLocked()
{
    if (m_package == nullptr)
        m_package = MakePackage(m_geometry.get());
    m_package->ApplyGeometry();
}

// Replaces the layout's sensors by those placed. A firstCount of zero or more takes that many
// leading slots whatever their id, a negative one takes the slots with a positive id. For ids 3,
// 0, 5 a firstCount of 2 registers 3 and 0, while -1 registers 3 and 5.
void RegisterPlacedSensors(CMultiSensorLocatePackage& package, const LocationGeometry& geometry, int firstCount)
{
    LayoutImp* layout = package.GetLayout();
    if (layout == nullptr)
        return;
    layout->ClearSensors();
    uint32_t index = 0;
    for (int k = 0; k < kMaxSensorPlacements; ++k) {
        const SensorPlacement& p = geometry.Placements[k];
        if (firstCount >= 0 ? k >= firstCount : p.id <= 0)
            continue;
        LocateSensor sensor;
        // The index counts registered sensors, not slots, so it has no gaps where a slot was
        // passed over.
        sensor.index = index++;
        sensor.id = p.id;
        // The position is filled in completely before ToInternal gets its address to convert it;
        // the geometry's own placement stays unconverted.
        sensor.x = p.x;
        sensor.y = p.y;
        sensor.z = p.z;
        package.ToInternal(&sensor.x);
        layout->AddSensor(sensor);
    }
}

void CKEMLocationView_Cube::RegisterSensorsLocked()
{
    if (m_package != nullptr)
        RegisterPlacedSensors(*m_package, *m_geometry);
}

// Clears all slots first, so that going from eight sensors to four leaves no old ones behind.
// Groups and solver parameters still belong to the former sensors afterwards: the caller follows
// up with ApplyLocationParametersLocked, as SetOptions does.
void CKEMLocationView_Cube::PlaceSensorsAnewLocked(int count)
{
    std::fill(std::begin(m_geometry->Placements), std::end(m_geometry->Placements), SensorPlacement{});
    PlaceDefaultSensors(*m_geometry, count);
    EnsurePackageLocked();
    RegisterSensorsLocked();
    RebuildSceneLocked(SceneSize::Fit);
}

// Needs m_geometry, since the time window comes from its diagonal. The window is worked out even
// when there is no solver to receive it.
void CKEMLocationView_Cube::ApplySolverParametersLocked()
{
    if (Locate* solver = m_package != nullptr ? m_package->GetSolver() : nullptr) {
        solver->SetVelocity(static_cast<double>(m_paramFilter.SoundVelocity));
        solver->SetArriveTimeType(static_cast<uint32_t>(m_paramFilter.ArriveTimeType));
    }
    SetTimeWindowLocked(LocationTimeWindow(Diagonal(*m_geometry), m_paramFilter.SoundVelocity, m_paramFilter.EDT));
}

void CKEMLocationView_Cube::SetTimeWindowLocked(double us)
{
    m_timeWindow = us;
    if (Locate* solver = m_package != nullptr ? m_package->GetSolver() : nullptr)
        solver->SetTimeWindow(us);
}

// The sensors must be registered before this call, because BuildGroups works on the layout's
// sensors. It replaces groups set through ApplySensorGroups by automatic ones.
void CKEMLocationView_Cube::ApplyLocationParametersLocked()
{
    if (LayoutImp* layout = m_package != nullptr ? m_package->GetLayout() : nullptr) {
        m_package->ClearGroups();
        layout->SetGroupOptions(true, m_paramFilter.MinSensorCount, m_paramFilter.MaxSensorCount);
        layout->BuildGroups();
        // The filter only forms events that one of the layout's groups can locate.
        m_paramFilter.SensorGroups = layout->Groups();
    }
    ApplySolverParametersLocked();
}

void CKEMLocationView_Cube::ApplySensorGroups(bool automatic, int32_t minimum, int32_t maximum,
                                              const SensorGroupList& groups)
{
    std::lock_guard lock(m_packageLock);
    LayoutImp* layout = m_package != nullptr ? m_package->GetLayout() : nullptr;
    if (layout == nullptr)
        return;
    layout->SetGroupOptions(automatic, minimum, maximum);
    m_package->SetSensorGroups(groups);
    // Read back from the layout instead of copied from the argument, so the filter and the layout
    // agree on the groups in force.
    m_paramFilter.SensorGroups = layout->Groups();
}

// Draws the scene anew from the geometry, which drops the event markers; the point list is cleared
// with them because its entries carry marker ids. Located clusters in the package are not touched.
void CKEMLocationView_Cube::RebuildSceneLocked(SceneSize size)
{
    if (m_graph == nullptr)
        return;
    {
        std::lock_guard graphLock(m_graph->Lock);
        m_graph->ClearScene();
        if (size == SceneSize::Fit) {
            int32_t sides[3];
            GraphSize(*m_geometry, sides);
            m_graph->SetSize(sides[0], sides[1], sides[2]);
        }
        m_graph->BuildScene();
        m_graph->SetupCamera();
        m_graph->SetSensors(m_geometry->Placements);
        m_graphHasSensors = true;
    }
    // The highlighted marker went with the old scene, and HighlightPoint would otherwise try to
    // give a vanished id its colour back.
    m_highlightedPoint = 0;
    ClearPoints();
    RequestRender();
}

void CKEMLocationView_Cube::Poll()
{
    if (!PollingThread().Sleep(StepSleep()))
        return;
    PollStep();
}

// One step in three parts: copy the read position under the lock, read the store without it, then
// take the lock again and commit. It returns true when a batch was delivered, even if no hit of it
// was usable, and false when there was nothing to read, the view is held or the batch was
// discarded.
bool CKEMLocationView_Cube::PollStep()
{
    if (m_stopping)
        return false;
    const SessionDriverStatus driver = Session().Driver();
    // Without a driver the count is zero, which rules out both the fetch and the idle flush below.
    const uint32_t saved = driver.Present ? driver.SavedHits : 0;
    const auto now = std::chrono::steady_clock::now();

    // Made on the first step, not with the view: start-up builds every view of the layout.
    // Only this thread uses the buffer.
    if (m_hits.size() < static_cast<size_t>(kHitBufferRecords))
        m_hits.resize(kHitBufferRecords);
    uint32_t next = 0;
    uint64_t rewinds = 0;
    bool held = false;
    bool fromFirst = false;
    {
        std::lock_guard lock(m_packageLock);
        next = m_nextHit;
        // Reset and ClearAndHold raise this counter, so comparing it after the read shows whether
        // the copied position still holds.
        rewinds = m_rewinds;
        held = m_held;
        fromFirst = m_fromFirst;
    }
    uint32_t first = 0, end = 0;
    // After a reset the position is a plain zero, which the store may no longer hold, so reading
    // begins at the first hit it has.
    if (fromFirst && Session().StoredHitRange(first, end))
        next = first;
    // The saved count is the end of the range, exclusive: from position 100 with 105 saved, hits
    // 100 to 104 are wanted. The unsigned difference stays right if the numbers wrap.
    if (!held && SeqBefore(next, saved) && saved != 0) {
        // The store is read without the view's lock: a store that reports to the views
        // under its own lock (a stop reopening the recording saves every view's settings)
        // would wait for this step while this step waited for the store.
        const uint32_t wanted = std::min(saved - next, kBatchHits);
        // Delivery may fall short of the request. The outer minimum keeps the loop below inside
        // the part of the buffer that was asked for.
        const uint32_t delivered = std::min(Session().ReadHits(next, wanted, m_hits.data()), wanted);
        const bool cycled = delivered == 0 && Session().StoredHitRange(first, end) && SeqBefore(next, first);
        std::lock_guard lock(m_packageLock);
        if (m_rewinds != rewinds)
            return false; // reset meanwhile: the batch belongs to the position before
        m_lastFetched = delivered;
        if (delivered == 0) {
            // The oldest files may have been cycled away: go on at the first hit still stored.
            if (cycled) {
                m_nextHit = first;
                m_fromFirst = false;
            }
            return false;
        }
        // Unusable and stale records are passed over; the rest keeps its order.
        int kept = 0;
        // Usable hits are moved down over the rejected ones in the same buffer: if the second of
        // three is rejected, the third moves to slot 1 and kept ends at 2.
        for (uint32_t i = 0; i < delivered; ++i) {
            const HitRecord& hit = m_hits[i];
            if (SeqBefore(hit.sequence, next) || hit.channel < 1 || hit.channel > 128 || !TakesChannel(hit.channel))
                continue;
            if (kept != static_cast<int>(i))
                m_hits[static_cast<size_t>(kept)] = hit;
            ++kept;
        }
        // Advances by what was delivered, not by what was kept, or rejected hits would be read
        // again on the next step.
        m_nextHit = next + delivered;
        m_fromFirst = false;
        if (kept > 0) {
            ProcessHitsLocked(m_hits.data(), kept);
            // Only usable hits count as activity, so a stream of hits from channels this view does
            // not take does not hold up the idle flush.
            m_lastActivity = now;
        }
        return true;
    }
    std::lock_guard lock(m_packageLock);
    if (m_rewinds != rewinds)
        return false;
    if (saved != 0 && now - m_lastActivity > kIdleFlush) {
        // A driver of this kind in a nonzero state puts the flush off. m_lastActivity is left
        // alone, so the next step tests again.
        if (driver.Kind >= kReplayKind && driver.State != 0)
            return false;
        // An empty batch gives GroupEvents a run without new hits, and events it forms are
        // located. Resetting the time afterwards spaces such runs by at least kIdleFlush.
        ProcessHitsLocked(m_hits.data(), 0);
        m_lastActivity = now;
    }
    return false;
}

// Groups hits into events, locates them, shows the new clusters and moves the records out to the
// view's file. The buffer must have room for kHitBufferRecords whatever count is, because
// GroupEvents is given that capacity and puts its result in the same buffer.
int CKEMLocationView_Cube::ProcessHitsLocked(HitRecord* hits, int count)
{
    if (m_package == nullptr)
        return 0;
    const size_t before = m_package->ClusterCount();
    int grouped = count;
    m_paramFilter.GroupEvents(hits, grouped, kHitBufferRecords);
    // With nothing grouped the package runs only on an empty call, and only for views that ask for
    // it through LocateOnIdleCall.
    if (grouped > 0 || (count == 0 && LocateOnIdleCall()))
        m_package->Process(hits, grouped);
    const size_t after = m_package->ClusterCount();
    if (after > before) {
        ShowNewClustersLocked(before, after);
        // Only a changed scene is drawn again: an idle view draws nothing.
        RequestRender();
    }
    // A test of a week locates millions of events: what is shown of them stays in memory,
    // their whole records go to the view's file for a pick or a calibration to read.
    m_keptRecords.Write(m_package->ReleasedRecordCount(), m_package->HeldRecords());
    // Only after the write: a record released earlier would be neither in memory nor in the file.
    m_package->ReleaseRecords();
    return 0;
}

// Gathers an event's records from memory and from the view's file by their running number. With
// 1000 released and 50 held, record 1010 is entry 10 in memory and record 990 comes from the file.
// One that cannot be read is left out, so the result may be short.
std::vector<HitRecord> CKEMLocationView_Cube::KeptRecordsLocked(const LocationCluster& cluster, uint32_t event) const
{
    std::vector<HitRecord> out;
    if (m_package == nullptr)
        return out;
    uint64_t first = 0, count = 0;
    m_package->ClusterEventRecordRange(cluster, event, first, count);
    const uint64_t held = m_package->ReleasedRecordCount();
    const std::span<const HitRecord> inMemory = m_package->HeldRecords();
    for (uint64_t n = first; n < first + count; ++n) {
        HitRecord record{};
        // The first test also protects the unsigned subtraction, which would wrap for a record
        // already released.
        if (n >= held && n - held < inMemory.size())
            out.push_back(inMemory[static_cast<size_t>(n - held)]);
        else if (m_keptRecords.Read(n, record))
            out.push_back(record);
    }
    return out;
}

// Tells whether each hit of the event has a kept record, matched by sequence number. m_package
// must exist; an event without hits gives true.
bool CKEMLocationView_Cube::KeepsRecordsLocked(const LocationCluster& cluster, uint32_t event) const
{
    const std::vector<HitRecord> kept = KeptRecordsLocked(cluster, event);
    for (const LocateHit& hit : m_package->ClusterEventHits(cluster, event))
        if (std::none_of(kept.begin(), kept.end(), [&](const HitRecord& r) { return r.sequence == hit.sequence; }))
            return false;
    return true;
}

// Returns the records in the order of the hits, taking those in kept and reading the others back
// from the store. Because it may read the store, collect kept under m_packageLock and call this
// after releasing it, for the reason given in PollStep.
std::vector<HitRecord> CKEMLocationView_Cube::EventRecords(std::span<const LocateHit> hits,
                                                           const std::vector<HitRecord>& kept)
{
    const auto isKept = [&kept](const LocateHit& h) {
        return std::any_of(kept.begin(), kept.end(),
                           [&h](const HitRecord& r) { return r.sequence == h.sequence && r.channel == h.channel; });
    };
    std::vector<LocateHit> missing;
    for (const LocateHit& h : hits)
        if (!isKept(h))
            missing.push_back(h);
    const std::vector<HitRecord> readBack = ReadBackRecords(missing);
    std::vector<HitRecord> out;
    out.reserve(kept.size() + readBack.size());
    for (const LocateHit& h : hits) {
        // Only hits that kept lacks were read back, so no hit is found in both lists.
        for (const std::vector<HitRecord>* from : {&kept, &readBack})
            for (const HitRecord& r : *from)
                if (r.sequence == h.sequence && r.channel == h.channel)
                    out.push_back(r);
    }
    return out;
}

// Reads the hits' records from the session's store, in the order of the hits. A hit whose record
// is gone, or now carries another sequence or channel, is left out.
std::vector<HitRecord> CKEMLocationView_Cube::ReadBackRecords(std::span<const LocateHit> hits)
{
    std::vector<HitRecord> out;
    if (hits.empty())
        return out;
    out.reserve(hits.size());
    uint32_t low = hits.front().sequence;
    uint32_t high = low;
    for (const LocateHit& h : hits) {
        low = SeqEarlier(low, h.sequence);
        high = SeqLater(high, h.sequence);
    }
    // The hits of one event lie close together: one read of their stretch, unless it is long.
    constexpr uint32_t kStretch = 256;
    // Hits 1005, 1000 and 1010 span 10, so one read of 11 records from 1000 covers them, and hit
    // 1005 is entry 5 of the stretch.
    const bool inStretch = high - low < kStretch;
    std::vector<HitRecord> stretch;
    if (inStretch) {
        const uint32_t n = high - low + 1;
        stretch.resize(n);
        uint32_t done = 0;
        // The store may deliver the stretch in pieces; the loop asks for the rest until it is
        // complete or nothing more comes.
        while (done < n) {
            const uint32_t got = std::min(Session().ReadHits(low + done, n - done, stretch.data() + done), n - done);
            if (got == 0)
                break;
            done += got;
        }
        stretch.resize(done);
    }
    for (const LocateHit& h : hits) {
        HitRecord record{};
        const size_t at = h.sequence - low;
        // The position alone is not trusted: the entry must carry the hit's own sequence number,
        // otherwise the hit is read singly.
        if (inStretch && at < stretch.size() && stretch[at].sequence == h.sequence) {
            record = stretch[at];
        } else if (Session().ReadHits(h.sequence, 1, &record) != 1) {
            // Cycling takes the oldest hits first: a stretch read stops at the first gone,
            // and the hits after it are read one by one.
            continue;
        }
        if (record.sequence == h.sequence && record.channel == h.channel)
            out.push_back(record);
    }
    return out;
}

// Shows the clusters from before up to, but not including, after. The graph is locked once for the
// whole batch, and the lock starts out empty because there may be no graph.
void CKEMLocationView_Cube::ShowNewClustersLocked(size_t before, size_t after)
{
    std::unique_lock<CMyCriticalSection> graphLock;
    if (m_graph != nullptr)
        graphLock = std::unique_lock(m_graph->Lock);
    for (size_t i = before; i < after; ++i)
        ShowClusterLocked(m_package->Cluster(i));
    if (m_graph != nullptr)
        AfterEventBatchLocked();
    // The graph is released before OnClustersAdded, so an override does not run under its lock;
    // m_packageLock is still held there.
    if (graphLock.owns_lock())
        graphLock.unlock();
    OnClustersAdded();
}

// Without a graph the point is still listed, under id 0, which HighlightPoint reads as no marker.
void CKEMLocationView_Cube::ShowClusterLocked(const LocationCluster& c)
{
    const uint64_t id = m_graph != nullptr
                            ? m_graph->AddEvent(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z))
                            : 0;
    AddPoint(id, c.x, c.y, c.z);
}

void CKEMLocationView_Cube::RequestRender()
{
    // The widget is tested first: setting the flag without posting anything would block every
    // later request.
    if (m_graphWidget == nullptr || m_renderPending.exchange(true))
        return;
    // The device belongs to the UI thread; one request stands for any number of steps.
    ui::post(this, [this] {
        // Cleared before drawing, so a change that arrives during ShowChange posts a request of
        // its own.
        m_renderPending = false;
        if (m_graphWidget != nullptr && m_graphWidget->IsAttached())
            m_graphWidget->ShowChange();
    });
}

// Starts the view over at the first stored hit; codes other than 1 do nothing. Results, kept
// records, pending hits and the scene's points go, while geometry and sensors stay.
void CKEMLocationView_Cube::Reset(int code)
{
    if (code != 1)
        return;
    {
        std::lock_guard lock(m_packageLock);
        m_nextHit = 0;
        m_fromFirst = true;
        m_held = false;
        m_lastFetched = 0;
        // Makes a step that is reading the store at this moment discard its batch.
        ++m_rewinds;
        m_keptRecords.Clear();
        if (m_package != nullptr) {
            m_package->Clear();
            ApplySolverParametersLocked();
            // Hits left waiting from before the reset must not join an event formed after it.
            m_paramFilter.PendingHits.clear();
            m_paramFilter.EventCount = 0;
        }
        if (m_geometry != nullptr)
            RebuildSceneLocked(ResetSceneSize());
        SetPollInterval(Session().Driver().Kind > kReplayKind ? ReplayPollInterval() : 200);
        m_lastActivity = std::chrono::steady_clock::now();
    }
    // The view runs after a reset, also when it was paused before.
    if (IsPaused())
        TogglePause();
}

// Empties the view and stops it from fetching hits until the next Reset(1).
void CKEMLocationView_Cube::ClearAndHold()
{
    Reset(1);
    // Reset has let go of the lock and lifted any hold, so the hold is set after it. A step may
    // have copied its position in between; raising m_rewinds once more discards that batch too.
    std::lock_guard lock(m_packageLock);
    m_nextHit = kNone;
    m_held = true;
    ++m_rewinds;
}

// Returns 1 when the settings took effect and 0 when they were refused. With
// kOptionsTakeUpSettings the options are not looked at and may be null; only groups and solver
// parameters are renewed.
int CKEMLocationView_Cube::SetOptions(const int32_t* options, int code)
{
    std::lock_guard lock(m_packageLock);
    EnsureGeometryLocked();
    if (code != kOptionsTakeUpSettings) {
        if (options == nullptr || SetGeometryOptions(options, code) == 0)
            return 0;
    }
    ApplyLocationParametersLocked();
    return 1;
}

int CKEMLocationView_Cube::SetGeometryOptions(const int32_t* options, int)
{
    const int32_t x = options[0], y = options[1], z = options[2], count = options[3];
    // All values are tested before the first is stored, so a refused call leaves the geometry
    // unchanged: 1000, 500, 2, 4 passes, but a z of 1 is refused.
    if (x < 10 || y < 10 || z < 2 || count < 2)
        return 0;
    m_geometry->XLen = x;
    m_geometry->YLen = y;
    m_geometry->ZLen = z;
    m_sensorCount = count;
    PlaceSensorsAnewLocked(count);
    return 1;
}

int CKEMLocationView_Cube::GetOptions(int32_t* options, int& which)
{
    std::lock_guard lock(m_packageLock);
    if (m_geometry == nullptr || options == nullptr)
        return 0;
    return GetGeometryOptions(options, which);
}

// The caller's array needs room for four values, in the order SetGeometryOptions takes them; which
// receives their number.
int CKEMLocationView_Cube::GetGeometryOptions(int32_t* options, int& which) const
{
    options[0] = m_geometry->XLen;
    options[1] = m_geometry->YLen;
    options[2] = m_geometry->ZLen;
    options[3] = m_sensorCount;
    which = 4;
    return 1;
}

// Brings package, sensors, groups and solver in line with the geometry and parameters. Code 0
// leaves the scene and its points standing; other codes rebuild it and so clear the points.
int CKEMLocationView_Cube::ApplyLocationSettings(int code)
{
    std::lock_guard lock(m_packageLock);
    if (!m_graphHasSensors || m_package == nullptr || m_geometry == nullptr)
        return 0;
    m_package->ApplyGeometry();
    RegisterSensorsLocked();
    ApplyLocationParametersLocked();
    if (code != 0)
        RebuildSceneLocked(SceneSize::Fit);
    return 1;
}

void CKEMLocationView_Cube::OnViewCommand(int code, int)
{
    if (code == 0 && m_graph != nullptr) {
        std::lock_guard graphLock(m_graph->Lock);
        m_graph->ResetCamera();
        RequestRender();
    }
}

void CKEMLocationView_Cube::HighlightPoint(uint64_t eventId)
{
    if (m_graph == nullptr)
        return;
    std::lock_guard graphLock(m_graph->Lock);
    // The old marker gets its colour back before the new one's is saved, since both use
    // m_savedMarker. Picking the same marker twice therefore saves its own colour again and not
    // the red.
    if (m_highlightedPoint != 0)
        m_graph->SetEventNodeColour(m_highlightedPoint, m_savedMarker[0], m_savedMarker[1], m_savedMarker[2], nullptr,
                                    nullptr, nullptr);
    m_graph->SetEventNodeColour(eventId, 255, 0, 0, &m_savedMarker[0], &m_savedMarker[1], &m_savedMarker[2]);
    m_highlightedPoint = eventId;
    RequestRender();
}

LocationGeometry CKEMLocationView_Cube::Geometry() const
{
    std::lock_guard lock(m_packageLock);
    return m_geometry != nullptr ? *m_geometry : LocationGeometry{};
}

std::vector<LocateSensor> CKEMLocationView_Cube::RegisteredSensors() const
{
    std::lock_guard lock(m_packageLock);
    const LayoutImp* layout = m_package != nullptr ? m_package->GetLayout() : nullptr;
    return layout != nullptr ? layout->Sensors() : std::vector<LocateSensor>{};
}

std::vector<SensorIdList> CKEMLocationView_Cube::SensorGroups() const
{
    std::lock_guard lock(m_packageLock);
    const LayoutImp* layout = m_package != nullptr ? m_package->GetLayout() : nullptr;
    return layout != nullptr ? layout->Groups() : std::vector<SensorIdList>{};
}

int32_t CKEMLocationView_Cube::SensorCount() const
{
    std::lock_guard lock(m_packageLock);
    return m_sensorCount;
}

double CKEMLocationView_Cube::TimeWindow() const
{
    std::lock_guard lock(m_packageLock);
    return m_timeWindow;
}

uint32_t CKEMLocationView_Cube::NextHit() const
{
    std::lock_guard lock(m_packageLock);
    return m_nextHit;
}

uint32_t CKEMLocationView_Cube::LastFetched() const
{
    std::lock_guard lock(m_packageLock);
    return m_lastFetched;
}

std::chrono::steady_clock::time_point CKEMLocationView_Cube::LastActivity() const
{
    std::lock_guard lock(m_packageLock);
    return m_lastActivity;
}

// Copies the clusters under the lock, so the caller can go through them while the polling thread
// adds more.
std::vector<LocationCluster> CKEMLocationView_Cube::Clusters() const
{
    std::lock_guard lock(m_packageLock);
    std::vector<LocationCluster> out;
    if (m_package != nullptr)
        for (size_t i = 0; i < m_package->ClusterCount(); ++i)
            out.push_back(m_package->Cluster(i));
    return out;
}

uint32_t CKEMLocationView_Cube::BackgroundColor() const
{
    // Red is in the lowest byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    return static_cast<uint32_t>(m_red) | (static_cast<uint32_t>(m_green) << 8) | (static_cast<uint32_t>(m_blue) << 16);
}

void CKEMLocationView_Cube::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    if (m_graphWidget != nullptr)
        m_graphWidget->setGeometry(rect());
}

void CKEMLocationView_Cube::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_C)
        ClearAndHold();
    CKEMView::keyPressEvent(event);
}

void CKEMLocationView_Cube::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(m_red, m_green, m_blue));
    if (IsSelected()) {
        painter.setPen(Qt::black);
        // drawText takes the baseline, so adding the ascent puts the top of the text about 15
        // pixels down.
        painter.drawText(15, 15 + painter.fontMetrics().ascent(), QString::fromUtf8("我被选中了"));
    }
}

// Acts on the scene widget's input, then leaves the decision to the base class, so handling an
// event here does not by itself keep it from the graph.
bool CKEMLocationView_Cube::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_graphWidget) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_C) {
            ClearAndHold();
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton && ContextMenuEnabled()) {
                // The graph sees the press first; the menu opens once it is delivered.
                const QPoint at = mouse->globalPosition().toPoint();
                // The position is copied into the posted call because the mouse event no longer
                // exists when the menu opens.
                ui::post(this, [this, at] { OnContextMenu(at); });
            } else if (mouse->button() == Qt::LeftButton) {
                OnGraphLeftPress();
                SelectByClick();
            }
        } else if (event->type() == QEvent::MouseButtonDblClick &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            ToggleMaximiseByDoubleClick();
        }
    }
    return CKEMView::eventFilter(watched, event);
}

