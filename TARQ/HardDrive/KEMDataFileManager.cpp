#include "HardDrive/KEMDataFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/RecomputeJournal.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/RecordingWriteBehind.h"
#include "HardDrive/WaveFileIndex.h"
#include "HardDrive/Wildcard.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/FileReplacement.h"
#include "Platform/FileShare.h"
#include "Platform/MappedReadGuard.h"
#include "Platform/PositionedIo.h"
#include "Platform/TextEncoding.h"
#include "Platform/UiDispatcher.h"
#include "Platform/TickCount.h"

namespace fs = std::filesystem;
using namespace recording_file;
using platform::ReadAt;
using platform::WriteAt;

CKEMDataFileManager g_DataFileManager;

namespace {

constexpr const char* kGroupPatternTail = "_????????????????.???";

int DefaultPreallocate(int fd, uint64_t length)
{
    return ::posix_fallocate(fd, 0, static_cast<off_t>(length));
}

std::atomic<CKEMDataFileManager::PreallocateFunction> g_preallocate{nullptr};

int Preallocate(int fd, uint64_t length)
{
    CKEMDataFileManager::PreallocateFunction fn = g_preallocate.load();
    return fn != nullptr ? fn(fd, length) : DefaultPreallocate(fd, length);
}


void LogErrno(const char* what, const std::string& path, int err)
{
    KEM_LOG(std::string(what) + " " + path + ": " + std::strerror(err));
}

int OpenFile(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A file of a pair, holding its part in the file's sharing with other opens. A pair being
// recorded or recomputed is opened for writing and counts as written (the tools and the
// rating program refuse it); one of a recorded group only for reading, so that a recording
// on a medium that takes no writes still replays. One descriptor a file, so that a table of
// 400 pairs stays well inside the usual limit of 1024: views and write-behind get descriptors with open file descriptions of
// their own, which take no part in the sharing (see ViewDescriptor). -1 when another open
// does not allow it.
int OpenPairFile(const std::string& path, int flags, bool recording, int share)
{
    int fd = OpenFile(path, (recording ? O_RDWR : O_RDONLY) | flags);
    if (fd < 0) {
        const int err = errno;
        LogErrno("Recording store: cannot open", path, err);
        errno = err;
        return -1;
    }
    const int access = recording ? platform::kFileRead | platform::kFileWrite : platform::kFileRead;
    if (!platform::TakeFileShare(fd, access, share)) {
        CloseFd(fd);
        errno = EBUSY;
    }
    return fd;
}

constexpr int kHitFileShare = platform::kShareRead | platform::kShareWrite;
constexpr int kWaveFileShare = platform::kShareRead;

bool FileLength(int fd, uint64_t& length)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

// The settings text of an open recording file in UTF-8, or false when the file has no
// complete header region.
bool ReadHeaderRegionText(int fd, std::string& utf8)
{
    uint64_t length = 0;
    if (!FileLength(fd, length) || length < kHeaderRegionSize)
        return false;
    std::vector<char> region(kHeaderRegionSize);
    if (!ReadAt(fd, region.data(), region.size(), 0))
        return false;
    return HeaderUtf8Of(region.data(), region.size(), utf8);
}

// The counters of the header of an open file into pair; false without "TARQ"/"DataFile".
bool ReadHeaderCounters(const std::string& utf8, DataFilePair& pair, TiXmlDocument& doc)
{
    if (!settings_xml::ParseText(utf8, doc))
        return false;
    TiXmlElement* root = doc.FirstChildElement("TARQ");
    TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
    if (dataFile == nullptr)
        return false;
    ReadCounters(dataFile, pair);
    return true;
}

bool ReadFileCounters(int fd, DataFilePair& pair)
{
    std::string text;
    TiXmlDocument doc;
    return ReadHeaderRegionText(fd, text) && ReadHeaderCounters(text, pair, doc);
}

// Names in folder that match the group pattern of name (label, "_", up to sixteen
// characters, up to a three-letter extension), in listing order.
bool ListGroup(const std::string& folder, const std::string& name, std::vector<std::string>& names)
{
    const size_t p = name.find('_');
    const std::string pattern = name.substr(0, p) + kGroupPatternTail;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..")
            continue;
        if (MatchWildcard(pattern, entry))
            names.push_back(entry);
    }
    ::closedir(dir);
    return !names.empty();
}

// The bases (names without their last four characters) of a listing, first sighting only.
std::vector<std::string> UniqueBases(const std::vector<std::string>& names)
{
    std::vector<std::string> bases;
    for (const std::string& n : names) {
        if (n.size() < 4)
            continue;
        std::string base = n.substr(0, n.size() - 4);
        if (std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(std::move(base));
    }
    return bases;
}

// A name handed in from outside must stay in its folder.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string WithSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

SYSTEMTIME OneMsLater(const SYSTEMTIME& t)
{
    SYSTEMTIME out = t;
    AddNanosecondsToSystemTime(&out, &t, 1000000);
    return out;
}

// A recording is known by its start tick alone. Two started within one millisecond (tests
// make them so) would read the same clock: the later one takes the tick after the last one
// given out, so a recording is never taken for the one before it.
uint32_t NextRecordingTick()
{
    constexpr uint32_t kSameMomentMs = 1000;
    static std::mutex lock;
    static std::optional<uint32_t> last;
    uint32_t tick = GetTickCountMs();
    std::lock_guard guard(lock);
    if (last && static_cast<uint32_t>(*last - tick) < kSameMomentMs)
        tick = *last + 1;
    last = tick;
    return tick;
}

} // namespace

CKEMDataFileManager::CKEMDataFileManager() : PagesBehind(std::make_unique<RecordingWriteBehind>()) {}

CKEMDataFileManager::~CKEMDataFileManager()
{
    if (RecomputeJournal >= 0)
        ::close(RecomputeJournal);
    Recording = false;
    RefreshStop.Set();
    if (RefreshThread.joinable())
        RefreshThread.join();
}

void CKEMDataFileManager::SetPreallocateFunction(PreallocateFunction fn)
{
    g_preallocate.store(fn);
}

int CKEMDataFileManager::PreallocateBlocks(int fd, uint64_t length)
{
    return Preallocate(fd, length);
}

const IRecordingDriverState* CKEMDataFileManager::CurrentDriverState() const
{
    if (const IRecordingDriverState* d = DriverState.load())
        return d;
    return DefaultDriverState.load();
}

int CKEMDataFileManager::DriveKind() const
{
    const IRecordingDriverState* d = CurrentDriverState();
    return d != nullptr ? d->DriveKind() : 0;
}

int CKEMDataFileManager::DriverSampleState() const
{
    const IRecordingDriverState* d = CurrentDriverState();
    return d != nullptr ? d->SampleState() : 0;
}

int CKEMDataFileManager::CreateDataFiles(const std::string& folder, const std::string& label, int openExisting,
                                         bool recomputed)
{
    FolderPath = WithSeparator(folder);
    FileLabel = label;
    CloseAll(1);
    CreateError.store(0);
    ViewError.store(0);
    if (openExisting) {
        if (!IsPlainFileName(label)) {
            KEM_LOG("Recording store: refused file name \"" + label + "\"");
            return 0;
        }
        // Read as it was recorded: what a kill left half done is mended first. A group
        // opened to be recomputed was just prepared, and is held as such until it closes.
        if (!recomputed)
            MendAfterKilledWriters(FolderPath);
        OpenFilePair(FolderPath, FileLabel, OpenExisting, 0, recomputed);
        if (recomputed && GetPairCount() > 0) {
            std::lock_guard switching(SwitchLock);
            RecomputeJournalPath = recompute_journal::PathFor(FolderPath, label);
            RecomputeJournal = recompute_journal::Hold(RecomputeJournalPath);
        }
        return GetPairCount() > 0 ? 1 : 0;
    }
    if (!SystemConfig::IsSafeFileLabel(label)) {
        KEM_LOG("Recording store: refused file label \"" + label + "\"");
        return 0;
    }
    // Read here, before the first pair: the drivers announce their start only once the
    // recording exists, and every pair of it must carry the same tick.
    StartTick.store(NextRecordingTick(), std::memory_order_relaxed);
    {
        const FirstSequenceNumbers first = FirstNumbersOfRecording();
        std::lock_guard table(TableLock);
        PairTable[0].ParamStartIndex = first.Hit;
        PairTable[0].WaveStartIndex = first.Wave;
    }
    const PairSize size = ComputePairSize(g_SystemConfig.SaveFileMaxSize, g_SystemConfig.bSaveFile);
    const int opened = OpenFilePair(FolderPath, FileLabel, CreateAlways, size.Capacity);
    if (opened == 1)
        StartHeaderRefresh();
    return opened;
}

int CKEMDataFileManager::OpenFilePair(const std::string& folder, const std::string& label, Disposition disposition,
                                      uint32_t capacity, bool recomputed)
{
    LaterSteps later;
    int result = 0;
    {
        // The switch lock before the table lock, as in CloseAll.
        std::lock_guard switching(SwitchLock);
        FolderPath = WithSeparator(folder);
        FileLabel = label;
        result = disposition == CreateAlways ? OpenNewPair(capacity, later) : OpenRecordedGroup(later, recomputed);
    }
    RunLaterSteps(later);
    return result;
}

void CKEMDataFileManager::RunLaterSteps(const LaterSteps& later)
{
    if (later.TooBig)
        ShowUserMessage(ByLanguageIndex<std::string>("文件太大！", "File size too big!"));
    if (later.Close)
        CloseAll(1);
    if (later.TagsRead)
        g_ErrorEvent.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, KEM_SOURCE_FILE, __LINE__);
    if (later.LimitReached)
        g_ErrorEvent.PostRecord(kEventStorageStopped, nullptr, 0, KEM_SOURCE_FILE, kStrFileLimit);
    if (later.PairNotCreated != 0)
        g_ErrorEvent.PostRecord(kEventStorageStopped, nullptr, later.PairNotCreated, KEM_SOURCE_FILE, kStrStorageFull);
}

