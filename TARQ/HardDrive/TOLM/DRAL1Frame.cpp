#include "HardDrive/TOLM/DRAL1Frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KEMCommon/Log.h"

namespace DRAL1_SERVER {

namespace {

bool IsSync(const uint8_t* p)
{
    return p[0] == kFrameSyncByte && p[1] == kFrameSyncByte && p[2] == kFrameSyncByte && p[3] == kFrameSyncByte;
}

bool SoundLength(int64_t length) { return length >= 0 && length <= kMaxPayloadLength; }

// Whether the bytes from p to the end are a sync word or the start of one.
bool SyncOrItsStart(const uint8_t* p, size_t available)
{
    for (size_t i = 0; i < available && i < 4; ++i)
        if (p[i] != kFrameSyncByte)
            return false;
    return true;
}

enum class Inner { None, Header, Unknown };

// Whether a frame header of kind 0 or 1 starts in [from, to); Unknown when a sync there, or
// the start of one, has not brought its whole header yet.
Inner HeaderInside(const uint8_t* data, size_t held, size_t from, size_t to)
{
    for (size_t q = from; q < to;) {
        const void* hit = std::memchr(data + q, kFrameSyncByte, to - q);
        if (hit == nullptr)
            return Inner::None;
        q = size_t(static_cast<const uint8_t*>(hit) - data);
        if (held - q < 4 ? SyncOrItsStart(data + q, held - q) : IsSync(data + q)) {
            if (held - q < kFrameHeaderSize)
                return Inner::Unknown;
            const int32_t kind = FrameKind(data + q);
            if ((kind == kFrameKindHit || kind == kFrameKindWave) && SoundLength(FramePayloadLength(data + q)))
                return Inner::Header;
        }
        ++q;
    }
    return Inner::None;
}

} // namespace

int ScanFrames(ConnectionBuffer& entry, const FrameSink& sink)
{
    std::vector<uint8_t>& bytes = entry.bytes;
    const size_t held = bytes.size();
    const uint8_t* data = bytes.data();
    size_t cut = 0;                // everything before it is handed on or removed
    size_t waiting = SIZE_MAX;     // the first header whose payload has not all come
    size_t p = 0;
    int delivered = 0;
    // A position is examined only with more than a header's worth of bytes behind it.
    while (held - p > kFrameHeaderSize) {
        if (!IsSync(data + p)) {
            const void* next = std::memchr(data + p + 1, kFrameSyncByte, held - p - 1);
            p = next == nullptr ? held : size_t(static_cast<const uint8_t*>(next) - data);
            continue;
        }
        const int64_t length = FramePayloadLength(data + p);
        if (!SoundLength(length)) {
            KEM_LOG("收到错误数据");
            ++p;
            continue;
        }
        const int32_t kind = FrameKind(data + p);
        const bool ours = kind == kFrameKindHit || kind == kFrameKindWave;
        const size_t payload = p + kFrameHeaderSize;
        // Hit and waveform payloads start with their marker or a time in seconds, never
        // with a sync: a header followed by another is one whose payload never came.
        if (ours && length >= 4 && held - payload >= 4 && IsSync(data + payload)) {
            ++p;
            continue;
        }
        const uint64_t end = uint64_t(payload) + uint64_t(length);
        if (end > held) {
            // Not complete yet: its bytes stay, and the scan goes on behind it, so a
            // header whose payload never comes holds back none of the frames sent after.
            waiting = std::min(waiting, p);
            ++p;
            continue;
        }
        // No frame's bytes hold another frame's header: a frame of any kind that does is a
        // header whose payload never came, or a sync word that starts none, and the frames
        // it would swallow are real. A header that has not all come yet decides later.
        const Inner inner = HeaderInside(data, held, p + 1, size_t(end));
        if (inner == Inner::Header) {
            ++p;
            continue;
        }
        if (inner == Inner::Unknown)
            break;
        p = size_t(end);
        cut = p;
        waiting = SIZE_MAX;
        if (ours) {
            ++delivered;
            if (!sink(data + p - (kFrameHeaderSize + size_t(length))))
                break;
        }
    }
    // Bytes before a header still waiting for its payload stay with it; before p,
    // nothing else can start a frame.
    cut = std::max(cut, std::min(p, waiting));
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
    return delivered;
}

} // namespace DRAL1_SERVER
