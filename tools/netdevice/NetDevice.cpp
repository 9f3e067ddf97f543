/*
 * Builds byte streams of hit and waveform frames, with faults mixed in, and writes them to a
 * server over TCP. StreamBuilder makes a payload, wraps it in a header, puts the chosen faults
 * before it and records the real frame. SimDevice owns the socket and paces the frames it takes
 * from a builder. Faults, values and the cuts made while streaming draw on the builder's one
 * random generator, so adding or moving a draw changes what a given seed produces.
 */
#include "netdevice/NetDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace netdevice {

namespace {

// Shifting gives little-endian bytes whatever the host's own order: 0x01020304 goes out as 04 03
// 02 01.
void Put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutDouble(Bytes& out, double v)
{
    // memcpy takes the bit pattern of the double without breaking the aliasing rules, and the
    // bytes then go out lowest first.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}

void PutMarker(Bytes& out)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(0xA3);
}

void PutSamples(Bytes& out, const std::vector<int16_t>& samples)
{
    for (int16_t s : samples) {
        // Going through uint16_t keeps the two's-complement bits, so -2 goes out as FE FF.
        out.push_back(uint8_t(uint16_t(s)));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
}

} // namespace

// The time is split into whole seconds and the nanoseconds left over, so 1500000000 becomes 1 and
// 500000000.
Bytes MarkedHitPayload(int64_t timeNs, const HitValues& hit)
{
    Bytes out;
    PutMarker(out);
    Put32(out, uint32_t(int32_t(timeNs / 1000000000)));
    Put32(out, uint32_t(int32_t(timeNs % 1000000000)));
    PutDouble(out, hit.amplitudeDb);
    PutDouble(out, hit.energyX1000);
    PutDouble(out, hit.rms);
    PutDouble(out, hit.asl);
    Put32(out, uint32_t(hit.riseTimeUs));
    Put32(out, uint32_t(hit.riseCounts));
    Put32(out, uint32_t(hit.durationUs));
    Put32(out, uint32_t(hit.counts));
    return out; // 60 bytes
}

// Not just the marked form without its marker: the time is in microseconds, the rise counts are
// absent, and counts come before duration, where the marked form has duration first.
Bytes PlainHitPayload(int64_t timeUs, const HitValues& hit)
{
    Bytes out;
    Put32(out, uint32_t(int32_t(timeUs / 1000000)));
    Put32(out, uint32_t(int32_t(timeUs % 1000000)));
    PutDouble(out, hit.amplitudeDb);
    PutDouble(out, hit.energyX1000);
    PutDouble(out, hit.rms);
    PutDouble(out, hit.asl);
    Put32(out, uint32_t(hit.riseTimeUs));
    Put32(out, uint32_t(hit.counts));
    Put32(out, uint32_t(hit.durationUs));
    return out; // 52 bytes
}

// The marker sits after the time here, at offset 8, while in a marked hit it comes first. The
// sample count and the reserved bytes bring the fixed part to 32 bytes.
Bytes MarkedWavePayload(int64_t timeNs, const std::vector<int16_t>& samples)
{
    Bytes out;
    Put32(out, uint32_t(int32_t(timeNs / 1000000000)));
    Put32(out, uint32_t(int32_t(timeNs % 1000000000)));
    PutMarker(out);
    Put32(out, uint32_t(samples.size()));
    out.resize(out.size() + 16, 0); // reserved
    PutSamples(out, samples);
    return out; // 32 + 2n bytes
}

Bytes PlainWavePayload(int64_t timeUs, const std::vector<int16_t>& samples)
{
    Bytes out;
    Put32(out, uint32_t(int32_t(timeUs / 1000000)));
    Put32(out, uint32_t(int32_t(timeUs % 1000000)));
    Put32(out, uint32_t(samples.size()));
    PutSamples(out, samples);
    return out; // 12 + 2n bytes
}

// The length is written as given, without a check against any payload. Exactly four id characters
// are read, so no terminator is needed but four bytes must be there.
Bytes MakeHeader(const char deviceId[4], int32_t kind, int32_t length)
{
    Bytes out;
    out.reserve(16);
    for (int i = 0; i < 4; ++i)
        out.push_back(0xA5);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(deviceId[i]));
    Put32(out, uint32_t(kind));
    Put32(out, uint32_t(length));
    return out;
}

