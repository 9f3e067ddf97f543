#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A simulated wireless-LAN device. It answers 32-byte register commands on a UDP socket
// bound to its own 127.x address (writes are stored, every command is answered with the
// register's value) and streams 4096-byte data frames over a TCP connection it opens from
// that address to the program. Faults on demand: replies withheld, replies with a wrong
// card number, a bad sync word or end mark, or sent from another port; frames cut short.
namespace wlandevice {

using Bytes = std::vector<uint8_t>;

constexpr size_t kCommandSize = 32;
constexpr size_t kFrameSize = 4096;
constexpr size_t kSectionSize = 1016;
constexpr uint8_t kWaveDescriptor = 128;

// A command or reply, field by field.
struct Command {
    uint8_t type = 0;
    uint16_t reg = 0;
    uint32_t value = 0;
    uint32_t sequence = 0;
    uint32_t addressWord = 0;
    uint16_t cardNo = 0;
    uint16_t port = 5001;
};

Bytes EncodeCommand(const Command& command);
// False unless the bytes carry the sync word 53 57 and the end mark.
bool DecodeCommand(const uint8_t* bytes, Command* out);

// One 80-byte hit entry; times in 10 ns units.
struct HitEntry {
    uint8_t channel = 1;
    uint8_t kind = 16;
    uint64_t arrival = 0;
    uint32_t duration = 0;
    uint32_t peakOffset = 0;
    uint16_t riseBase = 0;
    uint16_t counts = 0;
    int64_t energySum = 0;
    uint16_t peak = 0; // upper half of the amplitude word
    uint32_t aslFlag = 1;
};

// A section: its descriptor and up to 1016 bytes (section 0 may run on to the frame end).
struct Section {
    uint8_t descriptor = 0;
    Bytes body;
};
Section HitSection(const std::vector<HitEntry>& entries);
Section WaveSection(uint8_t channel, uint64_t start, const std::vector<int16_t>& samples);

// A whole frame of the device number with up to four sections.
Bytes MakeFrame(uint32_t deviceNumber, const std::array<Section, 4>& sections);

enum class ReplyFault { None, Silent, WrongCardNumber, BadSync, BadEndMark, OtherPort };

class SimWLanDevice {
public:
    SimWLanDevice() = default;
    ~SimWLanDevice();
    SimWLanDevice(const SimWLanDevice&) = delete;
    SimWLanDevice& operator=(const SimWLanDevice&) = delete;

    // Binds the command socket to address:port (0: a free port) and starts answering.
    // A fresh device answers registers 112 and 113 as a genuine one does.
    bool Start(const std::string& address, uint16_t commandPort);
    void Stop();
    uint16_t CommandPort() const { return m_Port; }
    const std::string& Address() const { return m_Address; }

    void SetRegister(uint16_t reg, uint32_t value);
    uint32_t Register(uint16_t reg);
    void SetReplyFault(ReplyFault fault);
    // Writes to the register are answered but not taken: the reply keeps the old value.
    void SetReadOnly(uint16_t reg);

    // Every command received, in order.
    std::vector<Command> Received();
    size_t ReceivedCount();

    // The data connection to the program's listener, from the device's address.
    bool ConnectData(const std::string& host, uint16_t port);
    bool SendData(const Bytes& bytes);
    // The first length bytes of bytes, for a frame cut short.
    bool SendTruncated(const Bytes& bytes, size_t length);
    void CloseData();

private:
    void Serve();

    std::string m_Address;
    uint16_t m_Port = 0;
    int m_Socket = -1;
    int m_OtherSocket = -1;
    int m_Data = -1;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Lock;
    std::map<uint16_t, uint32_t> m_Registers;
    std::map<uint16_t, bool> m_ReadOnly;
    std::vector<Command> m_Received;
    ReplyFault m_Fault = ReplyFault::None;
};

} // namespace wlandevice
