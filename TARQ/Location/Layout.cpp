/*
 * Describes where the sensors sit, how far a wave travels between two points, and which sensors
 * are grouped for locating. The base class stores the sensors and builds the groups; the derived
 * layouts supply the distance, and some also a solver and a smaller or larger group minimum.
 * Sensors and group options have to be in place before BuildGroups, which works from their current
 * state. In automatic mode each sensor heads a group of its nearest sensors; otherwise the groups
 * come from the configured set.
 */
#include "Location/Layout.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KEMCommon/Log.h"
#include "Location/Locate.h"

namespace {

// Orders by ascending id the way the group builders always have: an exchange sort, which
// decides the order of sensors sharing an id.
void ExchangeSortById(std::vector<LocateSensor>& sensors)
{
    // Not stable: with ids 5a, 5b, 3 the first pass swaps 5a with 3 and gives 3, 5b, 5a. Replacing
    // it with a library sort could change which of two equal ids comes first.
    for (size_t i = 0; i < sensors.size(); ++i)
        for (size_t j = i + 1; j < sensors.size(); ++j)
            if (sensors[j].id < sensors[i].id)
                std::swap(sensors[i], sensors[j]);
}

} // namespace

LayoutImp::LayoutImp() = default;
LayoutImp::~LayoutImp() = default;
Layout::~Layout() = default;

double LayoutImp::Distance(const double*, const double*) const { return 0.0; }

void LayoutImp::SetDimensions(double a, double b, double c)
{
    dims_[0] = a;
    dims_[1] = b;
    dims_[2] = c;
}

// The previous solver is destroyed here, so a pointer obtained earlier from Solver() must not be
// used afterwards.
void LayoutImp::SetSolver(std::unique_ptr<Locate> solver) { solver_ = std::move(solver); }

int LayoutImp::AddSensor(const LocateSensor& sensor)
{
    try {
        sensors_.push_back(sensor);
        return 1;
    } catch (const std::bad_alloc&) {
        KEM_LOG("out of memory adding a sensor");
        return 0;
    }
}

// The result points into sensors_, so adding or clearing sensors can invalidate it.
const LocateSensor* LayoutImp::FindSensor(int32_t id) const
{
    for (const LocateSensor& s : sensors_)
        if (SensorIdEquals(s, id))
            return &s;
    return nullptr;
}

void LayoutImp::SetGroupOptions(bool automatic, int32_t minimum, int32_t maximum)
{
    automatic_ = automatic;
    if (!automatic)
        return;
    // Manual mode returns above and leaves both limits as they were. Automatic mode raises the
    // minimum to the layout's floor and caps the maximum at 8: a line asked for 1 to 20 gets 2 to
    // 8.
    groupMin_ = std::max(minimum, GroupMinimumFloor());
    groupMax_ = std::min(maximum, int32_t{8});
}

SensorIdList LayoutImp::NearestIds(const LocateSensor& from, const std::vector<LocateSensor>& members,
                                   size_t take) const
{
    struct Entry {
        int32_t id;
        double distance;
    };
    std::vector<Entry> entries;
    entries.reserve(members.size());
    for (const LocateSensor& m : members)
        entries.push_back({m.id, Distance(from.Position(), m.Position())});
    // When `from` is itself a member, its distance of zero puts it first, which makes it the head
    // of its group. Stability matters for equal distances, where the order of `members` decides.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
    SensorIdList ids;
    take = std::min(take, entries.size());
    ids.reserve(take);
    for (size_t i = 0; i < take; ++i)
        ids.push_back(entries[i].id);
    return ids;
}

void LayoutImp::BuildGroupsFromSet()
{
    for (const SensorIdList& list : groupSet_) {
        // Each id in a list takes a turn as head, with the others following in list order: {1, 2,
        // 3} yields {1, 2, 3}, {2, 1, 3} and {3, 1, 2}.
        for (int32_t head : list) {
            SensorIdList group{head};
            for (int32_t other : list)
                if (other != head)
                    group.push_back(other);
            groups_.push_back(std::move(group));
        }
    }
}

void LayoutImp::BuildGroupsBase()
{
    if (sensors_.empty())
        return;
    // Sorting a copy leaves sensors_ in the order the sensors were added.
    std::vector<LocateSensor> ordered = sensors_;
    ExchangeSortById(ordered);
    groups_.clear();
    if (!automatic_) {
        BuildGroupsFromSet();
        return;
    }
    // A negative maximum would turn into a huge count in the cast, so it is raised to zero first.
    const size_t take = static_cast<size_t>(std::max(groupMax_, int32_t{0}));
    for (const LocateSensor& s : ordered)
        groups_.push_back(NearestIds(s, ordered, take));
}

void LayoutImp::BuildGroups()
{
    try {
        BuildGroupsBase();
    } catch (const std::bad_alloc&) {
        groups_.clear();
        KEM_LOG("out of memory building sensor groups");
    }
}

// ---- line ----

LineLayout::LineLayout()
{
    // Two hits fix a point on a line. A maximum of 2 makes an automatic group the sensor plus its
    // nearest neighbour.
    groupMin_ = 2;
    groupMax_ = 2;
    solver_ = std::make_unique<Locate1D>(this);
}

double LineLayout::Distance(const double* p, const double* q) const { return std::abs(p[0] - q[0]); }

void LineLayout::SetDimensions(double a, double, double) { length_ = a; }

