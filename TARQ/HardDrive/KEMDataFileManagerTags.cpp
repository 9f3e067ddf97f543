// The tags of the open recording's headers: those of the settings in use going in, and their
// hit counts following hits written anew.
#include "HardDrive/KEMDataFileManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/PositionedIo.h"

using namespace recording_file;

namespace {

TiXmlElement* DataFileOf(TiXmlDocument& doc)
{
    TiXmlElement* root = doc.FirstChildElement("TARQ");
    return root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
}

// One header of the open group rewritten with other tags: where, as it was, as it becomes.
struct TaggedHeader {
    std::string Path;
    std::vector<char> Was;
    std::string Text;
};

bool ReadRegion(int fd, std::vector<char>& region)
{
    region.assign(kHeaderRegionSize, 0);
    return platform::ReadAt(fd, region.data(), region.size(), 0);
}

// Writes bytes at offset 0 of path through a descriptor of its own: the group's descriptors
// are only for reading. 0, or the errno value of the failure.
int WriteRegionOf(const std::string& path, const char* bytes, size_t size)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    int err = platform::WriteAt(fd, bytes, size, 0) ? 0 : errno;
    if (err == 0 && ::fdatasync(fd) != 0)
        err = errno;
    ::close(fd);
    return err;
}

// The headers of every file of the group's pairs, each edited in its "DataFile" element and
// written at once: all of them, or none (err: the errno value of the write that failed).
CKEMDataFileManager::TagsTaken RewriteHeaders(const DataFilePair* pairs, int n, const std::string& folder,
                                              const std::string& label, int& err,
                                              const std::function<void(TiXmlElement& dataFile)>& edit)
{
    using TagsTaken = CKEMDataFileManager::TagsTaken;
    err = 0;
    std::vector<TaggedHeader> headers;
    for (int i = 0; i < n; ++i) {
        const DataFilePair& e = pairs[i];
        for (const auto& [fd, ext] : {std::pair{e.ParamFile, ".pra"}, std::pair{e.WaveFile, ".aed"}}) {
            if (fd < 0)
                continue;
            TaggedHeader h;
            h.Path = PairFileName(folder, label, e.CreateTime, ext);
            TiXmlDocument doc;
            // A header that does not read is left as it is; the other file of its pair tells.
            if (!ReadRegion(fd, h.Was) || !ParseHeaderRegion(h.Was.data(), h.Was.size(), doc))
                continue;
            edit(*DataFileOf(doc));
            if (!HeaderRegionText(settings_xml::Print(doc, "\n"), h.Text))
                return TagsTaken::TooBig;
            headers.push_back(std::move(h));
        }
    }
    for (size_t k = 0; k < headers.size(); ++k) {
        std::vector<char> region(kHeaderRegionSize, 0);
        std::copy(headers[k].Text.begin(), headers[k].Text.end(), region.begin());
        err = WriteRegionOf(headers[k].Path, region.data(), region.size());
        if (err == 0)
            continue;
        KEM_LOG("Recording store: the tags cannot be written into " + headers[k].Path + ": " + std::strerror(err));
        // All the group's headers carry the same tags, or none takes the new ones.
        for (size_t j = 0; j < k; ++j)
            WriteRegionOf(headers[j].Path, headers[j].Was.data(), headers[j].Was.size());
        return TagsTaken::NotWritten;
    }
    return TagsTaken::Taken;
}

// The time since the start of the first sample of waveform number wave; false when no open
// file holds it readable.
bool WaveTime(const DataFilePair* pairs, int n, uint32_t wave, uint64_t& timeNs)
{
    for (int k = n - 1; k >= 0; --k) {
        const DataFilePair& pair = pairs[k];
        if (!SeqWithin(wave, pair.WaveStartIndex, pair.WaveCount))
            continue;
        const uint32_t rel = wave - pair.WaveStartIndex;
        WaveRecord header{};
        if (pair.WaveFile < 0 || !pair.WaveIndex || rel >= pair.WaveIndex->Size() || pair.WaveIndex->IsDamaged(rel) ||
            !platform::ReadAt(pair.WaveFile, &header, sizeof header, pair.WaveIndex->At(rel)))
            return false;
        timeNs = header.timeNs;
        return true;
    }
    return false;
}

// The hits the group's hit files hold that arrived no later than timeNs; each file's hits
// run in time order.
uint32_t HitsNoLaterThan(const DataFilePair* pairs, int n, uint64_t timeNs)
{
    uint32_t hits = 0;
    for (int k = 0; k < n; ++k) {
        const DataFilePair& pair = pairs[k];
        uint32_t low = 0;
        uint32_t high = pair.ParamFile >= 0 ? pair.ParamCount.load() : 0;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            uint64_t arrival = 0;
            const uint64_t at = uint64_t{pair.DataOffset} + uint64_t{kHitSize} * mid + offsetof(HitRecord, arrivalNs);
            if (!platform::ReadAt(pair.ParamFile, &arrival, sizeof arrival, at))
                break;
            if (arrival <= timeNs)
                low = mid + 1;
            else
                high = mid;
        }
        hits += low;
    }
    return hits;
}

