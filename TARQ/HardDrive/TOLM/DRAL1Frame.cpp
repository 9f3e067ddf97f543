#include "HardDrive/TOLM/DRAL1Frame.h"

#include "KEMCommon/Log.h"

namespace DRAL1_SERVER {

namespace {

bool IsSync(const uint8_t* p)
{
    return p[0] == kFrameSyncByte && p[1] == kFrameSyncByte && p[2] == kFrameSyncByte && p[3] == kFrameSyncByte;
}

} // namespace

int ScanFrames(ConnectionBuffer& entry, const FrameSink& sink)
{
    std::vector<uint8_t>& bytes = entry.bytes;
    const size_t held = bytes.size();
    const uint8_t* data = bytes.data();
    size_t p = 0;
    int delivered = 0;
    // A position is examined only with more than a header's worth of bytes behind it.
    while (held - p > kFrameHeaderSize) {
        if (!IsSync(data + p)) {
            ++p;
            continue;
        }
        const int64_t length = FramePayloadLength(data + p);
        if (length < 0 || length > kMaxPayloadLength) {
            KEM_LOG("收到错误数据");
            ++p;
            continue;
        }
        const uint64_t end = uint64_t(p) + kFrameHeaderSize + uint64_t(length);
        if (end > held)
            break; // the payload is still on its way
        const int32_t kind = FrameKind(data + p);
        p = size_t(end);
        if (kind == kFrameKindHit || kind == kFrameKindWave) {
            ++delivered;
            if (!sink(data + p - (kFrameHeaderSize + size_t(length))))
                break;
        }
    }
    // Everything before p is either handed on or cannot start a frame.
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(p));
    return delivered;
}

} // namespace DRAL1_SERVER
