/*
 * Turns batches of hit records into located clusters for seven kinds of tested object. Process
 * hands a batch to the solver, lets the object's class accept or reject each new location in
 * solver coordinates, converts accepted ones to view coordinates and stores them with their hits
 * and record copies. Clusters refer to those stores by index and running number, so stores and
 * clusters are emptied together, while ReleaseRecords drops only the copies and results. The
 * classes at the end supply the layout, the dimensions, the acceptance test and, for the sphere,
 * the coordinate change.
 */
#include "Location/LocatePackage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "KEMCommon/Log.h"

namespace {

// The counter is shared by the whole process and atomic, so packages on different threads also get
// different ids.
uint64_t NewLocatedListId()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

} // namespace

// The layout is not built here: Build calls the pure virtual ApplyGeometry, which can be reached
// only once a derived constructor's body runs.
CMultiSensorLocatePackage::CMultiSensorLocatePackage(const LocationGeometry* geometry)
    : geometry_(geometry), listId_(NewLocatedListId())
{
}

CMultiSensorLocatePackage::~CMultiSensorLocatePackage() { Clear(); }

void CMultiSensorLocatePackage::Build(const std::function<std::unique_ptr<LayoutImp>()>& makeLayout)
{
    try {
        layout_ = std::make_unique<Layout>(makeLayout());
        // Runs after layout_ is set because the overrides return early without a layout. A
        // std::bad_alloc thrown here drops the layout too.
        ApplyGeometry();
    } catch (const std::bad_alloc&) {
        // From now on GetLayout and GetSolver return nullptr, which the other methods test before
        // they touch either.
        layout_.reset();
        KEM_LOG("out of memory creating a location package");
    }
}

int CMultiSensorLocatePackage::AddSensor(LocateSensor sensor)
{
    LayoutImp* layout = GetLayout();
    if (layout == nullptr)
        return 0;
    // Treats x, y and z as one array of three, which the static_asserts beside LocateSensor
    // guarantee. The sensor came by value, so the caller's copy keeps its view coordinates.
    ToInternal(&sensor.x);
    return layout->AddSensor(sensor);
}

void CMultiSensorLocatePackage::ClearGroups()
{
    if (LayoutImp* layout = GetLayout())
        layout->GroupSet().clear();
}

int CMultiSensorLocatePackage::SetSensorGroups(const SensorGroupList& groups)
{
    LayoutImp* layout = GetLayout();
    if (layout == nullptr)
        return 0;
    layout->GroupSet().clear();
    try {
        // A null group array counts as no groups: the set stays empty, the groups are still
        // rebuilt and the call returns 1.
        for (uint32_t g = 0; g < groups.count && groups.groups != nullptr; ++g) {
            const SensorGroupEntry& entry = groups.groups[g];
            if (entry.placements == nullptr)
                continue;
            SensorIdList ids;
            ids.reserve(entry.sensorCount);
            for (uint32_t i = 0; i < entry.sensorCount; ++i)
                ids.push_back(entry.placements[i].id);
            // Sorting makes the list independent of the order of placement: 3, 1, 2 and 1, 2, 3
            // give the same ids.
            std::sort(ids.begin(), ids.end());
            layout->GroupSet().insert(std::move(ids));
        }
    } catch (const std::bad_alloc&) {
        // Groups inserted before the failure go as well, so a return of 0 leaves an empty set,
        // neither the old groups nor half of the new ones.
        layout->GroupSet().clear();
        KEM_LOG("out of memory setting sensor groups");
        return 0;
    }
    layout->BuildGroups();
    return 1;
}

void CMultiSensorLocatePackage::Clear()
{
    ForgetLocated();
    if (Locate* solver = GetSolver())
        solver->ClearPending();
    kept_.clear();
}

// Leaves kept_ and the solver's pending hits alone, since an open event still needs both. The new
// list id tells readers that cluster indexes start again at 0, and record numbers restart with
// them.
void CMultiSensorLocatePackage::ForgetLocated()
{
    clusters_.clear();
    listId_ = NewLocatedListId();
    attachments_.clear();
    eventHits_.clear();
    recordCopies_.clear();
    recordBase_ = 0;
    lastCluster_ = -1;
    results_.clear();
}

