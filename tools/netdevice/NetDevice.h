#pragma once
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A simulated networked acquisition device: it connects to the program's server and
// streams frames (sync A5 A5 A5 A5, 4-character device id, kind, payload length, payload)
// carrying hit and waveform payloads in their marked and plain forms. It can also
// misbehave on demand: junk between frames, headers with impossible lengths, frames of
// an unknown kind, headers whose payload never came, and frames split across several writes.
namespace netdevice {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kKindHit = 0;
constexpr int32_t kKindWave = 1;
constexpr int32_t kMaxWaveSamples = 131055;

struct HitValues {
    double amplitudeDb = 60.0;
    double energyX1000 = 1500.0;
    double rms = 0.5;
    double asl = 30.0;
    int32_t riseTimeUs = 25;
    int32_t riseCounts = 4;
    int32_t durationUs = 400;
    int32_t counts = 12;
};

// Payloads; times are since 1970-01-01 00:00 UTC.
Bytes MarkedHitPayload(int64_t timeNs, const HitValues& hit);
Bytes PlainHitPayload(int64_t timeUs, const HitValues& hit);
Bytes MarkedWavePayload(int64_t timeNs, const std::vector<int16_t>& samples);
Bytes PlainWavePayload(int64_t timeUs, const std::vector<int16_t>& samples);

// A whole frame; the header's length is the payload's.
Bytes MakeFrame(const char deviceId[4], int32_t kind, const Bytes& payload);
// A header that claims any length, for faults.
Bytes MakeHeader(const char deviceId[4], int32_t kind, int32_t length);

int64_t NowNs();

// What a device sends, and how.
struct StreamOptions {
    int hitPercent = 60;       // share of frames that carry a hit (the rest waveforms)
    int markedPercent = 50;    // share of hits and waveforms in the marked form
    int waveSamples = 64;      // samples of each waveform
    int junkPercent = 0;       // frames preceded by junk bytes (never containing A5)
    int badHeaderPercent = 0;  // frames preceded by a header with a negative or oversized length
    int otherKindPercent = 0;  // frames preceded by a frame of kind 2
    // Frames preceded by a header whose payload never came: a waveform cut short whose
    // claimed end meets the next frame's start, a header of kind 2 claiming the frame, or
    // a lone sync word.
    int strayPercent = 0;
};

// Builds a device's byte stream frame by frame and remembers the frames of kind 0 and 1
// it put in, which is exactly what a server must deliver for that stream.
class StreamBuilder {
public:
    StreamBuilder(std::string deviceId, StreamOptions options, uint32_t seed);

    // Appends one hit or waveform frame (with whatever faults the options ask for) at
    // the given device time and returns its bytes.
    Bytes NextFrame(int64_t timeNs);
    // Appends frames at steady times from start, step apart.
    Bytes Frames(int count, int64_t startNs, int64_t stepNs);

    const std::vector<Bytes>& Expected() const { return m_Expected; }
    const std::string& DeviceId() const { return m_Id; }
    std::mt19937& Random() { return m_Random; }

private:
    std::string m_Id;
    StreamOptions m_Options;
    std::mt19937 m_Random;
    std::vector<Bytes> m_Expected;
};

// Cuts bytes into pieces of random length (1..maxPiece) for separate writes.
std::vector<Bytes> SplitRandomly(const Bytes& bytes, size_t maxPiece, std::mt19937& random);

// One TCP connection to the server.
class SimDevice {
public:
    SimDevice() = default;
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Connects to host:port, optionally from a local address (another 127.x address).
    bool Connect(const std::string& host, uint16_t port, const std::string& localAddress = {});
    // Writes all bytes; false when the connection failed.
    bool Send(const Bytes& bytes);
    // Writes each piece separately, with TCP_NODELAY so pieces leave as written.
    bool SendPieces(const std::vector<Bytes>& pieces);
    // Closes; with reset, aborts the connection (RST) instead of a normal close.
    void Close(bool reset = false);
    bool IsConnected() const { return m_Socket >= 0; }
    int Handle() const { return m_Socket; }

    // Streams frames for the given time at the given rate (frames per second), timing
    // each frame near now; pieces of at most maxPiece bytes. Returns frames sent.
    int Stream(StreamBuilder& builder, double framesPerSecond, std::chrono::milliseconds duration,
               size_t maxPiece = 0);

private:
    int m_Socket = -1;
};

} // namespace netdevice
