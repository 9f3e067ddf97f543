#pragma once
#include <cstdint>

#include "KEMCommon/HitRecord.h"

// The window of the store's hit file that a driver storing its own hits writes into, one
// hit after the other from the number of the first on.
class CStoreHitWindow {
public:
    static constexpr uint32_t kBytes = 2048000;

    // Numbers the hit and writes it into the window (mapped from that number on when there is
    // none); false when the store gives no window.
    bool Write(uint32_t sequence, HitRecord& hit);
    // A full window is let go; the next write maps the following one.
    void ReleaseIfFull();
    void Release();

private:
    HitRecord* m_view = nullptr;
    uint32_t m_count = 0; // records
    uint32_t m_slot = 0;
};
