#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Location/LocateTypes.h"

class Locate;

using SensorIdList = std::vector<int32_t>;

// The sensor array on one kind of tested object: the sensors, the distance a wave travels
// between two points, the object's dimensions and the sensor groups. Owns its solver.
class LayoutImp {
public:
    LayoutImp();
    virtual ~LayoutImp();
    LayoutImp(const LayoutImp&) = delete;
    LayoutImp& operator=(const LayoutImp&) = delete;

    // p and q each point to three doubles (x, y, z).
    virtual double Distance(const double* p, const double* q) const;
    virtual void SetDimensions(double a, double b, double c);
    virtual void AfterSolve() {}
    virtual void BeforeSolve() {}
    // Rebuilds the group list. Allocation failures leave the group list empty and are logged.
    virtual void BuildGroups();
    virtual void SetGroupOptions(bool automatic, int32_t minimum, int32_t maximum);

    void ClearSensors() { sensors_.clear(); }
    // Returns 1, or 0 when the list could not grow.
    int AddSensor(const LocateSensor& sensor);
    const std::vector<LocateSensor>& Sensors() const { return sensors_; }
    std::vector<LocateSensor>& Sensors() { return sensors_; }
    // The first sensor carrying the id, or nullptr.
    const LocateSensor* FindSensor(int32_t id) const;

    std::set<SensorIdList>& GroupSet() { return groupSet_; }
    const std::set<SensorIdList>& GroupSet() const { return groupSet_; }
    const std::vector<SensorIdList>& Groups() const { return groups_; }
    int32_t GroupMinimum() const { return groupMin_; }
    int32_t GroupMaximum() const { return groupMax_; }
    bool AutomaticGrouping() const { return automatic_; }

    Locate* Solver() const { return solver_.get(); }
    void SetSolver(std::unique_ptr<Locate> solver);
    const double* Dimensions() const { return dims_; }

protected:
    // The smallest group minimum automatic grouping allows.
    virtual int32_t GroupMinimumFloor() const { return 3; }
    void BuildGroupsBase();
    void BuildGroupsFromSet();
    // Ids of the first `take` sensors of `members` ordered by distance from `from` (ties keep
    // the order of `members`).
    SensorIdList NearestIds(const LocateSensor& from, const std::vector<LocateSensor>& members,
                            size_t take) const;

    std::set<SensorIdList> groupSet_;
    std::vector<SensorIdList> groups_;
    int32_t groupMin_ = 3;
    int32_t groupMax_ = 8;
    bool automatic_ = true;
    std::unique_ptr<Locate> solver_;
    double dims_[3] = {0.0, 0.0, 0.0};
    std::vector<LocateSensor> sensors_;
};

// Handle owning exactly one layout.
class Layout {
public:
    explicit Layout(std::unique_ptr<LayoutImp> imp) : imp_(std::move(imp)) {}
    virtual ~Layout();
    LayoutImp* Imp() const { return imp_.get(); }

private:
    std::unique_ptr<LayoutImp> imp_;
};

class LineLayout : public LayoutImp {
public:
    LineLayout();
    double Distance(const double* p, const double* q) const override;
    void SetDimensions(double a, double b, double c) override;
    void BuildGroups() override;
    double Length() const { return length_; }

protected:
    int32_t GroupMinimumFloor() const override { return 2; }

private:
    // Adds the pair (sensor, neighbour) for every neighbour no group headed by the sensor holds.
    void AddMissingNeighbourPairs(const std::vector<LocateSensor>& byX);

    double length_ = 0.0;
};

// Plane and tank floor.
class PlaneLayout : public LayoutImp {
public:
    double Distance(const double* p, const double* q) const override;
    void SetDimensions(double a, double b, double c) override;
    double Width() const { return width_; }
    double Height() const { return height_; }

private:
    double width_ = 0.0;
    double height_ = 0.0;
};

// Cylinder surface unrolled: x around the circumference (arc length), y along the axis.
class CylindricalSurfLayout : public LayoutImp {
public:
    double Distance(const double* p, const double* q) const override;
    // a radius, b length, c = row count x 100 + head model.
    void SetDimensions(double a, double b, double c) override;
    void BuildGroups() override;
    double Radius() const { return radius_; }
    double Length() const { return length_; }
    int32_t RowCount() const { return rowCount_; }
    int32_t Model() const { return model_; }

    // Appends the groups of one candidate set (a triangle of sensors).
    void AddCandidateGroups(const std::vector<LocateSensor>& candidates);

private:
    void BuildGroupsImpl();

    double radius_ = 0.0;
    double length_ = 0.0;
    int32_t rowCount_ = 0;
    int32_t model_ = 0;
};

// Sphere: points are (longitude, latitude) in radians.
class SphereLayout : public LayoutImp {
public:
    double Distance(const double* p, const double* q) const override;
    void SetDimensions(double a, double b, double c) override;
    double Radius() const { return radius_; }

private:
    // Unit vectors of the points seen last: a solve measures from one trial point to the same
    // few sensors many times, and the angles' sines and cosines are most of its time.
    struct UnitVector {
        double lon = 0.0, lat = 0.0;
        double v[3] = {0.0, 0.0, 0.0};
        bool used = false;
    };
    // The first point (a sensor, in the solver's calls) from a few slots, the second (the
    // trial point) from one.
    const double* UnitVectorOf(const double* p, UnitVector* slots, size_t count, size_t& next) const;

    double radius_ = 0.0;
    static constexpr size_t kCachedSensors = 16;
    mutable UnitVector sensors_[kCachedSensors];
    mutable size_t nextSensor_ = 0;
    mutable UnitVector trial_;
    mutable size_t nextTrial_ = 0;
};

class CubeLayout : public LayoutImp {
public:
    CubeLayout();
    double Distance(const double* p, const double* q) const override;
    void SetDimensions(double a, double b, double c) override;

protected:
    int32_t GroupMinimumFloor() const override { return 4; }

private:
    double sizeX_ = 0.0;
    double sizeY_ = 0.0;
    double sizeZ_ = 0.0;
};

// Solid cylinder.
class CylinderLayout : public LayoutImp {
public:
    CylinderLayout();
    double Distance(const double* p, const double* q) const override;
    void SetDimensions(double a, double b, double c) override;

protected:
    int32_t GroupMinimumFloor() const override { return 4; }

private:
    double first_ = 0.0;
    double second_ = 0.0;
};
