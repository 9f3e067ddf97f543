// Mapped windows of the recording files for the writers and readers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/RecordingWriteBehind.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/MappedReadGuard.h"
#include "Platform/TextEncoding.h"

using namespace recording_file;

namespace {

constexpr uint64_t kGranularity = 65536;
constexpr uint64_t kRecomputeRoom = 2560000;      // 10000 hits
constexpr uint64_t kRecomputeGrowth = 209715200;  // 200 MiB
constexpr uint64_t kRecomputeUsedLimit = 4000000000ull;
// Pages written into a recording are sent to the disk soon, and those this far behind the
// writer are given back to the kernel once on disk: the next writes then land in recycled
// pages, as a fresh page of the page cache costs several times the copy into it. Readers of
// older records fault them back in from the file.
constexpr uint64_t kGiveBackLag = 32ull << 20;
// Pages still being written when first given back are tried again while this close behind;
// a slow disk leaves them to the kernel.
constexpr uint64_t kGiveBackRetry = 64ull << 20;
// Both go in steps, as a writer may write a few hundred records at a time.
constexpr uint64_t kSendStep = 4ull << 20;
constexpr uint64_t kGiveBackStep = 8ull << 20;

// A descriptor of the pair's file fd with an open file description of its own. The file's
// part in its sharing lives with the pair's description until its last reference goes, and a
// mapping refers to the description it was made from: a view made from the pair's own would
// keep that part after the pair is closed, for as long as the view is out.
int ViewDescriptor(int fd, bool write)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own;
    do {
        own = ::open(path, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (own < 0 && errno == EINTR);
    // Without /proc the pair's own description serves.
    if (own < 0 && errno == ENOENT)
        own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return own;
}

} // namespace

void* CKEMDataFileManager::MapAndRegister(const FileMapping& mapping, uint64_t offset, uint64_t length,
                                          uint64_t handedOffset, int access, uint64_t pairSerial)
{
    // A view never reaches past its mapping: the blocks behind it are preallocated, so
    // touching any byte of it cannot fault.
    if (!mapping.IsValid() || length == 0 || offset + length > mapping.Size)
        return nullptr;
    struct stat st {};
    if (::fstat(mapping.Fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < offset + length)
        return nullptr;
    const bool write = (access & kViewWrite) != 0;
    const int own = ViewDescriptor(mapping.Fd, write);
    if (own < 0) {
        if (write)
            ViewError.store(errno);
        return nullptr;
    }
    void* base = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, own,
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        const int err = errno;
        ::close(own);
        if (write)
            ViewError.store(err);
        return nullptr;
    }
    // A writer fills its window front to back; read-ahead would only zero-fill fresh
    // pages of the preallocated file long before they are needed (and cost a third of the
    // write rate doing so).
    if (write)
        ::madvise(base, length, MADV_RANDOM);
    // A writer keeps its descriptor for WriteIntoView; the mapping itself needs none.
    const int writeFd = write ? own : -1;
    if (!write)
        ::close(own);
    void* handed = static_cast<char*>(base) + handedOffset;
    // A reader's file may be cut by another program while the view is out (a recorded group
    // is shared for writing): what is gone then reads as zeros instead of ending the program.
    const int guard = write ? -1 : platform::GuardMappedRead(base, length);
    std::lock_guard lock(ViewLock);
    for (ViewEntry& v : ViewTable) {
        if (v.Handed != nullptr)
            continue;
        v.Guard = guard;
        v.Handed = handed;
        v.Base = base;
        v.Length = static_cast<size_t>(length);
        v.Device = static_cast<uint64_t>(st.st_dev);
        v.Inode = static_cast<uint64_t>(st.st_ino);
        v.Write = write;
        v.WriteFd = writeFd;
        v.FileOffset = offset + handedOffset;
        v.PairSerial = pairSerial;
        return handed;
    }
    // Every view must be accounted for, or files could be cut under it.
    if (writeFd >= 0)
        ::close(writeFd);
    platform::UnguardMappedRead(guard);
    ::munmap(base, length);
    KEM_LOG("Recording store: all view slots taken; mapping refused");
    return nullptr;
}

int CKEMDataFileManager::UnmapView(const void* view)
{
    if (view == nullptr)
        return 0;
    void* base = nullptr;
    size_t length = 0;
    int writeFd = -1;
    int guard = -1;
    {
        std::lock_guard lock(ViewLock);
        for (ViewEntry& v : ViewTable) {
            if (v.Handed != view)
                continue;
            base = v.Base;
            length = v.Length;
            writeFd = v.WriteFd;
            guard = v.Guard;
            if (v.Run.End != 0)
                KeepReleasedRun(v.Run);
            v = ViewEntry{};
            break;
        }
    }
    if (writeFd >= 0)
        ::close(writeFd);
    // A pointer the store never handed out has no known length: nothing is unmapped.
    if (base == nullptr)
        return 0;
    platform::UnguardMappedRead(guard);
    return ::munmap(base, length) == 0 ? 1 : 0;
}

CKEMDataFileManager::WrittenRun CKEMDataFileManager::RunForWrite(const ViewEntry& view, uint64_t at)
{
    if (view.Run.End != 0 && view.Run.End == at)
        return view.Run;
    for (WrittenRun& r : ReleasedRuns) {
        if (r.End != 0 && r.End == at && r.Device == view.Device && r.Inode == view.Inode) {
            const WrittenRun run = r;
            r = WrittenRun{};
            return run;
        }
    }
    WrittenRun run;
    run.Device = view.Device;
    run.Inode = view.Inode;
    run.Start = at;
    run.Sent = at;
    run.Given = at;
    run.End = at;
    return run;
}

void CKEMDataFileManager::WriteBehind(int fd, WrittenRun& run)
{
    if (run.End < run.Sent + kSendStep)
        return;
    uint64_t giveFrom = 0;
    uint64_t giveTo = 0;
    const uint64_t to = run.End >= run.Start + kGiveBackLag ? (run.End - kGiveBackLag) / kGranularity * kGranularity : 0;
    if (to >= run.Given + kGiveBackStep) {
        giveFrom = std::max(run.Start, run.Given > kGiveBackRetry ? run.Given - kGiveBackRetry : 0);
        giveTo = to;
        run.Given = to;
    }
    // Queued or not, the run moves on: a full queue means the disk is behind, and the
    // kernel then writes and frees those pages as it would anyway.
    PagesBehind->Post(fd, run.Sent, run.End, giveFrom, giveTo);
    run.Sent = run.End;
}

void CKEMDataFileManager::KeepReleasedRun(const WrittenRun& run)
{
    // Newest first; a file's older run and the oldest of all make room.
    int last = static_cast<int>(std::size(ReleasedRuns)) - 1;
    for (int k = 0; k < last; ++k) {
        if (ReleasedRuns[k].End == 0 || (ReleasedRuns[k].Device == run.Device && ReleasedRuns[k].Inode == run.Inode)) {
            last = k;
            break;
        }
    }
    for (int k = last; k > 0; --k)
        ReleasedRuns[k] = ReleasedRuns[k - 1];
    ReleasedRuns[0] = run;
}

int CKEMDataFileManager::WriteIntoView(const void* view, uint64_t offset, const void* data, size_t bytes)
{
    if (view == nullptr || (data == nullptr && bytes > 0))
        return 0;
    int fd = -1;
    uint64_t fileOffset = 0;
    WrittenRun run;
    {
        std::lock_guard lock(ViewLock);
        for (const ViewEntry& v : ViewTable) {
            if (v.Handed != view)
                continue;
            const uint64_t room = v.Length - static_cast<uint64_t>(static_cast<const char*>(v.Handed) -
                                                                   static_cast<const char*>(v.Base));
            if (v.WriteFd < 0 || offset > room || bytes > room - offset)
                return 0;
            fd = v.WriteFd;
            fileOffset = v.FileOffset + offset;
            run = RunForWrite(v, fileOffset);
            break;
        }
    }
    // The descriptor stays open while the view is registered; only its writer unmaps it.
    if (fd < 0)
        return 0;
    if (bytes == 0)
        return 1;
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t w = ::pwrite(fd, p, bytes, static_cast<off_t>(fileOffset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            KEM_LOG(std::string("Recording store: cannot write into a recording file: ") +
                    std::strerror(w < 0 ? errno : EIO));
            return 0;
        }
        p += w;
        bytes -= static_cast<size_t>(w);
        fileOffset += static_cast<uint64_t>(w);
    }
    run.End = fileOffset;
    WriteBehind(fd, run);
    std::lock_guard lock(ViewLock);
    for (ViewEntry& v : ViewTable) {
        if (v.Handed == view && v.WriteFd >= 0) {
            v.Run = run;
            break;
        }
    }
    return 1;
}

HitRecord* CKEMDataFileManager::MapParamView(uint32_t first, uint32_t& count, int access, Refusal* why)
{
    Refusal unused = Refusal::Gone;
    Refusal& refusal = why != nullptr ? *why : unused;
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    refusal = Refusal::Later;
    if (count == 0 || IsSwitchingPairs() || n == 0)
        return nullptr;
    uint32_t i = first;
    uint64_t cnt = count;
    int found = -1;
    for (int k = n - 1; k >= 0; --k) {
        const DataFilePair& e = PairTable[k];
        if (SeqWithinOrNext(i, e.ParamStartIndex, e.ParamCount)) {
            found = k;
            break;
        }
    }
    const auto endOf = [this](int k) -> uint32_t { return PairTable[k].ParamStartIndex + PairTable[k].ParamCount; };
    // A reader gets the hits it asked for; only those past the newest are to come.
    if (why != nullptr && (found < 0 || i == endOf(found))) {
        refusal = SeqBefore(i, endOf(n - 1)) ? Refusal::Gone : Refusal::Later;
        return nullptr;
    }
    // A reader's range also stops at the newest pair's end.
    if (found >= 0 && (found != n - 1 || why != nullptr))
        cnt = std::min<uint64_t>(cnt, uint32_t(endOf(found) - i));
    refusal = Refusal::Gone;
    if (found < 0) {
        found = n - 1;
        i = PairTable[found].ParamStartIndex;
        cnt = std::min<uint64_t>(cnt, PairTable[found].ParamCount);
    }
    const DataFilePair& e = PairTable[found];
    const uint64_t rel = uint32_t(i - e.ParamStartIndex);
    const uint64_t room = e.ParamFileSize > e.DataOffset ? e.ParamFileSize - e.DataOffset : 0;
    if ((cnt + rel) * kHitSize > room) {
        if (room / kHitSize <= rel)
            return nullptr;
        cnt = room / kHitSize - rel;
    }
    if (cnt == 0)
        return nullptr;
    const uint64_t off = rel * kHitSize + e.DataOffset;
    const uint64_t k = (off / kHitSize) % (kGranularity / kHitSize);
    auto* p = static_cast<HitRecord*>(
        MapAndRegister(e.ParamMapping, off - k * kHitSize, (k + cnt) * kHitSize, k * kHitSize, access, e.Serial));
    if (p == nullptr)
        return nullptr;
    // A reader passes over a record of no valid channel wherever it stands, as it does inside
    // a window: refused at the head of one, it would stop that reader there for good.
    if (k > 0 && why == nullptr && p->channel > kMaxHitChannel) {
        UnmapView(p);
        return nullptr;
    }
    count = static_cast<uint32_t>(cnt);
    return p;
}

void* CKEMDataFileManager::MapWaveView(uint32_t index, uint32_t& bytes, int access, Refusal* why)
{
    Refusal unused = Refusal::Gone;
    Refusal& refusal = why != nullptr ? *why : unused;
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    refusal = Refusal::Later;
    if (n == 0 || (why != nullptr && IsSwitchingPairs()))
        return nullptr;
    uint32_t i = index;
    int found = -1;
    for (int k = n - 1; k >= 0; --k) {
        const DataFilePair& e = PairTable[k];
        if (SeqWithinOrNext(i, e.WaveStartIndex, e.WaveCount)) {
            found = k;
            break;
        }
    }
    if (why != nullptr) {
        // A reader gets the record it asked for; only one past the newest is to come.
        const auto endOf = [this](int k) -> uint32_t { return PairTable[k].WaveStartIndex + PairTable[k].WaveCount; };
        if (found < 0 || i == endOf(found)) {
            refusal = SeqBefore(i, endOf(n - 1)) ? Refusal::Gone : Refusal::Later;
            return nullptr;
        }
    }
    refusal = Refusal::Gone;
    if (found < 0) {
        found = 0;
        i = PairTable[0].WaveStartIndex;
    }
    const DataFilePair& e = PairTable[found];
    const uint32_t rel = i - e.WaveStartIndex;
    const uint32_t waveCount = e.WaveCount;
    const uint64_t dataSize = e.WaveDataSize;
    if (!e.WaveMapping.IsValid())
        return nullptr;

    uint64_t pos = 0;
    uint64_t b = bytes;
    if (rel < waveCount) {
        // An existing record, found by its exact position; the view covers at least the
        // whole record.
        if (!e.WaveIndex || rel >= e.WaveIndex->Size() || e.WaveIndex->IsDamaged(rel))
            return nullptr;
        pos = e.WaveIndex->At(rel);
        const uint64_t end = rel + 1 < e.WaveIndex->Size() ? e.WaveIndex->At(rel + 1) : dataSize;
        if (end <= pos || end > e.WaveFileSize)
            return nullptr;
        // A reader walking on from it stops where damage starts.
        b = std::max<uint64_t>(b, end - pos);
        b = std::min<uint64_t>({b, e.WaveFileSize - pos, e.WaveIndex->RunEnd(rel) - pos});
    } else {
        // The free space behind the newest record.
        pos = dataSize;
        if (pos > e.WaveFileSize)
            return nullptr;
        b = std::min<uint64_t>(b, e.WaveFileSize - pos);
        if (b == 0)
            return nullptr;
    }
    const uint64_t base = pos - pos % kGranularity;
    void* p = MapAndRegister(e.WaveMapping, base, b + pos % kGranularity, pos % kGranularity, access, e.Serial);
    if (p == nullptr)
        return nullptr;
    if (rel < waveCount) {
        const auto* r = static_cast<const WaveRecord*>(p);
        if (r->sync != kWaveSync) {
            UnmapView(p);
            return nullptr;
        }
    }
    bytes = static_cast<uint32_t>(b);
    return p;
}

bool CKEMDataFileManager::PairOfView(const void* view, int& pair, int& firstLater)
{
    const int n = GetPairCount();
    pair = n - 1;
    firstLater = n;
    if (n == 0)
        return false;
    uint64_t serial = 0;
    if (view != nullptr) {
        std::lock_guard lock(ViewLock);
        for (const ViewEntry& v : ViewTable) {
            if (v.Handed == view) {
                serial = v.PairSerial;
                break;
            }
        }
    }
    // A view the store cannot place counts as the newest pair's.
    if (serial == 0)
        return true;
    if (serial < FirstSerialOfRecording)
        return false;
    // Serials rise along the table.
    pair = -1;
    firstLater = 0;
    for (int k = n - 1; k >= 0; --k) {
        if (PairTable[k].Serial <= serial) {
            pair = PairTable[k].Serial == serial ? k : -1;
            firstLater = k + 1;
            break;
        }
    }
    return true;
}

bool CKEMDataFileManager::InNewestPair(const void* window)
{
    std::lock_guard table(TableLock);
    int pair = 0;
    int firstLater = 0;
    return !PairOfView(window, pair, firstLater) || firstLater == GetPairCount();
}

void CKEMDataFileManager::AddParamCount(uint32_t count, const void* window)
{
    std::lock_guard table(TableLock);
    int pair = 0;
    int firstLater = 0;
    if (!PairOfView(window, pair, firstLater))
        return;
    if (pair >= 0)
        PairTable[pair].ParamCount += count;
    // The pairs after it hold no hit yet: this writer writes every hit.
    for (int k = firstLater; k < GetPairCount(); ++k) {
        PairTable[k].ParamStartIndex += count;
        PairTable[k].HeaderParamCount = UINT32_MAX;
    }
}

void CKEMDataFileManager::CommitWaveRecords(const void* records, uint32_t bytes, uint32_t count, const void* window)
{
    std::lock_guard table(TableLock);
    int pair = 0;
    int firstLater = 0;
    if (!PairOfView(window, pair, firstLater))
        return;
    for (int k = firstLater; k < GetPairCount(); ++k) {
        PairTable[k].WaveStartIndex += count;
        PairTable[k].HeaderWaveCount = UINT32_MAX;
    }
    // Cycling deleted the pair the window mapped: its records went with it.
    if (pair < 0)
        return;
    DataFilePair& e = PairTable[pair];
    // Positions first: a reader that sees the new count finds every record in the index.
    const auto* p = static_cast<const unsigned char*>(records);
    uint64_t local = 0;
    uint32_t indexed = 0;
    while (indexed < count && e.WaveIndex) {
        const WaveRecord* r = WaveRecordAt(p + local, static_cast<size_t>(bytes - local));
        if (r == nullptr || !e.WaveIndex->Append(static_cast<uint32_t>(e.WaveDataSize + local)))
            break;
        local += WaveRecordSize(r->sampleCount);
        ++indexed;
    }
    if (indexed != count || local != bytes)
        KEM_LOG("Recording store: waveform block does not hold the records it claims");
    e.WaveDataSize += bytes;
    e.WaveCount += count;
}

int CKEMDataFileManager::UpdateCurrentFile(int grow, bool* atLimit)
{
    if (atLimit != nullptr)
        *atLimit = false;
    if (grow) {
        std::lock_guard table(TableLock);
        if (GetPairCount() == 0)
            return 0;
        DataFilePair& e = PairTable[0];
        const uint64_t used = uint64_t{e.ParamCount} * kHitSize + e.DataOffset;
        if (used > kRecomputeUsedLimit) {
            if (atLimit != nullptr)
                *atLimit = true;
            return 0;
        }
        struct stat st {};
        if (e.ParamFile < 0 || ::fstat(e.ParamFile, &st) != 0)
            return 0;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size >= used && size - used >= kRecomputeRoom)
            return 1;
        if (e.ParamMapping.IsValid()) {
            const uint64_t grown = size + kRecomputeGrowth;
            if (grown >= kFileSizeLimit) {
                if (atLimit != nullptr)
                    *atLimit = true;
                return 0;
            }
            e.ParamMapping.Close();
            if (PreallocateBlocks(e.ParamFile, grown) != 0) {
                KEM_LOG("Recording store: no room to grow the recomputed hit file");
                return 0;
            }
            e.ParamMapping.Create(e.ParamFile, static_cast<uint32_t>(grown));
            e.ParamFileSize = static_cast<uint32_t>(grown);
        }
        return 1;
    }

