/*
 * Collects hits, cuts them into events at separator records and computes one source position per
 * solvable event. SetInput appends to the pending hits, BuildEvents records each event as a start
 * and a length within them, and LocateEvents solves the events and then clears both lists. Run
 * drives the last two steps. The simplex solvers minimise over arrays filled by CollectSensors,
 * while the line case has a closed formula.
 */
#include "Location/Locate.h"

#include <algorithm>
#include <cmath>

#include "Location/Layout.h"

bool SensorIdEquals(const LocateSensor& sensor, int32_t id) { return sensor.id == id; }

Locate::Locate(LayoutImp* owner) : owner_(owner) {}

Locate::~Locate() = default;

void Locate::SetInput(const HitRecord* records, int32_t count)
{
    if (count <= 0 || records == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const HitRecord& r = records[i];
        // Written as a negated comparison so that a NaN amplitude is rejected as well. Separator
        // records pass through the same test, so they need a positive amplitude too.
        if (r.channel == 0 || !(r.amplitudeDb > 0.0))
            continue;
        LocateHit hit;
        hit.sequence = r.sequence;
        hit.channel = r.channel;
        hit.peakTime = static_cast<double>(r.peakUs);
        // Both choices are in microseconds: an arrival of 2500 ns is stored as 2.5.
        hit.time = arriveTimeType_ == 0 ? static_cast<double>(r.arrivalNs) / 1000.0 : hit.peakTime;
        pending_.push_back(hit);
    }
}

int32_t Locate::BuildEvents()
{
    if (pending_.size() < static_cast<size_t>(std::max(owner_->GroupMinimum(), int32_t{0})))
        return 0;
    events_.clear();
    size_t start = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
        // The separator belongs to no event, and hits after the last one form none. For hit, hit,
        // separator, hit, separator the events are {0, 2} and {3, 1}. Adjacent separators give an
        // event of length zero, which the solvers turn down.
        if (pending_[i].channel >= kSeparatorChannel) {
            events_.push_back({start, i - start});
            start = i + 1;
        }
    }
    return static_cast<int32_t>(events_.size());
}

void Locate::ClearPending()
{
    // Events are offsets into pending_, so the two lists have to be emptied together.
    pending_.clear();
    events_.clear();
}

bool Locate::LocateEvents(std::vector<LocationResult>& results)
{
    bool solved = false;
    for (size_t e = 0; e < events_.size(); ++e) {
        const std::span<const LocateHit> hits = Event(e);
        double point[3] = {0.0, 0.0, 0.0};
        // An event that cannot be solved adds no result, and the answer is true as soon as one
        // event succeeds.
        if (!SolveEvent(hits, point))
            continue;
        LocationResult& result = results.emplace_back();
        result.x = point[0];
        result.y = point[1];
        result.z = point[2];
        result.hits.Assign(hits);
        solved = true;
    }
    ClearPending();
    return solved;
}

bool Locate::Run(std::vector<LocationResult>& results)
{
    bool answer = false;
    while (pending_.size() >= static_cast<size_t>(std::max(owner_->GroupMinimum(), int32_t{0}))) {
        // Zero events means that no separator has arrived yet. Leaving here keeps the hits for a
        // later call; going on would make the base LocateEvents discard them, while Locate1D's
        // would return without clearing them and the loop would not end.
        if (BuildEvents() == 0)
            break;
        answer = LocateEvents(results);
    }
    return answer;
}

bool Locate::SolveEvent(std::span<const LocateHit> hits, double* point)
{
    return SolveBySimplexIn(hits, point, 2);
}

size_t Locate::CollectSensors(std::span<const LocateHit> hits)
{
    // The three arrays run in parallel, with three position values per entry. Because hits without
    // a sensor are skipped, entry i need not be hit i of the event.
    positions_.clear();
    times_.clear();
    indexes_.clear();
    for (const LocateHit& hit : hits) {
        // A hit from a channel without a sensor cannot be placed; it takes no part.
        const LocateSensor* s = owner_->FindSensor(hit.channel);
        if (s == nullptr)
            continue;
        positions_.insert(positions_.end(), {s->x, s->y, s->z});
        times_.push_back(hit.time);
        indexes_.push_back(s->index);
    }
    return times_.size();
}

bool Locate::SolveBySimplexIn(std::span<const LocateHit> hits, double* point, int32_t dimension)
{
    const size_t n = CollectSensors(hits);
    if (n < 2)
        return false;
    owner_->BeforeSolve();

    SimplexParameters params;
    params.tolerance = 1e-10;
    params.dimension = dimension;
    // The search starts at the centroid of the sensors with a step of 1 along each axis.
    for (int32_t j = 0; j < dimension; ++j) {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += positions_[3 * i + j];
        params.best[j] = sum / static_cast<double>(n);
        params.step[j] = 1.0;
    }
    // The context points into the arrays filled by CollectSensors, so they must not change while
    // the minimiser runs.
    const ResidualContext context{positions_.data(), times_.data(), n, owner_, velocity_};
    SimplexState simplex;
    double best[kSimplexMaxDimension] = {};
    if (!NelderMeadMinimize(params, simplex, best, context))
        return false;
    owner_->AfterSolve();
    // Coordinates beyond the solved dimension are reported as zero.
    point[0] = best[0];
    point[1] = dimension >= 2 ? best[1] : 0.0;
    point[2] = dimension == 3 ? best[2] : 0.0;
    return true;
}