Bytes MakeFrame(const char deviceId[4], int32_t kind, const Bytes& payload)
{
    Bytes out = MakeHeader(deviceId, kind, int32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

StreamBuilder::StreamBuilder(std::string deviceId, StreamOptions options, uint32_t seed)
    : m_Id(std::move(deviceId)), m_Options(options), m_Random(seed)
{
    // Fits the id to the four bytes MakeHeader reads: "AB" becomes "AB__" and "DEVICE" becomes
    // "DEVI".
    m_Id.resize(4, '_');
}

// Each fault has its own draw, so one frame may have several in front of it, in the order junk,
// bad header, other kind, stray. A draw is 0 to 99, so a share of 0 never fires and 100 does so
// each time.
Bytes StreamBuilder::NextFrame(int64_t timeNs)
{
    std::uniform_int_distribution<int> percent(0, 99);
    Bytes out;
    const char* id = m_Id.data();

    if (percent(m_Random) < m_Options.junkPercent) {
        // Junk never holds an A5 byte, so it cannot pass for the start of a frame.
        std::uniform_int_distribution<int> length(1, 40), byte(0, 255);
        for (int n = length(m_Random); n > 0; --n) {
            int b = byte(m_Random);
            out.push_back(uint8_t(b == 0xA5 ? 0x5A : b));
        }
    }
    if (percent(m_Random) < m_Options.badHeaderPercent) {
        // The third length is 262143, one byte more than the largest marked waveform payload of 32
        // + 2 * 131055. The range of pick must match the size of this array.
        static constexpr int32_t kBadLengths[] = {-1, -52, 32 + 2 * kMaxWaveSamples + 1, 0x7FFFFFFF};
        std::uniform_int_distribution<int> pick(0, 3);
        const Bytes header = MakeHeader(id, kKindHit, kBadLengths[pick(m_Random)]);
        out.insert(out.end(), header.begin(), header.end());
    }
    if (percent(m_Random) < m_Options.otherKindPercent) {
        std::uniform_int_distribution<int> length(0, 64), byte(0, 255);
        Bytes payload(size_t(length(m_Random)));
        for (auto& b : payload)
            b = uint8_t(byte(m_Random));
        // A well-formed frame that is left out of m_Expected. Unlike the junk, its random payload
        // may contain A5 bytes.
        const Bytes frame = MakeFrame(id, 2, payload);
        out.insert(out.end(), frame.begin(), frame.end());
    }

    const bool marked = percent(m_Random) < m_Options.markedPercent;
    Bytes frame;
    if (percent(m_Random) < m_Options.hitPercent) {
        std::uniform_real_distribution<double> amplitude(40.0, 100.0);
        HitValues hit;
        hit.amplitudeDb = amplitude(m_Random);
        // Only amplitude and counts vary; the other fields keep the defaults of HitValues.
        hit.counts = int32_t(m_Random() % 200);
        frame = MakeFrame(id, kKindHit, marked ? MarkedHitPayload(timeNs, hit) : PlainHitPayload(timeNs / 1000, hit));
    } else {
        // At least one sample, since a negative setting would turn into a huge size_t.
        std::vector<int16_t> samples(size_t(std::max(1, m_Options.waveSamples)));
        std::uniform_int_distribution<int> sample(-32768, 32767);
        for (auto& s : samples)
            s = int16_t(sample(m_Random));
        frame = MakeFrame(id, kKindWave,
                          marked ? MarkedWavePayload(timeNs, samples) : PlainWavePayload(timeNs / 1000, samples));
    }
    if (percent(m_Random) < m_Options.strayPercent) {
        std::uniform_int_distribution<int> pick(0, 2);
        Bytes stray;
        switch (pick(m_Random)) {
        case 0: {
            // Its own sample count agrees with the length it claims, which takes in the frame.
            const size_t sent = 16 + frame.size() % 2;
            const Bytes payload = MarkedWavePayload(timeNs, std::vector<int16_t>((sent + frame.size() - 32) / 2, 7));
            stray = MakeHeader(id, kKindWave, int32_t(payload.size()));
            stray.insert(stray.end(), payload.begin(), payload.begin() + std::ptrdiff_t(sent));
            break;
        }
        case 1:
            // Claims exactly the real frame as its payload, so a reader that skips by length alone
            // would lose that frame.
            stray = MakeHeader(id, 2, int32_t(frame.size()));
            break;
        default:
            // With the real header next, eight A5 bytes stand in a row and the frame starts at the
            // fifth.
            stray.assign(4, 0xA5);
            break;
        }
        // The stray has to sit directly before the frame, because its claimed length was worked
        // out from the frame's size.
        out.insert(out.end(), stray.begin(), stray.end());
    }
    m_Expected.push_back(frame);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Bytes StreamBuilder::Frames(int count, int64_t startNs, int64_t stepNs)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const Bytes frame = NextFrame(startNs + i * stepNs);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Joined again in order, the pieces give the input. The last one is cut to what is left, empty
// input gives no pieces, and a maxPiece of 0 counts as 1.
std::vector<Bytes> SplitRandomly(const Bytes& bytes, size_t maxPiece, std::mt19937& random)
{
    std::vector<Bytes> pieces;
    std::uniform_int_distribution<size_t> length(1, std::max<size_t>(1, maxPiece));
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(length(random), bytes.size() - at);
        pieces.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    return pieces;
}

SimDevice::~SimDevice()
{
    Close();
}

// Drops any earlier connection first, so an object can be connected again. Addresses must be
// dotted IPv4, as inet_pton looks up no names, and each failure leaves m_Socket at -1.
bool SimDevice::Connect(const std::string& host, uint16_t port, const std::string& localAddress)
{
    Close();
    m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Socket < 0)
        return false;
    if (!localAddress.empty()) {
        // The port stays zero, which lets the system choose one. The bind must come before connect
        // to set the source address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1 ||
            ::bind(m_Socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Close();
            return false;
        }
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1 ||
        ::connect(m_Socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        Close();
        return false;
    }
    const int on = 1;
    ::setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

bool SimDevice::Send(const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (m_Socket < 0)
            return false;
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(m_Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

bool SimDevice::SendPieces(const std::vector<Bytes>& pieces)
{
    for (const Bytes& piece : pieces)
        if (!Send(piece))
            return false;
    return true;
}

void SimDevice::Close(bool reset)
{
    if (m_Socket < 0)
        return;
    if (reset) {
        // Lingering for zero seconds makes close drop unsent data and reset the connection, so it
        // has to be set before the close.
        const linger abort{1, 0};
        ::setsockopt(m_Socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(m_Socket);
    // Makes a second Close do nothing, which the destructor relies on after an explicit one.
    m_Socket = -1;
}

int SimDevice::Stream(StreamBuilder& builder, double framesPerSecond, std::chrono::milliseconds duration,
                      size_t maxPiece)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The floor on the rate avoids dividing by zero and limits the step to 1000 s.
    const auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(framesPerSecond, 0.001)));
    int sent = 0;
    // Due times advance from the start, so a slow write does not shift the later frames. The
    // duration is tested before the wait: at 10 frames per second for 250 ms, a frame due at 300
    // ms is still sent.
    for (auto next = start; Clock::now() - start < duration; next += step) {
        std::this_thread::sleep_until(next);
        const Bytes bytes = builder.NextFrame(NowNs());
        const bool ok = maxPiece ? SendPieces(SplitRandomly(bytes, maxPiece, builder.Random())) : Send(bytes);
        // The failed frame is not counted in the result, though the builder has already added it
        // to Expected().
        if (!ok)
            break;
        ++sent;
    }
    return sent;
}

} // namespace netdevice
