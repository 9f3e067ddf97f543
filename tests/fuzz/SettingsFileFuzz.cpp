// A settings file as the program loads it: encoding, bounds, the document and every part
// of it the configuration takes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzTarget.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/TextEncoding.h"
#include "SettingsText.h"

namespace {

// One file per process, in a folder of its own.
const std::string& FilePath()
{
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "tarq_fuzz_aec_XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr)
            folder = std::filesystem::temp_directory_path().string();
        return folder + "/fuzz.aec";
    }();
    return path;
}

} // namespace

namespace fuzz {

std::vector<Bytes> Seeds()
{
    std::string cp936;
    const std::string utf8 = kSettingsText;
    const std::string bom = "\xEF\xBB\xBF" + utf8;
    std::vector<Bytes> seeds = {Bytes(bom.begin(), bom.end())};
    if (platform::Utf8ToCp936(utf8, cp936))
        seeds.emplace_back(cp936.begin(), cp936.end());
    return seeds;
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FilePath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    // An empty input comes without a buffer.
    const size_t written = size > 0 ? std::fwrite(data, 1, size, f) : 0;
    std::fclose(f);
    if (written != size)
        return 0;
    static SystemConfig config;
    if (config.LoadFile(path) == 1)
        config.Apply(0);
    std::error_code ignored;
    std::filesystem::remove(path + ".bad", ignored);
    return 0;
}
