#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Location/HouseholderQR.h"
#include "Location/Layout.h"
#include "Location/Locate.h"
#include "LocationFixtures.h"

using locfix::Hit;
using locfix::Sensor;

TEST(HouseholderQR, SolvesAConsistentOverdeterminedSystem)
{
    // x = (2, -1, 0.5) through five equations, column-major.
    const size_t m = 5;
    double a[15] = {1, 0, 0, 1, 2,   0, 1, 0, 1, -1,   0, 0, 1, 1, 3};
    const double x[3] = {2, -1, 0.5};
    double b[5];
    for (size_t i = 0; i < m; ++i)
        b[i] = a[i] * x[0] + a[i + 5] * x[1] + a[i + 10] * x[2];
    HouseholderQR qr;
    qr.Factor(a, m, 3);
    EXPECT_EQ(qr.Rank(), 3);
    double work[5];
    double s[3];
    qr.Solve(b, work, s);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(s[c], x[c], 1e-12);
}

TEST(HouseholderQR, DependentColumnsLeaveTheirComponentAtZero)
{
    // Column 2 equals column 0; the largest column (1) is pivoted first.
    double a[12] = {1, 1, 1, 1,   2, 0, -2, 4,   1, 1, 1, 1};
    const double b[4] = {3, 1, -1, 5}; // = 1 x col0 + 1 x col1
    HouseholderQR qr;
    qr.Factor(a, 4, 3);
    EXPECT_EQ(qr.Rank(), 2);
    EXPECT_EQ(qr.Permutation()[0], 1);
    double work[4];
    double s[3];
    qr.Solve(b, work, s);
    EXPECT_NEAR(s[1], 1.0, 1e-12);
    EXPECT_NEAR(s[0] + s[2], 1.0, 1e-12);
    EXPECT_TRUE(s[0] == 0.0 || s[2] == 0.0);

}

namespace {

std::vector<LocationResult> RunBatch(Locate& solver, const std::vector<HitRecord>& batch)
{
    std::vector<LocationResult> results;
    solver.SetInput(batch.data(), static_cast<int32_t>(batch.size()));
    solver.Run(results);
    return results;
}

struct CubeFixture {
    CubeFixture()
    {
        for (int i = 0; i < 8; ++i)
            cube.AddSensor(Sensor(i, i + 1, 1000.0 * (i & 1), 1000.0 * ((i >> 1) & 1), 1000.0 * ((i >> 2) & 1)));
        cube.Solver()->SetVelocity(3.2);
    }
    CubeLayout cube;
};

} // namespace

TEST(Locate3D, EqualTimesGiveTheCentre)
{
    CubeFixture f;
    std::vector<HitRecord> batch;
    for (int i = 0; i < 8; ++i)
        batch.push_back(Hit(i, i + 1, 100.0));
    batch.push_back(MakeSeparatorRecord());
    const auto r = RunBatch(*f.cube.Solver(), batch);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 500.0, 1e-9);
    EXPECT_NEAR(r[0].y, 500.0, 1e-9);
    EXPECT_NEAR(r[0].z, 500.0, 1e-9);
}

TEST(Locate3D, FindsSyntheticSourcesAndIgnoresUnknownChannels)
{
    CubeFixture f;
    const double sources[][3] = {{500, 500, 500}, {300, 600, 450}, {700, 250, 650}, {420, 380, 300}};
    for (const auto& s : sources) {
        std::vector<HitRecord> batch;
        uint32_t seq = 0;
        locfix::AppendEvent(batch, f.cube, s, 3.2, 2000.0, seq);
        batch.insert(batch.begin() + 2, Hit(500, 77, 2100.0));
        const auto r = RunBatch(*f.cube.Solver(), batch);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].x, s[0], 0.01);
        EXPECT_NEAR(r[0].y, s[1], 0.01);
        EXPECT_NEAR(r[0].z, s[2], 0.01);
        EXPECT_EQ(r[0].hits.size(), 9u);
    }
}

