#pragma once
// Filling a page of the hit list from the store: read in bounded chunks by sequence number,
// so a selective filter over a long recording costs reads, never one huge mapping, and a
// newer request can cancel the scan between chunks.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/HitRecord.h"
#include "Session/AcquisitionSession.h"

namespace param_view {

inline constexpr uint32_t kScanChunk = 8192;

struct PageScan {
    bool Found = false;      // the start lay among the stored hits
    bool Cancelled = false;
    std::vector<HitRecord> Rows; // top to bottom
    // Every 32-bit number is a hit's: none stands for no hit.
    std::optional<uint32_t> FirstSequence;
    std::optional<uint32_t> LastSequence;
};

// The filters a page passes: the view's own, then the global one (null: none).
struct PageFilters {
    HitEventFilter Own;
    bool HasGlobal = false;
    HitEventFilter Global;
    bool Pass(const HitRecord& hit) const;
};

// From sequence number start forward until capacity rows passed.
PageScan ScanForward(IAcquisitionSession& session, uint32_t start, size_t capacity, const PageFilters& filters,
                     const std::atomic<bool>* cancel = nullptr);
// From sequence number last backward (last included) until capacity rows passed.
PageScan ScanBackward(IAcquisitionSession& session, uint32_t last, size_t capacity, const PageFilters& filters,
                      const std::atomic<bool>* cancel = nullptr);

} // namespace param_view
