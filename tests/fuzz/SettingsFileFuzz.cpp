// A settings file as the program loads it: encoding, bounds, the document and every part
// of it the configuration takes. What the program takes it saves, and what it saves it takes
// again: a file the program wrote is never refused at the next start.
#include <unistd.h>

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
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

// The main window's view groups, as loaded.
class ViewHost : public IViewLayoutHost {
public:
    int LoadLayout(TiXmlElement* viewGroup) override
    {
        if (viewGroup == nullptr)
            return 0;
        m_saved = *viewGroup;
        return 1;
    }
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        if (viewGroup == nullptr)
            return 0;
        *viewGroup = m_saved;
        return 1;
    }

private:
    TiXmlElement m_saved{"ViewGroup"};
};

void Fail(const char* what)
{
    std::fprintf(stderr, "settings file: %s\n", what);
    std::abort();
}

} // namespace

namespace fuzz {

std::vector<Bytes> Seeds()
{
    std::string cp936;
    const std::string utf8 = kSettingsText;
    const std::string bom = "\xEF\xBB\xBF" + utf8;
    std::vector<Bytes> seeds = {Bytes(bom.begin(), bom.end())};
    if (platform::Utf8ToCp936(utf8, cp936)) {
        seeds.emplace_back(cp936.begin(), cp936.end());
        // Written into space set aside for it: zero bytes and an end-of-file mark behind.
        const std::string padded = cp936 + "\r\n" + std::string(512, '\0') + "\x1A";
        seeds.emplace_back(padded.begin(), padded.end());
    }
    // Markup before the document that the parser takes as unknown, and a file cut short.
    const std::string stray = "<\">\r\n<!DOCTYPE TARQ>\r\n" + utf8;
    seeds.emplace_back(stray.begin(), stray.end());
    seeds.emplace_back(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(utf8.size() / 2));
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
    static ViewHost host;
    static SystemConfig config;
    config.SetViewLayoutHost(&host);
    if (config.LoadFile(path) == 1) {
        config.Apply(1);
        if (config.Save() != 1)
            Fail("a file that was taken could not be saved");
        static SystemConfig next;
        next.SetViewLayoutHost(&host);
        if (next.LoadFile(path) != 1 || !next.LastMovedAsidePath().empty())
            Fail("a saved file was refused");
    }
    std::error_code ignored;
    std::filesystem::remove(path + ".bad", ignored);
    return 0;
}