// The hits by the moment a tag at waveform number wave marks: its first sample. A waveform
// before the group's first lies in a pair cycled away: the count lies just before the first
// hit, out of the numbering, as a moment the group does not hold. One that no file holds
// readable counts by the first readable one after it; none after it, the end.
uint32_t HitsByWave(const DataFilePair* pairs, int n, uint32_t wave)
{
    const uint32_t first = pairs[0].WaveStartIndex;
    if (SeqBefore(wave, first))
        return pairs[0].ParamStartIndex - 1;
    uint32_t end = first;
    for (int k = 0; k < n; ++k)
        end = SeqLater(end, pairs[k].WaveStartIndex + pairs[k].WaveCount);
    for (uint32_t w = wave; SeqBefore(w, end); ++w) {
        uint64_t timeNs = 0;
        if (WaveTime(pairs, n, w, timeNs))
            return HitsNoLaterThan(pairs, n, timeNs);
    }
    return HitsNoLaterThan(pairs, n, UINT64_MAX);
}

} // namespace

CKEMDataFileManager::TagsTaken CKEMDataFileManager::TakeTags(int& err)
{
    err = 0;
    TiXmlDocument settings;
    if (!settings_xml::ParseText(g_SystemConfig.GetHeaderText(), settings) || DataFileOf(settings) == nullptr)
        return TagsTaken::TooBig;
    const TiXmlElement* tags = DataFileOf(settings)->FirstChildElement("Tag");
    const TiXmlElement* added = nullptr;
    for (const TiXmlElement* t = tags != nullptr ? tags->FirstChildElement("TagItem") : nullptr; t != nullptr;
         t = t->NextSiblingElement("TagItem"))
        added = t;

    std::lock_guard table(TableLock);
    const int n = GetPairCount();
    bool reading = false;
    for (int i = 0; i < n; ++i)
        reading = reading || !WritesHeaders(PairTable[i]);
    if (!reading) {
        // The recording being made, or none: the settings text becomes its headers (and the
        // next recording's) with counters of the widest kind.
        DataFilePair widest;
        widest.CurFileIndex = widest.ParamStartIndex = widest.WaveStartIndex = 0x80000000u;
        widest.ParamCount = widest.WaveCount = widest.WaveDataSize = 0x80000000u;
        widest.DataOffset = widest.WaveFileSize = widest.TickCount = 0x80000000u;
        std::string cp936;
        return HeaderWithCounters(widest, cp936, true, true) > 0 ? TagsTaken::Taken : TagsTaken::TooBig;
    }

    // A group opened for reading keeps its own settings, counters and tags: the tag added
    // (the last of the settings' tags) joins its tags, whatever tags the settings in use
    // took meanwhile from elsewhere.
    if (added == nullptr)
        return TagsTaken::Taken;
    return RewriteHeaders(PairTable, n, FolderPath, FileLabel, err, [added](TiXmlElement& dataFile) {
        TiXmlElement* own = dataFile.FirstChildElement("Tag");
        if (own == nullptr)
            own = dataFile.InsertEndChild(TiXmlElement("Tag"))->ToElement();
        own->InsertEndChild(*added);
    });
}

void CKEMDataFileManager::RecountTagHits()
{
    // Waveform numbers of the tags, each with the hits by its first sample.
    std::vector<std::pair<uint32_t, uint32_t>> hitsAt;
    const auto known = [&hitsAt](uint32_t wave) {
        return std::find_if(hitsAt.begin(), hitsAt.end(), [wave](const auto& h) { return h.first == wave; });
    };
    {
        std::lock_guard lock(g_SystemConfig.DocLock);
        for (const TagItem& t : g_SystemConfig.Tags)
            hitsAt.emplace_back(t.WaveNo, 0);
    }
    {
        std::lock_guard table(TableLock);
        const int n = GetPairCount();
        if (n == 0)
            return;
        for (auto& [wave, hits] : hitsAt)
            hits = HitsByWave(PairTable, n, wave);
        int err = 0;
        const TagsTaken rewritten =
            RewriteHeaders(PairTable, n, FolderPath, FileLabel, err, [&](TiXmlElement& dataFile) {
                TiXmlElement* tags = dataFile.FirstChildElement("Tag");
                for (TiXmlElement* t = tags != nullptr ? tags->FirstChildElement("TagItem") : nullptr; t != nullptr;
                     t = t->NextSiblingElement("TagItem")) {
                    uint32_t wave = 0;
                    settings_xml::GetInt(t, "WaveNo", wave);
                    auto at = known(wave);
                    if (at == hitsAt.end())
                        at = hitsAt.insert(hitsAt.end(), {wave, HitsByWave(PairTable, n, wave)});
                    settings_xml::SetInt(t, "ParamNo", static_cast<int32_t>(at->second));
                }
            });
        if (rewritten != TagsTaken::Taken)
            KEM_LOG("Recording store: the tags in the headers of " + FileLabel + " keep the counts of the hits before");
    }
    // The tags listed and sought in this run count the new hits as well.
    {
        std::lock_guard lock(g_SystemConfig.DocLock);
        for (TagItem& t : g_SystemConfig.Tags) {
            if (const auto at = known(t.WaveNo); at != hitsAt.end())
                t.ParamNo = at->second;
        }
    }
    g_ErrorEvent.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, KEM_SOURCE_FILE, __LINE__);
}