void CKEMDataFileManager::RebuildSettingsText()
{
    // The configuration rebuilds the document (asking every view for its settings) only on
    // the UI thread or where there is none. Elsewhere the text the UI thread built last is
    // taken, unless none was built in this run. Never under a lock of the store.
    const platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui == nullptr || ui->IsUiThread() || g_SystemConfig.GetHeaderText().empty())
        g_SystemConfig.BuildXml();
}

bool CKEMDataFileManager::WriteHeaderText(int fd, const std::string& cp936Text)
{
    // The whole region is written, so a shorter text never leaves the tail of an older one.
    if (cp936Text.size() >= kHeaderRegionSize)
        return false;
    std::vector<char> region(kHeaderRegionSize, 0);
    std::memcpy(region.data(), cp936Text.data(), cp936Text.size());
    return WriteAt(fd, region.data(), region.size(), 0);
}

namespace {

// The header text for the region; false (logged unless quiet) when it does not fit.
bool HeaderBytes(const std::string& utf8, std::string& cp936, bool quiet = false)
{
    if (HeaderRegionText(utf8, cp936))
        return true;
    if (!quiet)
        KEM_LOG("Recording store: settings text of " + std::to_string(utf8.size()) +
                " bytes does not fit the header region; header kept");
    return false;
}

} // namespace

int CKEMDataFileManager::OpenNewPair(uint32_t capacity, LaterSteps& later)
{
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    if (n >= kMaxPairs)
        return 0;
    DataFilePair& e = PairTable[n];
    const uint32_t s = e.ParamStartIndex + e.ParamCount;
    const uint32_t w = e.WaveStartIndex + e.WaveCount;
    e = DataFilePair{};
    e.CurFileIndex = static_cast<uint32_t>(n);
    e.DataOffset = kDataOffset;
    e.WaveDataSize = kDataOffset;

    // Two pairs made within one millisecond would share their names: the newer one moves on.
    SYSTEMTIME t = LocalSystemTimeNow();
    if (n > 0 && CompareSystemTime(t, PairTable[n - 1].CreateTime) <= 0)
        t = OneMsLater(PairTable[n - 1].CreateTime);
    while (FileExists(PairFileName(FolderPath, FileLabel, t, ".pra")) ||
           FileExists(PairFileName(FolderPath, FileLabel, t, ".aed")))
        t = OneMsLater(t);
    e.CreateTime = t;

    const std::string hitPath = PairFileName(FolderPath, FileLabel, t, ".pra");
    const std::string wavePath = PairFileName(FolderPath, FileLabel, t, ".aed");
    auto fail = [&](const char* what, const std::string& path, int err) {
        LogErrno(what, path, err);
        CreateError.store(err != 0 ? err : EIO);
        ClosePairHandles(e);
        ::unlink(hitPath.c_str());
        ::unlink(wavePath.c_str());
        later.Close = true;
        return 0;
    };
    auto create = [&](const std::string& path, int share, int& fd, FileMapping& mapping) {
        // Emptied only once its sharing is taken: a file another open holds stays as it is.
        fd = OpenPairFile(path, O_CREAT, true, share);
        if (fd < 0 || ::ftruncate(fd, 0) != 0)
            return errno;
        if (const int err = Preallocate(fd, capacity); err != 0)
            return err;
        return mapping.Create(fd, capacity) ? 0 : errno;
    };
    if (const int err = create(hitPath, kHitFileShare, e.ParamFile, e.ParamMapping); err != 0)
        return fail("Recording store: cannot create", hitPath, err);
    if (const int err = create(wavePath, kWaveFileShare, e.WaveFile, e.WaveMapping); err != 0)
        return fail("Recording store: cannot create", wavePath, err);

    e.WaveFileSize = capacity;
    e.ParamFileSize = capacity;
    e.TickCount = GetStartTick();
    e.CreatedHere = true;
    e.Serial = NextPairSerial++;
    e.WaveIndex = std::make_shared<WaveOffsetIndex>((capacity - kDataOffset) / kWaveHeaderSize + 1);
    if (n > 0) {
        e.ParamStartIndex = PairTable[n - 1].ParamStartIndex + PairTable[n - 1].ParamCount;
        e.WaveStartIndex = PairTable[n - 1].WaveStartIndex + PairTable[n - 1].WaveCount;
    } else {
        // A cycling recording of one pair continues the numbering of the pair it has just
        // deleted; a new recording starts from its first numbers.
        e.ParamStartIndex = s;
        e.WaveStartIndex = w;
    }
    // The new pair's header carries its own counters from the start: a recording that ends
    // without a close still opens with the right numbering.
    std::string header;
    const int built = HeaderWithCounters(e, header, false);
    if (built < 0)
        HeaderBytes(g_SystemConfig.GetHeaderText(), header);
    if (!header.empty()) {
        if (!WriteHeaderText(e.ParamFile, header))
            return fail("Recording store: cannot write header of", hitPath, errno);
        if (!WriteHeaderText(e.WaveFile, header))
            return fail("Recording store: cannot write header of", wavePath, errno);
    }
    PairCount.store(n + 1, std::memory_order_release);
    CreateError.store(0);
    return 1;
}

