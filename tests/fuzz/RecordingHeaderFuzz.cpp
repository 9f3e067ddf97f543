// The header region of a recording file as the store, the recording groups and the tools
// read it: the text up to its first zero, in code page 936 or UTF-8, then its document.
#include <string>

#include <tinyxml.h>

#include "FuzzTarget.h"
#include "HardDrive/DataFilePair.h"
#include "HardDrive/FileGroupManager.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/TextEncoding.h"
#include "SettingsText.h"

namespace fuzz {

std::vector<Bytes> Seeds()
{
    std::string cp936;
    if (!platform::Utf8ToCp936(kSettingsText, cp936))
        return {};
    Bytes region(cp936.begin(), cp936.end());
    region.resize(region.size() + 64, 0); // the zeros behind the text
    const std::string utf8 = kSettingsText;
    return {region, Bytes(utf8.begin(), utf8.end())};
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > recording_file::kHeaderRegionSize)
        return 0;
    std::string utf8;
    if (!recording_file::HeaderUtf8Of(reinterpret_cast<const char*>(data), size, utf8))
        return 0;
    GroupFileInfo info;
    CFileGroupManager::ParseHeader(utf8, info);
    TiXmlDocument doc;
    if (settings_xml::ParseText(utf8, doc)) {
        const TiXmlElement* root = doc.FirstChildElement("TARQ");
        if (const TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr) {
            DataFilePair pair;
            recording_file::ReadCounters(dataFile, pair);
        }
    }
    static SystemConfig config;
    config.ApplyRecordingHeader(utf8);
    return 0;
}
