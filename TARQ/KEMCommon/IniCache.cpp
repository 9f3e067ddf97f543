/*
 * Copies an INI file into maps under one mutex and merges them back on request. Load numbers the
 * sections in file order and stores each section's key=value lines under that number; the getters
 * and setters use slot 0 alone, while Save writes back all sections. Values stay text, and the
 * integer calls convert on the way in and out. Load has to come before a Set whose value should
 * last, since it empties the maps and supplies the path Save needs.
 */
#include "KEMCommon/IniCache.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "KEMCommon/Log.h"
#include "Platform/IniProfile.h"
#include "Platform/ProgramFolder.h"

namespace {

// The profile reads hand the cache fixed-size buffers of NUL-separated strings.
constexpr size_t kProfileBufferSize = 65534;

struct CacheState {
    std::mutex lock; // settings pages and driver threads may meet here
    std::string iniPath;
    std::map<std::string, int> sections; // name (exact) -> position in the file
    std::array<std::map<std::string, std::string>, IniCache::kMaxSections> keys;
};

CacheState& State()
{
    static CacheState state;
    return state;
}

// What a list of strings leaves after being packed into a double-NUL-terminated buffer of
// the given size: the list ends at its first empty string, and a string that does not fit
// is cut and ends it.
std::vector<std::string> FitProfileBuffer(const std::vector<std::string>& strings, size_t bufferSize)
{
    std::vector<std::string> out;
    if (bufferSize < 2)
        return out;
    const size_t room = bufferSize - 1; // the final NUL
    size_t used = 0;
    for (const std::string& s : strings) {
        if (s.empty())
            break;
        if (used + s.size() + 1 > room) {
            // With bufferSize 10, room is 9: "abcd" uses 5 with its NUL, and "efgh" is cut to 9 -
            // 5 - 1 = 3 characters, "efg". When not even one character fits, nothing is added, so
            // the list never holds an empty string.
            if (used + 1 < room)
                out.push_back(s.substr(0, room - used - 1));
            break;
        }
        out.push_back(s);
        used += s.size() + 1;
    }
    return out;
}

// The caller holds st.lock, which is not recursive and must not be taken again here.
void ClearLocked(CacheState& st)
{
    st.sections.clear();
    for (auto& map : st.keys)
        map.clear();
}

// A name as one log line: its line breaks shown, not taken.
std::string OneLogLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

std::filesystem::path IniCache::DefaultPath()
{
    return platform::ProgramFolder() / kFileName;
}

void IniCache::Load(const std::string& path)
{
    CacheState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    ClearLocked(st);
    st.iniPath = path;
    if (path.empty())
        return;

    platform::IniProfile profile;
    if (!profile.Load(path))
        return;

    int next = 0;
    for (const std::string& name : FitProfileBuffer(profile.SectionNames(), kProfileBufferSize)) {
        if (next >= kMaxSections)
            break;
        // A repeated name takes no new number, so positions run without gaps.
        if (st.sections.emplace(name, next).second)
            ++next;
    }
    // The map runs in name order, not file order, so the stored index picks the slot.
    for (const auto& [name, index] : st.sections) {
        auto& map = st.keys[static_cast<size_t>(index)];
        for (const std::string& line : FitProfileBuffer(profile.SectionLines(name), kProfileBufferSize)) {
            // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c".
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            map.emplace(line.substr(0, eq), line.substr(eq + 1)); // the first occurrence wins
        }
    }
}

int IniCache::Save()
{
    CacheState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.iniPath.empty())
        return 0;
    if (st.sections.empty())
        return 1;

    platform::IniProfile profile;
    profile.Load(st.iniPath);
    // A refused key is logged and skipped; the others still go out, and the result does not
    // change.
    for (const auto& [name, index] : st.sections)
        for (const auto& [key, value] : st.keys[static_cast<size_t>(index)])
            if (!profile.SetString(name, key, value))
                KEM_LOG("Config.Ini cannot hold the key, not written: [" + OneLogLine(name) + "] " + OneLogLine(key));
    if (!profile.Save(st.iniPath)) {
        const std::string msg = "Config.Ini not written: " + st.iniPath;
        KEM_LOG(msg.c_str());
        return 0;
    }
    return 1;
}

std::string IniCache::GetString(const std::string& key)
{
    CacheState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    const auto& map = st.keys[0];
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

// Takes no lock itself because GetString does. Out-of-range text is clamped: "3000000000" gives
// INT_MAX, and strtoll itself saturates on longer numbers.
int IniCache::GetInt(const std::string& key)
{
    const std::string text = GetString(key);
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

void IniCache::SetString(const std::string& key, const std::string& value)
{
    CacheState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    // Save walks the sections, so without an entry here the new key would not reach the file.
    if (st.sections.empty())
        st.sections.emplace(kDefaultSection, 0);
    st.keys[0][key] = value;
}

void IniCache::SetInt(const std::string& key, int value)
{
    SetString(key, std::to_string(value));
}