namespace {

// The file offset just past the last record an index holds that checked out: records behind
// it, damaged ones included, are none a reader takes.
uint32_t WaveRecordsEnd(int fd, const WaveOffsetIndex& index, uint32_t found)
{
    while (found > 0 && found <= index.Size() && index.IsDamaged(found - 1))
        --found;
    if (found == 0 || found > index.Size())
        return kDataOffset;
    const uint32_t at = index.At(found - 1);
    WaveRecord h{};
    if (!ReadAt(fd, &h, sizeof h, at))
        return at;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + WaveRecordSize(h.sampleCount), UINT32_MAX));
}

} // namespace

bool CKEMDataFileManager::OwnHeaderRegion(int fd, const DataFilePair& counters, std::vector<char>& region)
{
    std::string utf8;
    TiXmlDocument doc;
    DataFilePair read;
    if (!ReadHeaderRegionText(fd, utf8) || !ReadHeaderCounters(utf8, read, doc))
        return false;
    recording_file::WriteCounters(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile"), counters);
    std::string cp936;
    if (!HeaderBytes(settings_xml::Print(doc, "\n"), cp936))
        return false;
    region.assign(kHeaderRegionSize, 0);
    std::memcpy(region.data(), cp936.data(), cp936.size());
    return true;
}

int CKEMDataFileManager::OpenRecordedGroup(LaterSteps& later, bool recomputed)
{
    std::lock_guard table(TableLock);
    PairTable[0] = DataFilePair{};
    PairTable[0].DataOffset = kDataOffset;
    PairTable[0].WaveDataSize = kDataOffset;

    const std::string name = FileLabel;
    DataFilePair g;
    {
        int fd = OpenPairFile(FolderPath + name, 0, false, kHitFileShare);
        if (fd < 0)
            return 0;
        int ok = ReadHeaderAndTags(fd, g, 0);
        CloseFd(fd);
        // A header torn by a kill: the other file of the pair tells the recording.
        if (const std::string other = OtherFileOfPair(FolderPath + name); !ok && !other.empty()) {
            fd = OpenFile(other, O_RDONLY);
            ok = fd >= 0 && ReadHeaderAndTags(fd, g, 0);
            CloseFd(fd);
        }
        if (!ok)
            return 0;
        later.TagsRead = true;
    }
    const size_t p = name.find('_');
    if (name.size() < 17 || p == std::string::npos || p < 1) {
        later.Close = true;
        return 0;
    }
    std::vector<std::string> names;
    if (!ListGroup(FolderPath, name, names))
        return 0;
    // From here on the label names the pairs, as for a recording made here.
    FileLabel = name.substr(0, p);

    // Newest first, so that a folder holding more pairs than the table keeps the newest.
    struct Candidate {
        std::string Base;
        SYSTEMTIME Time{};
    };
    std::vector<Candidate> candidates;
    for (std::string& base : UniqueBases(names)) {
        Candidate c{std::move(base), {}};
        ParsePairTime(c.Base, c.Time);
        candidates.push_back(std::move(c));
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return CompareSystemTime(a.Time, b.Time) > 0;
    });

    std::vector<DataFilePair> opened;
    // Its sizes are 32-bit: a file of 4 GiB or more fails the whole opening, and says so.
    const auto tooBig = [&](DataFilePair& e, const std::string& file) {
        ClosePairHandles(e);
        for (DataFilePair& o : opened)
            ClosePairHandles(o);
        KEM_LOG("Recording store: " + file + " is 4 GiB or more; the recording is not opened");
        later.TooBig = true;
        later.Close = true;
        return 0;
    };
    for (const Candidate& c : candidates) {
        const std::string f = FolderPath + c.Base;
        DataFilePair e;
        e.DataOffset = kDataOffset;
        // The pair's two headers are rewritten one after the other: a program killed between
        // the two, or during one, leaves one behind or torn. The pair is known by the header
        // that reads; each side takes the counters of the header that counts more of it, held
        // below to the records its file holds.
        DataFilePair h;
        DataFilePair hp;
        bool hitHeader = false;
        bool taken = false;
        if (FileExists(f + ".pra")) {
            e.ParamFile = OpenPairFile(f + ".pra", 0, recomputed, kHitFileShare);
            uint64_t length = 0;
            hitHeader = e.ParamFile >= 0 && ReadFileCounters(e.ParamFile, hp);
            if (e.ParamFile < 0 || (hitHeader && hp.TickCount != g.TickCount) || !FileLength(e.ParamFile, length)) {
                ClosePairHandles(e);
                continue;
            }
            if (length >= kFileSizeLimit)
                return tooBig(e, f + ".pra");
            e.ParamFileSize = static_cast<uint32_t>(length);
            e.ParamMapping.Create(e.ParamFile, e.ParamFileSize);
            taken = true;
            h = hp;
        }
        if (!FileExists(f + ".aed")) {
            // Opened to be recomputed, a pair with no waveforms would lose its hits and
            // gain none: it is left as it is.
            if (!taken || !hitHeader || recomputed) {
                ClosePairHandles(e);
                continue;
            }
        } else {
            DataFilePair hw;
            e.WaveFile = OpenPairFile(f + ".aed", 0, recomputed, kWaveFileShare);
            const bool waveHeader = e.WaveFile >= 0 && ReadFileCounters(e.WaveFile, hw);
            if (e.WaveFile < 0 || (waveHeader && hw.TickCount != g.TickCount) || (!waveHeader && !hitHeader)) {
                ClosePairHandles(e);
                continue;
            }
            uint64_t length = 0;
            FileLength(e.WaveFile, length);
            if (length >= kFileSizeLimit)
                return tooBig(e, f + ".aed");
            e.WaveMapping.Create(e.WaveFile, static_cast<uint32_t>(length));
            e.WaveFileSize = static_cast<uint32_t>(length);
            e.WaveDataSize = static_cast<uint32_t>(length);
            if (waveHeader) {
                h = hw;
                if (hitHeader && hp.ParamCount > hw.ParamCount) {
                    h.ParamStartIndex = hp.ParamStartIndex;
                    h.ParamCount = hp.ParamCount;
                }
                if (hitHeader && hp.WaveCount > hw.WaveCount) {
                    h.WaveStartIndex = hp.WaveStartIndex;
                    h.WaveCount = hp.WaveCount;
                }
            }
            if (!waveHeader || !hitHeader)
                KEM_LOG("Recording store: a header of " + c.Base + " cannot be read; the other one is taken");
        }
        if (opened.size() == static_cast<size_t>(kMaxPairs)) {
            ClosePairHandles(e);
            KEM_LOG("Recording store: the recording holds more than " + std::to_string(kMaxPairs) +
                    " pairs; only the newest are opened");
            break;
        }
        e.ParamStartIndex = h.ParamStartIndex;
        e.ParamCount = h.ParamCount;
        e.WaveStartIndex = h.WaveStartIndex;
        e.WaveCount = h.WaveCount;
        e.TickCount = h.TickCount;
        e.CreateTime = c.Time;
        // Counts from a header are held to what the files can hold.
        if (h.DataOffset != kDataOffset)
            KEM_LOG("Recording store: header offset " + std::to_string(h.DataOffset) + " taken as " +
                    std::to_string(kDataOffset) + " in " + c.Base);
        if (e.ParamFile >= 0)
            e.ParamCount = RecordsHeld(e.ParamCount, e.ParamFileSize, kHitSize);
        if (e.WaveFile >= 0) {
            const uint32_t maxRecords = e.WaveFileSize > kDataOffset ? (e.WaveFileSize - kDataOffset) / kWaveHeaderSize : 0;
            e.WaveIndex = std::make_shared<WaveOffsetIndex>(std::min<uint32_t>(e.WaveCount, maxRecords) + 1);
            const uint32_t found =
                IndexWaveFile(e.WaveFile, e.WaveFileSize, e.WaveStartIndex, std::min<uint32_t>(e.WaveCount, maxRecords), *e.WaveIndex);
            if (found != e.WaveCount)
                KEM_LOG("Recording store: " + std::to_string(found) + " of " + std::to_string(e.WaveCount) +
                        " waveforms readable in " + c.Base + ".aed");
            e.WaveCount = found;
            // A file left at its full size by a program that died ends in zeros behind them.
            e.WaveDataSize = WaveRecordsEnd(e.WaveFile, *e.WaveIndex, found);
        }
        e.Recomputed = recomputed;
        opened.push_back(e);
    }
    std::reverse(opened.begin(), opened.end());
    for (size_t i = 0; i < opened.size(); ++i) {
        opened[i].CurFileIndex = static_cast<uint32_t>(i);
        opened[i].Serial = NextPairSerial++;
        PairTable[i] = opened[i];
    }
    PairCount.store(static_cast<int>(opened.size()), std::memory_order_release);
    return 1;
}

