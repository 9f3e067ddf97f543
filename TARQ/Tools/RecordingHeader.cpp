/*
 * Reads, checks and rewrites the settings header at the front of a recording, and decides which
 * files belong together. Reading takes the whole region, parses it and works on its DataFile
 * element. Writing goes through one printing step that also checks the size, so HeaderFits and
 * both writers agree on what fits. Pairing compares tick counts: a tool's output can derive its
 * own from its inputs, and a file of the other extension joins when its header carries the same.
 */
#include "Tools/RecordingHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/File64.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/FileShare.h"
#include "Platform/PositionedIo.h"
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
    // Parsing decides whether the file is taken; the region is then read again for its text, and
    // utf8 stays untouched when the file is refused.
    return ReadRecordingHeader(reader, doc) && ReadHeaderText(reader, utf8);
}

bool ReadsBackAsRecording(const std::string& path)
{
    CRecordReader reader;
    TiXmlDocument doc;
    // The file is opened anew by its name, so the writer must have committed first; before that
    // the name still has the earlier file or none.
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
    // UINT32_MAX stands for a count the header lacks, and stays when DataFile is missing too.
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
    // With 10 counted, 7 held is noted, while 10 or 12 is not.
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

namespace {

// The document printed as a header region takes it (code page 936); false when it does not fit
// with its zero.
bool RegionText(const TiXmlDocument& doc, std::string& text)
{
    const std::string utf8 = settings_xml::Print(doc, "\n");
    // Text that code page 936 cannot take is written as UTF-8. The extra byte below is the closing
    // zero: a region of 131072 bytes has room for 131071 of text.
    if (!platform::Utf8ToCp936(utf8, text))
        text = utf8;
    return text.size() + 1 <= recording_file::kHeaderRegionSize;
}

} // namespace

HeaderWrite WriteHeaderRegion(CRecordWriter& output, const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("TARQ");
    if (root == nullptr || root->FirstChildElement("DataFile") == nullptr)
        return HeaderWrite::NoDataFile;
    std::string text;
    if (!RegionText(doc, text))
        return HeaderWrite::TooLarge;
    // The whole region is written, zeros included, so nothing of a longer earlier header remains
    // behind the text. WriteAt leaves the append position alone, so this can come after the
    // records.
    std::vector<char> region(recording_file::kHeaderRegionSize, '\0');
    std::memcpy(region.data(), text.data(), text.size());
    return output.WriteAt(0, region.data(), region.size()) ? HeaderWrite::Written : HeaderWrite::WriteFailed;
}

bool HeaderFits(const TiXmlDocument& doc)
{
    std::string text;
    return RegionText(doc, text);
}

int32_t SystemTickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The low 32 bits are kept and read as signed: after 2147483647 ms, almost 25 days, the next
    // value is -2147483648. Ticks are good for comparing equal, not for telling which is later.
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

int32_t ToolOutputTickCount(int32_t firstTick, const std::vector<std::string>& inputs)
{
    std::vector<std::string> stems;
    stems.reserve(inputs.size());
    // Folder and extension are dropped, so run7.pra and run7.aed add the same name. Sorting makes
    // the order of the names irrelevant, though firstTick still depends on which input is first.
    for (const std::string& path : inputs)
        stems.push_back(std::filesystem::path(path).stem().string());
    std::sort(stems.begin(), stems.end());
    // FNV-1a: the same inputs give the same value in every run of the program.
    uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    const auto tick = static_cast<uint32_t>(firstTick);
    for (int shift = 0; shift < 32; shift += 8)
        mix(static_cast<unsigned char>(tick >> shift));
    for (const std::string& stem : stems) {
        for (char c : stem)
            mix(static_cast<unsigned char>(c));
        // A zero closes each name; without it "ab", "c" and "a", "bc" would feed the same bytes.
        mix(0);
    }
    return static_cast<int32_t>(h);
}

int32_t HeaderTickCount(const std::string& headerText)
{
    TiXmlDocument doc;
    int32_t tick = 0;
    if (settings_xml::ParseText(headerText, doc))
        if (const TiXmlElement* dataFile = DataFileElement(doc))
            settings_xml::GetInt(dataFile, "TickCount", tick);
    return tick;
}

const std::string* OutputAmongInputs(const std::string& output, const std::vector<std::string>& inputs)
{
    std::error_code ec;
    // Comparing paths as text works for an output that does not exist yet: /a/b/../x.pra and
    // /a/x.pra are equal here. The device and inode below catch links, where another name leads to
    // the same file.
    const std::filesystem::path out = std::filesystem::absolute(output, ec).lexically_normal();
    struct stat outStat {};
    const bool outExists = ::stat(output.c_str(), &outStat) == 0;
    for (const std::string& input : inputs) {
        if (std::filesystem::absolute(input, ec).lexically_normal() == out)
            return &input;
        struct stat inStat {};
        if (outExists && ::stat(input.c_str(), &inStat) == 0 && inStat.st_dev == outStat.st_dev &&
            inStat.st_ino == outStat.st_ino)
            return &input;
    }
    return nullptr;
}

ReplayKinds ReplayKindsOf(const std::string& path)
{
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ReplayKinds kinds;
    kinds.Waves = ext == ".aed";
    // Any extension but .aed counts as hits, and one that is neither .aed nor .pra has no partner
    // to look for.
    kinds.Hits = !kinds.Waves;
    if (ext != ".aed" && ext != ".pra")
        return kinds;
    const std::string other = p.replace_extension(kinds.Waves ? ".pra" : ".aed").string();
    CRecordReader own;
    CRecordReader partner;
    std::string ownText;
    std::string partnerText;
    // Each step needs the one before it; if a file does not open, its header is refused or the
    // ticks differ, the file keeps its own kind alone.
    if (own.Open(path) && ReadRecordingHeaderText(own, ownText) && partner.Open(other) &&
        ReadRecordingHeaderText(partner, partnerText) && HeaderTickCount(ownText) == HeaderTickCount(partnerText))
        kinds.Hits = kinds.Waves = true;
    return kinds;
}

std::string PairedOutput(const std::string& output, int32_t identity)
{
    std::filesystem::path p(output);
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".aed" && ext != ".pra")
        return std::string();
    const std::string other = p.replace_extension(ext == ".aed" ? ".pra" : ".aed").string();
    CRecordReader reader;
    std::string text;
    // Unlike in ReplayKindsOf, the tick comes from the caller, so the output itself need not exist
    // yet.
    if (!reader.Open(other) || !ReadRecordingHeaderText(reader, text) || HeaderTickCount(text) != identity)
        return std::string();
    return other;
}

