// The tags of the settings in use going into the open recording's headers.
#include "HardDrive/KEMDataFileManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SettingsXml.h"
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
    std::vector<TaggedHeader> headers;
    for (int i = 0; i < n; ++i) {
        const DataFilePair& e = PairTable[i];
        for (const auto& [fd, ext] : {std::pair{e.ParamFile, ".pra"}, std::pair{e.WaveFile, ".aed"}}) {
            if (fd < 0)
                continue;
            TaggedHeader h;
            h.Path = PairFileName(FolderPath, FileLabel, e.CreateTime, ext);
            TiXmlDocument doc;
            // A header that does not read is left as it is; the other file of its pair tells.
            if (!ReadRegion(fd, h.Was) || !ParseHeaderRegion(h.Was.data(), h.Was.size(), doc))
                continue;
            TiXmlElement* dataFile = DataFileOf(doc);
            TiXmlElement* own = dataFile->FirstChildElement("Tag");
            if (own == nullptr)
                own = dataFile->InsertEndChild(TiXmlElement("Tag"))->ToElement();
            own->InsertEndChild(*added);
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