void CMultiSensorLocatePackage::ReleaseRecords()
{
    // The count must be read before the copies are cleared. With base 0 and 5 copies held the base
    // becomes 5, so an event whose first record is number 3 is recognised as released.
    recordBase_ += recordCopies_.size();
    recordCopies_.clear();
    results_.clear();
}

int CMultiSensorLocatePackage::Process(const HitRecord* records, int count)
{
    Locate* solver = GetSolver();
    if (solver == nullptr)
        return -1;
    if (records == nullptr)
        count = 0;
    try {
        // results_ grows over several batches; only entries from this index on are new and may
        // become clusters.
        const size_t before = results_.size();
        solver->SetInput(records, count);
        solver->Run(results_);

        bool indexed = false;
        for (size_t i = before; i < results_.size(); ++i) {
            LocationResult& result = results_[i];
            double point[3] = {result.x, result.y, result.z};
            // Must come before ToDisplay, as the test works in solver coordinates and may move the
            // point. A rejected result stays in results_ as the solver gave it but gets no
            // cluster.
            if (!IsInside(point))
                continue;
            ToDisplay(point);
            result.x = point[0];
            result.y = point[1];
            result.z = point[2];
            // Indexing sorts both record lists, so it waits for the first accepted location and is
            // done once per batch. kept_ still holds the earlier records at this point.
            if (!indexed) {
                IndexRecords(records, count);
                indexed = true;
            }
            LocationCluster cluster;
            cluster.x = point[0];
            cluster.y = point[1];
            cluster.z = point[2];
            cluster.count = 1;
            AttachIndexed(cluster, result.hits.Span(), records);
            clusters_.push_back(cluster);
            lastCluster_ = static_cast<int64_t>(clusters_.size()) - 1;
        }

        // An event still open at the end of the batch needs this batch's records later.
        kept_.clear();
        if (solver->PendingCount() > 0 && count > 0) {
            // With 10 records and 3 hits pending, records 7 to 9 are kept. The minimum stops the
            // start from falling before the batch when more hits are pending than it has records.
            const size_t keep = std::min(static_cast<size_t>(count), solver->PendingCount());
            kept_.assign(records + (count - keep), records + count);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        // Retrying the same hits would only fail again and hold up every later event.
        solver->ClearPending();
        // The kept records serve only the pending hits just dropped, so they go together. Clusters
        // added before the failure stay.
        kept_.clear();
        KEM_LOG("out of memory locating a batch of hits");
        return -1;
    }
}

// Sorts positions and leaves the records where they are. CopyRecord relies on both orders, so they
// must be rebuilt whenever the batch or kept_ changes.
void CMultiSensorLocatePackage::IndexRecords(const HitRecord* records, int count)
{
    auto build = [](std::vector<uint32_t>& order, const HitRecord* r, size_t n) {
        order.resize(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = static_cast<uint32_t>(i);
        // Of equal sequence numbers the first record comes first.
        std::sort(order.begin(), order.end(), [r](uint32_t a, uint32_t b) {
            // std::sort is not stable, so the position breaks ties: sequences 7, 5, 7 give the
            // order 1, 0, 2, and a search for 7 meets record 0.
            return r[a].sequence < r[b].sequence || (r[a].sequence == r[b].sequence && a < b);
        });
    };
    build(batchOrder_, records, count > 0 ? static_cast<size_t>(count) : 0);
    build(keptOrder_, kept_.data(), kept_.size());
}

void CMultiSensorLocatePackage::CopyRecord(uint32_t sequence, const HitRecord* records,
                                           const std::vector<uint32_t>& order)
{
    // A binary search, valid only if the order was built from these same records. An empty order
    // never reads the records, so a null pointer is then allowed; a missing sequence number adds
    // no copy.
    const auto it = std::lower_bound(order.begin(), order.end(), sequence,
                                     [records](uint32_t pos, uint32_t seq) { return records[pos].sequence < seq; });
    if (it != order.end() && records[*it].sequence == sequence)
        recordCopies_.push_back(records[*it]);
}

void CMultiSensorLocatePackage::AttachHitsToCluster(LocationCluster& cluster, std::span<const LocateHit> hits,
                                                    const HitRecord* records, int count)
{
    if (count < 0 || records == nullptr)
        count = 0;
    // Indexes on each call because the caller may pass other records every time; Process goes
    // straight to AttachIndexed instead.
    IndexRecords(records, count);
    AttachIndexed(cluster, hits, records);
}

void CMultiSensorLocatePackage::AttachIndexed(LocationCluster& cluster, std::span<const LocateHit> hits,
                                              const HitRecord* records)
{
    Attachment a{};
    // An event's hits lie in one chunk; a solver's event never comes near a chunk's size.
    const std::span<const LocateHit> kept = hits.first(std::min(hits.size(), eventHits_.kChunk));
    a.firstHit = eventHits_.AppendRun(kept);
    a.hitCount = kept.size();
    // A number that outlives releases, not an index: with 5 copies released and 2 held it is 7,
    // found at index 2 of recordCopies_.
    a.firstRecord = recordBase_ + recordCopies_.size();
    a.next = -1;
    // An event may have begun in an earlier batch, so each hit is looked up in the batch and in
    // the kept records. A hit without a record adds nothing, so recordCount can differ from
    // hitCount.
    for (const LocateHit& hit : hits) {
        CopyRecord(hit.sequence, records, batchOrder_);
        CopyRecord(hit.sequence, kept_.data(), keptOrder_);
    }
    const size_t firstHeld = static_cast<size_t>(a.firstRecord - recordBase_);
    a.recordCount = recordCopies_.size() - firstHeld;
    // Stored now because the copies may be released later while the amplitude is still asked for.
    // Starting from 0 makes 0 the lowest possible value.
    a.maxAmplitude = 0.0;
    for (size_t r = firstHeld; r < recordCopies_.size(); ++r)
        a.maxAmplitude = std::max(a.maxAmplitude, double(recordCopies_[r].amplitudeDb)); // a packed field, read by value

    const auto at = static_cast<int64_t>(attachments_.size());
    attachments_.push_back(a);
    // Appends to the cluster's chain without walking it. If its events are attachments 4 and 9,
    // firstEvent is 4, attachment 4 has next 9, and lastEvent is 9.
    if (cluster.lastEvent >= 0)
        attachments_[static_cast<size_t>(cluster.lastEvent)].next = at;
    else
        cluster.firstEvent = at;
    cluster.lastEvent = at;
    ++cluster.eventCount;
}

// Follows the chain from the first event, so the cost grows with the event number. A number at or
// past the end runs into -1 and gives nullptr.
const CMultiSensorLocatePackage::Attachment* CMultiSensorLocatePackage::AttachmentAt(const LocationCluster& cluster,
                                                                                     uint32_t event) const
{
    int64_t at = cluster.firstEvent;
    for (uint32_t i = 0; i < event && at >= 0; ++i)
        at = attachments_[static_cast<size_t>(at)].next;
    return at >= 0 ? &attachments_[static_cast<size_t>(at)] : nullptr;
}

std::span<const LocateHit> CMultiSensorLocatePackage::ClusterEventHits(const LocationCluster& cluster,
                                                                       uint32_t event) const
{
    const Attachment* a = AttachmentAt(cluster, event);
    if (a == nullptr)
        return {};
    return eventHits_.Run(a->firstHit, a->hitCount);
}

std::span<const HitRecord> CMultiSensorLocatePackage::ClusterEventRecords(const LocationCluster& cluster,
                                                                          uint32_t event) const
{
    const Attachment* a = AttachmentAt(cluster, event);
    // ReleaseRecords lets go of every copy at once, so an event's records are either all held or
    // all released and testing the first number is enough.
    if (a == nullptr || a->firstRecord < recordBase_)
        return {};
    // Points into recordCopies_, so the span is valid only until more records are copied or the
    // held ones are cleared.
    return {recordCopies_.data() + (a->firstRecord - recordBase_), a->recordCount};
}

void CMultiSensorLocatePackage::ClusterEventRecordRange(const LocationCluster& cluster, uint32_t event,
                                                        uint64_t& first, uint64_t& count) const
{
    const Attachment* a = AttachmentAt(cluster, event);
    first = a != nullptr ? a->firstRecord : 0;
    count = a != nullptr ? a->recordCount : 0;
}

double CMultiSensorLocatePackage::ClusterEventMaxAmplitude(const LocationCluster& cluster, uint32_t event) const
{
    const Attachment* a = AttachmentAt(cluster, event);
    return a != nullptr ? a->maxAmplitude : 0.0;
}

// ---- the seven objects ----

CPlanarLocatePackage::CPlanarLocatePackage(const LocationGeometry* geometry) : CMultiSensorLocatePackage(geometry)
{
    Build([] {
        auto layout = std::make_unique<PlaneLayout>();
        // The solver takes its layout's address, so the layout has to exist first.
        layout->SetSolver(std::make_unique<Locate2D>(layout.get()));
        return layout;
    });
}

void CPlanarLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    // IsInside tests against these copies, so a changed geometry record has no effect there until
    // ApplyGeometry is called again.
    dims_[0] = geometry_->XLen;
    dims_[1] = geometry_->YLen;
    GetLayout()->SetDimensions(dims_[0], dims_[1], 0.0);
}

bool CPlanarLocatePackage::IsInside(double* p)
{
    // The solver stops within micrometres of a point: a source on an edge can come out just
    // beyond it, and is put back on the edge.
    constexpr double kEdgeMm = 0.01;
    for (int i = 0; i < 2; ++i) {
        // Written as a negated range so that NaN, which fails every comparison, is rejected. An x
        // of -0.004 passes and becomes 0, while -0.02 is refused.
        if (!(p[i] >= -kEdgeMm && p[i] <= dims_[i] + kEdgeMm))
            return false;
        p[i] = std::clamp(p[i], 0.0, dims_[i]);
    }
    return true;
}

CTankBotLocatePackage::CTankBotLocatePackage(const LocationGeometry* geometry) : CMultiSensorLocatePackage(geometry)
{
    Build([] {
        auto layout = std::make_unique<PlaneLayout>();
        layout->SetSolver(std::make_unique<Locate2D>(layout.get()));
        return layout;
    });
}

void CTankBotLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    // The acceptance circle comes from the diameter, while the layout's extents come from a
    // different field, XYValueSum.
    dims_[0] = geometry_->FDiameter * 0.5;
    GetLayout()->SetDimensions(geometry_->XYValueSum, geometry_->XYValueSum, 0.0);
}

