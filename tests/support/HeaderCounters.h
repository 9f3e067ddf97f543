#pragma once
// What the header of a recording file says was written, read from the file as another
// process (or the same program after a crash) finds it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "support/TempFolder.h"

namespace tarq_test {

struct HeaderCount {
    uint32_t Hits = 0;
    uint32_t Waves = 0;
};

// The hit and waveform counts of a recording file's header now; zero without a header.
inline HeaderCount HeaderCounts(const std::filesystem::path& file)
{
    // The header region only: a pair being recorded is its whole capacity long.
    std::string bytes(recording_file::kHeaderRegionSize, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    TiXmlDocument doc;
    if (!recording_file::ParseHeaderRegion(bytes.data(), std::min<size_t>(bytes.size(), recording_file::kHeaderRegionSize),
                                           doc))
        return {};
    DataFilePair pair;
    recording_file::ReadCounters(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile"), pair);
    return {pair.ParamCount, pair.WaveCount};
}

// The counts of all the pairs of a recording, from the headers of their hit files.
inline HeaderCount HeaderTotals(const std::vector<std::filesystem::path>& hitFiles)
{
    HeaderCount total;
    for (const std::filesystem::path& file : hitFiles) {
        const HeaderCount pair = HeaderCounts(file);
        total.Hits += pair.Hits;
        total.Waves += pair.Waves;
    }
    return total;
}

} // namespace tarq_test