TEST(Locate3D, DegenerateEvents)
{
    CubeFixture f;
    f.cube.SetGroupOptions(true, 4, 8);
    // One hit (padded to the group minimum with separators): the start point is the sensor,
    // the distance 0, the point not finite; the empty events fail.
    const auto r = RunBatch(*f.cube.Solver(), {Hit(1, 3, 10.0), MakeSeparatorRecord(), MakeSeparatorRecord(),
                                               Hit(2, 99, 10.0), MakeSeparatorRecord()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(std::isfinite(r[0].x) && std::isfinite(r[0].y) && std::isfinite(r[0].z));
}

// ---- cylinder surface ----

namespace {

struct Contiguity {
    std::vector<double> positions; // x, y, z per sensor
    std::vector<uint32_t> indexes;
    void Add(double x, uint32_t index)
    {
        positions.insert(positions.end(), {x, 0.0, 200.0});
        indexes.push_back(index);
    }
    double X(size_t i) const { return positions[3 * i]; }
    void Run(double radius)
    {
        Locate2D_Cylinder::MakeContiguous(positions.data(), indexes.data(), indexes.size(), radius);
    }
};

} // namespace

TEST(CylinderSurfaceSolver, SeamRules)
{
    const double R = 100.0;
    const double turn = 6.28318 * R;

    Contiguity oneRowStart; // row start at 10, plain sensors just before the seam
    oneRowStart.Add(0.95 * turn, 3);
    oneRowStart.Add(10.0, 2001);
    oneRowStart.Add(0.9 * turn, 4);
    oneRowStart.Run(R);
    EXPECT_DOUBLE_EQ(oneRowStart.X(1), 10.0 + turn);
    EXPECT_DOUBLE_EQ(oneRowStart.X(0), 0.95 * turn);

    Contiguity head; // head-region sensor takes the middle of the other two
    head.Add(100.0, 2000);
    head.Add(999.0, 1005);
    head.Add(300.0, 7);
    head.Run(R);
    EXPECT_DOUBLE_EQ(head.X(1), 200.0);
    EXPECT_DOUBLE_EQ(head.X(0), 100.0);

    Contiguity headAcross; // ... and across the seam the lowest moves a turn, the head half
    headAcross.Add(50.0, 2000);
    headAcross.Add(0.0, 1001);
    headAcross.Add(550.0, 7);
    headAcross.Run(R);
    EXPECT_DOUBLE_EQ(headAcross.X(0), 50.0 + turn);
    EXPECT_DOUBLE_EQ(headAcross.X(1), 300.0 + 3.14159 * R);
    EXPECT_DOUBLE_EQ(headAcross.X(2), 550.0);

    Contiguity twoRowStarts; // only those far from the largest x move
    twoRowStarts.Add(20.0, 2002);
    twoRowStarts.Add(600.0, 5);
    twoRowStarts.Add(590.0, 2003);
    twoRowStarts.Run(R);
    EXPECT_DOUBLE_EQ(twoRowStarts.X(0), 20.0 + turn);
    EXPECT_DOUBLE_EQ(twoRowStarts.X(2), 590.0);

    Contiguity plain; // plain sensors only: untouched
    plain.Add(0.0, 1);
    plain.Add(600.0, 2);
    plain.Run(R);
    EXPECT_EQ(plain.X(0), 0.0);
    EXPECT_EQ(plain.X(1), 600.0);
}

TEST(CylinderSurfaceSolver, LocatesAcrossTheSeamAndWithTwoHits)
{
    // Radius 300 (diameter 600 in every z), circumference ~1885; a triangle with its row start
    // at x = 40 and two sensors just before the seam.
    CylindricalSurfLayout surf;
    surf.SetSolver(std::make_unique<Locate2D_Cylinder>(&surf));
    const double R = 300.0;
    const double C = 6.28318 * R;
    locfix::AddSensors(surf, {Sensor(2001, 1, 40, 1000, 600), Sensor(2, 2, C - 300, 1000, 600),
                              Sensor(3, 3, C - 130, 600, 600)});
    surf.Solver()->SetVelocity(3.2);
    const double source[2] = {C - 60, 850}; // just before the seam
    auto unrolled = [&](double x, double y) {
        double dx = std::abs(x - source[0]);
        dx = std::min(dx, C - dx);
        return std::hypot(dx, y - source[1]);
    };
    std::vector<HitRecord> batch;
    uint32_t seq = 0;
    locfix::AppendArrivals(batch,
                           {{1, unrolled(40, 1000)}, {2, unrolled(C - 300, 1000)}, {3, unrolled(C - 130, 600)}},
                           3.2, 1000.0, seq);
    auto r = RunBatch(*surf.Solver(), batch);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(std::remainder(r[0].x - source[0], C), 0.0, 0.05);
    EXPECT_NEAR(r[0].y, source[1], 0.05);
    EXPECT_EQ(r[0].z, 0.0);

    // Two hits: fewer pivots than unknowns, still a point.
    r = RunBatch(*surf.Solver(), {Hit(1, 2, 100.0), Hit(2, 3, 120.0), MakeSeparatorRecord()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(std::isfinite(r[0].x) && std::isfinite(r[0].y));
}
