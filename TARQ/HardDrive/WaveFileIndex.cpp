/*
 * Maps the file read-only and lets the record walk fill the index: one callback copies each header
 * out of the mapping, the other appends the record's offset after marking the damaged positions
 * skipped before it.
 */
#include "HardDrive/WaveFileIndex.h"

#include <sys/mman.h>

#include <cstring>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "Platform/MappedReadGuard.h"

uint32_t IndexWaveFile(int fd, uint64_t length, uint32_t firstNumber, uint32_t count, WaveOffsetIndex& index)
{
    // Also keeps a zero length from mmap, which rejects it.
    if (length <= recording_file::kDataOffset || count == 0)
        return 0;
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return 0;
    const int guard = platform::GuardMappedRead(view, length);
    const auto* bytes = static_cast<const unsigned char*>(view);
    uint64_t damageAt = recording_file::kDataOffset;
    const uint32_t held = recording_file::WalkWaveRecords(
        fd, length, firstNumber, count,
        [&](uint64_t at, WaveRecord& h) {
            // Copied rather than cast, so the offset needs no alignment.
            std::memcpy(&h, bytes + at, sizeof h);
            return true;
        },
        [&](uint32_t position, uint64_t at, const WaveRecord& h) {
            // The damaged positions before it lie where the damage starts.
            while (index.Size() < position)
                if (!index.AppendDamaged(static_cast<uint32_t>(damageAt)))
                    return false;
            if (!index.Append(static_cast<uint32_t>(at)))
                return false;
            // If a 300-byte record at 1000 is position 0 and the next one found is position 3,
            // positions 1 and 2 are both marked at 1300.
            damageAt = at + WaveRecordSize(h.sampleCount);
            return true;
        });
    // The guard covers this range, so it is lifted while the range is still mapped.
    platform::UnguardMappedRead(guard);
    ::munmap(view, length);
    return held;
}