// The circle is centred on the origin and has no margin: for a diameter of 2000, (600, 800) lies
// exactly on it and passes, (800, 800) does not.
bool CTankBotLocatePackage::IsInside(double* p) { return p[0] * p[0] + p[1] * p[1] <= dims_[0] * dims_[0]; }

CLineLocatePackage::CLineLocatePackage(const LocationGeometry* geometry) : CMultiSensorLocatePackage(geometry)
{
    Build([] { return std::make_unique<LineLayout>(); });
}

void CLineLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    dims_[0] = geometry_->XLen;
    GetLayout()->SetDimensions(dims_[0], 0.0, 0.0);
}

bool CLineLocatePackage::IsInside(double* p) { return p[0] >= 0.0 && p[0] <= dims_[0]; }

CCubeLocatePackage::CCubeLocatePackage(const LocationGeometry* geometry) : CMultiSensorLocatePackage(geometry)
{
    Build([] { return std::make_unique<CubeLayout>(); });
}

void CCubeLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    dims_[0] = geometry_->XLen;
    dims_[1] = geometry_->YLen;
    dims_[2] = geometry_->ZLen;
    GetLayout()->SetDimensions(dims_[0], dims_[1], dims_[2]);
}

bool CCubeLocatePackage::IsInside(double* p)
{
    // Accepts a fifth of the length beyond either face: for a side of 500, -100 to 600 passes and
    // 550 becomes 500. All three axes are tested before any is moved, so a rejected point stays
    // unchanged.
    for (int i = 0; i < 3; ++i)
        if (!(p[i] >= -0.2 * dims_[i] && p[i] <= 1.2 * dims_[i]))
            return false;
    // Near misses are put on the box.
    for (int i = 0; i < 3; ++i)
        p[i] = std::clamp(p[i], 0.0, dims_[i]);
    return true;
}

