#pragma once
// Discovery of the networked devices: their UDP announcements, the identity each one serves
// over HTTP, the PC's own IPv4 addresses, and the checks of the devices' transfer settings.
// No Qt here: the worker of the settings page runs it on a task queue.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What one device answers about itself, by the keys of its reply.
struct TOLMDeviceInfo {
    static constexpr std::array<const char*, 8> kKeys = {
        "device_id",         "k9t_send_enable", "k9t_wave_send_enable", "k9t_para_send_enable",
        "cache_mode_enable", "k9t_target_ip",   "k9t_target_port",      "k9t_slow_enable",
    };

    // The value of one of the eight keys; "" for another key or a field never set.
    const std::string& Get(std::string_view key) const;
    // False for a key that is not one of the eight.
    bool Set(std::string_view key, std::string value);

    // Items split at '#' (runs count as one), each at '='; an item of exactly two parts whose
    // key is one of the eight sets that field.
    static TOLMDeviceInfo FromReply(const std::string& reply);

    std::array<std::string, kKeys.size()> Fields;
};

namespace tolm_discovery {

constexpr uint16_t kAnnouncePort = 26666;
constexpr uint16_t kQueryPort = 8080;
constexpr size_t kAnnouncementSize = 19;
constexpr size_t kMaxReceive = 200;
constexpr size_t kMaxIdentityLength = 259;

// 0xA5 0xA6, 16 bytes, and the low 8 bits of the sum of those 16.
bool IsAnnouncement(const uint8_t* data, size_t size);

// The text after "device_id=" up to the next '#' or the end, at most 259 characters; "" when
// the reply has none.
std::string ExtractDeviceId(const std::string& reply);
// The identity becomes a "Config.Ini" value and a table row: not empty and without control
// characters such as line breaks.
bool IsAcceptableDeviceId(std::string_view id);

// Listens on port of every local address for timeLimitMs (or until cancel is set) and
// returns the senders of valid announcements, each once. Empty when the port cannot be bound.
std::set<std::string> CollectAnnouncements(uint16_t port, int timeLimitMs, const std::atomic<bool>* cancel = nullptr);

// One HTTP client for all addresses in order: "http://" + address + ":" + port +
// "/action/fpgaGet". A device that fails, or answers without an acceptable identity, is
// logged and left out.
struct QueryResult {
    std::vector<std::string> identities;
    std::vector<TOLMDeviceInfo> records;
};
QueryResult QueryDevices(const std::set<std::string>& addresses, uint16_t port);

// The first IPv4 address of every interface that is up (loopback included), "0.0.0.0" left
// out, as four numbers.
std::vector<std::array<uint32_t, 4>> LocalIPv4Addresses();
// Four numbers from dotted text, read as "%d.%d.%d.%d" reads them: blanks before a number and
// a sign are taken, and whatever follows the fourth number (a line end, a blank) is left.
bool ParseIPv4(const std::string& text, std::array<uint32_t, 4>* out);

// Indexes of the records after the first whose target address, port or slow mode differ
// from the first's.
std::vector<size_t> InconsistentRecords(const std::vector<TOLMDeviceInfo>& records);
// Whether a record sends to one of the PC's addresses: "auto" counts when the PC holds the
// automatic target address.
bool SendsToThisPc(const TOLMDeviceInfo& record, const std::vector<std::array<uint32_t, 4>>& pcAddresses,
                   const std::string& autoTargetAddress);

} // namespace tolm_discovery
