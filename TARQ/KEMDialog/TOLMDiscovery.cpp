/*
 * Finds measuring devices on the local network and checks where they send their data. A caller
 * first collects the senders of valid UDP broadcasts, then passes those addresses to the HTTP
 * query, which turns each usable reply into an identity and a record of settings. The record
 * checks at the end work on those records together with the PC's own addresses. The functions
 * share no mutable state, so a worker thread can run them; only the listening step looks at a
 * cancel flag.
 */
#include "KEMDialog/TOLMDiscovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "KEMCommon/Log.h"
#include "Platform/Curl.h"

namespace {

// Get returns a reference, so the empty answer needs an object that outlives the call.
const std::string kEmpty;

// The position in kKeys is also the position in Fields, so the order of the keys may change but
// the two arrays must keep matching. The comparison is by content and case-sensitive.
int KeyIndex(std::string_view key)
{
    for (size_t i = 0; i < TOLMDeviceInfo::kKeys.size(); ++i) {
        if (key == TOLMDeviceInfo::kKeys[i])
            return static_cast<int>(i);
    }
    return -1;
}

// Closes the socket however the collection ends.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : m_fd(fd) {}
    ~SocketGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, and by then the number might belong to another
    // open file.
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

const std::string& TOLMDeviceInfo::Get(std::string_view key) const
{
    const int index = KeyIndex(key);
    return index < 0 ? kEmpty : Fields[static_cast<size_t>(index)];
}

bool TOLMDeviceInfo::Set(std::string_view key, std::string value)
{
    const int index = KeyIndex(key);
    if (index < 0)
        return false;
    Fields[static_cast<size_t>(index)] = std::move(value);
    return true;
}

// Walks the text with views into reply and copies only the values that are kept.
// "device_id=K1##k9t_slow_enable=0" gives the items "device_id=K1", an empty one that is skipped,
// and "k9t_slow_enable=0". When a key appears twice, the later value replaces the earlier one.
TOLMDeviceInfo TOLMDeviceInfo::FromReply(const std::string& reply)
{
    TOLMDeviceInfo info;
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t end = reply.find('#', pos);
        if (end == std::string::npos)
            end = reply.size();
        const std::string_view item(reply.data() + pos, end - pos);
        // Steps over the '#'. For the last item this lands one past the size, which ends the loop.
        pos = end + 1;
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        // Exactly two parts: a value holding another '=' is not taken.
        if (eq == std::string_view::npos || item.find('=', eq + 1) != std::string_view::npos)
            continue;
        info.Set(item.substr(0, eq), std::string(item.substr(eq + 1)));
    }
    return info;
}

