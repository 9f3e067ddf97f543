#include "LocationView/SensorTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "KEMCommon/SampleConversion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cylinder surface as the unrolling sees it.
struct Cylinder {
    double D;
    float r;
    double L;
    double cap; // the unrolled length of the bottom head, 0 without one
};

Cylinder CylinderOf(const LocationGeometry& g)
{
    const double D = g.XLen;
    const bool bottomHead = g.Model == 2 || g.Model == 3;
    return {D, static_cast<float>(D / 2.0), static_cast<double>(g.YLen), bottomHead ? D * kPi / 4.0 : 0.0};
}

// The distance from the axis at height z on a head; a position beyond the pole counts as the pole.
double RadiusOnHead(float r, double dz)
{
    const double q = static_cast<double>(r) * r - dz * dz;
    return q > 0.0 ? std::sqrt(q) : 0.0;
}

CSenesorLocData UnrolledRow(const SensorPlacement& p, const Cylinder& c)
{
    const double r = c.r;
    double rho = r;
    if (p.z < 0.0)
        rho = RadiusOnHead(c.r, p.z);
    else if (p.z > c.L)
        rho = RadiusOnHead(c.r, p.z - c.L);
    double u = 0.0;
    if (rho < 1.0) {
        u = p.z * kPi * 0.5;
        if (p.z >= 0.0)
            u -= c.L * 0.5708;
        u += c.cap;
        rho = 1.0;
    } else if (rho < r) {
        const float phi = static_cast<float>(std::acos(rho / r));
        u = p.z < 0.0 ? c.cap - phi * r : c.L + phi * r + c.cap;
    } else {
        u = c.cap + p.z;
    }
    const double v = AngleFromCosine(p.x, p.y, rho) * c.D * 0.5;
    return {p.id, static_cast<float>(v), static_cast<float>(u), 0.0f, 0};
}

void RollUp(CSenesorLocData& row, SensorPlacement& p, const Cylinder& c)
{
    const double r = c.r;
    const double top = c.L + c.cap + r * kPi;
    double u = row.y;
    if (u < 0.0)
        u = 0.0;
    else if (u > top)
        u = top;
    row.y = static_cast<float>(u);
    double rho = r;
    if (u < 0.98 * c.cap)
        rho = std::sin(u / r) * r;
    else if (u > c.L + c.cap)
        rho = std::cos((u - c.cap - c.L) / r) * r;
    const double angle = row.x / r;
    if (rho < 1.0) {
        p.z = u < r * kPi ? -r : c.L + r;
        rho = 1.0;
    } else if (rho < 0.99999 * r) {
        p.z = u < r * kPi * 0.5 ? -(std::cos(u / r) * r) : std::sin((u - c.cap - c.L) / r) * r + c.L;
    } else {
        p.z = u - c.cap;
    }
    p.x = std::cos(angle) * rho;
    p.y = std::sin(angle) * rho;
}

// Channel `from` becomes `to` in the second table, each entry changed at most once per OK.
void RemapSecondTable(int32_t* ids, int32_t from, int32_t to, std::set<int>& changed)
{
    for (int j = 0; j < kMaxSensorPlacements && ids[j] >= 1; ++j) {
        if (ids[j] == from && changed.insert(j).second)
            ids[j] = to;
    }
}

} // namespace

