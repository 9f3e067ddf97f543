#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A simulated wired-LAN device: it connects a command connection and a data connection to
// the program, answers every command packet ("KOVR") and sends 512-byte data blocks: hit
// blocks, waveform units, streamed blocks and the device's five-block units. Faults on
// demand: failure answers, answers written a byte at a time, raw bytes, and resets.
namespace landevice {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBlock = 512;

// Entry kinds in code bits 15-13; kHitKind is a hit, the three others are skipped.
constexpr uint16_t kHitKind = 0;

// Code of a hit entry: kind, device number (0..63) and channel within the device (0..3).
uint16_t EntryCode(uint16_t kind, uint32_t device, uint32_t channel);

struct HitEntry {
    uint16_t code = 0;
    uint64_t arrival = 0; // 48-bit count of 100 ns; 0 ends a block
    uint16_t amplitude = 0;
    uint64_t peak = 0;
    uint64_t end = 0;
    uint16_t riseCounts = 0;
    uint16_t counts = 0;
    uint32_t aslSum = 0;
    uint64_t energySum = 0;
    int16_t inputs[12] = {};
};

Bytes EntryBytes(const HitEntry& entry);
// One block of up to eight entries; the rest is zero.
Bytes HitBlock(const std::vector<HitEntry>& entries);
// A waveform of one channel with its 8-byte header, padded to whole blocks.
Bytes WaveUnit(uint32_t device, uint32_t channel, uint64_t time100ns, const std::vector<int16_t>& samples);
// One block of a streamed channel: header and up to 252 samples.
Bytes StreamBlock(uint32_t device, uint32_t channel, uint64_t time100ns, const std::vector<int16_t>& samples);
// The device's own five-block unit.
Bytes FiveBlockUnit();

// Command packets.
Bytes CommandPacket(uint16_t sequence, uint8_t code, const Bytes& data);
uint16_t Sequence(const Bytes& packet);
uint8_t CodeLow(const Bytes& packet);
std::string PacketText(const Bytes& packet); // the data of a settings packet

class LanDevice {
public:
    LanDevice() = default;
    ~LanDevice();
    LanDevice(const LanDevice&) = delete;
    LanDevice& operator=(const LanDevice&) = delete;

    // From localAddress (another 127.x address: another device) when given.
    bool ConnectCommand(const std::string& host, uint16_t port, const std::string& localAddress = {});
    bool ConnectData(const std::string& host, uint16_t port, const std::string& localAddress = {});

    // The next count answers report failure (code high byte 1).
    void FailNext(int count);
    // Answers go out one byte per write.
    void SplitAnswers(bool on) { m_split = on; }
    // Stops answering altogether.
    void Mute(bool on) { m_mute = on; }

    // Command packets received so far, in order.
    std::vector<Bytes> Commands();
    bool WaitForCommands(size_t count, std::chrono::milliseconds timeout);

    bool SendCommandBytes(const Bytes& bytes);
    bool SendData(const Bytes& bytes);
    // Writes each piece separately (TCP_NODELAY), so they arrive in separate receives.
    bool SendDataPieces(const std::vector<Bytes>& pieces);

    // reset: abort with RST instead of a normal close.
    void CloseCommand(bool reset = false);
    void CloseData(bool reset = false);
    bool CommandOpen() const { return m_command >= 0; }

private:
    void ReadCommands();

    int m_command = -1;
    int m_data = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Bytes> m_commands;
    int m_failNext = 0;
    std::atomic<bool> m_split{false};
    std::atomic<bool> m_mute{false};
};

} // namespace landevice