CCylinderColumnLocatePackage::CCylinderColumnLocatePackage(const LocationGeometry* geometry)
    : CMultiSensorLocatePackage(geometry)
{
    Build([] { return std::make_unique<CylinderLayout>(); });
}

void CCylinderColumnLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    GetLayout()->SetDimensions(geometry_->XLen, geometry_->YLen, geometry_->ZLen);
}

bool CCylinderColumnLocatePackage::IsInside(double* p)
{
    if (geometry_ == nullptr)
        return false;
    // XLen is used as the diameter around the z axis. It is read from the geometry record on each
    // call, not from dims_, hence the null test above.
    const double r = geometry_->XLen * 0.5;
    return p[0] * p[0] + p[1] * p[1] <= r * r && p[2] >= 0.0 && p[2] <= geometry_->ZLen;
}

CCylinderSurfLocatePackage::CCylinderSurfLocatePackage(const LocationGeometry* geometry)
    : CMultiSensorLocatePackage(geometry)
{
    Build([] {
        auto layout = std::make_unique<CylindricalSurfLayout>();
        layout->SetSolver(std::make_unique<Locate2D_Cylinder>(layout.get()));
        return layout;
    });
}

void CCylinderSurfLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    // Integer storage drops a fraction: an XLen of 401 gives 200.
    const int32_t a = geometry_->XLen / 2;
    dims_[0] = a;
    dims_[1] = geometry_->YLen;
    // Holds the model number, not a length; IsInside casts it back to choose the total length.
    dims_[2] = geometry_->Model;
    // Row count and model travel in one argument: 3 rows and model 2 give 302.
    GetLayout()->SetDimensions(a, geometry_->YLen, geometry_->RowCount * 100.0 + geometry_->Model);
}