namespace {

// The row the dialog shows for placement i.
CSenesorLocData RowOf(int mode, const LocationGeometry& g, size_t i, const double* angles, const Cylinder& cylinder)
{
    const SensorPlacement& p = g.Placements[i];
    CSenesorLocData row;
    row.channel = p.id;
    switch (mode) {
    case kSensorModeLine:
        row.x = static_cast<float>(p.x);
        row.y = static_cast<float>(p.y);
        break;
    case kSensorModeSphere:
        row.x = static_cast<float>(p.x * 180.0 / kPi);
        row.y = static_cast<float>(p.y * 180.0 / kPi);
        break;
    case kSensorModeTankFloor: {
        const double half = g.FDiameter * 0.5;
        const double angle = angles != nullptr ? angles[i] : AngleFromCosine(p.x, p.y, half);
        row.x = static_cast<float>(angle * half);
        break;
    }
    case kSensorModeSolidCylinder: {
        const double r = g.XLen * 0.5;
        row.x = static_cast<float>(AngleFromCosine(p.x, p.y, r) * r);
        row.y = static_cast<float>(p.z);
        break;
    }
    case kSensorModeCylinder:
        row = UnrolledRow(p, cylinder);
        break;
    default:
        row.x = static_cast<float>(p.x);
        row.y = static_cast<float>(p.y);
        row.z = static_cast<float>(p.z);
        break;
    }
    return row;
}

bool SameRow(const CSenesorLocData& a, const CSenesorLocData& b)
{
    return a.channel == b.channel && a.x == b.x && a.y == b.y && a.z == b.z;
}

bool SameCoordinates(const CSenesorLocData& a, const CSenesorLocData& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The placement of the table as it was whose shown coordinates the row still holds: its own
// place first, else the sensor of the row's channel (rows move up when one above is deleted);
// -1 when the row was typed over.
int ShownSource(int mode, const CSenesorLocData& row, size_t place, const LocationGeometry& before,
                const double* angles, const Cylinder& cylinder)
{
    const auto shows = [&](size_t j) {
        return before.Placements[j].id >= 1 && SameCoordinates(row, RowOf(mode, before, j, angles, cylinder));
    };
    if (place < std::size(before.Placements) && shows(place))
        return static_cast<int>(place);
    for (size_t j = 0; j < std::size(before.Placements) && before.Placements[j].id >= 1; ++j)
        if (before.Placements[j].id == row.channel && shows(j))
            return static_cast<int>(j);
    return -1;
}

} // namespace

std::vector<CSenesorLocData> SensorRowsFromTable(int mode, const LocationGeometry& g, const double* angles)
{
    std::vector<CSenesorLocData> rows;
    const Cylinder cylinder = CylinderOf(g);
    for (size_t i = 0; i < std::size(g.Placements); ++i) {
        if (g.Placements[i].id < 1)
            break;
        rows.push_back(RowOf(mode, g, i, angles, cylinder));
    }
    return rows;
}

void SensorTableFromRows(int mode, std::vector<CSenesorLocData>& rows, LocationGeometry& g, int32_t* secondIds,
                         double* angles)
{
    const Cylinder cylinder = CylinderOf(g);
    std::set<int> changedSecond;
    const size_t used = std::min<size_t>(rows.size(), kMaxSensorPlacements);
    // The table as the dialog showed it, for rows that moved up or kept their coordinates.
    const LocationGeometry before = g;
    std::vector<double> anglesBefore;
    if (angles != nullptr)
        anglesBefore.assign(angles, angles + kMaxSensorPlacements);
    const double* shownAngles = angles != nullptr ? anglesBefore.data() : nullptr;
    for (size_t i = 0; i < used; ++i) {
        CSenesorLocData& row = rows[i];
        SensorPlacement& p = g.Placements[i];
        // A row left as it was shown leaves its sensor where it stands (a dragged one too):
        // the dialog's floats and arcs would move it by their rounding or onto the rim. On the
        // cylinder surface such a row still puts a sensor that stands off the object back on it.
        if (mode == kSensorModeCylinder) {
            if (p.id >= 1 && SameRow(row, RowOf(mode, g, i, angles, cylinder))) {
                CSenesorLocData rolled = row;
                SensorPlacement onObject = p;
                RollUp(rolled, onObject, cylinder);
                if (std::hypot(onObject.x - p.x, onObject.y - p.y, onObject.z - p.z) < 1.0)
                    continue;
            }
        } else if (const int source = ShownSource(mode, row, i, before, shownAngles, cylinder); source >= 0) {
            // Only the channel may have been typed over: the sensor keeps where it stood.
            p = before.Placements[static_cast<size_t>(source)];
            p.id = row.channel;
            if (angles != nullptr)
                angles[i] = anglesBefore[static_cast<size_t>(source)];
            continue;
        }
        const int32_t oldId = p.id;
        p.id = row.channel;
        switch (mode) {
        case kSensorModeLine:
            p.x = row.x;
            p.y = 0.0;
            break;
        case kSensorModeSphere:
            p.x = row.x / 180.0 * kPi;
            p.y = row.y / 180.0 * kPi;
            break;
        case kSensorModeTankFloor: {
            const double angle = row.x / g.FDiameter * 2.0;
            p.x = std::cos(angle) * g.FDiameter * 0.5;
            p.y = std::sin(angle) * g.FDiameter * 0.5;
            if (angles != nullptr)
                angles[i] = angle;
            break;
        }
        case kSensorModeSolidCylinder: {
            const double r = g.XLen * 0.5;
            const double angle = row.x / r;
            p.x = std::cos(angle) * r;
            p.y = std::sin(angle) * r;
            p.z = row.y;
            break;
        }
        case kSensorModeCylinder:
            if (secondIds != nullptr)
                RemapSecondTable(secondIds, oldId, row.channel, changedSecond);
            RollUp(row, p, cylinder);
            break;
        default:
            p.x = row.x;
            p.y = row.y;
            p.z = row.z;
            break;
        }
    }
    for (size_t i = used; i < kMaxSensorPlacements; ++i)
        g.Placements[i].id = 0;
}