// ---- line ----

bool Locate1D::LocateEvents(std::vector<LocationResult>& results)
{
    if (events_.empty())
        return false;
    for (size_t e = 0; e < events_.size(); ++e) {
        const std::span<const LocateHit> hits = Event(e);
        // The first two hits that have a sensor form the pair; an event without two is skipped.
        const LocateSensor* s[2] = {nullptr, nullptr};
        size_t at[2] = {0, 0};
        size_t found = 0;
        for (size_t i = 0; i < hits.size() && found < 2; ++i) {
            const LocateSensor* sensor = owner_->FindSensor(hits[i].channel);
            if (sensor == nullptr)
                continue;
            s[found] = sensor;
            at[found] = i;
            ++found;
        }
        if (found < 2)
            continue;

        LocationResult& result = results.emplace_back();
        // Copied before the times are compared, because the correction below also writes the
        // adjusted time into the result.
        result.hits.Assign(hits);
        const double t1 = hits[at[0]].time;
        double t2 = hits[at[1]].time;
        const double D = std::abs(s[1]->x - s[0]->x);
        // A difference that would put the source beyond the first-hit sensor puts it on it.
        if ((t2 - t1) * velocity_ > D) {
            // With sensors at 0 and 100, velocity 5 and times 0 and 30, the path difference of 150
            // exceeds 100. The second time becomes 20 and the source lands on the first sensor, at
            // 0.
            t2 = t1 + D / velocity_;
            result.hits[at[1]].time = t2;
        }
        const double travel = (t2 - t1) * velocity_;
        // The travel is how much further the second sensor is from the source. For sensors at 0
        // and 100 and a travel of 50, x = 25, which is 25 and 75 away. With the first sensor at
        // 100 and the second at 0, the other branch gives the mirrored 75.
        result.x = s[1]->x >= s[0]->x ? (s[0]->x + s[1]->x - travel) / 2.0 : (s[0]->x + s[1]->x + travel) / 2.0;
        result.y = 0.0;
        result.z = 0.0;
    }
    ClearPending();
    return true;
}

// ---- plane ----

bool Locate2D::SolveEvent(std::span<const LocateHit> hits, double* point) { return SolveBySimplex(hits, point); }

bool Locate2D::SolveBySimplex(std::span<const LocateHit> hits, double* point)
{
    return SolveBySimplexIn(hits, point, GetDimension());
}

// ---- sphere ----

bool Locate2D_Sphere::SolveEvent(std::span<const LocateHit> hits, double* point)
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kNearPole = 1.55;
    const size_t n = CollectSensors(hits);
    if (n < 2)
        return false;
    owner_->BeforeSolve();

    const double* pos = positions_.data();
    // Longitude says little close to a pole, so if the first sensor lies there the second one's
    // longitude becomes the reference.
    const double reference = std::abs(pos[1]) > kNearPole ? pos[3] : pos[0];
    // Each range starts inverted so that the first value replaces both ends.
    double range[3][2] = {{2147483647.0, -2147483647.0}, {2147483647.0, -2147483647.0},
                          {2147483647.0, -2147483647.0}};
    for (size_t i = 0; i < n; ++i) {
        const double* p = pos + 3 * i;
        if (std::abs(p[1]) < kNearPole) {
            // Longitudes near the seam are compared on the reference's side of it.
            double lon = p[0];
            // With reference 3.0, a longitude of -3.0 becomes about 3.283. The middle is then near
            // 3.14, between the sensors, instead of 0 on the far side.
            if (reference - lon < -kPi)
                lon -= 2.0 * kPi;
            else if (reference - lon > kPi)
                lon += 2.0 * kPi;
            range[0][0] = std::min(range[0][0], lon);
            range[0][1] = std::max(range[0][1], lon);
        }
        for (int j = 1; j < 3; ++j) {
            range[j][0] = std::min(range[j][0], p[j]);
            range[j][1] = std::max(range[j][1], p[j]);
        }
    }

    SimplexParameters params;
    params.tolerance = 1e-10;
    params.dimension = 2;
    params.best[0] = (range[0][0] + range[0][1]) / 2.0;
    params.best[1] = (range[1][0] + range[1][1]) / 2.0;
    // The coordinates are angles in radians, hence much smaller steps than the 1.0 of the flat
    // solver.
    params.step[0] = 0.005;
    params.step[1] = 0.005;
    const ResidualContext context{positions_.data(), times_.data(), n, owner_, velocity_};
    SimplexState simplex;
    double best[kSimplexMaxDimension] = {};
    if (!NelderMeadMinimize(params, simplex, best, context))
        return false;
    owner_->AfterSolve();

    for (int j = 0; j < 2; ++j) {
        // The solution may leave the sensors' range by a tenth of its width: latitudes 0.2 to 0.6
        // accept 0.16 to 0.64. The check needs the longitude still on the reference's side, so it
        // comes before the wrap below.
        const double margin = (range[j][1] - range[j][0]) * 0.1;
        if (best[j] < range[j][0] - margin || best[j] > range[j][1] + margin)
            return false;
    }
    double lon = best[0];
    // Brings a longitude shifted across the seam back within -pi to pi: 3.283 becomes about -3.0.
    if (lon < -kPi)
        lon += 2.0 * kPi;
    else if (lon > kPi)
        lon -= 2.0 * kPi;
    point[0] = lon;
    point[1] = best[1];
    point[2] = 0.0;
    return true;
}
