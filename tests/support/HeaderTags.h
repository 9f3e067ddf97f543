#pragma once
// The tags a recording file's header carries, as another program reading the header finds them.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tinyxml.h>

namespace tarq_test {

// A tag's hit count and waveform number.
struct TagCounts {
    uint32_t ParamNo = 0;
    uint32_t WaveNo = 0;
    bool operator==(const TagCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TagCounts& t)
{
    return out << "(" << t.ParamNo << ", " << t.WaveNo << ")";
}

// The counts of each tag of a header text, in order.
inline std::vector<TagCounts> HeaderTagCounts(const std::string& headerText)
{
    std::vector<TagCounts> tags;
    TiXmlDocument doc;
    doc.Parse(headerText.c_str());
    const TiXmlElement* root = doc.FirstChildElement("TARQ");
    const TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
    const TiXmlElement* tag = dataFile != nullptr ? dataFile->FirstChildElement("Tag") : nullptr;
    for (const TiXmlElement* t = tag != nullptr ? tag->FirstChildElement("TagItem") : nullptr; t != nullptr;
         t = t->NextSiblingElement("TagItem")) {
        unsigned hits = 0;
        unsigned wave = 0;
        t->QueryUnsignedAttribute("ParamNo", &hits);
        t->QueryUnsignedAttribute("WaveNo", &wave);
        tags.push_back(TagCounts{hits, wave});
    }
    return tags;
}

} // namespace tarq_test