    if (GetPairCount() == 0)
        return 0;
    RebuildSettingsText();
    const std::string text = g_SystemConfig.GetHeaderText();
    std::lock_guard table(TableLock);
    if (GetPairCount() == 0)
        return 0;
    DataFilePair& e = PairTable[0];
    TiXmlDocument doc;
    TiXmlElement* root = settings_xml::ParseText(text, doc) ? doc.FirstChildElement("TARQ") : nullptr;
    if (root == nullptr)
        return 0;
    e.ParamMapping.Close();
    e.WaveMapping.Close();
    TiXmlElement* dataFile = root->FirstChildElement("DataFile");
    if (dataFile == nullptr)
        return 0;
    std::string cp936;
    const bool fits = HeaderWithCounters(e, cp936, false) > 0;
    if (e.ParamFile >= 0) {
        WriteFinalCounters(e.ParamFile, fits ? &cp936 : nullptr, e);
        const uint64_t end = uint64_t{e.ParamCount} * kHitSize + e.DataOffset;
        if (HasViewOf(e.ParamFile))
            KEM_LOG("Recording store: recomputed hit file still mapped, not cut");
        else if (::ftruncate(e.ParamFile, static_cast<off_t>(end)) == 0)
            e.ParamFileSize = static_cast<uint32_t>(end);
        struct stat st {};
        if (::fstat(e.ParamFile, &st) == 0)
            e.ParamMapping.Create(e.ParamFile, static_cast<uint32_t>(st.st_size));
    }
    if (e.WaveFile >= 0) {
        WriteFinalCounters(e.WaveFile, fits ? &cp936 : nullptr, e);
        struct stat st {};
        if (::fstat(e.WaveFile, &st) == 0)
            e.WaveMapping.Create(e.WaveFile, static_cast<uint32_t>(st.st_size));
    }
    return 1;
}