namespace tolm_discovery {

bool IsAnnouncement(const uint8_t* data, size_t size)
{
    if (data == nullptr || size != kAnnouncementSize || data[0] != 0xA5 || data[1] != 0xA6)
        return false;
    // The two head bytes stay out of the sum. Sixteen bytes of 0x21 add up to 528, which is 0x210,
    // so the last byte must be 0x10.
    unsigned sum = 0;
    for (size_t i = 2; i < 18; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum) == data[18];
}

// Searches the raw text instead of using FromReply, so an identity that itself holds '=' survives:
// "device_id=a=b#" yields "a=b" here, while FromReply leaves the device_id field empty.
std::string ExtractDeviceId(const std::string& reply)
{
    static constexpr std::string_view kMarker = "device_id=";
    const size_t at = reply.find(kMarker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + kMarker.size();
    size_t end = reply.find('#', start);
    if (end == std::string::npos)
        end = reply.size();
    return reply.substr(start, std::min(end - start, kMaxIdentityLength));
}

bool IsAcceptableDeviceId(std::string_view id)
{
    if (id.empty())
        return false;
    // Stored as a value, the identity may hold anything but a control character, which
    // could end its line of the settings text.
    for (const char c : id) {
        // Bytes of 0x80 and above, as in UTF-8 text, must not turn negative where char is signed,
        // or they would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

std::set<std::string> CollectAnnouncements(uint16_t port, int timeLimitMs, const std::atomic<bool>* cancel)
{
    std::set<std::string> senders;
    SocketGuard sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.Get() < 0) {
        KEM_LOG("UDP socket: " + std::string(std::strerror(errno)));
        return senders;
    }
    // Lets the bind succeed on Linux while another UDP socket that also set this option holds the
    // port.
    const int on = 1;
    ::setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        KEM_LOG("UDP bind " + std::to_string(port) + ": " + std::strerror(errno));
        return senders;
    }
    // The steady clock keeps the time limit independent of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timeLimitMs);
    // Larger than an announcement on purpose: a longer datagram then arrives with a size other
    // than 19 and is refused, where a 19-byte buffer would cut it down to a matching length.
    uint8_t buffer[kMaxReceive];
    while (std::chrono::steady_clock::now() - start < limit) {
        if (cancel != nullptr && cancel->load())
            break;
        pollfd pfd{sock.Get(), POLLIN, 0};
        // Waits in slices of 10 ms, so the time limit and the cancel flag are looked at even when
        // nothing arrives. A timeout and an interrupted wait both just start the next round.
        if (::poll(&pfd, 1, 10) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(sock.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0 || from.sin_family != AF_INET)
            continue;
        if (!IsAnnouncement(buffer, static_cast<size_t>(n)))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) != nullptr)
            senders.insert(text);
    }
    return senders;
}

QueryResult QueryDevices(const std::set<std::string>& addresses, uint16_t port)
{
    QueryResult result;
    if (addresses.empty())
        return result;
    CCurl curl;
    curl.AddHeader("Accept:text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    curl.AddHeader("Content-Type:text/plain;charset=UTF-8");
    curl.AddHeader("Content-Type:application/x-www-form-urlencoded");
    // If the client cannot start, every address below takes the failure path and is logged; the
    // result is then empty.
    const bool ready = curl.Init() == 0;
    for (const std::string& address : addresses) {
        // Fresh for each address, so one device's reply cannot be read as the next one's.
        std::string reply;
        const std::string url = "http://" + address + ":" + std::to_string(port) + "/action/fpgaGet";
        const bool fetched = ready && curl.Get(url.c_str(), reply) == 0;
        // The reply is as long as the device makes it; the transfer itself is bounded.
        const std::string id = fetched ? ExtractDeviceId(reply) : std::string();
        if (!IsAcceptableDeviceId(id)) {
            KEM_LOG("查询ID出错：" + address);
            continue;
        }
        // Both lists grow together, so records[i] belongs to identities[i]. The caller compares
        // their length with the number of addresses to notice devices that did not answer.
        result.records.push_back(TOLMDeviceInfo::FromReply(reply));
        result.identities.push_back(id);
    }
    return result;
}

bool ParseIPv4(const std::string& text, std::array<uint32_t, 4>* out)
{
    std::array<uint32_t, 4> numbers{};
    const char* at = text.c_str();
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (*at != '.')
                return false;
            ++at;
        }
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (end == at)
            return false;
        // A number beyond an int equals no address; it only must not wrap into one.
        const long clamped = std::clamp<long>(value, INT_MIN, INT_MAX);
        numbers[i] = static_cast<uint32_t>(static_cast<int>(clamped));
        at = end;
    }
    if (out != nullptr)
        *out = numbers;
    return true;
}

std::vector<std::array<uint32_t, 4>> LocalIPv4Addresses()
{
    std::vector<std::array<uint32_t, 4>> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    std::set<std::string> seen;
    // The address and flag tests come before the name is recorded, so an interface's non-IPv4
    // entries do not use up its one place.
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        // The first address of each interface, as the adapter list gives it; wireless
        // adapters are not where the devices are wired to.
        if (!seen.insert(entry->ifa_name).second)
            continue;
        // With the error_code form a failed lookup does not throw; it counts as "not wireless" and
        // the adapter stays in.
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path("/sys/class/net") / entry->ifa_name / "wireless", error))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr || std::strcmp(text, "0.0.0.0") == 0)
            continue;
        std::array<uint32_t, 4> address{};
        // Leaves the loop rather than the function, so the list from getifaddrs is still freed.
        if (!ParseIPv4(text, &address))
            break;
        result.push_back(address);
        KEM_LOG(std::string("系统IP：") + text);
    }
    ::freeifaddrs(list);
    return result;
}

// Measures every record against the first, comparing the values as text. Fewer than two records
// give an empty result.
std::vector<size_t> InconsistentRecords(const std::vector<TOLMDeviceInfo>& records)
{
    std::vector<size_t> differing;
    for (size_t i = 1; i < records.size(); ++i) {
        for (const char* key : {"k9t_target_ip", "k9t_target_port", "k9t_slow_enable"}) {
            if (records[i].Get(key) != records[0].Get(key)) {
                differing.push_back(i);
                // One difference is enough; going on could list the same record twice.
                break;
            }
        }
    }
    return differing;
}

bool SendsToThisPc(const TOLMDeviceInfo& record, const std::vector<std::array<uint32_t, 4>>& pcAddresses,
                   const std::string& autoTargetAddress)
{
    const std::string& target = record.Get("k9t_target_ip");
    std::array<uint32_t, 4> wanted{};
    if (target == "auto") {
        if (!ParseIPv4(autoTargetAddress, &wanted))
            return false;
    } else if (!ParseIPv4(target, &wanted)) {
        return false;
    }
    for (const auto& address : pcAddresses) {
        if (address == wanted)
            return true;
    }
    return false;
}

} // namespace tolm_discovery
