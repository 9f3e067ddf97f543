#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "Location/LocateTypes.h"
#include "Location/Simplex.h"

class LayoutImp;

// Base of every solver: takes batches of hit records, splits them into events at the event
// separators and solves each event into one LocationResult.
class Locate {
public:
    explicit Locate(LayoutImp* owner);
    virtual ~Locate();
    Locate(const Locate&) = delete;
    Locate& operator=(const Locate&) = delete;

    // Solves every built event, appends the results, empties the pending hits.
    virtual bool LocateEvents(std::vector<LocationResult>& results);
    // Splits the pending hits into events; returns their number.
    virtual int32_t BuildEvents();
    virtual int32_t GetDimension() const { return 0; }
    // Solves one event into point[0..2]; true on success.
    virtual bool SolveEvent(std::span<const LocateHit> hits, double* point);

    // Appends the usable records of one batch to the pending hits.
    void SetInput(const HitRecord* records, int32_t count);
    // Builds and solves events while enough hits are pending.
    bool Run(std::vector<LocationResult>& results);
    // Forgets pending hits and built events.
    void ClearPending();

    double Velocity() const { return velocity_; }
    void SetVelocity(double mmPerUs) { velocity_ = mmPerUs; }
    uint32_t ArriveTimeType() const { return arriveTimeType_; }
    void SetArriveTimeType(uint32_t type) { arriveTimeType_ = type; }
    // The views' event window in µs, kept with the solver's parameters. Events are grouped
    // before they reach the solver, so a solve uses every hit of its event. 0: no window.
    double TimeWindow() const { return timeWindow_; }
    void SetTimeWindow(double us) { timeWindow_ = us > 0.0 ? us : 0.0; }
    size_t PendingCount() const { return pending_.size(); }
    const std::vector<LocateHit>& Pending() const { return pending_; }
    size_t EventCount() const { return events_.size(); }
    std::span<const LocateHit> Event(size_t i) const
    {
        return {pending_.data() + events_[i].first, events_[i].count};
    }
    LayoutImp* Owner() const { return owner_; }

protected:
    // The simplex solve of the plane, shared by the base and Locate2D.
    bool SolveBySimplexIn(std::span<const LocateHit> hits, double* point, int32_t dimension);
    // Collects the positions, times and sensor indexes of the hits that have a sensor;
    // returns their number.
    size_t CollectSensors(std::span<const LocateHit> hits);

    struct EventSpan {
        size_t first;
        size_t count;
    };

    double velocity_ = 0.0;
    double timeWindow_ = 0.0;
    uint32_t arriveTimeType_ = 0;
    // Pending hits of all batches in arrival order; events are spans of it until it is emptied.
    std::vector<LocateHit> pending_;
    std::vector<EventSpan> events_;
    LayoutImp* owner_;
    // Working storage of one solve, kept so that a solve allocates nothing once it has grown.
    std::vector<double> positions_;
    std::vector<double> times_;
    std::vector<uint32_t> indexes_; // the sensors' index fields
};

class Locate1D : public Locate {
public:
    using Locate::Locate;
    bool LocateEvents(std::vector<LocationResult>& results) override;
    int32_t GetDimension() const override { return 1; }
};

class Locate2D : public Locate {
public:
    using Locate::Locate;
    int32_t GetDimension() const override { return 2; }
    bool SolveEvent(std::span<const LocateHit> hits, double* point) override;
    bool SolveBySimplex(std::span<const LocateHit> hits, double* point);
};

// Points are (longitude, latitude) in radians.
class Locate2D_Sphere : public Locate2D {
public:
    using Locate2D::Locate2D;
    bool SolveEvent(std::span<const LocateHit> hits, double* point) override;
};

// Least-squares fit of the arrival times to a source point and an emission time: three
// Gauss-Newton steps from the centroid of the event's sensors.
class LeastSquaresSolve {
protected:
    // Positions hold `dims` coordinates per sensor (stride 3), times one per sensor.
    // Throws std::bad_alloc when the working storage cannot be had.
    void Solve(const double* positions, const double* times, size_t n, int32_t dims, double velocity,
               double* point);

private:
    std::vector<double> matrix_;
    std::vector<double> rhs_;
    std::vector<double> work_;
    std::vector<double> distance_;
};

// Solid bodies: the box and the solid cylinder.
class Locate3D : public Locate, private LeastSquaresSolve {
public:
    using Locate::Locate;
    int32_t GetDimension() const override { return 3; }
    bool SolveEvent(std::span<const LocateHit> hits, double* point) override;
};

// Cylinder surface, unrolled: x around the circumference, y along the axis.
class Locate2D_Cylinder : public Locate2D, private LeastSquaresSolve {
public:
    using Locate2D::Locate2D;
    bool SolveEvent(std::span<const LocateHit> hits, double* point) override;

    // Moves the x of an event's sensors by a circumference where the event straddles the
    // seam of the unrolled surface. positions: stride 3 (x, y, z), indexes: sensor index
    // fields with their markers; radius: the cylinder's.
    static void MakeContiguous(double* positions, const uint32_t* indexes, size_t n, double radius);

};

bool SensorIdEquals(const LocateSensor& sensor, int32_t id);