bool CKEMDataFileManager::IsCurrentFileFull()
{
    if (DriveKind() == kReplayOwnKind)
        return false;
    const PairSize size = ComputePairSize(g_SystemConfig.SaveFileMaxSize, g_SystemConfig.bSaveFile);
    uint64_t hitBytes = 0;
    uint32_t waveDataSize = 0;
    {
        std::lock_guard table(TableLock);
        const int n = GetPairCount();
        if (n == 0)
            return false;
        const DataFilePair& e = PairTable[n - 1];
        uint32_t saved = e.ParamStartIndex + e.ParamCount;
        if (const IRecordingDriverState* d = CurrentDriverState(); d != nullptr && d->HasDriver())
            saved = d->SavedHitCount();
        // A late writer moves the new pair's start on just before it publishes its count.
        hitBytes = uint64_t{SeqDistance(e.ParamStartIndex, saved)} * kHitSize;
        waveDataSize = e.WaveDataSize;
        const double limit = 0.9 * size.Nominal;
        if (static_cast<double>(hitBytes) < limit && static_cast<double>(waveDataSize) < limit)
            return false;
        // Counted under the table's lock, which a switch holds until it has reset the count: a
        // request is one for the pair it found full, never one left over for the next pair.
        SwitchRequests.fetch_add(1);
    }
    return true;
}

void CKEMDataFileManager::ClosePairHandles(DataFilePair& pair)
{
    pair.WaveMapping.Close();
    pair.ParamMapping.Close();
    CloseFd(pair.WaveFile);
    CloseFd(pair.ParamFile);
}

