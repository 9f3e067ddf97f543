#include "KEMCommon/StringTable.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "KEMCommon/Log.h"
#include "Platform/ProgramFolder.h"

namespace {

// A table copied out of the library, so that nothing points into it once it is closed.
using LoadedTable = std::vector<std::pair<unsigned, std::string>>;

// Far more than the program has; a library that claims more is not ours.
constexpr std::size_t kMaxEntries = 65536;

std::mutex g_sourceLock;
std::shared_ptr<const LoadedTable> g_englishTable; // null: the Chinese table is current

std::shared_ptr<const LoadedTable> CurrentLoadedTable()
{
    std::lock_guard<std::mutex> lock(g_sourceLock);
    return g_englishTable;
}

void LogLoadFailure(const std::string& what)
{
    const std::string line = "英文资源库加载失败: " + what;
    KEM_LOG(line);
}

} // namespace

std::filesystem::path DefaultResourceLibraryPath()
{
    return platform::ProgramFolder() / kResourceLibraryFileName;
}

int LoadEnglishResourceLibrary()
{
    return LoadResourceLibraryFrom(DefaultResourceLibraryPath());
}

int LoadResourceLibraryFrom(const std::filesystem::path& file)
{
    // A bare file name would make dlopen search the system's library folders.
    const std::filesystem::path where = file.has_parent_path() ? file : std::filesystem::path(".") / file;
    void* handle = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        LogLoadFailure(error != nullptr ? error : file.string());
        return 0;
    }
    int result = 0;
    try {
        auto entry = reinterpret_cast<TarqResourcesStringTableFn>(::dlsym(handle, kResourceLibraryEntryName));
        std::size_t count = 0;
        const TarqStringEntry* entries = entry != nullptr ? entry(&count) : nullptr;
        if (entries == nullptr || count > kMaxEntries) {
            LogLoadFailure(file.string() + ": no string table");
        } else {
            auto table = std::make_shared<LoadedTable>();
            table->reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (entries[i].text != nullptr)
                    table->emplace_back(entries[i].id, entries[i].text);
            }
            // The first entry of an id wins, as a lookup in the compiled table would find it.
            std::stable_sort(table->begin(), table->end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            table->erase(std::unique(table->begin(), table->end(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; }),
                         table->end());
            std::lock_guard<std::mutex> lock(g_sourceLock);
            g_englishTable = std::move(table);
            result = 1;
        }
    } catch (const std::bad_alloc&) {
        LogLoadFailure(file.string() + ": out of memory");
    }
    // Everything was copied: the library holds nothing else the program uses.
    ::dlclose(handle);
    return result;
}

void UnloadResourceLibrary()
{
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_englishTable.reset();
}

bool IsResourceLibraryLoaded()
{
    return CurrentLoadedTable() != nullptr;
}

std::string LookUpString(unsigned id, bool* found)
{
    if (found != nullptr)
        *found = false;
    if (const auto table = CurrentLoadedTable()) {
        const auto it = std::lower_bound(table->begin(), table->end(), id,
                                         [](const auto& entry, unsigned key) { return entry.first < key; });
        if (it == table->end() || it->first != id)
            return {};
        if (found != nullptr)
            *found = true;
        return it->second;
    }
    const TarqStringEntry* end = g_ChineseStringTable + g_ChineseStringTableSize;
    const TarqStringEntry* it = std::lower_bound(g_ChineseStringTable, end, id,
                                                 [](const TarqStringEntry& entry, unsigned key) { return entry.id < key; });
    if (it == end || it->id != id)
        return {};
    if (found != nullptr)
        *found = true;
    return it->text;
}