HeaderWrite RewriteHeaderInPlace(const std::string& path, const std::function<void(TiXmlElement& dataFile)>& edit,
                                 std::string& why)
{
    why.clear();
    const auto failed = [&why](HeaderWrite result, int error) {
        why = std::strerror(error);
        return result;
    };
    CFile64 file;
    file.Handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file.Handle < 0)
        return failed(HeaderWrite::WriteFailed, errno);
    file.CloseOnDelete = 1;
    // A replay of the file reads its header as it stood.
    if (!platform::TakeFileShare(file.Handle, platform::kFileRead | platform::kFileWrite, platform::kShareNone))
        return failed(HeaderWrite::WriteFailed, errno);
    std::vector<char> region(recording_file::kHeaderRegionSize, '\0');
    TiXmlDocument doc;
    if (!platform::ReadAt(file.Handle, region.data(), region.size(), 0))
        return failed(HeaderWrite::WriteFailed, errno);
    // No system call failed here, so EINVAL supplies the words for why.
    if (!recording_file::ParseHeaderRegion(region.data(), region.size(), doc) || DataFileElement(doc) == nullptr)
        return failed(HeaderWrite::NoDataFile, EINVAL);
    edit(*DataFileElement(doc));
    std::string text;
    if (!RegionText(doc, text))
        return HeaderWrite::TooLarge;
    std::vector<char> edited(region.size(), '\0');
    std::memcpy(edited.data(), text.data(), text.size());
    // Bytes are compared, with the zeros behind the text, so an unedited header counts as
    // unchanged when it was printed the same way.
    if (edited == region)
        return HeaderWrite::Written;
    // The same length goes to the same place, so the records keep their offsets. Written is
    // reported after the data is synced.
    if (!platform::WriteAt(file.Handle, edited.data(), edited.size(), 0) || ::fdatasync(file.Handle) != 0)
        return failed(HeaderWrite::WriteFailed, errno);
    return HeaderWrite::Written;
}

} // namespace tools