void CKEMDataFileManager::DeletePairFiles(const DataFilePair& pair, bool retry)
{
    for (const char* ext : {".pra", ".aed"}) {
        const std::string path = PairFileName(FolderPath, FileLabel, pair.CreateTime, ext);
        if (!FileExists(path))
            continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (!retry || std::chrono::steady_clock::now() >= until) {
                LogErrno("Recording store: cannot delete", path, errno);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

int CKEMDataFileManager::SwitchToNextFilePair()
{
    if (DriverSampleState() != 1 || DriveKind() == kReplayOwnKind)
        return 1;
    LaterSteps later;
    const int result = SwitchPairs(later);
    RunLaterSteps(later);
    return result;
}

int CKEMDataFileManager::SwitchPairs(LaterSteps& later)
{
    std::lock_guard switching(SwitchLock);
    IsSwitching.store(1, std::memory_order_release);
    auto finish = [&](int result) {
        SwitchRequests.store(0);
        IsSwitching.store(0, std::memory_order_release);
        return result;
    };

    std::unique_lock table(TableLock);
    // No request pending: the other writer switched for both, or a stop asks only so that
    // what is pending is done. The pair limit is for a writer that needs a next pair: tested
    // here, it would stop the recording as the last pair begins.
    if (SwitchRequests.load() == 0)
        return finish(1);
    // The first writer to find the pair full waits for the other one, unless the other
    // holds no window (nothing more goes into this pair then) or sampling has ended (the
    // other idles and will not ask).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SwitchWait.load());
    while (SwitchRequests.load() < WriterCount && WriteViewCount() > 0 && DriverSampleState() == 1 &&
           std::chrono::steady_clock::now() < until) {
        table.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        table.lock();
    }
    // Stopped meanwhile: the stop closes the recording, a new pair would stay empty.
    if (DriverSampleState() != 1)
        return finish(1);
    const int maxCount = std::min<int>(g_SystemConfig.SaveFileMaxCount, kMaxPairs);
    if (g_SystemConfig.SaveFileCycle == 0 && GetPairCount() >= maxCount) {
        later.LimitReached = true;
        return finish(1);
    }
    // The pair being left gets its counters now; a pair that is deleted next needs none.
    if (GetPairCount() > 0)
        WriteCountersToHeaders(PairTable[GetPairCount() - 1], true);
    while (GetPairCount() > 0 && GetPairCount() >= maxCount) {
        ClosePairHandles(PairTable[0]);
        DeletePairFiles(PairTable[0], true);
        const int n = GetPairCount();
        // The vacated last entry keeps its values: a one-pair cycle numbers on from it.
        for (int i = 0; i + 1 < n; ++i)
            PairTable[i] = PairTable[i + 1];
        PairTable[n - 1].ParamFile = -1;
        PairTable[n - 1].WaveFile = -1;
        PairTable[n - 1].ParamMapping = FileMapping{};
        PairTable[n - 1].WaveMapping = FileMapping{};
        PairCount.store(n - 1, std::memory_order_release);
    }
    // The pairs left behind give back the room they were given and never filled, or a
    // recording of many pairs would hold the room of all of them until it is closed and the
    // disk could run out for the next one.
    for (int i = 0; i < GetPairCount(); ++i)
        GiveBackBlocksBehindRecords(PairTable[i]);
    const PairSize size = ComputePairSize(g_SystemConfig.SaveFileMaxSize, g_SystemConfig.bSaveFile);
    if (!OpenNewPair(size.Capacity, later)) {
        later.PairNotCreated = LastCreateError() != 0 ? LastCreateError() : EIO;
        return finish(0);
    }
    return finish(1);
}

void CKEMDataFileManager::GiveBackBlocksBehindRecords(const DataFilePair& pair)
{
    constexpr uint64_t kStep = 65536;
    auto giveBack = [&](int fd, uint64_t end) {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            return;
        // The file keeps its size: only its blocks behind the records go, so every offset a
        // reader may map stays inside the file.
        const uint64_t from = (end + kStep - 1) / kStep * kStep;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (from >= size || static_cast<uint64_t>(st.st_blocks) * 512 <= from + kStep)
            return; // nothing behind the records, or given back already
        // A view may reach behind the records: a late writer's window or a reader's.
        if (HasViewOf(fd))
            return;
        if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                        static_cast<off_t>(size - from)) != 0 &&
            errno != EOPNOTSUPP)
            LogErrno("Recording store: cannot give back the unused room of", FileLabel, errno);
    };
    giveBack(pair.ParamFile, uint64_t{pair.DataOffset} + uint64_t{kHitSize} * pair.ParamCount);
    giveBack(pair.WaveFile, pair.WaveDataSize);
}

int CKEMDataFileManager::HeaderWithCounters(const DataFilePair& pair, std::string& cp936, bool quiet, bool whole)
{
    const std::string text = g_SystemConfig.GetHeaderText();
    std::lock_guard lock(HeaderDocLock);
    if (!HeaderDoc || text != HeaderDocText) {
        auto doc = std::make_unique<TiXmlDocument>();
        if (!settings_xml::ParseText(text, *doc))
            doc.reset();
        HeaderDoc = std::move(doc);
        HeaderDocText = text;
    }
    TiXmlElement* root = HeaderDoc ? HeaderDoc->FirstChildElement("TARQ") : nullptr;
    TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
    if (dataFile == nullptr)
        return -1;
    recording_file::WriteCounters(dataFile, pair);
    if (HeaderBytes(settings_xml::Print(*HeaderDoc, "\n"), cp936, true))
        return 1;
    if (whole)
        return 0;
    // A recording's header is read back without its view layout: one that has outgrown the
    // region (views opened since the last tag) goes without it rather than without counters.
    TiXmlDocument shorter(*HeaderDoc);
    TiXmlElement* shorterRoot = shorter.FirstChildElement("TARQ");
    if (TiXmlElement* viewGroup = shorterRoot->FirstChildElement("ViewGroup")) {
        TiXmlElement none("ViewGroup");
        none.SetAttribute("ViewGroupCount", 0);
        shorterRoot->ReplaceChild(viewGroup, none);
    }
    if (!HeaderBytes(settings_xml::Print(shorter, "\n"), cp936, quiet))
        return 0;
    if (!quiet)
        KEM_LOG("Recording store: the settings text does not fit the header region with the view layout; header written without it");
    return 1;
}

bool CKEMDataFileManager::WriteCountersToHeaders(DataFilePair& pair, bool quiet)
{
    if (!pair.CreatedHere || (pair.ParamFile < 0 && pair.WaveFile < 0))
        return false;
    // A snapshot: the waveform count before the data size, so the size covers the count.
    DataFilePair counters;
    counters.CurFileIndex = pair.CurFileIndex;
    counters.ParamStartIndex = pair.ParamStartIndex;
    counters.ParamCount = pair.ParamCount.load();
    counters.WaveStartIndex = pair.WaveStartIndex;
    counters.WaveCount = pair.WaveCount.load();
    counters.WaveDataSize = pair.WaveDataSize.load();
    counters.DataOffset = pair.DataOffset;
    counters.WaveFileSize = pair.WaveFileSize;
    counters.TickCount = pair.TickCount;
    // Taken before the text is: a tag added meanwhile leaves the pair to be written again.
    const size_t textHash = std::hash<std::string>{}(g_SystemConfig.GetHeaderText());
    std::string header;
    if (HeaderWithCounters(counters, header, quiet) <= 0)
        return false;
    bool ok = true;
    for (int fd : {pair.ParamFile, pair.WaveFile}) {
        if (fd >= 0 && !WriteHeaderText(fd, header))
            ok = false;
    }
    if (ok) {
        pair.HeaderParamCount = counters.ParamCount;
        pair.HeaderWaveCount = counters.WaveCount;
        pair.HeaderTextHash = textHash;
    }
    return ok;
}

int CKEMDataFileManager::RefreshNewestHeader()
{
    if (DriveKind() == kReplayOwnKind)
        return 0;
    const size_t textHash = std::hash<std::string>{}(g_SystemConfig.GetHeaderText());
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    if (n == 0 || IsSwitchingPairs())
        return 0;
    // Older pairs too: a writer that was late for a switch may have added to its pair after
    // that header was written, and moved the start of the pairs after it; and a tag added
    // since belongs in the full pairs as well, or a program killed now leaves it only in the
    // pairs made after it.
    int written = 0;
    for (int i = 0; i < n; ++i) {
        DataFilePair& e = PairTable[i];
        if (e.ParamCount == e.HeaderParamCount && e.WaveCount == e.HeaderWaveCount && e.HeaderTextHash == textHash)
            continue;
        written += WriteCountersToHeaders(e, true) ? 1 : 0;
    }
    return written > 0 ? 1 : 0;
}

void CKEMDataFileManager::StartHeaderRefresh()
{
    std::lock_guard lock(RefreshThreadLock);
    Recording = true;
    if (RefreshThread.joinable())
        return;
    try {
        RefreshThread = std::thread([this] { RunHeaderRefresh(); });
    } catch (const std::system_error&) {
        KEM_LOG("Recording store: no thread to refresh the headers; a recording is complete only once closed");
    }
}

void CKEMDataFileManager::RunHeaderRefresh()
{
    // Not tied to the writers' passes: a writer that goes quiet, or one that writes by its
    // own road, leaves its last records counted all the same.
    while (!RefreshStop.Wait(kHeaderRefreshInterval)) {
        if (Recording.load())
            RefreshNewestHeader();
    }
}

bool CKEMDataFileManager::WritesHeaders(const DataFilePair& pair)
{
    return pair.CreatedHere || pair.Recomputed;
}

bool CKEMDataFileManager::AnyWritesHeaders()
{
    std::lock_guard table(TableLock);
    for (int i = 0; i < GetPairCount(); ++i) {
        if (WritesHeaders(PairTable[i]))
            return true;
    }
    return false;
}

int CKEMDataFileManager::WriteFileHeader(int index, int /*final*/)
{
    {
        std::lock_guard table(TableLock);
        if (index < 0 || index >= GetPairCount())
            return 0;
        if (!WritesHeaders(PairTable[index]))
            return 1;
    }
    RebuildSettingsText();
    return WriteFinalHeader(index);
}

int CKEMDataFileManager::WriteFinalHeader(int index)
{
    std::lock_guard table(TableLock);
    if (index < 0 || index >= GetPairCount() || !WritesHeaders(PairTable[index]))
        return 0;
    DataFilePair& e = PairTable[index];
    std::string header;
    const int built = HeaderWithCounters(e, header, false);
    if (built < 0)
        return 0;
    const bool fits = built > 0;

    auto finishFile = [&](int fd, uint64_t end, const char* ext) {
        if (fd < 0)
            return;
        if (!WriteFinalCounters(fd, fits ? &header : nullptr, e))
            LogErrno("Recording store: cannot write header of", FileLabel + ext, errno);
        // A mapped view over the cut-off part would fault on its next touch.
        if (HasViewOf(fd)) {
            KEM_LOG(std::string("Recording store: file still mapped, not cut: ") + FileLabel + ext);
            return;
        }
        if (::ftruncate(fd, static_cast<off_t>(end)) != 0)
            LogErrno("Recording store: cannot cut", FileLabel + ext, errno);
    };
    finishFile(e.ParamFile, uint64_t{e.DataOffset} + uint64_t{kHitSize} * e.ParamCount, ".pra");
    // A recomputation writes no waveform: the recorded file keeps every byte it has.
    if (e.CreatedHere)
        finishFile(e.WaveFile, e.WaveDataSize, ".aed");
    else if (e.WaveFile >= 0 && !WriteFinalCounters(e.WaveFile, fits ? &header : nullptr, e))
        LogErrno("Recording store: cannot write header of", FileLabel + ".aed", errno);
    return 1;
}

bool CKEMDataFileManager::WriteFinalCounters(int fd, const std::string* header, const DataFilePair& counters)
{
    if (header != nullptr)
        return WriteHeaderText(fd, *header);
    // The settings in use outgrew the region (views opened since the last tag, or a session's
    // larger layout over a recording full of tags): the file keeps its own header, and its
    // counters still count every record the cut leaves in it.
    std::vector<char> region;
    if (!OwnHeaderRegion(fd, counters, region)) {
        KEM_LOG("Recording store: neither the settings in use nor the file's own header take the counters");
        errno = EFBIG;
        return false;
    }
    KEM_LOG("Recording store: the settings in use do not fit the header region; the file's own header takes the counters");
    return WriteAt(fd, region.data(), region.size(), 0);
}

int CKEMDataFileManager::CloseAll(int final)
{
    Recording = false;
    // Only what is written here gets its headers: a group opened for reading keeps the
    // settings and tags it was made with, whatever is in use when it is closed.
    if (AnyWritesHeaders())
        RebuildSettingsText();
    std::lock_guard switching(SwitchLock);
    IsSwitching.store(1, std::memory_order_release);
    {
        std::lock_guard table(TableLock);
        const int n = GetPairCount();
        for (int i = 0; i < n; ++i) {
            DataFilePair& e = PairTable[i];
            e.WaveMapping.Close();
            e.ParamMapping.Close();
            if (WritesHeaders(e) && (e.ParamFile >= 0 || e.WaveFile >= 0))
                WriteFinalHeader(i);
            ClosePairHandles(e);
        }
        if (g_SystemConfig.bSaveFile == 0) {
            for (int i = 0; i < n; ++i) {
                if (PairTable[i].CreatedHere)
                    DeletePairFiles(PairTable[i], false);
            }
        }
        // Emptied before the flag drops: no reader finds pairs listed whose files are shut.
        ClearTable();
    }
    // A recomputation ends with its stop (final 0), which keeps what it recomputed. Closed
    // otherwise, or stopped as the program is ended from outside, it did not finish: the
    // recorded hit files go back.
    const bool putBack = PutBackAtClose.exchange(false) || final != 0;
    if (RecomputeJournal >= 0)
        recompute_journal::End(RecomputeJournal, RecomputeJournalPath, putBack);
    RecordedHitsPutBack = RecomputeJournal >= 0 && putBack;
    RecomputeJournal = -1;
    IsSwitching.store(0, std::memory_order_release);
    return 1;
}

void CKEMDataFileManager::PutBackRecomputationOnClose()
{
    PutBackAtClose.store(true);
}

void CKEMDataFileManager::ClearTable()
{
    std::lock_guard table(TableLock);
    PairCount.store(0, std::memory_order_release);
    FirstSerialOfRecording = NextPairSerial;
    for (DataFilePair& e : PairTable)
        e = DataFilePair{};
}

int CKEMDataFileManager::ReadFileHeader(int fd, DataFilePair& pair, int apply)
{
    if (!ReadHeaderAndTags(fd, pair, apply))
        return 0;
    g_ErrorEvent.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, KEM_SOURCE_FILE, __LINE__);
    return 1;
}