bool CCylinderSurfLocatePackage::IsInside(double* p)
{
    const double a = dims_[0];
    const auto model = static_cast<int32_t>(dims_[2]);
    // Models 1 and 2 add one a to the length and model 3 adds two: with YLen 1000 and a 200 that
    // makes 1200 and 1400, other models keep 1000.
    double length = std::trunc(dims_[1]);
    if (model == 1 || model == 2)
        length = std::trunc(length + a);
    else if (model == 3)
        length = std::trunc(std::trunc(length + a) + a);
    // For length 1200 and a 200, y may run from -240 to 1440 and x must lie strictly between 0 and
    // 2000. Below, a y of 1300 becomes 1000 and one of -50 is mirrored to 50; x is not moved.
    if (!(p[1] >= -0.2 * length && p[1] <= 1.2 * length && p[0] > 0.0 && p[0] < 10.0 * a))
        return false;
    // Points past the end are drawn inside the shell, not on its edge.
    if (p[1] > length)
        p[1] = length / 1.2;
    else if (p[1] < 0.0)
        p[1] = -p[1];
    return true;
}

namespace {
constexpr double kPi = 3.14159265358979323846;
}

CSphereLocatePackage::CSphereLocatePackage(const LocationGeometry* geometry) : CMultiSensorLocatePackage(geometry)
{
    Build([] {
        auto layout = std::make_unique<SphereLayout>();
        layout->SetSolver(std::make_unique<Locate2D_Sphere>(layout.get()));
        return layout;
    });
}

void CSphereLocatePackage::ApplyGeometry()
{
    if (geometry_ == nullptr || GetLayout() == nullptr)
        return;
    // dims_ stays zero here, as the sphere accepts every point and never reads it.
    GetLayout()->SetDimensions(geometry_->Radius, 0.0, 0.0);
}

// Shifts the first angle by half a turn and measures the second from the equator instead of the
// pole: view point (π, π/2) becomes (0, 0), and (0, 0) becomes (-π, π/2).
void CSphereLocatePackage::ToInternal(double* p)
{
    p[0] -= kPi;
    p[1] = kPi / 2 - p[1];
}

// Exact inverse of ToInternal; the second line is its own inverse. Change both together, or
// located points shift against the sensors.
void CSphereLocatePackage::ToDisplay(double* p)
{
    p[0] += kPi;
    p[1] = kPi / 2 - p[1];
}
