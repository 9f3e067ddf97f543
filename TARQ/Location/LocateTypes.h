#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One hit as the location engine sees it.
struct LocateHit {
    uint32_t sequence = 0;
    int32_t channel = 0;  // the sensor id
    double time = 0.0;    // µs: arrival time, or peak time by the solver's arrival-time type
    double peakTime = 0.0; // µs
};

// One sensor of a layout.
struct LocateSensor {
    // Running number given by the view; the cylinder-surface group builder adds
    // kHeadRegionMarker or kRowStartMarker to it.
    uint32_t index = 0;
    int32_t id = 0;  // channel number the hits carry
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int32_t extra = 0;

    const double* Position() const { return &x; }
};
static_assert(offsetof(LocateSensor, y) == offsetof(LocateSensor, x) + sizeof(double));
static_assert(offsetof(LocateSensor, z) == offsetof(LocateSensor, x) + 2 * sizeof(double));

constexpr uint32_t kHeadRegionMarker = 1000;
constexpr uint32_t kRowStartMarker = 2000;

// The hits of one event. Automatic groups hold at most 8 sensors, so events up to that size
// are kept inline and copying them into a result allocates nothing.
class LocateHitList {
public:
    static constexpr size_t kInline = 8;

    LocateHitList() = default;
    explicit LocateHitList(std::span<const LocateHit> hits) { Assign(hits); }
    LocateHitList(const LocateHitList& other) { Assign(other.Span()); }
    LocateHitList& operator=(const LocateHitList& other)
    {
        if (this != &other)
            Assign(other.Span());
        return *this;
    }
    LocateHitList(LocateHitList&& other) noexcept
        : inline_(other.inline_), heap_(std::move(other.heap_)), size_(other.size_)
    {
        other.size_ = 0;
    }
    LocateHitList& operator=(LocateHitList&& other) noexcept
    {
        inline_ = other.inline_;
        heap_ = std::move(other.heap_);
        size_ = other.size_;
        other.size_ = 0;
        return *this;
    }

    void Assign(std::span<const LocateHit> hits)
    {
        size_ = 0;
        if (hits.size() <= kInline) {
            heap_.clear();
            std::copy(hits.begin(), hits.end(), inline_.begin());
        } else {
            heap_.assign(hits.begin(), hits.end());
        }
        size_ = hits.size();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    LocateHit* data() { return size_ <= kInline ? inline_.data() : heap_.data(); }
    const LocateHit* data() const { return size_ <= kInline ? inline_.data() : heap_.data(); }
    LocateHit& operator[](size_t i) { return data()[i]; }
    const LocateHit& operator[](size_t i) const { return data()[i]; }
    LocateHit* begin() { return data(); }
    LocateHit* end() { return data() + size_; }
    const LocateHit* begin() const { return data(); }
    const LocateHit* end() const { return data() + size_; }
    std::span<const LocateHit> Span() const { return {data(), size_}; }

private:
    std::array<LocateHit, kInline> inline_{};
    std::vector<LocateHit> heap_;
    size_t size_ = 0;
};

// The result of locating one event, in the solver's coordinates.
struct LocationResult {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    LocateHitList hits;
};
