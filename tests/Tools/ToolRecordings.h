#pragma once
// Small recordings for the tool tests, written byte by byte: a settings header in the
// 131072-byte region and the records behind it, named and counted as a recording group.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

namespace tarq_test {

struct HeaderCounts {
    int Tick = 4242;
    int FileIndex = 0;
    int ParamStart = 0;
    int ParamCount = 0;
    int WaveStart = 0;
    int WaveCount = 0;
    int SampleLength = 2048;
    int SampleFreq = 10000;
    int FftEnable = 0;
    int DecimateRate = 2;
    std::string Padding;   // extra text inside the document, to make it long
    std::string Tags;      // a "Tag" element for the "DataFile" element (TagsXml)
};

// A "Tag" element of one tag per count pair (hit count, waveform number), remarked "t1", "t2", ...
inline std::string TagsXml(const std::vector<std::pair<uint32_t, uint32_t>>& counts)
{
    std::string xml = "        <Tag>\n";
    for (size_t k = 0; k < counts.size(); ++k)
        xml += "            <TagItem Year=\"2026\" Month=\"12\" Day=\"14\" wHour=\"10\" Minute=\"0\" Second=\"0\""
               " Millisecond=\"0\" USNS=\"0\" ParamNo=\"" + std::to_string(counts[k].first) + "\" WaveNo=\"" +
               std::to_string(counts[k].second) + "\" Remark=\"t" + std::to_string(k + 1) + "\" />\n";
    return xml + "        </Tag>\n";
}

// A "Tag" element of tags at the given hit counts (waveform 0), tag k remarked with 40,000
// times the letter letter + k: some 40,200 bytes each, three of which fill most of a header.
inline std::string LongTagsXml(const std::vector<uint32_t>& hitCounts, char letter)
{
    std::string xml = "        <Tag>\n";
    for (size_t k = 0; k < hitCounts.size(); ++k)
        xml += "            <TagItem Year=\"2026\" Month=\"12\" Day=\"14\" wHour=\"10\" Minute=\"0\" Second=\"0\""
               " Millisecond=\"0\" USNS=\"0\" ParamNo=\"" + std::to_string(hitCounts[k]) + "\" WaveNo=\"0\" Remark=\"" +
               std::string(40000, static_cast<char>(letter + k)) + "\" />\n";
    return xml + "        </Tag>\n";
}

inline std::string HeaderXml(const HeaderCounts& c)
{
    char text[2048];
    std::snprintf(text, sizeof(text),
                  "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TARQ LangID=\"4\">\n"
                  "    <Devices>\n        <Channel ChannelId=\"1\" SampleFreq=\"%d\" SampleLength=\"%d\" />\n"
                  "    </Devices>\n"
                  "    <DataFile CurFileIndex=\"%d\" ParamStartIndex=\"%d\" ParamCount=\"%d\" WaveStartIndex=\"%d\""
                  " WaveCount=\"%d\" DataOffset=\"131072\" WaveFileSize=\"0\" WaveDataSize=\"0\" TickCount=\"%d\">\n"
                  "        <ExParam FFTEnable=\"%d\" DecimateRate=\"%d\" />\n",
                  c.SampleFreq, c.SampleLength, c.FileIndex, c.ParamStart, c.ParamCount, c.WaveStart, c.WaveCount,
                  c.Tick, c.FftEnable, c.DecimateRate);
    std::string xml = std::string(text) + c.Tags + "    </DataFile>\n";
    if (!c.Padding.empty())
        xml += "    <Note Text=\"" + c.Padding + "\" />\n";
    return xml + "</TARQ>\n";
}

inline SYSTEMTIME At(int hour, int minute, int second, int ms = 0, int day = 14)
{
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    return t;
}

inline HitRecord Hit(uint32_t sequence, int channel, const SYSTEMTIME& t, uint64_t arrivalNs = 0)
{
    HitRecord h{};
    h.sequence = sequence;
    h.channel = channel;
    h.wallClock = t;
    h.arrivalNs = arrivalNs;
    h.arrivalUs = arrivalNs / 1000;
    h.arrivalSubMsNs = static_cast<uint32_t>(arrivalNs % 1000000);
    h.counts = 1;
    return h;
}

// One waveform record; sample k is (k + index) & 0x3FFF.
inline std::vector<unsigned char> Wave(uint32_t index, uint32_t channel, uint32_t samples, const SYSTEMTIME& t,
                                       uint64_t timeNs = 0, uint32_t rateKhz = 10000)
{
    std::vector<unsigned char> bytes(WaveRecordSize(samples));
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    w->sync = kWaveSync;
    w->index = index;
    w->channel = channel;
    w->sampleCount = samples;
    w->wallClock = t;
    w->timeNs = timeNs;
    w->sampleRate = rateKhz;
    w->recordKind = kWaveKindTriggered;
    w->dataFormat = 7;
    for (uint32_t k = 0; k < samples; ++k)
        w->Samples()[k] = static_cast<int16_t>((k + index) & 0x3FFF);
    return bytes;
}

inline void WriteRecording(const std::string& path, const std::string& header, const void* records, size_t bytes)
{
    std::vector<char> region(recording_file::kHeaderRegionSize, '\0');
    std::memcpy(region.data(), header.data(), std::min(header.size(), region.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(region.data(), static_cast<std::streamsize>(region.size()));
    if (bytes > 0)
        out.write(static_cast<const char*>(records), static_cast<std::streamsize>(bytes));
}

// A hit file as the store leaves it: its header counts its hits.
inline void WriteHitFile(const std::string& path, HeaderCounts c, const std::vector<HitRecord>& hits)
{
    c.ParamCount = static_cast<int>(hits.size());
    WriteRecording(path, HeaderXml(c), hits.data(), hits.size() * sizeof(HitRecord));
}

// A waveform file as the store leaves it: its header counts its waveforms.
inline void WriteWaveFile(const std::string& path, HeaderCounts c, const std::vector<std::vector<unsigned char>>& waves)
{
    c.WaveCount = static_cast<int>(waves.size());
    std::vector<unsigned char> all;
    for (const auto& w : waves)
        all.insert(all.end(), w.begin(), w.end());
    WriteRecording(path, HeaderXml(c), all.data(), all.size());
}

inline std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The header text of a recording file.
inline std::string HeaderOf(const std::vector<unsigned char>& file)
{
    return recording_file::HeaderTextOf(reinterpret_cast<const char*>(file.data()),
                                        std::min<size_t>(file.size(), recording_file::kHeaderRegionSize));
}

// The value of an attribute in a header text, "" when absent.
inline std::string Attribute(const std::string& header, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const size_t at = header.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + key.size();
    return header.substr(from, header.find('"', from) - from);
}

template <class T>
T RecordAt(const std::vector<unsigned char>& file, size_t offset)
{
    T r{};
    std::memcpy(&r, file.data() + offset, sizeof(T));
    return r;
}

// A recording file as a reader that follows its header alone sees it: the counters of its
// "DataFile" element, and the waveform records that lie whole between "DataOffset" and
// "WaveDataSize", each stepped over by its own sample count.
struct ThroughHeader {
    uint32_t ParamStart = 0, ParamCount = 0, WaveStart = 0, WaveCount = 0;
    uint32_t DataOffset = 0, WaveFileSize = 0, WaveDataSize = 0;
    uint32_t WavesWithin = 0;
};

inline ThroughHeader ReadThroughHeader(const std::string& path)
{
    const std::vector<unsigned char> file = ReadAll(path);
    ThroughHeader seen;
    TiXmlDocument doc;
    if (file.size() < recording_file::kHeaderRegionSize ||
        !recording_file::ParseHeaderRegion(reinterpret_cast<const char*>(file.data()), recording_file::kHeaderRegionSize,
                                           doc))
        return seen;
    DataFilePair c;
    recording_file::ReadCounters(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile"), c);
    seen = {c.ParamStartIndex, c.ParamCount, c.WaveStartIndex, c.WaveCount, c.DataOffset, c.WaveFileSize, c.WaveDataSize};
    const size_t end = std::min<size_t>(c.WaveDataSize, file.size());
    for (size_t at = c.DataOffset; at + sizeof(WaveRecord) <= end;) {
        const auto header = RecordAt<WaveRecord>(file, at);
        if (header.sync != kWaveSync || at + WaveRecordSize(header.sampleCount) > end)
            break;
        ++seen.WavesWithin;
        at += WaveRecordSize(header.sampleCount);
    }
    return seen;
}

} // namespace tarq_test
