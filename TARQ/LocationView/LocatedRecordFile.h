#pragma once
// The hit records of a view's located events, kept in a scratch file of the view's own: View
// Param and the calibration need them whatever the recording store holds later (a replay's
// files closed by its settings, a run without saving deleted at its stop), while memory keeps
// only what is shown of each event. The file holds the newest Capacity() records, record n at
// (n mod capacity) x 256 bytes: a week at full rate must not fill the disk the recording
// writes to.
#include <cstdint>
#include <span>

#include "KEMCommon/HitRecord.h"
#include "Platform/PrivateTempFolder.h"

class LocatedRecordFile {
public:
    static constexpr const char* kFolderPrefix = "TARQ_Located_";
    // 1 GiB of records.
    static constexpr uint64_t kCapacity = uint64_t{1} << 22;

    explicit LocatedRecordFile(uint64_t capacity = kCapacity) : m_capacity(capacity > 0 ? capacity : 1) {}
    ~LocatedRecordFile();
    LocatedRecordFile(const LocatedRecordFile&) = delete;
    LocatedRecordFile& operator=(const LocatedRecordFile&) = delete;

    // Writes records as numbers first, first + 1 ...; numbers from first on that were written
    // before are dropped first (a cleared package numbers from 0 again). False when the file
    // cannot be made or written: those numbers then read as missing.
    bool Write(uint64_t first, std::span<const HitRecord> records);
    // Record number n into out; false when it was never written whole or newer ones took its
    // place.
    bool Read(uint64_t n, HitRecord& out) const;
    uint64_t Capacity() const { return m_capacity; }
    // One past the highest number written.
    uint64_t Count() const { return m_count; }
    // Drops every record.
    void Clear();

    // The start-up clean-up of folders that ended runs left.
    static int RemoveAbandonedFolders();

private:
    bool Open();

    platform::CPrivateTempFolder m_folder;
    int m_fd = -1;
    uint64_t m_capacity;
    uint64_t m_count = 0;
};
