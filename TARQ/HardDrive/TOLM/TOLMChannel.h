#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The device map of the networked devices: which channel each device's records go to.
// Kept in "Config.Ini" as "TOLMCount" entries of "TOLM<i>" (device name) and "Channel<i>"
// (channel number). Entries keep their "Config.Ini" order, which decides a lookup when
// several names contain the same device id.
class CTOLMChannel {
public:
    struct Entry {
        std::string name;
        int32_t channel = 0;
    };

    CTOLMChannel() = default;
    virtual ~CTOLMChannel() = default;

    // Replaces the map by the entries of "Config.Ini"; a name met again takes the later
    // channel and keeps its first place.
    void Load();
    // Writes every entry to "Config.Ini" in map order.
    void Save() const;

    // The channel of a device id (four characters on the wire): the entry of exactly that
    // name, else the first entry whose name contains the id, else a new entry named by the
    // id with the channel above the highest known. New entries stay in memory only. An id
    // "Config.Ini" cannot hold (see CanHold) gets the channel above the highest for this
    // run only, with a log line, so that the map saved reads back as it was.
    int32_t Lookup(std::string_view deviceId);

    // The channel of the entry named exactly so, else of a new in-memory entry with the
    // channel above the highest known.
    int32_t LookupExact(const std::string& name);

    // Adds an entry, or gives an existing name a new channel. A name "Config.Ini" cannot
    // hold is refused with a log line (false).
    bool Set(const std::string& name, int32_t channel);

    // Whether a name reads back from "Config.Ini" as written: no line break and no blank
    // at either end.
    static bool CanHold(std::string_view name);
    void Clear();

    const std::vector<Entry>& Entries() const { return m_Entries; }
    int32_t Highest() const { return m_Highest; }

private:
    std::vector<Entry> m_Entries;
    std::unordered_map<std::string, size_t> m_ByName;
    // Answers of earlier lookups: the per-frame lookup does not scan the names again.
    std::unordered_map<std::string, int32_t> m_Resolved;
    // Ids the file cannot hold, with their channels for this run; a later Set keeps them.
    std::unordered_map<std::string, int32_t> m_RunOnly;
    int32_t m_Highest = 0;
};
