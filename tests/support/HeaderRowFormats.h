#pragma once
// The waveform rate and length a recording file's header rows give each channel.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"

namespace tarq_test {

// ChannelId -> (SampleFreq, SampleLength) of the header at the start of a hit or waveform
// file's bytes; empty when it has none.
inline std::map<int, std::pair<uint32_t, uint32_t>> HeaderRowFormats(const std::string& file)
{
    std::map<int, std::pair<uint32_t, uint32_t>> formats;
    std::string header;
    if (!recording_file::HeaderUtf8Of(file.data(), std::min(file.size(), size_t(recording_file::kDataOffset)), header))
        return formats;
    TiXmlDocument doc;
    doc.Parse(header.c_str());
    const TiXmlElement* devices = doc.RootElement() != nullptr ? doc.RootElement()->FirstChildElement("Devices") : nullptr;
    for (const TiXmlElement* c = devices != nullptr ? devices->FirstChildElement("Channel") : nullptr; c != nullptr;
         c = c->NextSiblingElement("Channel")) {
        int id = -1, rate = 0, length = 0;
        c->QueryIntAttribute("ChannelId", &id);
        c->QueryIntAttribute("SampleFreq", &rate);
        c->QueryIntAttribute("SampleLength", &length);
        formats[id] = {uint32_t(rate), uint32_t(length)};
    }
    return formats;
}

} // namespace tarq_test