void LineLayout::BuildGroups()
{
    try {
        std::vector<LocateSensor> byX = sensors_;
        std::stable_sort(byX.begin(), byX.end(),
                         [](const LocateSensor& a, const LocateSensor& b) { return a.x < b.x; });
        // Ids are sorted within a pair so that the same two sensors form the same set key on every
        // rebuild. For sensors 1, 2, 3 at x = 0, 10, 20 the set gains {1, 2} and {2, 3}. Automatic
        // grouping then gives {1, 2}, {2, 1}, {3, 2}, and the last step adds the missing {2, 3}.
        for (size_t i = 0; i + 1 < byX.size(); ++i) {
            SensorIdList pair{byX[i].id, byX[i + 1].id};
            std::sort(pair.begin(), pair.end());
            groupSet_.insert(std::move(pair));
        }
        BuildGroupsBase();
        if (automatic_)
            AddMissingNeighbourPairs(byX);
    } catch (const std::bad_alloc&) {
        groups_.clear();
        KEM_LOG("out of memory building sensor groups");
    }
}

// A source on a line lies between the sensor that hears it first and one of that sensor's two
// neighbours, so the sensor must head a group with each of them. The nearest-sensor groups keep
// only one neighbour (on equal spacing the one with the smaller id), which left the other side
// of every inner sensor unlocatable, its midpoint included.
void LineLayout::AddMissingNeighbourPairs(const std::vector<LocateSensor>& byX)
{
    // A group counts as covering the pair when `head` is at its front and `other` is anywhere in
    // it; {other, head} does not count.
    const auto addPair = [this](int32_t head, int32_t other) {
        const auto pairs = [&](const SensorIdList& g) {
            return !g.empty() && g.front() == head && std::find(g.begin(), g.end(), other) != g.end();
        };
        if (std::none_of(groups_.begin(), groups_.end(), pairs))
            groups_.push_back({head, other});
    };
    for (size_t i = 0; i + 1 < byX.size(); ++i) {
        addPair(byX[i].id, byX[i + 1].id);
        addPair(byX[i + 1].id, byX[i].id);
    }
}

// ---- plane ----

double PlaneLayout::Distance(const double* p, const double* q) const
{
    // The third coordinate takes no part, although the points carry one.
    const double dx = p[0] - q[0];
    const double dy = p[1] - q[1];
    return std::sqrt(dx * dx + dy * dy);
}

void PlaneLayout::SetDimensions(double a, double b, double)
{
    width_ = a;
    height_ = b;
}

// ---- sphere ----

const double* SphereLayout::UnitVectorOf(const double* p, UnitVector* slots, size_t count, size_t& next) const
{
    // The lookup compares angles exactly, and a miss overwrites the slots in rotation. The
    // returned pointer is good until its slot is reused. These slots change inside a const method,
    // so calls on one layout must not overlap between threads.
    for (size_t i = 0; i < count; ++i)
        if (slots[i].used && slots[i].lon == p[0] && slots[i].lat == p[1])
            return slots[i].v;
    UnitVector& c = slots[next];
    next = (next + 1) % count;
    c.lon = p[0];
    c.lat = p[1];
    c.used = true;
    const double cosLat = std::cos(p[1]);
    c.v[0] = cosLat * std::cos(p[0]);
    c.v[1] = cosLat * std::sin(p[0]);
    c.v[2] = std::sin(p[1]);
    return c.v;
}

double SphereLayout::Distance(const double* p, const double* q) const
{
    // The great circle from the chord: 2R asin(|a - b| / 2), the haversine on unit vectors.
    const double* a = UnitVectorOf(p, sensors_, kCachedSensors, nextSensor_);
    // A separate slot for q keeps this lookup from overwriting the vector `a` points to.
    const double* b = UnitVectorOf(q, &trial_, 1, nextTrial_);
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const double halfChord = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0;
    // Rounding can push the half chord of opposite points just above 1, where asin gives NaN.
    // Points 90 degrees apart have a half chord of about 0.7071, whose asin is pi/4, so the result
    // is radius * pi/2.
    return 2.0 * radius_ * std::asin(std::min(halfChord, 1.0));
}

void SphereLayout::SetDimensions(double a, double, double) { radius_ = a; }

// ---- box and solid cylinder ----

namespace {
double SpaceDistance(const double* p, const double* q)
{
    const double dx = p[0] - q[0];
    const double dy = p[1] - q[1];
    const double dz = p[2] - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

CubeLayout::CubeLayout()
{
    // Locate3D fits three coordinates and a time origin, so four hits are needed to determine
    // them. The floor applies just in SetGroupOptions, so the default is set here too.
    groupMin_ = 4;
    solver_ = std::make_unique<Locate3D>(this);
}

double CubeLayout::Distance(const double* p, const double* q) const { return SpaceDistance(p, q); }

void CubeLayout::SetDimensions(double a, double b, double c)
{
    sizeX_ = a;
    sizeY_ = b;
    sizeZ_ = c;
}

CylinderLayout::CylinderLayout()
{
    // Four for the same reason as in the box: its solver has four unknowns.
    groupMin_ = 4;
    solver_ = std::make_unique<Locate3D>(this);
}

double CylinderLayout::Distance(const double* p, const double* q) const { return SpaceDistance(p, q); }

void CylinderLayout::SetDimensions(double a, double b, double)
{
    first_ = a;
    second_ = b;
}
