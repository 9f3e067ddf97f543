/*
 * Works out which files in a folder form one recording, from their names and headers alone.
 * GetGroupFiles and GetGroupFilePairs each collect into a scratch list and then sort it by the
 * number in the names. Collecting mends the folder, reads the given file's header for its
 * TickCount, lists names by wildcard and keeps the files whose headers carry the same tick.
 * ReadHeader parses the counters first, because finding a file's last record depends on them. No
 * state is kept between calls; each one reads the folder afresh.
 */
#include "HardDrive/FileGroupManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/Wildcard.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/PositionedIo.h"

using platform::ReadAt;

namespace {

// Stands for the part of a name between its last "_" and its extension.
constexpr const char* kSixteen = "????????????????";

// Changes ASCII letters only, so the locale has no say and the bytes of a UTF-8 name stay as they
// are.
std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Takes the last four characters, dot or not; in upper case, so that ".aed" and ".AED" compare
// equal.
std::string Extension(const std::string& path)
{
    return path.size() >= 4 ? Upper(path.substr(path.size() - 4)) : std::string();
}

bool IsDataExtension(const std::string& upperExt)
{
    return upperExt == ".AED" || upperExt == ".PRA";
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing "/", so folder + name is a usable path. A bare file name gives an empty
// folder, which Search opens as ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name without its extension.
std::string Title(const std::string& path)
{
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A data file with a label: its name ends in ".aed"/".pra" and holds a "_".
bool IsGroupMember(const std::string& path)
{
    return IsDataExtension(Extension(path)) && FileName(path).find('_') != std::string::npos;
}

// The regular files of folder whose names match pattern, sorted by name so that which
// one "comes later" does not depend on the file system's listing order.
std::vector<std::string> Search(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchWildcard(pattern, name))
            continue;
        struct stat st {};
        // A file that vanished since the listing fails here and is passed over like a directory.
        if (::stat((folder + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The pattern of a group: the name up to its last "_", then tail.
std::string GroupPattern(const std::string& path, const std::string& tail)
{
    // "run_2_0000000000000120.aed" gives "run_2_" and the tail. Without a "_", npos + 1 wraps to 0
    // and the tail alone would be the pattern; both callers rule that out with IsGroupMember.
    const std::string name = FileName(path);
    return name.substr(0, name.find_last_of('_') + 1) + tail;
}

// Reads the number the group is ordered by: "run_0000000000000120.pra" gives 120. False means the
// path has no usable number; nothing at all between "_" and "." counts as 0.
bool SortKey(const std::string& path, int64_t& key)
{
    const size_t underscore = path.find_last_of('_');
    const size_t dot = path.find_last_of('.');
    if (underscore == std::string::npos || dot == std::string::npos || dot < underscore)
        return false;
    const std::string digits = path.substr(underscore + 1, dot - underscore - 1);
    // Eighteen digits, leading zeros included, stay below the int64_t maximum of about 9.2e18, so
    // the sum below cannot overflow.
    if (digits.size() > 18)
        return false;
    key = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        key = key * 10 + (c - '0');
    }
    return true;
}

// The map does the sorting: it iterates by ascending key, and assigning through byKey[key]
// replaces an earlier entry of the same number. out is cleared only after in has been copied, so
// both may be the same vector.
template <class Entry, class PathOf>
void SortByKey(const std::vector<Entry>& in, std::vector<Entry>& out, PathOf pathOf)
{
    std::map<int64_t, Entry> byKey;
    for (const Entry& e : in) {
        int64_t key = 0;
        if (SortKey(pathOf(e), key))
            byKey[key] = e;
    }
    out.clear();
    for (auto& [key, e] : byKey)
        out.push_back(std::move(e));
}

// The last record of a waveform file whose first record is first. A closed file ends with
// its last record, which is where one as long as the first begins; a file of records of
// other lengths (cards with other sample lengths), one whose program died (zeros behind its
// records) or one cut inside a record is walked record by record, over at most the records
// its header counts, past damage to the records placed by their own numbers.
bool LastWaveRecord(int fd, uint64_t size, const WaveRecord& first, uint32_t counted, WaveRecord& last)
{
    const uint64_t start = recording_file::kDataOffset;
    const uint64_t firstLength = WaveRecordSize(first.sampleCount);
    // The size test keeps size - firstLength from wrapping and from reaching into the header
    // region. With a single record in the file, this reads the first one again. Sync mark and
    // sample count must both fit, or the bytes at the tail are not taken for a record.
    if (size >= start + firstLength && ReadAt(fd, &last, sizeof(last), size - firstLength) &&
        last.sync == kWaveSync && last.sampleCount == first.sampleCount)
        return true;
    // last may already hold stray bytes from the tail read, so any tells whether the walk found a
    // record. Each record visited overwrites last, and the final one stays.
    bool any = false;
    recording_file::WalkWaveRecords(
        fd, size, first.index, counted, recording_file::WaveHeadersOf(fd),
        [&](uint32_t, uint64_t, const WaveRecord& r) {
            last = r;
            any = true;
            return true;
        });
    return any;
}

void TakeWaveTimes(GroupFileInfo& to, const GroupFileInfo& from)
{
    to.FirstWaveTime = from.FirstWaveTime;
    to.LastWaveTime = from.LastWaveTime;
    to.FirstWaveNs = from.FirstWaveNs;
    to.LastWaveNs = from.LastWaveNs;
}

void TakeHitTimes(GroupFileInfo& to, const GroupFileInfo& from)
{
    to.FirstHitTime = from.FirstHitTime;
    to.LastHitTime = from.LastHitTime;
    to.FirstHitNs = from.FirstHitNs;
    to.LastHitNs = from.LastHitNs;
}

} // namespace

int CFileGroupManager::ParseHeader(const std::string& text, GroupFileInfo& info)
{
    TiXmlDocument doc;
    if (!settings_xml::ParseText(text, doc))
        return 0;
    const TiXmlElement* root = doc.FirstChildElement("TARQ");
    const TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
    const TiXmlElement* devices = root != nullptr ? root->FirstChildElement("Devices") : nullptr;
    const TiXmlElement* channel = devices != nullptr ? devices->FirstChildElement("Channel") : nullptr;
    if (dataFile == nullptr || channel == nullptr)
        return 0;
    // The chain stops at the first counter that is missing or no integer, so after a 0 info may be
    // partly filled and must not be used.
    const bool ok = settings_xml::GetInt(dataFile, "TickCount", info.TickCount) &&
                    settings_xml::GetInt(dataFile, "ParamStartIndex", info.ParamStartIndex) &&
                    settings_xml::GetInt(dataFile, "ParamCount", info.ParamCount) &&
                    settings_xml::GetInt(dataFile, "WaveStartIndex", info.WaveStartIndex) &&
                    settings_xml::GetInt(dataFile, "WaveCount", info.WaveCount) &&
                    settings_xml::GetInt(dataFile, "CurFileIndex", info.CurFileIndex) &&
                    settings_xml::GetInt(channel, "SampleLength", info.SampleLength);
    return ok ? 1 : 0;
}

int CFileGroupManager::ReadFirstLastTimes(int fd, bool waveFile, GroupFileInfo& info)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t start = recording_file::kDataOffset;
    // The last record is the last one the header counts that the file holds: a file whose
    // program died is preallocated with zeros behind it, and a cut file ends inside one.
    if (waveFile) {
        WaveRecord first{};
        // size < start is tested before size - start is formed, which would wrap for a file
        // shorter than its header region.
        if (!ReadAt(fd, &first, sizeof(first), start) || size < start ||
            !recording_file::IsReadableWaveHeader(first, size - start) || info.WaveCount == 0)
            return 0;
        WaveRecord last{};
        if (!LastWaveRecord(fd, size, first, static_cast<uint32_t>(info.WaveCount), last))
            return 0;
        info.FirstWaveTime = first.wallClock;
        info.FirstWaveNs = first.timeNs;
        info.LastWaveTime = last.wallClock;
        info.LastWaveNs = last.timeNs;
        return 1;
    }
    // held is the header's count limited to what fits in the file. Record numbers start at 0, so
    // with 3 held the last begins two record sizes behind start; held == 0 is refused first, or
    // held - 1 would wrap.
    const uint32_t held = recording_file::RecordsHeld(static_cast<uint32_t>(info.ParamCount), size, sizeof(HitRecord));
    HitRecord first{};
    HitRecord last{};
    if (held == 0 || !ReadAt(fd, &first, sizeof(first), start) ||
        !ReadAt(fd, &last, sizeof(last), start + uint64_t{sizeof(HitRecord)} * (held - 1)))
        return 0;
    info.FirstHitTime = first.wallClock;
    info.FirstHitNs = first.arrivalNs;
    info.LastHitTime = last.wallClock;
    info.LastHitNs = last.arrivalNs;
    return 1;
}

int CFileGroupManager::ReadHeader(const std::string& path, GroupFileInfo& info)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<char> region(recording_file::kHeaderRegionSize);
    std::string utf8;
    int ok = ReadAt(fd, region.data(), region.size(), 0) &&
                     recording_file::HeaderUtf8Of(region.data(), region.size(), utf8)
                 ? ParseHeader(utf8, info)
                 : 0;
    // The counters must be in info before the times are read. A file with a good header but no
    // record ends as 0 too, and so stays out of its group.
    if (ok) {
        const bool waveFile = Extension(path) == ".AED";
        ok = ReadFirstLastTimes(fd, waveFile, info);
    }
    ::close(fd);
    return ok;
}

// Appends to files without clearing it, and in listing order; GetGroupFiles adds the sorting.
int CFileGroupManager::CollectSameKind(const std::string& path, std::vector<std::string>& files)
{
    if (!IsGroupMember(path))
        return 0;
    // Read as recorded: what a kill left half done in the folder is mended first.
    CKEMDataFileManager::MendAfterKilledWriters(FolderOf(path));
    GroupFileInfo given{};
    if (ReadHeader(path, given) == 0)
        return 0;
    const std::string folder = FolderOf(path);
    const std::string givenName = FileName(path);
    // Extension returns upper case, so the pattern ends in ".AED" or ".PRA" and relies on a match
    // that ignores case to find lower-case names.
    for (const std::string& name : Search(folder, GroupPattern(path, std::string(kSixteen) + Extension(path)))) {
        // The given file's header was read above, so it goes in without a second read, spelled as
        // the caller passed it.
        if (name == givenName) {
            files.push_back(path);
            continue;
        }
        GroupFileInfo info{};
        if (ReadHeader(folder + name, info) == 1 && info.TickCount == given.TickCount)
            files.push_back(folder + name);
    }
    return 1;
}

int CFileGroupManager::CollectBothKinds(const std::string& path, std::vector<GroupFilePair>& pairs)
{
    if (!IsGroupMember(path))
        return 0;
    // Read as recorded: what a kill left half done in the folder is mended first.
    CKEMDataFileManager::MendAfterKilledWriters(FolderOf(path));
    GroupFileInfo given{};
    if (ReadHeader(path, given) == 0)
        return 0;
    const std::string folder = FolderOf(path);
    const std::string givenName = FileName(path);
    // The open extension lets one listing find both kinds; whatever else has three letters there
    // is dropped by the test below.
    for (const std::string& name : Search(folder, GroupPattern(path, std::string(kSixteen) + ".???"))) {
        if (!IsDataExtension(Extension(name)))
            continue;
        GroupFileInfo info{};
        if (ReadHeader(folder + name, info) == 0)
            continue;
        if (name != givenName && info.TickCount != given.TickCount)
            continue;
        const std::string found = folder + name;
        const bool waveFile = Extension(name) == ".AED";
        const std::string title = Title(name);
        // The other half of a pair has the same name but for the extension.
        auto partner = std::find_if(pairs.begin(), pairs.end(), [&](const GroupFilePair& p) {
            return waveFile ? (p.WavePath.empty() && !p.HitPath.empty() && Title(p.HitPath) == title)
                            : (p.HitPath.empty() && !p.WavePath.empty() && Title(p.WavePath) == title);
        });
        if (partner != pairs.end()) {
            if (waveFile) {
                partner->WavePath = found;
                TakeWaveTimes(partner->Info, info);
            } else {
                partner->HitPath = found;
                TakeHitTimes(partner->Info, info);
            }
            continue;
        }
        GroupFilePair pair;
        (waveFile ? pair.WavePath : pair.HitPath) = found;
        // The times of the other kind are still zero here and stay so if no partner turns up.
        pair.Info = info;
        pairs.push_back(std::move(pair));
    }
    return 1;
}

void CFileGroupManager::SortGroup(const std::vector<std::string>& in, std::vector<std::string>& out)
{
    SortByKey(in, out, [](const std::string& p) -> const std::string& { return p; });
}

void CFileGroupManager::SortGroup(const std::vector<GroupFilePair>& in, std::vector<GroupFilePair>& out)
{
    // Both paths of a pair share one title and thus one number, so either serves as the key; the
    // hit path stands in where there is no waveform file.
    SortByKey(in, out, [](const GroupFilePair& p) -> const std::string& { return p.WavePath.empty() ? p.HitPath : p.WavePath; });
}

int CFileGroupManager::GetGroupFiles(const std::string& path, std::vector<std::string>& files)
{
    // Collecting into scratch leaves files untouched on failure; on success SortGroup replaces its
    // old content. A 1 does not promise an entry, since names without a number are dropped in the
    // sort.
    std::vector<std::string> scratch;
    if (CollectSameKind(path, scratch) == 0)
        return 0;
    SortGroup(scratch, files);
    return 1;
}

int CFileGroupManager::GetGroupFilePairs(const std::string& path, std::vector<GroupFilePair>& pairs)
{
    // As in GetGroupFiles, pairs changes only on success. Sorting has to follow collecting,
    // because a pair may get its second path late in the listing.
    std::vector<GroupFilePair> scratch;
    if (CollectBothKinds(path, scratch) == 0)
        return 0;
    SortGroup(scratch, pairs);
    return 1;
}