bool CKEMDataFileManager::ReadHeaderAndTags(int fd, DataFilePair& pair, int apply)
{
    std::string text;
    if (!ReadHeaderRegionText(fd, text))
        return false;
    if (apply && !g_SystemConfig.ApplyRecordingHeader(text))
        return false;
    TiXmlDocument doc;
    if (!ReadHeaderCounters(text, pair, doc))
        return false;
    g_SystemConfig.ReadTags(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile"));
    return true;
}

std::string CKEMDataFileManager::GetCurrentFileName()
{
    std::lock_guard table(TableLock);
    if (GetPairCount() == 0)
        return std::string();
    return PairFileName("", FileLabel, PairTable[0].CreateTime, ".pra");
}

namespace {

// [Start, Start + Count) of the records the pair's open file of one kind holds, as distances
// from the first pair's first number: the numbers wrap, the distances within a store do not.
struct PairRun {
    uint64_t Start = 0;
    uint64_t End = 0;
};

PairRun HitRun(const DataFilePair& p, uint32_t first)
{
    if (p.ParamFile < 0)
        return {};
    const uint32_t start = p.ParamStartIndex - first;
    return {start, uint64_t{start} + p.ParamCount};
}

PairRun WaveRun(const DataFilePair& p, uint32_t first)
{
    if (p.WaveFile < 0)
        return {};
    const uint32_t start = p.WaveStartIndex - first;
    return {start, uint64_t{start} + p.WaveCount};
}

uint32_t Clamped(uint64_t v)
{
    return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
}

template <typename Run>
CKEMDataFileManager::HeldRecords Held(const DataFilePair* pairs, int n, uint32_t first, Run run)
{
    CKEMDataFileManager::HeldRecords held;
    held.First = first;
    uint64_t end = 0;
    uint64_t count = 0;
    for (int i = 0; i < n; ++i) {
        const PairRun r = run(pairs[i], first);
        if (r.End <= r.Start)
            continue;
        end = std::max(end, r.End);
        count += r.End - r.Start;
    }
    held.End = first + Clamped(end);
    held.Count = Clamped(count);
    return held;
}

template <typename Run>
uint32_t NextHeld(const DataFilePair* pairs, int n, uint32_t first, uint32_t index, Run run)
{
    if (n == 0 || SeqBefore(index, first))
        return index;
    const uint32_t at = index - first;
    uint64_t next = UINT64_MAX;
    for (int i = 0; i < n; ++i) {
        const PairRun r = run(pairs[i], first);
        if (r.End <= at || r.End <= r.Start)
            continue;
        next = std::min<uint64_t>(next, std::max<uint64_t>(r.Start, at));
    }
    return next == UINT64_MAX ? index : first + static_cast<uint32_t>(next);
}

template <typename Run>
uint32_t HeldBelow(const DataFilePair* pairs, int n, uint32_t first, uint32_t index, Run run)
{
    if (SeqBefore(index, first))
        return 0;
    const uint64_t limit = index - first;
    // The pairs of a group hold numbers of their own, one after the other.
    uint64_t inside = 0;
    for (int i = 0; i < n; ++i) {
        const PairRun r = run(pairs[i], first);
        const uint64_t to = std::min<uint64_t>(r.End, limit);
        if (to > r.Start)
            inside += to - r.Start;
    }
    return Clamped(inside);
}

} // namespace

CKEMDataFileManager::HeldRecords CKEMDataFileManager::HeldHits()
{
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    return Held(PairTable, n, n > 0 ? PairTable[0].ParamStartIndex : 0, HitRun);
}

CKEMDataFileManager::HeldRecords CKEMDataFileManager::HeldWaves()
{
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    return Held(PairTable, n, n > 0 ? PairTable[0].WaveStartIndex : 0, WaveRun);
}

uint32_t CKEMDataFileManager::NextHeldHit(uint32_t index)
{
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    return NextHeld(PairTable, n, n > 0 ? PairTable[0].ParamStartIndex : 0, index, HitRun);
}

uint32_t CKEMDataFileManager::HeldHitsBelow(uint32_t index)
{
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    return n > 0 ? HeldBelow(PairTable, n, PairTable[0].ParamStartIndex, index, HitRun) : index;
}

uint32_t CKEMDataFileManager::NextHeldWave(uint32_t index)
{
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    return NextHeld(PairTable, n, n > 0 ? PairTable[0].WaveStartIndex : 0, index, WaveRun);
}

int CKEMDataFileManager::PrepareRecordingGroup(const std::string& folderIn, const std::string& name, bool checkOnly,
                                               GroupRefusal* why, int* cannotWrite)
{
    const auto refuse = [why](GroupRefusal reason) {
        if (why != nullptr)
            *why = reason;
        return 0;
    };
    const std::string folder = WithSeparator(folderIn);
    const size_t p = name.find('_');
    if (name.size() < 17 || p == std::string::npos || p < 1)
        return 1;
    if (!IsPlainFileName(name))
        return 0;
    // A recomputation cut before is put back first: its files are the recording's again.
    MendAfterKilledWriters(folder);
    DataFilePair g;
    {
        bool ok = false;
        for (const std::string& path : {folder + name, OtherFileOfPair(folder + name)}) {
            int fd = path.empty() || ok ? -1 : OpenFile(path, O_RDONLY);
            ok = ok || (fd >= 0 && ReadFileCounters(fd, g));
            CloseFd(fd);
        }
        if (!ok)
            return 0;
    }
    std::vector<std::string> names;
    if (!ListGroup(folder, name, names))
        return 0;
    // The pairs are those the recomputing open will take, known as it knows them: each has a
    // header that reads and none of another recording. Every one of their hit files is moved
    // aside, a pair with no waveform file too: its hits cannot be recomputed, and the store
    // would otherwise count them as none and cut them.
    // Nothing is moved while another program writes a file of the group (a recording still
    // going) or reads one as finished: every file's sharing is asked first, as the
    // recomputing open will take it, and held until the end, so that none starts meanwhile.
    struct Member {
        std::string Base;
        int Wave = -1;
        int Hit = -1;
        std::vector<char> Region; // the header both files get, when there are waveforms
        std::vector<char> Recorded; // the waveform file's header region as it was
        uint64_t WaveLength = 0;
    };
    std::vector<Member> members;
    const auto release = [&members] {
        for (Member& m : members) {
            CloseFd(m.Wave);
            CloseFd(m.Hit);
        }
    };
    bool namedHasWaves = false;
    bool groupHasWaves = false;
    for (const std::string& base : UniqueBases(names)) {
        const std::string f = folder + base;
        Member m;
        m.Base = base;
        const bool hitExists = FileExists(f + ".pra");
        const bool waveExists = FileExists(f + ".aed");
        if (hitExists)
            m.Hit = OpenFile(f + ".pra", O_RDONLY);
        if (waveExists)
            m.Wave = OpenFile(f + ".aed", O_RDONLY);
        DataFilePair hp;
        DataFilePair hw;
        const bool hitHeader = m.Hit >= 0 && ReadFileCounters(m.Hit, hp);
        const bool waveHeader = m.Wave >= 0 && ReadFileCounters(m.Wave, hw);
        if ((hitExists && m.Hit < 0) || (waveExists && m.Wave < 0) || (!hitHeader && !waveHeader) ||
            (hitHeader && hp.TickCount != g.TickCount) || (waveHeader && hw.TickCount != g.TickCount)) {
            CloseFd(m.Hit);
            CloseFd(m.Wave);
            continue;
        }
        if (folder + name == f + ".pra" || folder + name == f + ".aed")
            namedHasWaves = m.Wave >= 0;
        const auto takeShare = [](int fd) {
            return fd < 0 || platform::TakeFileShare(fd, platform::kFileRead | platform::kFileWrite, platform::kShareRead);
        };
        const bool waveFree = takeShare(m.Wave);
        const bool hitFree = waveFree && takeShare(m.Hit);
        // The counters the store would take, with no hit counted: a recomputation that does
        // not finish leaves a group that counts only what it holds.
        DataFilePair counters = waveHeader ? hw : hp;
        if (waveHeader && hitHeader && hp.WaveCount > hw.WaveCount) {
            counters.WaveStartIndex = hp.WaveStartIndex;
            counters.WaveCount = hp.WaveCount.load();
        }
        groupHasWaves = groupHasWaves || (waveHeader && counters.WaveCount > 0);
        counters.ParamStartIndex = 0;
        counters.ParamCount = 0;
        bool built = m.Wave < 0 || OwnHeaderRegion(waveHeader ? m.Wave : m.Hit, counters, m.Region);
        if (built && m.Wave >= 0) {
            built = FileLength(m.Wave, m.WaveLength);
            m.Recorded.resize(static_cast<size_t>(std::min<uint64_t>(m.WaveLength, kHeaderRegionSize)));
            built = built && ReadAt(m.Wave, m.Recorded.data(), m.Recorded.size(), 0);
        }
        members.push_back(std::move(m));
        if (!waveFree || !hitFree) {
            KEM_LOG("Recording store: " + f + " is in use by another program; its hits are not recomputed");
            release();
            return refuse(GroupRefusal::InUse);
        }
        if (!built) {
            KEM_LOG("Recording store: the header of " + f + " cannot be rebuilt; its hits are not recomputed");
            release();
            return 0;
        }
    }
    // A name whose pair has no waveform file leaves nothing to open, and a group of no waveform
    // nothing to recompute from: refused before a file moves.
    if (!namedHasWaves || !groupHasWaves) {
        KEM_LOG("Recording store: " + folder + name + " has no waveform to recompute hits from");
        release();
        return refuse(GroupRefusal::NoWaves);
    }
    // Every file is rewritten or moved, and new hit files made in the folder: a medium that
    // takes no writes is told before anything is asked.
    std::vector<std::string> written{folder.empty() ? std::string(".") : folder};
    for (const Member& m : members) {
        for (const char* ext : {".pra", ".aed"}) {
            if (FileExists(folder + m.Base + ext))
                written.push_back(folder + m.Base + ext);
        }
    }
    for (const std::string& path : written) {
        if (::access(path.c_str(), W_OK) != 0) {
            const int err = errno;
            LogErrno("Recording store: hits cannot be recomputed, no writing to", path, err);
            if (cannotWrite != nullptr)
                *cannotWrite = err;
            release();
            return refuse(GroupRefusal::CannotWrite);
        }
    }
    if (checkOnly) {
        release();
        return 1;
    }
    // What is to change is written down whole before anything changes: a preparation that
    // fails part-way (a full disk) puts it back at once, one cut by a kill is put back when
    // the recording is opened next, and so is a recomputation that does not finish.
    std::vector<recompute_journal::Member> plan;
    for (const Member& m : members) {
        recompute_journal::Member p;
        p.Base = m.Base;
        p.Waves = m.Wave >= 0;
        p.WaveLength = m.WaveLength;
        p.Region.assign(m.Recorded.begin(), m.Recorded.end());
        if (m.Hit >= 0) {
            for (int n = 0;; ++n) {
                const std::string target = m.Base + ".pra.bak" + std::to_string(n);
                if (!FileExists(folder + target)) {
                    p.MovedTo = target;
                    break;
                }
            }
        }
        plan.push_back(std::move(p));
    }
    const std::string journalPath = recompute_journal::PathFor(folder, name);
    const int journal = recompute_journal::Write(journalPath, plan);
    if (journal < 0) {
        LogErrno("Recording store: cannot write", journalPath, errno);
        release();
        return 0;
    }
    const auto fail = [&] {
        recompute_journal::End(journal, journalPath, true);
        release();
        return 0;
    };
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const std::string hitPath = folder + m.Base + ".pra";
        const std::string wavePath = folder + m.Base + ".aed";
        const std::vector<char>& region = m.Region;
        // The waveform file's header counts no hit before the old hit file goes.
        if (m.Wave >= 0) {
            int wave = OpenFile(wavePath, O_RDWR);
            const bool ok = wave >= 0 && WriteAt(wave, region.data(), region.size(), 0) && ::fdatasync(wave) == 0;
            const int err = errno;
            CloseFd(wave);
            if (!ok) {
                LogErrno("Recording store: cannot prepare", wavePath, err);
                return fail();
            }
        }
        if (m.Hit >= 0 && ::rename(hitPath.c_str(), (folder + plan[i].MovedTo).c_str()) != 0) {
            LogErrno("Recording store: cannot move aside", hitPath, errno);
            return fail();
        }
        if (m.Wave < 0)
            continue;
        int hit = OpenFile(hitPath, O_RDWR | O_CREAT | O_TRUNC);
        if (hit < 0) {
            LogErrno("Recording store: cannot create", hitPath, errno);
            return fail();
        }
        const int err = Preallocate(hit, kRecomputeHitFileSize);
        const bool ok = err == 0 && WriteAt(hit, region.data(), region.size(), 0);
        CloseFd(hit);
        if (!ok) {
            LogErrno("Recording store: cannot prepare", hitPath, err != 0 ? err : errno);
            return fail();
        }
    }
    // Held from here by the store that opens the group to recompute it.
    ::close(journal);
    release();
    return 1;
}

