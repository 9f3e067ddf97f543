/*
 * Locates a source by linearised least squares on arrival times, for solid objects and for an
 * unrolled cylinder surface. Each SolveEvent gathers the sensors of the event's hits into flat
 * arrays and passes them to the shared Solve, which improves a starting point in three steps with
 * the QR factorisation. The cylinder case first shifts sensors across the seam, because Solve
 * measures straight distances in the unrolled plane.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Location/HouseholderQR.h"
#include "Location/Layout.h"
#include "Location/Locate.h"

void LeastSquaresSolve::Solve(const double* positions, const double* times, size_t n, int32_t dims,
                              double velocity, double* point)
{
    const size_t columns = static_cast<size_t>(dims) + 1;
    // Rejects a count whose matrix size in bytes would overflow, and reports it like a failed
    // allocation.
    if (n > std::numeric_limits<size_t>::max() / sizeof(double) / columns)
        throw std::bad_alloc();
    matrix_.resize(n * columns);
    rhs_.resize(n);
    work_.resize(n);
    distance_.resize(n);

    double p[3] = {0.0, 0.0, 0.0};
    // The start is the centroid of the sensors. This divides by n, so callers must turn away an
    // empty event first.
    for (int32_t c = 0; c < dims; ++c) {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += positions[3 * i + c];
        p[c] = sum / static_cast<double>(n);
    }
    auto updateDistances = [&] {
        for (size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (int32_t c = 0; c < dims; ++c) {
                const double d = p[c] - positions[3 * i + c];
                s += d * d;
            }
            distance_[i] = std::sqrt(s);
        }
    };
    updateDistances();

    HouseholderQR qr;
    double* a = matrix_.data();
    // The model is time = origin + distance / velocity. A row holds the derivatives by position
    // and a 1 for the origin. The matrix is refilled in each step because Factor overwrites it and
    // because the distances have changed.
    for (int step = 0; step < 3; ++step) {
        for (size_t i = 0; i < n; ++i) {
            const double d = distance_[i];
            for (int32_t c = 0; c < dims; ++c)
                a[i + static_cast<size_t>(c) * n] = (p[c] - positions[3 * i + c]) / (d * velocity);
            a[i + static_cast<size_t>(dims) * n] = 1.0;
            rhs_[i] = times[i] - d / velocity;
        }
        qr.Factor(a, n, static_cast<int32_t>(columns));
        double delta[HouseholderQR::kMaxColumns] = {};
        qr.Solve(rhs_.data(), work_.data(), delta);
        // The last element of delta is the time origin itself, not a correction to it, so it is
        // not added to the point.
        for (int32_t c = 0; c < dims; ++c)
            p[c] += delta[c];
        updateDistances();
    }
    for (int32_t c = 0; c < dims; ++c)
        point[c] = p[c];
}

bool Locate3D::SolveEvent(std::span<const LocateHit> hits, double* point)
{
    const size_t n = CollectSensors(hits);
    if (n == 0)
        return false;
    Solve(positions_.data(), times_.data(), n, 3, velocity_, point);
    return true;
}

void Locate2D_Cylinder::MakeContiguous(double* positions, const uint32_t* indexes, size_t n, double radius)
{
    constexpr double kTurn = 6.28318;
    constexpr double kHalfTurn = 3.14159;
    auto isHead = [](uint32_t index) { return index >= kHeadRegionMarker && index < kRowStartMarker; };
    auto isRowStart = [](uint32_t index) { return index >= kRowStartMarker; };

    double sum = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    // The value n stands for "none found" in these positions.
    size_t lowestAt = n;
    size_t head = n;
    size_t firstRowStart = n;
    size_t lastRowStart = n;
    size_t rowStarts = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = positions[3 * i];
        if (isHead(indexes[i])) {
            head = i;
            continue;
        }
        sum += x;
        if (lowestAt == n) {
            lowest = highest = x;
            lowestAt = i;
        } else {
            if (x < lowest) {
                lowest = x;
                lowestAt = i;
            }
            highest = std::max(highest, x);
        }
        if (isRowStart(indexes[i])) {
            if (firstRowStart == n)
                firstRowStart = i;
            lastRowStart = i;
            ++rowStarts;
        }
    }
    // Sensors further apart than 2.2 radii along x are taken to lie on both sides of the seam,
    // where x starts again from zero after about 6.28 radii.
    const double limit = 2.2 * radius;
    const bool straddles = lowestAt != n && highest - lowest > limit;

    if (head != n) {
        // With groups of three: the middle of the other two.
        positions[3 * head] = sum / 2.0;
        // Moving the lowest sensor by a full turn moves the midpoint by half a turn. With radius
        // 100 and sensors at 10 and 600, the head goes to 305; then 10 becomes 638.318 and the
        // head 619.159, midway again.
        if (straddles) {
            positions[3 * lowestAt] += kTurn * radius;
            positions[3 * head] += kHalfTurn * radius;
        }
    } else if (rowStarts == 1) {
        if (straddles)
            positions[3 * firstRowStart] += kTurn * radius;
    } else if (rowStarts >= 2) {
        // Each of the two row-start sensors is judged by its own gap to the highest x. With radius
        // 100, a highest x of 600 and row starts at 0 and 450, the gaps are 600 and 150, so the
        // first alone moves.
        const bool moveFirst = highest - positions[3 * firstRowStart] > limit;
        const bool moveLast = highest - positions[3 * lastRowStart] > limit;
        if (moveFirst)
            positions[3 * firstRowStart] += kTurn * radius;
        if (moveLast)
            positions[3 * lastRowStart] += kTurn * radius;
    }
}

bool Locate2D_Cylinder::SolveEvent(std::span<const LocateHit> hits, double* point)
{
    const size_t n = CollectSensors(hits);
    if (n == 0)
        return false;
    // The views put the cylinder's diameter into every sensor's z.
    const double radius = positions_[2] / 2.0;
    // Must precede Solve, which would otherwise measure the long way round between sensors beside
    // the seam.
    MakeContiguous(positions_.data(), indexes_.data(), n, radius);
    Solve(positions_.data(), times_.data(), n, 2, velocity_, point);
    // Solve writes two coordinates here, so the third is set separately.
    point[2] = 0.0;
    return true;
}
