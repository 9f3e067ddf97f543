// Set-up shared by both engines: the log goes to a folder of its own, and the target's
// seeds are written into the corpus folder named by TARQ_FUZZ_CORPUS (libFuzzer reads it
// after this function).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzTarget.h"
#include "KEMCommon/Log.h"

namespace {

std::filesystem::path g_logFolder;

void RemoveLogFolder()
{
    LogChannel0().Close();
    std::error_code ignored;
    std::filesystem::remove_all(g_logFolder, ignored);
}

void WriteSeeds(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::vector<fuzz::Bytes> seeds = fuzz::Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(folder / ("seed-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarq_fuzz_log_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        g_logFolder = pattern;
        LogSetProgramFolder(g_logFolder);
        std::atexit(RemoveLogFolder);
    }
    if (const char* corpus = std::getenv("TARQ_FUZZ_CORPUS"); corpus != nullptr && *corpus != '\0')
        WriteSeeds(corpus);
    return 0;
}
