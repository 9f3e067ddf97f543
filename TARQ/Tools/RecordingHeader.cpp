#include "Tools/RecordingHeader.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/TextEncoding.h"

namespace tools {

bool StartsAsRecording(const CRecordReader& reader)
{
    char head[3] = {};
    return reader.ReadAt(0, head, sizeof(head)) && std::memcmp(head, "<?x", 3) == 0;
}

bool ReadHeaderText(const CRecordReader& reader, std::string& utf8)
{
    std::vector<char> region(recording_file::kHeaderRegionSize);
    if (!reader.ReadAt(0, region.data(), region.size()))
        return false;
    return recording_file::HeaderUtf8Of(region.data(), region.size(), utf8);
}

bool ReadRecordingHeader(const CRecordReader& reader, TiXmlDocument& doc)
{
    std::vector<char> region(recording_file::kHeaderRegionSize);
    if (reader.Size() < region.size() || !reader.ReadAt(0, region.data(), region.size()) ||
        !recording_file::ParseHeaderRegion(region.data(), region.size(), doc)) {
        doc.Clear();
        return false;
    }
    return true;
}

bool ReadRecordingHeaderText(const CRecordReader& reader, std::string& utf8)
{
    TiXmlDocument doc;
    return ReadRecordingHeader(reader, doc) && ReadHeaderText(reader, utf8);
}

bool ReadsBackAsRecording(const std::string& path)
{
    CRecordReader reader;
    TiXmlDocument doc;
    return reader.Open(path) && ReadRecordingHeader(reader, doc);
}

TiXmlElement* DataFileElement(TiXmlDocument& doc)
{
    TiXmlElement* root = doc.FirstChildElement("TARQ");
    return root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
}

HeldRecords HeldRecordsOf(TiXmlDocument& header, uint64_t fileLength)
{
    DataFilePair counters;
    counters.ParamCount = UINT32_MAX;
    counters.WaveCount = UINT32_MAX;
    if (const TiXmlElement* dataFile = DataFileElement(header))
        recording_file::ReadCounters(dataFile, counters);
    HeldRecords held;
    held.Hits = recording_file::RecordsHeld(counters.ParamCount, fileLength, recording_file::kHitSize);
    held.Waves = counters.WaveCount;
    held.CountedHits = counters.ParamCount;
    return held;
}

void NoteShortInput(std::vector<ShortInput>& list, const std::string& path, uint64_t held, uint32_t counted)
{
    if (counted != UINT32_MAX && held < counted)
        list.push_back({path, held, counted});
}

bool ReadHeldRecords(const CRecordReader& reader, HeldRecords& held)
{
    held = HeldRecords{};
    TiXmlDocument doc;
    if (!ReadRecordingHeader(reader, doc))
        return false;
    held = HeldRecordsOf(doc, reader.Size());
    return true;
}

HeaderWrite WriteHeaderRegion(CRecordWriter& output, const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("TARQ");
    if (root == nullptr || root->FirstChildElement("DataFile") == nullptr)
        return HeaderWrite::NoDataFile;
    const std::string utf8 = settings_xml::Print(doc, "\n");
    std::string text;
    if (!platform::Utf8ToCp936(utf8, text))
        text = utf8;
    if (text.size() + 1 > recording_file::kHeaderRegionSize)
        return HeaderWrite::TooLarge;
    std::vector<char> region(recording_file::kHeaderRegionSize, '\0');
    std::memcpy(region.data(), text.data(), text.size());
    return output.WriteAt(0, region.data(), region.size()) ? HeaderWrite::Written : HeaderWrite::WriteFailed;
}

int32_t SystemTickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

} // namespace tools