int CKEMDataFileManager::CheckDiskSpace(const std::string& path, int requiredMB)
{
    // The free space of the file system that holds path, or of its nearest existing parent.
    double freeBytes = 0;
    std::error_code ec;
    fs::path probe = path.empty() ? fs::path(".") : fs::path(path);
    while (!probe.empty() && !fs::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe)
        probe = probe.parent_path();
    struct statvfs st {};
    if (!probe.empty() && ::statvfs(probe.c_str(), &st) == 0)
        freeBytes = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
    const double freeMB = freeBytes / 1048576.0;
    if (requiredMB > freeMB) {
        ShowUserMessage(g_SystemConfig.LangID == 4
                            ? FormatText("存储数据所在分区空间( %.fM )不够 %dM \n 请改变存储文件大小和数目!", freeMB, requiredMB)
                            : FormatText("Disk partition free space (%.fM) is not enough %dM \n Please change the storage "
                                         "file size and number.",
                                         freeMB, requiredMB));
        return 0;
    }
    return 1;
}

void CKEMDataFileManager::MendAfterKilledWriters(const std::string& folder)
{
    const std::string f = WithSeparator(folder);
    platform::MendAfterKilledWriters(f.empty() ? fs::path(".") : fs::path(f));
    recompute_journal::PutBackCut(f);
}

