/*
 * Maps device names to channel numbers and moves the map to and from the Ini cache. A vector keeps
 * the entry order and a hash map gives each name's index in it, so entries are only appended, or
 * cleared together. Lookup tries two sets of earlier answers before it searches the names.
 */
#include "HardDrive/TOLM/TOLMChannel.h"

#include <cstdint>
#include <cstdio>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "Platform/IniProfile.h"

namespace {

std::string Key(const char* prefix, size_t i)
{
    return prefix + std::to_string(i);
}

// The name with its bytes in hex, so that blanks and line breaks show in the log.
void LogRefused(const std::string& what, std::string_view name)
{
    std::string hex;
    char byte[4];
    for (const char c : name) {
        std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
        hex += byte;
    }
    KEM_LOG(what + hex);
}

} // namespace

bool CTOLMChannel::CanHold(std::string_view name)
{
    return platform::IniProfile::CanHoldValue(name);
}

void CTOLMChannel::Clear()
{
    m_Entries.clear();
    m_ByName.clear();
    m_Resolved.clear();
    m_RunOnly.clear();
    m_Highest = 0;
}

bool CTOLMChannel::Set(const std::string& name, int32_t channel)
{
    if (!CanHold(name)) {
        LogRefused("Device name not kept in the device map, Config.Ini cannot hold it: ", name);
        return false;
    }
    // Any change can outdate a stored answer. With "DEV-0012" on channel 3, id "0012" answers 3;
    // after Set("0012", 9) the exact name wins and it must answer 9.
    m_Resolved.clear();
    const auto found = m_ByName.find(name);
    if (found != m_ByName.end()) {
        m_Entries[found->second].channel = channel;
    } else {
        m_ByName.emplace(name, m_Entries.size());
        m_Entries.push_back({name, channel});
    }
    // The highest only rises: moving a name to a lower channel does not free the old number for
    // new devices.
    if (channel > m_Highest)
        m_Highest = channel;
    return true;
}

void CTOLMChannel::Load()
{
    Clear();
    // The count is read again before each entry, as the page may rewrite it meanwhile.
    for (size_t i = 0; int64_t(i) < int64_t(IniCache::GetInt("TOLMCount")); ++i) {
        const int32_t channel = IniCache::GetInt(Key("Channel", i));
        Set(IniCache::GetString(Key("TOLM", i)), channel);
    }
}

void CTOLMChannel::Save() const
{
    IniCache::SetInt("TOLMCount", int(m_Entries.size()));
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        IniCache::SetString(Key("TOLM", i), m_Entries[i].name);
        IniCache::SetInt(Key("Channel", i), m_Entries[i].channel);
    }
}

int32_t CTOLMChannel::Lookup(std::string_view deviceId)
{
    const std::string id(deviceId);
    if (const auto known = m_Resolved.find(id); known != m_Resolved.end())
        return known->second;
    // Checked before the names, so the id keeps its channel even when a later Set adds a name
    // containing it.
    if (const auto unsaved = m_RunOnly.find(id); unsaved != m_RunOnly.end())
        return unsaved->second;

    int32_t channel = 0;
    if (const auto exact = m_ByName.find(id); exact != m_ByName.end()) {
        channel = m_Entries[exact->second].channel;
    } else {
        bool found = false;
        for (const Entry& entry : m_Entries) {
            // An empty id would be found in every name and take the first entry's channel, so it
            // can match by exact name only.
            if (!id.empty() && entry.name.find(id) != std::string::npos) {
                channel = entry.channel;
                found = true;
                break;
            }
        }
        if (!found) {
            // With 7 the highest known, a new device gets 8; at INT32_MAX the top number is shared
            // instead of overflowing.
            channel = m_Highest < INT32_MAX ? m_Highest + 1 : m_Highest;
            if (CanHold(id)) {
                Set(id, channel);
            } else {
                LogRefused("Device id not kept in the device map, Config.Ini cannot hold it; channel for this run: " +
                               std::to_string(channel) + ", id: ",
                           id);
                m_Highest = channel;
                m_RunOnly[id] = channel;
                return channel;
            }
        }
    }
    // Stored after Set, which empties this cache.
    m_Resolved[id] = channel;
    return channel;
}

int32_t CTOLMChannel::LookupExact(const std::string& name)
{
    if (const auto exact = m_ByName.find(name); exact != m_ByName.end())
        return m_Entries[exact->second].channel;
    const int32_t channel = m_Highest < INT32_MAX ? m_Highest + 1 : m_Highest;
    Set(name, channel);
    return channel;
}
