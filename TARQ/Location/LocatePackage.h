#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "Location/ChunkedList.h"
#include "Location/Layout.h"
#include "Location/Locate.h"
#include "Location/LocationGeometry.h"

// One accepted location in the view's coordinates. Its events and record copies live in the
// package's stores (ask the package for them), so keeping a cluster allocates nothing of its own.
struct LocationCluster {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    uint32_t count = 1;
    uint32_t eventCount = 0;
    int64_t firstEvent = -1; // first attachment in the package's store, chained by `next`
    int64_t lastEvent = -1;
};

// Binds one layout and its solver to one kind of tested object: the location views' only
// entry into the location engine. Used by one thread at a time.
class CMultiSensorLocatePackage {
public:
    explicit CMultiSensorLocatePackage(const LocationGeometry* geometry);
    virtual ~CMultiSensorLocatePackage();
    CMultiSensorLocatePackage(const CMultiSensorLocatePackage&) = delete;
    CMultiSensorLocatePackage& operator=(const CMultiSensorLocatePackage&) = delete;

    // Passes the object's dimensions from the geometry record to the layout.
    virtual void ApplyGeometry() = 0;
    // View point <-> solver point, in place.
    virtual void ToInternal(double* point) {}
    virtual void ToDisplay(double* point) {}
    // True when the located point belongs to the object; may move the point onto it.
    virtual bool IsInside(double* point) = 0;

    // Locates one batch grouped into events (each followed by a separator record). 0, or -1
    // when memory ran out (the batch's open hits are then dropped).
    int Process(const HitRecord* records, int count);
    // Forgets all locations and pending hits.
    void Clear();
    // Forgets the located clusters and results with their records, for a caller that has
    // taken what it keeps of them; hits of events still open stay.
    void ForgetLocated();
    // Lets go of the record copies and results of everything located so far, keeping the
    // clusters with their hits and each event's largest amplitude: a caller that keeps the
    // records elsewhere takes HeldRecords() first, numbered from ReleasedRecordCount().
    void ReleaseRecords();
    // The record copies not yet released, in the order of their numbers.
    std::span<const HitRecord> HeldRecords() const { return recordCopies_; }
    // How many record copies were released so far: the number of the first held one. Every
    // copy keeps its number until Clear or ForgetLocated.
    uint64_t ReleasedRecordCount() const { return recordBase_; }
    // Converts the sensor's position to the solver's coordinates and adds it: 1, or 0.
    int AddSensor(LocateSensor sensor);
    void ClearGroups();
    // Replaces the group set with the user-defined groups and rebuilds the groups: 1, or 0.
    int SetSensorGroups(const SensorGroupList& groups);
    // Attaches one event and copies of its records (from the batch and the kept hits).
    void AttachHitsToCluster(LocationCluster& cluster, std::span<const LocateHit> hits, const HitRecord* records,
                             int count);

    // nullptr only when the package could not be built for lack of memory.
    LayoutImp* GetLayout() const { return layout_ ? layout_->Imp() : nullptr; }
    Locate* GetSolver() const { return layout_ ? layout_->Imp()->Solver() : nullptr; }
    const LocationGeometry* Geometry() const { return geometry_; }

    const std::vector<LocationResult>& Results() const { return results_; }
    size_t ClusterCount() const { return clusters_.size(); }
    // Which list of clusters the package holds: another after every ForgetLocated (and
    // Clear), and no two packages alike, so that a reader who took clusters [0, n) of a list
    // takes on from n while it stays the same.
    uint64_t LocatedListId() const { return listId_; }
    const LocationCluster& Cluster(size_t i) const { return clusters_[i]; }
    const LocationCluster* LastCluster() const
    {
        return lastCluster_ < 0 ? nullptr : &clusters_[static_cast<size_t>(lastCluster_)];
    }
    std::span<const LocateHit> ClusterEventHits(const LocationCluster& cluster, uint32_t event) const;
    // Empty once the records were released.
    std::span<const HitRecord> ClusterEventRecords(const LocationCluster& cluster, uint32_t event) const;
    // The numbers of the event's record copies, held or released: [first, first + count).
    void ClusterEventRecordRange(const LocationCluster& cluster, uint32_t event, uint64_t& first,
                                 uint64_t& count) const;
    // The largest amplitude among the event's records as copied (0 without records).
    double ClusterEventMaxAmplitude(const LocationCluster& cluster, uint32_t event) const;
    const std::vector<HitRecord>& KeptHits() const { return kept_; }

protected:
    // Creates the layout with its solver and applies the geometry; a failure is logged and
    // leaves the package without a layout.
    void Build(const std::function<std::unique_ptr<LayoutImp>()>& makeLayout);

    const LocationGeometry* geometry_;
    double dims_[3] = {0.0, 0.0, 0.0};

private:
    struct Attachment {
        size_t firstHit;
        size_t hitCount;
        uint64_t firstRecord; // counted from the first copy made since the last clear
        size_t recordCount;
        int64_t next;
        double maxAmplitude;
    };
    const Attachment* AttachmentAt(const LocationCluster& cluster, uint32_t event) const;
    void IndexRecords(const HitRecord* records, int count);
    // Attaches with the records already indexed by IndexRecords.
    void AttachIndexed(LocationCluster& cluster, std::span<const LocateHit> hits, const HitRecord* records);
    void CopyRecord(uint32_t sequence, const HitRecord* records, const std::vector<uint32_t>& order);

    std::vector<LocationResult> results_;
    std::unique_ptr<Layout> layout_;
    ChunkedList<LocationCluster> clusters_;
    uint64_t listId_;
    int64_t lastCluster_ = -1;
    std::vector<HitRecord> kept_;

    // Stores behind the clusters.
    ChunkedList<Attachment> attachments_;
    ChunkedList<LocateHit> eventHits_;
    std::vector<HitRecord> recordCopies_;
    // The number of the first record copy held.
    uint64_t recordBase_ = 0;
    // Positions of the batch's and the kept records ordered by sequence number, for finding
    // the first record of a sequence number quickly.
    std::vector<uint32_t> batchOrder_;
    std::vector<uint32_t> keptOrder_;
};

class CPlanarLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CPlanarLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    bool IsInside(double* point) override;
};

class CTankBotLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CTankBotLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    bool IsInside(double* point) override;
};

class CLineLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CLineLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    bool IsInside(double* point) override;
};

class CCubeLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CCubeLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    bool IsInside(double* point) override;
};

class CCylinderColumnLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CCylinderColumnLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    bool IsInside(double* point) override;
};

class CCylinderSurfLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CCylinderSurfLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    bool IsInside(double* point) override;
};

class CSphereLocatePackage : public CMultiSensorLocatePackage {
public:
    explicit CSphereLocatePackage(const LocationGeometry* geometry);
    void ApplyGeometry() override;
    void ToInternal(double* point) override;
    void ToDisplay(double* point) override;
    bool IsInside(double* point) override { return true; }
};
