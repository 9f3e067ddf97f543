/*
 * Copies consecutive hits into a mapped stretch of the hit file, with Write mapping on demand and
 * ReleaseIfFull, called after each write, unmapping at the end.
 */
#include "HardDrive/StoreHitWindow.h"

#include <cstring>

#include "HardDrive/KEMDataFileManager.h"

bool CStoreHitWindow::Write(uint32_t sequence, HitRecord& hit)
{
    if (!m_view) {
        uint32_t count = kBytes / sizeof(HitRecord);
        HitRecord* view = g_DataFileManager.MapParamView(sequence, count, CKEMDataFileManager::kViewWrite);
        if (!view)
            return false;
        // A view without room for one record is given back, as the copy below would run past it.
        if (count == 0) {
            g_DataFileManager.UnmapView(view);
            return false;
        }
        m_view = view;
        m_count = count;
        m_slot = 0;
    }
    hit.sequence = sequence;
    std::memcpy(m_view + m_slot, &hit, sizeof hit);
    ++m_slot;
    return true;
}

void CStoreHitWindow::ReleaseIfFull()
{
    if (m_slot == m_count)
        Release();
}

void CStoreHitWindow::Release()
{
    if (m_view)
        g_DataFileManager.UnmapView(m_view);
    m_view = nullptr;
    m_count = 0;
    m_slot = 0;
}
