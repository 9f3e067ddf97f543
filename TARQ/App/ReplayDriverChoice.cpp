#include "App/ReplayDriverChoice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"

#include "KEMCommon/ClassRegistry.h"

namespace {

// A header written by the recording store: the 22-character XML declaration, a line feed,
// then "<TARQ DriverName=\"" with the driver's class name.
constexpr long kDriverNameOffset = 41;
constexpr size_t kDriverNameBytes = 27;
// Where "_File" goes into a live driver's name: just after "CKEMDrive".
constexpr size_t kFileInsertAt = 9;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool IsMobrixStart(const unsigned char* b)
{
    return b[0] <= 4 && b[1] <= 1 && b[2] <= 4;
}

} // namespace

std::string ReplayClassOfHeader(std::string_view text)
{
    // The bytes read stand for a C text: it ends at a zero byte.
    text = text.substr(0, text.find('\0'));
    const std::string dral1 = std::string(driver_class::kDral1) + '"';
    if (text.substr(0, dral1.size()) == dral1)
        return driver_class::kFileUsb30_16Bit;
    const size_t lastQuote = text.rfind('"');
    if (lastQuote == std::string_view::npos)
        return driver_class::kFileWLan;
    std::string name(text.substr(0, lastQuote));
    const size_t first = name.find_first_not_of('"');
    name.erase(0, first == std::string::npos ? name.size() : first);
    name.insert(std::min(kFileInsertAt, name.size()), "_File");
    return name;
}

ReplayChoiceResult ChooseReplayDriver(const std::string& path, const std::string& fileName,
                                      const std::string& extension, ReplayDriverChoice& out)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return ReplayChoiceResult::CannotOpen;
    unsigned char head[3] = {};
    // Too short to show any kind.
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head)
        return ReplayChoiceResult::UnknownKind;

    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string suffix = "." + extension;
    std::string base = fileName;
    if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.erase(base.size() - suffix.size());

    ReplayDriverChoice choice;
    choice.Folder = folder;
    if (std::memcmp(head, "viz", 3) == 0) {
        choice.ClassName = driver_class::kFileUsb16Bit;
        choice.FileName = base;
    } else if (std::memcmp(head, "<?x", 3) == 0) {
        // Only a whole settings header names a driver; any other text would name garbage.
        std::vector<char> region(recording_file::kHeaderRegionSize);
        const auto readable = [&](std::FILE* f) {
            TiXmlDocument header;
            return f != nullptr && std::fseek(f, 0, SEEK_SET) == 0 &&
                   std::fread(region.data(), 1, region.size(), f) == region.size() &&
                   recording_file::ParseHeaderRegion(region.data(), region.size(), header);
        };
        if (!readable(file.get())) {
            // A header torn by a kill: the other file of the pair carries the same one.
            const std::string otherPath = recording_file::OtherFileOfPair(path);
            std::unique_ptr<std::FILE, FileCloser> other(otherPath.empty() ? nullptr : std::fopen(otherPath.c_str(), "rb"));
            if (!readable(other.get()))
                return ReplayChoiceResult::NotARecording;
        }
        choice.ClassName = ReplayClassOfHeader(std::string_view(region.data() + kDriverNameOffset, kDriverNameBytes));
        choice.FileName = base + suffix;
    } else if (IsMobrixStart(head)) {
        choice.ClassName = driver_class::kFileMobrix;
        choice.FileName = base;
    } else {
        return ReplayChoiceResult::UnknownKind;
    }
    out = std::move(choice);
    return ReplayChoiceResult::Chosen;
}