bool CKEMDataFileManager::RecordedHitsLeftAside(const std::string& folder, const std::string& name)
{
    const size_t dot = name.rfind('.');
    return recompute_journal::LeftAside(WithSeparator(folder), dot == std::string::npos ? name : name.substr(0, dot));
}

int CKEMDataFileManager::FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? 1 : 0;
}

int CKEMDataFileManager::ReadDataFileElement(const TiXmlElement* dataFile)
{
    if (dataFile == nullptr)
        return 1;
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    if (n < kMaxPairs)
        recording_file::ReadCounters(dataFile, PairTable[n]);
    return 1;
}

int CKEMDataFileManager::WriteDataFileElement(TiXmlElement* dataFile)
{
    if (dataFile == nullptr)
        return 1;
    // Settings documents are built with a fresh element: nothing to do, and no lock taken.
    bool any = false;
    for (const char* name : kCounterNames)
        any = any || dataFile->Attribute(name) != nullptr;
    if (!any)
        return 1;
    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    if (n > 0)
        UpdatePresentCounters(dataFile, PairTable[n - 1]);
    return 1;
}

bool CKEMDataFileManager::HasViewOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    std::lock_guard lock(ViewLock);
    for (const ViewEntry& v : ViewTable) {
        if (v.Handed != nullptr && v.Device == static_cast<uint64_t>(st.st_dev) &&
            v.Inode == static_cast<uint64_t>(st.st_ino))
            return true;
    }
    return false;
}

int CKEMDataFileManager::WriteViewCount()
{
    std::lock_guard lock(ViewLock);
    int n = 0;
    for (const ViewEntry& v : ViewTable)
        n += (v.Handed != nullptr && v.Write) ? 1 : 0;
    return n;
}

void AddDataFileManagerGlobalHooks()
{
    AddGlobalObjectHook(
        GlobalObjectSlot::DataFileManager,
        [] {
            g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
            return 1;
        },
        [] {
            g_DataFileManager.CloseAll(1);
            g_SystemConfig.SetRecordingCounters(nullptr);
        });
}
